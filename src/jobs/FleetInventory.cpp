/*
 * Turns a job file's "inventory" selection into entries shaped like its "controllers" entries. The
 * selection's keys are checked first, then the data folder's inventory is opened and walked with a
 * filter that narrows by site only; the tags are checked here, row by row. Each row that carries
 * all the tags becomes an entry, with the row's name for messages. A selection that takes no row
 * is an error that names the site, the tags and the database's path.
 */
#include "jobs/FleetInventory.h"

#include <algorithm>

#include "plant/Inventory.h"
#include "plant/PlantError.h"
#include "protocol/ChannelKinds.h"

namespace corvane {
namespace {

using nlohmann::json;

// The keys of a row's channel settings that a job file's entry takes as they are.
constexpr const char* kChannelKeys[] = {"com", "baud", "station", "route", "routeUser", "routePlc"};

// The row's tags must be sorted, since they are searched by binary_search. An empty tag list takes
// every row.
bool HasAllTags(const plant::ControllerRow& row, const std::vector<std::string>& tags) {
  return std::all_of(tags.begin(), tags.end(), [&row](const std::string& tag) {
    return std::binary_search(row.tags.begin(), row.tags.end(), tag);
  });
}

// The address is written unless the channel's kind is known and not addressed; a channel word that
// names no kind keeps the address, so the entry's own checks report the word.
json EntryOf(const plant::ControllerRow& row) {
  json entry = {{"name", row.name}, {"port", row.reach.port}};
  bool addressed = true;
  if (!row.reach.channel.empty()) {
    entry["channel"] = row.reach.channel;
    const auto kind = ChannelNameFromWord(row.reach.channel);
    addressed = !kind || ChannelKindOf(*kind).addressed;
  }
  if (addressed) entry["address"] = row.reach.address;
  if (!row.reach.channelSettings.empty()) {
    // Settings the row holds that the entry would not know are left out; a damaged text leaves
    // them all out, and the channel's own check then names what is missing.
    const json settings = json::parse(row.reach.channelSettings, nullptr, false);
    if (settings.is_object())
      for (const char* key : kChannelKeys)
        if (settings.contains(key) && settings[key].is_string()) entry[key] = settings[key];
  }
  if (!row.userName.empty()) entry["user"] = row.userName;
  if (!row.passwordEnv.empty()) entry["passwordEnv"] = row.passwordEnv;
  if (!row.passwordFile.empty()) entry["passwordFile"] = row.passwordFile;
  return entry;
}

// For example, site "plant-a" and tags ["line-2"] give: of site "plant-a" with the tags "line-2".
std::string SelectionText(const std::optional<std::string>& site, const std::vector<std::string>& tags) {
  std::string text = site ? "of site \"" + *site + "\"" : "of any site";
  if (!tags.empty()) {
    text += " with the tags";
    for (const std::string& tag : tags) text += " \"" + tag + "\"";
  }
  return text;
}

}  // namespace

bool InventoryEntries(const json& selection, const std::string& dataFolder,
                      std::vector<InventoryEntry>& entries, std::string& error) {
  if (!selection.is_object()) {
    error = "\"inventory\" of the job file must be a JSON object: {\"site\": ..., \"tags\": [...]}";
    return false;
  }
  std::optional<std::string> site;
  std::vector<std::string> tags;
  // Keys are checked before the data folder, so a malformed selection is reported even without
  // one.
  for (const auto& [key, value] : selection.items()) {
    if (key == "site") {
      if (!value.is_string()) {
        error = "\"site\" of the inventory must be a text";
        return false;
      }
      site = value.get<std::string>();
    } else if (key == "tags") {
      if (!value.is_array() ||
          !std::all_of(value.begin(), value.end(), [](const json& t) { return t.is_string(); })) {
        error = "\"tags\" of the inventory must be a list of texts";
        return false;
      }
      for (const json& tag : value) tags.push_back(tag.get<std::string>());
    } else {
      error = "unknown key \"" + key + "\" of the inventory";
      return false;
    }
  }
  if (dataFolder.empty()) {
    error = "\"inventory\" of the job file needs a data folder with the plant inventory";
    return false;
  }
  std::string databasePath;
  try {
    plant::Inventory inventory(dataFolder);
    databasePath = inventory.Path();
    plant::RowFilter filter;
    filter.site = site;
    inventory.EachRow(filter, [&](const plant::ControllerRow& row) {
      if (HasAllTags(row, tags))
        entries.push_back({EntryOf(row), " of the inventory's controller " + row.name, {}});
    });
  } catch (const plant::PlantError& failure) {
    error = std::string("\"inventory\" of the job file: ") + failure.what();
    return false;
  }
  // Rows are appended and the list is not cleared first; this check assumes it came in empty.
  if (entries.empty()) {
    error = "\"inventory\" of the job file selects no controller " + SelectionText(site, tags) + " in " +
            databasePath;
    return false;
  }
  return true;
}

}  // namespace corvane
