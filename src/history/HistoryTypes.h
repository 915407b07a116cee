#pragma once
// What goes into the history with a backup and what comes back out of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// How often a backup whose only change is process data (registers, databox) becomes a version:
// at every backup, once a (UTC) day, or never.
enum class DataVersions { Every, Daily, Never };
// "every", "daily", "never"; false for another text.
bool ParseDataVersions(const std::string& text, DataVersions& value);
// Whether a data-only change of a backup made at `backupUtc` becomes a version, the branch's last
// version being from `lastVersionUtc`.
bool KeepDataVersion(DataVersions policy, int64_t lastVersionUtc, int64_t backupUtc);

// The facts a version's commit message records. Empty texts are left out of the message; those
// the backup's MANIFEST.JSON also holds (program, controller, user, host) are taken from it when
// empty here.
struct BackupFacts {
  std::string controllerName;  // the fleet's name, or the controller's address and port
  std::string address;         // "192.0.2.10:61682"
  std::string cpu, firmware, serial;
  std::string programName, programVersion;
  std::string outcome = "succeeded";                // the job's outcome
  std::string archiveName;                          // the backup archive's file name
  std::string archiveSha256;                        // its SHA-256, as the job record gives it
  std::string user, host;                           // the author; empty: this process's user and host
  int64_t utcSeconds = 0;                           // when the backup was made; 0: now
  DataVersions dataVersions = DataVersions::Every;  // not recorded: whether a data change is kept
};

// The outcome of committing a backup.
struct CommitResult {
  bool committed = false;  // false: the content equals the branch's last version, nothing was written
  bool first = false;      // the branch's first version
  std::string branch;
  std::string commitId;     // the new version, or the last one when nothing changed
  std::string parentId;     // a new version's predecessor; empty for the first, or when none was written
  int64_t versionTime = 0;  // that version's time (seconds since 1970 UTC)
  // The parts that differ from the previous version: "program", "tables", "registers", "databox",
  // "utc bias", card files by controller path ("//LOG/A.TXT"), other files by their name.
  std::vector<std::string> changedParts;
  // What kinds of content changed: "program", "card", "data", in that order (see ChangeKinds).
  std::vector<std::string> changeKinds;
  // Only data changed, and the data policy kept no version of it (changedParts names the parts).
  bool dataNotKept = false;
  DataVersions dataVersions = DataVersions::Every;  // the policy that kept it not
  // The branch's lock file that a writer killed in the middle left behind, removed before the
  // branch moved; empty when there was none.
  std::string staleLockRemoved;

  // For the job record: "first", the changed parts joined with ", ", "registers (not kept: ...)",
  // or "unchanged since 2024-05-04T12:05:09Z".
  std::string ChangedSinceLast() const;
};

// One version of a controller's branch, as a listing shows it.
struct VersionInfo {
  std::string commitId;
  int64_t time = 0;       // seconds since 1970 UTC
  int offsetMinutes = 0;  // the committing PC's offset from UTC at that time
  std::string author;     // "user@host"
  std::string controller, address, programName, programVersion, outcome, archiveName, archiveSha256;
  bool first = false;
  std::vector<std::string> changedParts;  // against the version before
  std::vector<std::string> changeKinds;   // "program", "card", "data"; for the first, what it holds
};

// What a push of the changed branches did. A push never throws: a failure is reported here and the
// branch is pushed again next time.
struct PushReport {
  std::string remote;
  std::vector<std::string> pushed;                          // branches the remote took
  std::vector<std::pair<std::string, std::string>> failed;  // branch, why
  bool Ok() const { return failed.empty(); }
  // "pushed 3 branches" / "push of controllers/x failed: ..." lines for a summary.
  std::vector<std::string> Lines() const;
};

// What an upkeep of the repository did.
struct UpkeepReport {
  std::size_t looseBefore = 0;   // loose object files before
  std::size_t looseAfter = 0;    // and after (the unreferenced ones still young enough to keep)
  std::size_t packed = 0;        // objects in the one pack the repository keeps now
  std::size_t dropped = 0;       // loose objects nothing referred to, removed
  std::size_t packsRemoved = 0;  // older packs whose every object the new one holds
  uint64_t bytesBefore = 0;      // the object store's size on disk
  uint64_t bytesAfter = 0;
};

}  // namespace corvane
