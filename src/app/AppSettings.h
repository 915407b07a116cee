// The user's stored settings: one group of integer values in QSettings' native format (an INI
// file under the user's config folder), with the value names and types of the Windows registry
// key this tool has always used. Reading stops at the first value that cannot be read and keeps
// what was read before it; the caller shows the message.
#pragma once

#include <QSettings>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "history/HistoryTypes.h"
#include "jobs/ConnectionFields.h"
#include "operations/TransferMode.h"
#include "protocol/ChannelSettings.h"

namespace corvane {

inline constexpr const char* kSettingsOrganization = "Kelo";
inline constexpr const char* kSettingsApplication = "Corvane";
inline constexpr const char* kSettingsGroup = "Software/Kelo/Utils/Corvane";

inline constexpr const char* kPortValueName = "ZEBLINK_Port";
inline constexpr const char* kTimeoutValueName = "ZEBLINK_Timeout";
// New with this build: the desktop's choice of the file transfer mode (TransferMode numbers).
inline constexpr const char* kTransferModeValueName = "FileTransfer_Mode";
// New with this build: whether a load reads back and compares what it wrote (1, the default) or not (0).
inline constexpr const char* kVerifyAfterLoadValueName = "VerifyAfterLoad";

// New with this build: the backup history. The repository's folder (absent: "History/" in the data
// folder; empty: no history; relative: below the data folder), the site name that prefixes this
// plant's branches, and the git remote the changed branches are pushed to after a job.
inline constexpr const char* kHistoryFolderValueName = "History_Folder";
inline constexpr const char* kHistorySiteValueName = "History_Site";
inline constexpr const char* kHistoryRemoteValueName = "History_Remote";
// How often a backup whose only change is process data becomes a version: "every", "daily" (absent or
// another text) or "never".
inline constexpr const char* kHistoryDataValueName = "History_Data";

// New with this build: the command line of the program told of a controller's changes, failed jobs
// and recoveries (run without a shell); absent or empty: none.
inline constexpr const char* kNotifyCommandValueName = "Notify_Command";

// New with this build: how many controllers a fleet run started in the window works on at a time.
inline constexpr const char* kFleetParallelValueName = "Fleet_Parallel";

// New with this build: the channel the window's requests go over (UDP, TCP, SERIAL, USB, ROUTE) and
// its kind's settings, as texts. The routing service's password is never stored.
inline constexpr const char* kChannelValueName = "Channel";
inline constexpr const char* kChannelComValueName = "Channel_Com";
inline constexpr const char* kChannelBaudValueName = "Channel_Baud";
inline constexpr const char* kChannelStationValueName = "Channel_Station";
inline constexpr const char* kChannelRouteValueName = "Channel_Route";
inline constexpr const char* kChannelRouteUserValueName = "Channel_RouteUser";
inline constexpr const char* kChannelRoutePlcValueName = "Channel_RoutePlc";

inline constexpr const char* kSettingsReadErrorText = "An error has occurred while reading registry entries";
inline constexpr const char* kSettingsWriteErrorText = "An error has occurred while writing registry entries";
inline constexpr const char* kErrorCaption = "Error";

// Shows a message to the user (a box on the desktop, standard error on the console).
using ErrorReport = std::function<void(const std::string& text, const std::string& caption)>;

// The current user's settings file, positioned in the settings group.
std::unique_ptr<QSettings> OpenUserSettings();

// Reads integer values one after the other. A value that is present but is not an integer fails
// the read; from then on nothing more is read.
class SettingsReader {
 public:
  // A settings file that cannot be read at all counts as a key that did not open: nothing is
  // read and nothing fails. One that cannot be understood fails the first read.
  explicit SettingsReader(QSettings& settings);

  // The value when present and readable; nothing when absent, unreadable or after a failure.
  std::optional<int> ReadInteger(const char* name);
  // A text value when present; nothing when absent or after a failure.
  std::optional<std::string> ReadText(const char* name);
  bool Failed() const { return failed_; }

 private:
  QSettings& settings_;
  bool opened_ = true;
  bool failed_ = false;
};

// Writes integer values and then the file. After the first failure nothing more is written.
class SettingsWriter {
 public:
  explicit SettingsWriter(QSettings& settings);

  void WriteInteger(const char* name, int value);
  // Writes the file; false when opening or writing failed at any point.
  bool Finish();

 private:
  QSettings& settings_;
  bool failed_ = false;
};

// Reads the port and the time-out into the fields as decimal texts, then the transfer mode.
// Returns false after a read error (the values read before it stay).
bool ReadStoredSettings(SettingsReader& reader, ConnectionFields& fields, TransferMode& transferMode);
// The verification switch: any value but 0 turns it on; absent leaves `verify` as it is.
void ReadVerifySetting(SettingsReader& reader, bool& verify);
void WriteVerifySetting(SettingsWriter& writer, bool verify);

struct HistorySettings {
  std::string folder;  // ends with "/"; empty: no history
  std::string site;
  std::string remote;
  DataVersions dataVersions = DataVersions::Daily;
  std::string notifyCommand;  // Notify_Command
};
// The history's settings for a data folder (ending with "/").
HistorySettings ReadHistorySettings(SettingsReader& reader, const std::string& dataFolder);
// The stored number of controllers at a time of the window's fleet runs, 1 to 32; 4 when absent or
// unreadable. Storing writes it at once (it is not part of the settings written at closing).
int StoredFleetParallel();
void StoreFleetParallel(int parallel);
// The window's stored channel; UDP when absent, or when what is stored names no channel that could
// open. Storing writes it at once, without the password.
ChannelSettings StoredChannel();
void StoreChannel(const ChannelSettings& channel);

// Writes the port and time-out fields as numbers (61682 and 500 when a field is not a number)
// and the transfer mode.
void WriteStoredSettings(SettingsWriter& writer, const ConnectionFields& fields, TransferMode transferMode);

}  // namespace corvane
