#include "jobs/BackupHistory.h"

#include <exception>
#include <filesystem>

#include "history/BranchName.h"
#include "history/GitLibrary.h"
#include "history/HistoryStore.h"
#include "jobs/FleetJobFile.h"
#include "operations/ArchiveManifest.h"

namespace corvane {
namespace {

BackupFacts FactsOf(const std::string& name, const std::string& archive, const std::optional<FileSum>& digest,
                    const DeviceModel& device, int port) {
  BackupFacts facts;
  facts.controllerName = name;
  facts.address = ControllerAddressName(device, port);
  facts.cpu = device.CpuType();
  facts.firmware = device.FirmwareVersion();
  const TPlcInfoStruct program = device.ProgramInfo();
  facts.programName = program.programName;
  facts.programVersion = program.programVersion;
  facts.archiveName = archive.substr(archive.rfind('/') + 1);
  uint64_t size = 0;
  // Without its checksum the version still records the backup; the trailer is left out.
  if (digest)
    facts.archiveSha256 = digest->sha256;
  else if (!FileDigest(archive, size, facts.archiveSha256))
    facts.archiveSha256.clear();
  return facts;
}

}  // namespace

std::string ControllerAddressName(const DeviceModel& device, int port) {
  return device.AddressText() + ":" + std::to_string(port);
}

HistoryRecord CommitBackupToHistory(const HistoryTarget& target, const std::string& archive,
                                    const std::optional<FileSum>& digest, const DeviceModel& device, int port,
                                    OperationRunner& runner, const std::function<bool()>& stopRequested) {
  // libgit2 frees a thread's own state when the thread ends only while the library is still set
  // up; a fleet's threads outlive their stores, so it stays set up until the process ends.
  static const history::GitLibrary keptSetUp;
  HistoryRecord record;
  const std::string name =
      target.controllerName.empty() ? ControllerAddressName(device, port) : target.controllerName;
  try {
    record.branch = ControllerBranch(target.site, name);
    const HistoryStore store = HistoryStore::OpenOrCreate(target.folder);
    BackupFacts facts = FactsOf(name, archive, digest, device, port);
    facts.dataVersions = target.dataVersions;
    const CommitResult result = store.CommitBackup(archive, record.branch, facts, stopRequested);
    if (!result.staleLockRemoved.empty())
      runner.AddLogLine("History: a lock left by a job that ended was removed: " + result.staleLockRemoved);
    record.commitId = result.commitId;
    record.committed = result.committed;
    record.first = result.first;
    record.parentId = result.parentId;
    record.changedSinceLast = result.ChangedSinceLast();
    record.changeKinds = result.changeKinds;
    const std::string what = !result.committed ? record.changedSinceLast
                             : result.first    ? std::string("the first version")
                                               : "changed: " + record.changedSinceLast;
    runner.AddLogLine("History: " + record.branch + " " + record.commitId.substr(0, 10) + ", " + what);
  } catch (const std::exception& error) {
    record.error = error.what();
    // The backup stands, but a history that silently stops taking a controller's backups would
    // only be noticed when a version is needed.
    runner.ReportWarning("History: the backup was not recorded in " + target.folder + ": " + record.error);
  }
  return record;
}

std::vector<std::string> PushHistory(const std::string& folder, const std::string& remote, bool& ok) {
  static const history::GitLibrary keptSetUp;
  ok = true;
  // Credentials of a remote come from the ssh agent or the git credential helper, never from the
  // setting, as a job file's remote may not hold them either.
  if (const std::string why = RemoteUrlProblem(remote); !why.empty()) {
    ok = false;
    return {"HISTORY NOT PUSHED: the history's remote (setting History_Remote) " + why};
  }
  std::error_code ignored;
  if (!std::filesystem::exists(folder, ignored))
    return {"HISTORY: NOTHING TO PUSH, NO REPOSITORY AT " + folder};
  try {
    const PushReport report = HistoryStore::OpenExisting(folder).PushChanged(remote);
    ok = report.Ok();
    return report.Lines();
  } catch (const std::exception& error) {
    ok = false;
    return {std::string("HISTORY PUSH FAILED (tried again next time): ") + error.what()};
  }
}

}  // namespace corvane
