/*
 * Reads and writes the user's stored settings through QSettings. OpenUserSettings opens the native
 * per-user store inside the application's group. SettingsReader and SettingsWriter wrap such a
 * store and remember whether it could not be opened or held a bad value. The Read and Write
 * helpers move connection, verify and history values between the store and the caller's fields,
 * leaving a field as it was when its value is absent. The channel and fleet-parallel functions
 * open their own store on each call and sync right after writing.
 */
#include "app/AppSettings.h"

#include <QVariant>
#include <algorithm>

#include "jobs/FieldRules.h"
#include "jobs/JobSettings.h"

namespace corvane {

std::unique_ptr<QSettings> OpenUserSettings() {
  // Every name used below is relative to kSettingsGroup.
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              kSettingsOrganization, kSettingsApplication);
  settings->beginGroup(kSettingsGroup);
  return settings;
}

SettingsReader::SettingsReader(QSettings& settings) : settings_(settings) {
  // An access error makes every read return nothing without counting as a failure; a format error
  // counts as one.
  switch (settings_.status()) {
    case QSettings::NoError:
      break;
    case QSettings::AccessError:
      opened_ = false;
      break;
    case QSettings::FormatError:
      failed_ = true;
      break;
  }
}

std::optional<int> SettingsReader::ReadInteger(const char* name) {
  // Once a read has failed, every later read returns nothing.
  if (!opened_ || failed_ || !settings_.contains(name)) return std::nullopt;
  // The file keeps every value as text; a value that is not a whole number is a value of the
  // wrong type.
  bool ok = false;
  // "12" gives 12; "12a" sets the failure, so later reads give nothing too.
  const int value = settings_.value(name).toInt(&ok);
  if (!ok) {
    failed_ = true;
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> SettingsReader::ReadText(const char* name) {
  if (!opened_ || failed_ || !settings_.contains(name)) return std::nullopt;
  return settings_.value(name).toString().toStdString();
}

SettingsWriter::SettingsWriter(QSettings& settings) : settings_(settings) {
  // A store that cannot be written drops every value, and Finish then reports false.
  failed_ = !settings_.isWritable();
}

void SettingsWriter::WriteInteger(const char* name, int value) {
  if (!failed_) settings_.setValue(name, value);
}

bool SettingsWriter::Finish() {
  if (failed_) return false;
  settings_.sync();
  // Any status other than NoError after sync counts as a failed write.
  failed_ = settings_.status() != QSettings::NoError;
  return !failed_;
}

bool ReadStoredSettings(SettingsReader& reader, ConnectionFields& fields, TransferMode& transferMode) {
  // Stored integers go back to the fields as text, e.g. 502 becomes "502".
  if (const auto port = reader.ReadInteger(kPortValueName)) fields.SetPortText(std::to_string(*port));
  if (const auto timeout = reader.ReadInteger(kTimeoutValueName))
    fields.SetTimeoutText(std::to_string(*timeout));
  if (const auto mode = reader.ReadInteger(kTransferModeValueName))
    transferMode = TransferModeFromValue(*mode);
  // False when any read failed, though values read before the failure have already been applied.
  return !reader.Failed();
}

void WriteStoredSettings(SettingsWriter& writer, const ConnectionFields& fields, TransferMode transferMode) {
  writer.WriteInteger(kPortValueName, PortFieldValue(fields.PortText()));
  writer.WriteInteger(kTimeoutValueName, TimeoutFromText(fields.TimeoutText()));
  writer.WriteInteger(kTransferModeValueName, static_cast<int>(transferMode));
}

void ReadVerifySetting(SettingsReader& reader, bool& verify) {
  // Any nonzero value turns verification on.
  if (const auto value = reader.ReadInteger(kVerifyAfterLoadValueName)) verify = *value != 0;
}

HistorySettings ReadHistorySettings(SettingsReader& reader, const std::string& dataFolder) {
  HistorySettings history;
  const auto folder = reader.ReadText(kHistoryFolderValueName);
  history.folder = folder ? *folder : dataFolder + "History/";
  // With data folder "/d/" and stored "Hist" the folder becomes "/d/Hist/", "/srv/h" becomes
  // "/srv/h/", and an empty text stays empty.
  if (!history.folder.empty() && history.folder.front() != '/') history.folder = dataFolder + history.folder;
  if (!history.folder.empty() && history.folder.back() != '/') history.folder += '/';
  history.site = reader.ReadText(kHistorySiteValueName).value_or("");
  history.remote = reader.ReadText(kHistoryRemoteValueName).value_or("");
  // Another text keeps the default: a data change a day still becomes a version.
  if (const auto data = reader.ReadText(kHistoryDataValueName))
    ParseDataVersions(*data, history.dataVersions);
  history.notifyCommand = reader.ReadText(kNotifyCommandValueName).value_or("");
  return history;
}

void WriteVerifySetting(SettingsWriter& writer, bool verify) {
  writer.WriteInteger(kVerifyAfterLoadValueName, verify ? 1 : 0);
}

int StoredFleetParallel() {
  const auto settings = OpenUserSettings();
  bool ok = false;
  const int value = settings->value(kFleetParallelValueName).toInt(&ok);
  // A missing or non-numeric value gives the default; others are clamped, e.g. 0 becomes 1.
  return ok ? std::clamp(value, 1, kMaxParallel) : kDefaultParallel;
}

namespace {

// Each stored text and the setting it fills.
constexpr struct {
  const char* name;
  // Member pointer to the ChannelSettings text this name fills.
  std::string ChannelSettings::*field;
} kChannelTexts[] = {
    {kChannelComValueName, &ChannelSettings::com},
    {kChannelBaudValueName, &ChannelSettings::baud},
    {kChannelStationValueName, &ChannelSettings::station},
    {kChannelRouteValueName, &ChannelSettings::routeServer},
    {kChannelRouteUserValueName, &ChannelSettings::routeUser},
    {kChannelRoutePlcValueName, &ChannelSettings::routePlc},
};

}  // namespace

ChannelSettings StoredChannel() {
  const auto settings = OpenUserSettings();
  ChannelSettings channel;
  const auto name = ChannelNameFromWord(settings->value(kChannelValueName).toString().toStdString());
  // An unknown channel word returns a default channel with no texts read.
  if (!name) return channel;
  channel.name = *name;
  for (const auto& text : kChannelTexts)
    if (settings->contains(text.name))
      channel.*text.field = settings->value(text.name).toString().toStdString();
  // Any problem ChannelSettingsProblem reports discards everything read.
  return ChannelSettingsProblem(channel).empty() ? channel : ChannelSettings{};
}

void StoreChannel(const ChannelSettings& channel) {
  const auto settings = OpenUserSettings();
  settings->setValue(kChannelValueName, ChannelKindOf(channel.name).word);
  // Every text is written, empty ones included.
  for (const auto& text : kChannelTexts)
    settings->setValue(text.name, QString::fromStdString(channel.*text.field));
  settings->sync();
}

void StoreFleetParallel(int parallel) {
  const auto settings = OpenUserSettings();
  // Clamped to the same range StoredFleetParallel applies on reading.
  settings->setValue(kFleetParallelValueName, std::clamp(parallel, 1, kMaxParallel));
  settings->sync();
}

}  // namespace corvane
