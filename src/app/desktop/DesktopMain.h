// The desktop front end: the application object, the start-up settings, the main window and, when
// the command line asks for one, the job run from the window.
#pragma once

#include "jobs/JobSettings.h"

namespace corvane {

// Whether a window can be shown: a display ($DISPLAY, $WAYLAND_DISPLAY) or a chosen Qt platform.
bool DisplayAvailable();

int RunDesktop(const JobSettings& job, bool jobGiven, int argc, char** argv);

}  // namespace corvane
