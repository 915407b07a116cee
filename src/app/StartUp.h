// What the shell sets up before any command runs, and what it keeps when the user closes it:
// the field texts with their defaults, the data folder with its project folders, and the stored
// settings. The desktop adds the window geometry around these steps. There is no check for the
// archive libraries: libzip is linked into the program, so nothing can be missing at run time.
#pragma once

#include <optional>
#include <string>

#include "app/AppSettings.h"
#include "jobs/ConnectionFields.h"
#include "jobs/StartUpState.h"
#include "operations/TransferMode.h"

namespace corvane {

// Names under which QSettings and QStandardPaths file this program's data.
void SetApplicationIdentity();

// In order: both fields to their defaults, the data folder with "ToLoad/" and "Backup/", then the
// stored settings over the defaults. A read error goes to `report` and keeps what was read. The
// state holds the fields' texts as they are afterwards.
StartUpState StartUp(ConnectionFields& fields, const ErrorReport& report);

// The saving part of closing the window: the port and time-out as numbers, the transfer mode and,
// when given, the verification choice. A file that cannot be opened or written goes to `report`;
// closing goes on either way.
void SaveSettingsAtClose(const ConnectionFields& fields, TransferMode transferMode, const ErrorReport& report,
                         std::optional<bool> verifyAfterLoad = std::nullopt);

}  // namespace corvane
