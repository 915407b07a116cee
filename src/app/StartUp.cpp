/*
 * Sets the names Qt files this program's settings under, and performs start-up and the save at
 * closing. StartUp fills the fields with defaults and prepares the data folders. It then lays the
 * stored values over the defaults through one SettingsReader and copies the results into a
 * StartUpState. SaveSettingsAtClose writes the closing values through a SettingsWriter. Both
 * report failures through the given ErrorReport.
 */
#include "app/StartUp.h"

#include <QCoreApplication>

#include "app/DataFolders.h"
#include "jobs/FieldRules.h"

namespace corvane {

void SetApplicationIdentity() {
  QCoreApplication::setOrganizationName(kSettingsOrganization);
  QCoreApplication::setApplicationName(kSettingsApplication);
}

StartUpState StartUp(ConnectionFields& fields, const ErrorReport& report) {
  SetApplicationIdentity();
  StartUpState state;
  // Defaults go in first, so any value that is absent or never read leaves them in place.
  fields.SetPortText(kDefaultPortText);
  fields.SetTimeoutText(kDefaultTimeoutText);

  // A folder that cannot be made shows no message: the project list then stays empty and the
  // operations that write there report their own failures.
  state.dataFolder = DataFolderLocation();
  CreateDataFolders(state.dataFolder);
  state.programFolder = ExecutableFolder();

  const auto settings = OpenUserSettings();
  SettingsReader reader(*settings);
  // All reads share one reader, and it stops after its first failure, so later groups then give
  // nothing and keep their defaults. One message covers any failure, shown after every read has
  // been tried.
  const bool read = ReadStoredSettings(reader, fields, state.transferMode);
  ReadVerifySetting(reader, state.verifyAfterLoad);
  const HistorySettings history = ReadHistorySettings(reader, state.dataFolder);
  state.historyFolder = history.folder;
  state.historySite = history.site;
  state.historyRemote = history.remote;
  state.dataVersions = history.dataVersions;
  state.notifyCommand = history.notifyCommand;
  if ((!read || reader.Failed()) && report) report(kSettingsReadErrorText, kErrorCaption);
  // The state's texts are taken after the stored values are applied.
  state.portText = fields.PortText();
  state.timeoutText = fields.TimeoutText();
  return state;
}

void SaveSettingsAtClose(const ConnectionFields& fields, TransferMode transferMode, const ErrorReport& report,
                         std::optional<bool> verifyAfterLoad) {
  const auto settings = OpenUserSettings();
  SettingsWriter writer(*settings);
  WriteStoredSettings(writer, fields, transferMode);
  // Without a verification choice that value is not written, and the file keeps what it held.
  if (verifyAfterLoad) WriteVerifySetting(writer, *verifyAfterLoad);
  if (!writer.Finish() && report) report(kSettingsWriteErrorText, kErrorCaption);
}

}  // namespace corvane
