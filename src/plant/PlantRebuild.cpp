/*
 * Rebuilds the inventory database from the job log and, when one is given, the backup history.
 * RebuildPlant first moves the old database files aside. It then streams JOBS.JSONL line by line
 * through ReadJobRecordEntry, resolves each record to a row by name or by reach, and records the
 * job on that row. TakeHistory runs afterwards and adds history versions newer than each row's
 * last backup. Conflict and BadInput failures are collected in the report, and any other
 * PlantError ends the rebuild.
 */
#include "plant/PlantRebuild.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/BoundedRead.h"
#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "history/BranchName.h"
#include "history/HistoryStore.h"
#include "plant/Inventory.h"
#include "plant/PlantDatabase.h"
#include "plant/PlantError.h"
#include "plant/PlantNames.h"

namespace corvane::plant {
namespace {

using nlohmann::json;

// The job records' own file name; the jobs below write it.
constexpr const char* kJobRecords = "JOBS.JSONL";

// Each level must be an object holding the key. A record of the wrong shape therefore yields null
// instead of throwing.
const json* At(const json& record, std::initializer_list<const char*> path) {
  const json* at = &record;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return nullptr;
    at = &(*at)[key];
  }
  return at;
}

// A value that is missing or not a string reads as "", which callers treat as absent.
std::string TextAt(const json& record, std::initializer_list<const char*> path) {
  const json* at = At(record, path);
  return at != nullptr && at->is_string() ? at->get<std::string>() : "";
}

// Only a JSON true counts; the string "true" and the number 1 read as false.
bool TrueAt(const json& record, const char* key) {
  const json* at = At(record, {key});
  return at != nullptr && at->is_boolean() && at->get<bool>();
}

// "2026-12-17T06:22:40Z" as the records write it; 0 when it is not that.
std::int64_t UtcSeconds(const std::string& text) {
  // The tm starts zeroed, so fields that strptime leaves alone stay 0. timegm reads the result as
  // UTC, not local time.
  std::tm utc{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  // Any trailing text, such as fractional seconds or an offset instead of "Z", makes the time 0.
  if (end == nullptr || *end != '\0') return 0;
  return static_cast<std::int64_t>(timegm(&utc));
}

// The stamp has no "-" or ":", so it fits in a file name. It resolves only to the second, which is
// why a second rebuild within the same second meets the Conflict below.
std::string UtcStamp(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

void ReadChanges(const std::string& changed, JobEntry& job) {
  // "first", the parts that differ ("program, registers, //RECIPES/A.TXT"), or "unchanged since".
  if (changed.empty() || changed.rfind("unchanged", 0) == 0) return;
  const bool first = changed == "first";
  // These are substring tests. "program, //RECIPES/A.TXT" sets the program and card flags but not
  // the data flag. "first" sets all three.
  job.programChanged = first || changed.find("program") != std::string::npos;
  job.cardsChanged = first || changed.find("//") != std::string::npos;
  job.dataChanged = first || changed.find("registers") != std::string::npos ||
                    changed.find("databox") != std::string::npos ||
                    changed.find("tables") != std::string::npos;
}

// A missing file is skipped, because a database may have no -wal or -shm file. A failed rename is
// reported as ReadOnly.
void MoveAside(const std::string& path, const std::string& to) {
  if (!fs_paths::PathEntryExists(path)) return;
  if (std::rename(path.c_str(), to.c_str()) != 0)
    throw PlantError(PlantErrorKind::ReadOnly,
                     "cannot move " + path + " aside to " + to + ": " + std::strerror(errno));
}

}  // namespace

bool ReadJobRecordEntry(const json& record, int defaultPort, RecordedController& entry) {
  // `entry` is cleared only past this check, so on this early false it keeps whatever it held.
  if (!record.is_object() || TrueAt(record, "plan") || TrueAt(record, "skipped")) return false;
  entry = {};
  entry.name = TextAt(record, {"name"});
  // The address comes from controller.address, then from the top-level address, then from
  // requested.addresses, but only when that list holds exactly one string.
  entry.address = TextAt(record, {"controller", "address"});
  if (entry.address.empty()) entry.address = TextAt(record, {"address"});
  if (const json* asked = At(record, {"requested", "addresses"}); entry.address.empty() && asked != nullptr &&
                                                                  asked->is_array() && asked->size() == 1 &&
                                                                  (*asked)[0].is_string())
    entry.address = (*asked)[0].get<std::string>();
  if (entry.address.empty()) return false;
  entry.port = defaultPort;
  // An integer "port" wins over the text in requested.port. Text that stoi cannot read leaves
  // defaultPort.
  if (const json* port = At(record, {"port"}); port != nullptr && port->is_number_integer()) {
    entry.port = port->get<int>();
  } else if (const std::string asked = TextAt(record, {"requested", "port"}); !asked.empty()) {
    try {
      entry.port = std::stoi(asked);
    } catch (const std::exception&) {
    }
  }
  JobEntry& job = entry.job;
  job.started = UtcSeconds(TextAt(record, {"started"}));
  job.ended = UtcSeconds(TextAt(record, {"ended"}));
  job.origin = TextAt(record, {"origin"});
  // Without an origin, a record with "action" counts as fleet and any other as console; "window"
  // is never inferred.
  if (job.origin.empty()) job.origin = record.contains("action") ? "fleet" : "console";
  job.outcome = TextAt(record, {"outcome"});
  // The schema refuses an empty outcome, so a record without one is skipped.
  if (job.outcome.empty()) return false;
  // The steps are joined as "connect, backup". `message` ends up as the last named step's message,
  // even when that one is empty.
  if (const json* steps = At(record, {"steps"}); steps != nullptr && steps->is_array()) {
    for (const json& step : *steps) {
      const std::string name = TextAt(step, {"step"});
      if (name.empty()) continue;
      job.steps += (job.steps.empty() ? "" : ", ") + name;
      job.message = TextAt(step, {"message"});
      if (name == "backup" && TextAt(step, {"outcome"}) == "succeeded") job.backedUp = true;
    }
  }
  if (const json* code = At(record, {"exitCode"}); code != nullptr && code->is_number_integer())
    job.exitCode = code->get<int>();
  job.archive = TextAt(record, {"archive", "path"});
  // A backup counts only when a backup step succeeded and the record also gives an archive path.
  job.backedUp = job.backedUp && !job.archive.empty();
  if (const std::string log = TextAt(record, {"log"}); job.origin == "fleet" && !log.empty())
    job.runFolder = fs_paths::FolderPart(log);
  ReadChanges(TextAt(record, {"changedSinceLast"}), job);
  if (const json* controller = At(record, {"controller"}); controller != nullptr && controller->is_object()) {
    Fingerprint seen;
    seen.cpuType = TextAt(*controller, {"cpu"});
    seen.firmware = TextAt(*controller, {"firmware"});
    if (!seen.Empty()) job.seen = seen;
  }
  return true;
}

namespace {

// "controllers/North/Press%201" -> "North"; "controllers/Press%201" -> "".
std::string SiteOfBranch(const std::string& branch) {
  const std::string rest = branch.substr(std::string(kControllerBranchRoot).size());
  const std::size_t slash = rest.find('/');
  return slash == std::string::npos ? std::string() : DecodeBranchLevel(rest.substr(0, slash));
}

void TakeHistory(const std::string& historyFolder, int defaultPort, Inventory& inventory,
                 RebuildReport& report) {
  // Without a history folder the inventory keeps only what the records gave.
  if (!fs_paths::FolderExists(historyFolder)) return;
  const HistoryStore store = HistoryStore::OpenExisting(historyFolder);
  for (const std::string& branch : store.Branches()) {
    const std::optional<std::string> name = ControllerOfBranch(branch);
    if (!name) continue;
    // The front entry, the newest, gives the current address. The back entry, the oldest, gives
    // the time the row was first met.
    std::vector<VersionInfo> versions = store.Versions(branch);  // newest first
    if (versions.empty()) continue;
    try {
      const ControllerReach reach = ParseReach(versions.front().address, defaultPort);
      // A branch named by its address is a controller that has no name yet, as a console job met it.
      const bool byAddress = *name == AddressName(reach) || *name == reach.address;
      const std::string site = SiteOfBranch(branch);
      const ControllerRow row = byAddress ? inventory.ResolveByReach(reach, versions.back().time)
                                          : inventory.ResolveByName(*name, site, reach, versions.back().time);
      // Versions already covered by replayed records are skipped, and the rest are recorded from
      // oldest to newest. For example, with a lastBackup of 1000 and versions at 900, 1000 and
      // 1100, only 1100 is added.
      const std::int64_t after = row.lastBackup.value_or(0);
      for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
        if (version->time <= after) continue;
        JobEntry job;
        job.started = version->time;
        job.ended = version->time;
        // The history does not say where a backup was started; a named controller was backed up
        // by fleet runs, one known by its address by single jobs.
        job.origin = byAddress ? "console" : "fleet";
        job.steps = "backup";
        job.outcome = "succeeded";
        job.backedUp = true;
        job.archive = version->archiveName;
        for (const std::string& kind : version->changeKinds) {
          job.programChanged = job.programChanged || kind == "program";
          job.cardsChanged = job.cardsChanged || kind == "card";
          job.dataChanged = job.dataChanged || kind == "data";
        }
        inventory.RecordJob(row.id, job);
        ++report.versions;
      }
    } catch (const PlantError& error) {
      // Only a name or address conflict, or text that cannot be taken, is confined to this branch.
      // Damage, I/O and write failures end the rebuild.
      if (error.Kind() != PlantErrorKind::Conflict && error.Kind() != PlantErrorKind::BadInput) throw;
      report.refused.push_back("history branch " + branch + ": " + error.what());
    }
  }
}

}  // namespace

RebuildReport RebuildPlant(const std::string& dataFolder, int defaultPort, std::int64_t now,
                           const std::string& historyFolder) {
  RebuildReport report;
  const std::string path = PlantDatabasePath(dataFolder);
  // This is checked before anything is moved, so a wrong folder leaves every file where it was.
  if (!fs_paths::FolderExists(fs_paths::FolderPart(path)))
    throw PlantError(PlantErrorKind::NoFolder,
                     "the data folder " + fs_paths::FolderPart(path) + " does not exist");
  // The -wal and -shm files go aside with the database, so the new Plant.db is not made beside the
  // old one's files.
  if (fs_paths::PathEntryExists(path)) {
    report.setAside = path + "." + UtcStamp(now) + ".old";
    if (fs_paths::PathEntryExists(report.setAside))
      throw PlantError(PlantErrorKind::Conflict, report.setAside + " exists already: try again in a second");
    MoveAside(path, report.setAside);
    MoveAside(path + "-wal", report.setAside + "-wal");
    MoveAside(path + "-shm", report.setAside + "-shm");
  }
  Inventory inventory(dataFolder);
  const std::string records = fs_paths::WithTrailingSlash(dataFolder) + kJobRecords;
  // With no JOBS.JSONL, the history alone fills the inventory.
  if (!fs_paths::FileExists(records)) {
    if (!historyFolder.empty()) TakeHistory(historyFolder, defaultPort, inventory, report);
    report.controllers = static_cast<int>(inventory.List().size());
    return report;
  }
  // Each line's byte offset is counted with one byte added for its newline. Lines "ab" and "cde"
  // start at offsets 0 and 3.
  std::int64_t offset = 0;
  int tooLong = 0;
  const BoundedReadResult read = ReadLinesCapped(
      records, kWholeFileLimit,
      [&](const std::string& text, int number) {
        const std::int64_t lineOffset = offset;
        offset += static_cast<std::int64_t>(text.size()) + 1;
        // Blank lines are neither taken nor counted as skipped.
        if (text.find_first_not_of(" \t\r") == std::string::npos) return true;
        RecordedController entry;
        try {
          const json record =
              ParseJsonBounded(text, "line " + std::to_string(number), {.quoteDocument = false});
          if (!ReadJobRecordEntry(record, defaultPort, entry)) {
            ++report.skipped;
            return true;
          }
        } catch (const KeloError&) {
          ++report.skipped;
          return true;
        }
        entry.job.recordOffset = lineOffset;
        try {
          // The record's address and port go through the same check as a typed address. A port
          // outside 1 to 65535 is refused, and the address is put in its plain form.
          const ControllerReach reach =
              ParseReach(entry.address + ":" + std::to_string(entry.port), defaultPort);
          // Records carry no site, so a named record is resolved with the empty site.
          const ControllerRow row = entry.name.empty()
                                        ? inventory.ResolveByReach(reach, entry.job.started)
                                        : inventory.ResolveByName(entry.name, "", reach, entry.job.started);
          inventory.RecordJob(row.id, entry.job);
          ++report.records;
        } catch (const PlantError& error) {
          if (error.Kind() != PlantErrorKind::Conflict && error.Kind() != PlantErrorKind::BadInput) throw;
          report.refused.push_back("line " + std::to_string(number) + ": " + error.what());
        }
        return true;
      },
      tooLong);
  // A line over the cap ends the read. The records before it stay taken and the report says where
  // the read stopped. Any other read failure throws Io.
  if (read == BoundedReadResult::TooLarge)
    report.refused.push_back("line " + std::to_string(tooLong) + " of " + records +
                             " is longer than any record: the records after it are not taken");
  else if (read != BoundedReadResult::Ok)
    throw PlantError(PlantErrorKind::Io, BoundedReadMessage(read, records, kWholeFileLimit));
  // The history is taken after the records, so the lastBackup values the records set decide which
  // versions are still new.
  if (!historyFolder.empty()) TakeHistory(historyFolder, defaultPort, inventory, report);
  report.controllers = static_cast<int>(inventory.List().size());
  return report;
}

}  // namespace corvane::plant
