/*
 * Finds corvane's own history folder: sets the application identity, locates the data folder,
 * reads the history settings from the user settings against it, and throws ToolError with
 * kExitNoInput when the folder comes out empty.
 */
#include "DefaultHistory.h"

#include "ToolError.h"
#include "app/AppSettings.h"
#include "app/DataFolders.h"
#include "app/StartUp.h"
#include "jobs/ExitCodes.h"

namespace corvane::archive_tool {

std::string DefaultHistoryFolder() {
  SetApplicationIdentity();
  const std::string dataFolder = DataFolderLocation();
  const auto settings = OpenUserSettings();
  SettingsReader reader(*settings);
  const HistorySettings history = ReadHistorySettings(reader, dataFolder);
  if (history.folder.empty())
    throw ToolError(kExitNoInput, std::string("corvane keeps no history: its setting ") +
                                      kHistoryFolderValueName + " is empty; name the history to read");
  return history.folder;
}

}  // namespace corvane::archive_tool
