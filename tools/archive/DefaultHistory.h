// The backup history that corvane itself writes: its History_Folder setting, else History/ in the
// data folder it uses.
#pragma once

#include <string>

namespace corvane::archive_tool {

// The folder, ending with "/". Throws ToolError (kExitNoInput) when the settings switch the
// history off.
std::string DefaultHistoryFolder();

}  // namespace corvane::archive_tool
