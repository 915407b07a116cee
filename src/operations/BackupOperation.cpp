#include "operations/BackupOperation.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"
#include "operations/ArchiveManifest.h"
#include "operations/ControllerPaths.h"
#include "operations/FailedFilesRetry.h"
#include "operations/JobScratch.h"
#include "operations/TransferEngine.h"
#include "operations/TransferProgress.h"
#include "projects/FindFiles.h"

namespace corvane {
namespace {

void RemoveIfEmpty(const std::string& folder) {
  std::error_code ignored;
  if (std::filesystem::is_directory(folder, ignored) && std::filesystem::is_empty(folder, ignored))
    std::filesystem::remove(folder, ignored);
}

std::string WithoutSlash(std::string folder) {
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return path.substr(0, dot) + extension;
  return path + extension;
}

// A protected controller tells its program only after the login, so a backup folder named before it
// says NOPROG; the granted access step has read the program since. The folder is still empty then
// (nothing is read before the login), and moves to a folder of the program's name, made as
// exclusively as the first; when that cannot be made it keeps the name it has.
void NameAfterProgram(OperationContext& ctx, const DeviceModel& device, std::time_t started,
                      JobScratch& scratch, std::string& namedFor, std::string& folder) {
  const std::string program = device.ProgramInfo().programName;
  if (BackupFolderName(ctx.dataFolder, program, started) ==
      BackupFolderName(ctx.dataFolder, namedFor, started))
    return;
  std::error_code error;
  if (!std::filesystem::is_empty(folder, error) || error) return;
  std::string named;
  try {
    named = CreateBackupFolder(ctx.dataFolder, program, started);
  } catch (const std::exception& failed) {
    ctx.runner.AddLogLine(std::string(failed.what()) + " - THE BACKUP KEEPS ITS FOLDER \"" + folder + "\"");
    return;
  }
  scratch.Claim(named);
  std::filesystem::remove(folder, error);
  scratch.Release(folder);
  folder = named;
  namedFor = program;
  ctx.runner.AddLogLine("BACKUP FOLDER NAMED AFTER THE PROGRAM: \"" + folder + "\"");
}

constexpr RetryTexts kDownloadRetryTexts{
    "DOWNLOADING OF %d FILES FAILED!", "%d FILES CANNOT BE STILL DOWNLOADED!",
    "%d FILES CANNOT BE STILL DOWNLOADED!\n\nDo you want to repeat the download of these files again?"};

// The download loop: true when what the folder holds is to be archived, false when the operation
// ended (its outcome reported). `mode` ends as the last download ran; `folder` may take the
// program's name after a granted login (`namedFor`: the program name it has now).
bool DownloadPhase(OperationContext& ctx, DeviceModel& device, const Access& access, std::time_t started,
                   JobScratch& scratch, std::string& namedFor, std::string& folder, TransferMode& mode) {
  OperationRunner& runner = ctx.runner;
  OperationAccess loop(ctx, device, access);
  TransferEngine engine(ctx, &loop.GrantedLogin());
  StringList failed;
  bool program = true, remanent = true, databox = true;
  int retries = 0;
  auto endFailed = [&] {
    failed.clear();
    device.SetConnectable(false);
    RemoveIfEmpty(folder);
    runner.ReportOutcome(psFailed, kErrorOccurred);
    return false;
  };
  // A backup that still lacks card files is archived only when the user agrees.
  auto incomplete = [&] {
    if (access.interactive && ctx.prompts.Ask(kIncompleteBackupQuestion, "Question", PromptIcon::Question,
                                              PromptButtons::YesNo, PromptAnswer::No) == PromptAnswer::Yes)
      return true;
    return endFailed();
  };
  const auto download = [&] {
    return engine.DownloadContent(device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(), folder,
                                  mode, program, remanent, databox, true, failed);
  };
  // After a granted login the backup takes the program's name.
  const auto afterLogin = [&] {
    failed.clear();
    NameAfterProgram(ctx, device, started, scratch, namedFor, folder);
  };
  for (;;) {
    int result = kContentDone;
    switch (loop.Send(download, result, afterLogin)) {
      case AccessEnd::Answered:
        break;
      case AccessEnd::Ended:
        failed.clear();
        RemoveIfEmpty(folder);
        return false;
      case AccessEnd::Dismissed:
        // The backup keeps what it has (usually nothing).
        failed.clear();
        return true;
    }
    if (result == kContentDone) return true;
    if (result == kDownloadDiskFailed && !failed.empty()) {
      if (!RetryFailedFiles(ctx, kDownloadRetryTexts, access.interactive, failed.size(), retries, mode))
        return incomplete();
      // A retry reads only the failed card files.
      program = remanent = databox = false;
      continue;
    }
    if (result == kDownloadDiskFailed) return incomplete();
    if (result == kDownloadNoSpace) {
      // A retry would fail the same way: the message says what is full.
      failed.clear();
      RemoveIfEmpty(folder);
      runner.ReportOutcome(psFailed, engine.NoSpaceReason(), EndingKind::NoSpace);
      return false;
    }
    if (result == kContentCanceled) {
      failed.clear();
      RemoveIfEmpty(folder);
      EndCanceled(ctx);
      return false;
    }
    return endFailed();
  }
}

// The entry for what the folder holds, with the UTC-bias file and the manifest beside it. False when
// nothing was downloaded (the outcome reported); errors are thrown.
bool DescribeBackup(OperationContext& ctx, const DeviceModel& device, const std::string& folder,
                    TransferMode mode, TKeloProject& entry) {
  OperationRunner& runner = ctx.runner;
  entry.SetFolder(folder);
  if (FindFiles(folder, "*.*", true).empty()) {
    runner.ReportOutcome(psDone, kNothingDownloaded);
    RemoveIfEmpty(folder);
    return false;
  }
  const StringList programs = entry.ProgramFiles();
  entry.SetFileName(programs.empty() ? folder + kGhostProgramName : programs.front());

  runner.AddLogLine("GETTING LOCAL UTC BIAS...", true);
  int bias = 0;
  if (!ctx.localBias(bias)) throw KeloError("ERROR WHILE GETTING TIME ZONE INFORMATION");
  runner.AddLogLine("LOCAL UTC BIAS: " + std::to_string(bias) + " MINUTES", true);
  {
    std::ofstream utc(ReplaceExtension(entry.FullPath(), ".UTC"), std::ios::binary | std::ios::trunc);
    utc << "bias=" << bias;
    utc.close();
    if (!utc) throw KeloError("ERROR WHILE SAVING UTC BIAS");
  }
  ManifestIdentity id;
  id.utcSeconds = static_cast<int64_t>(ctx.now());
  id.biasMinutes = bias;
  id.host = HostName();
  id.user = UserName();
  id.address = device.AddressText();
  id.cpu = device.CpuType();
  id.firmware = device.FirmwareVersion();
  id.series = ctx.com.SeriesLetter();
  const TPlcInfoStruct info = device.ProgramInfo();
  id.programName = info.programName;
  id.programVersion = info.programVersion;
  id.compiler = info.compilerVersion;
  id.compileDate = info.compileDate;
  id.compileTime = info.compileTime;
  id.transferMode = TransferModeName(mode);
  id.warnings = runner.Warnings();
  std::string error;
  if (!WriteManifest(folder, id, error)) throw KeloError(error);
  return true;
}

// The folder packed into the archive beside it; the entry then denotes the archive. Errors are thrown.
// The archive's unfinished name is claimed before libzip writes under it, so that what a killed job
// leaves of it is known for ours by the claim, never by its name.
void ArchivePhase(OperationContext& ctx, TKeloProject& entry, const std::string& folder,
                  JobScratch& scratch) {
  OperationRunner& runner = ctx.runner;
  runner.SetState(psArchiving);
  runner.AddLogLine("ARCHIVING BACKUP", true);
  runner.AddLogLine(kRuleLine);
  const std::string archive = ArchivePathFor(folder);
  runner.AddLogLine("SOURCE DIRECTORY: \"" + folder + "\"", true);
  runner.AddLogLine("DESTINATION ARCHIVE: \"" + archive + "\"", true);
  ArchiveProgressHandler progress(runner, kArchivingFileText, true);
  std::vector<std::string> unfinished;
  const auto claim = [&](const std::string& path) {
    scratch.ClaimFile(path);
    unfinished.push_back(path);
  };
  if (!entry.ArchiveFolder(archive, progress.Handler(), claim))
    throw KeloError("Could not create archive " + archive);
  // The archive has its final name: the unfinished ones are gone.
  for (const std::string& path : unfinished) scratch.Release(path);
  RemoveIfEmpty(folder);
}

}  // namespace

std::string ArchivePathFor(const std::string& folder) {
  return WithoutSlash(folder) + ".ZIP";
}

std::string CreateBackupFolder(const std::string& dataFolder, const std::string& programName,
                               std::time_t now) {
  const std::string base = WithoutSlash(BackupFolderName(dataFolder, programName, now));
  std::error_code made;
  std::filesystem::create_directories(fs_paths::FolderPart(base), made);
  if (made) throw KeloError("CANNOT CREATE BACKUP FOLDER \"" + base + "/\": " + made.message());
  for (int n = 1; n <= kMaxBackupFolderNumber; ++n) {
    const std::string candidate = n == 1 ? base : base + "_" + std::to_string(n);
    if (::mkdir(candidate.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      throw KeloError("CANNOT CREATE BACKUP FOLDER \"" + candidate + "/\": " + std::strerror(errno));
    }
    // A backup of the same name that finished before this one began has its archive there.
    if (fs_paths::PathEntryExists(ArchivePathFor(candidate))) {
      ::rmdir(candidate.c_str());
      continue;
    }
    return candidate + "/";
  }
  throw KeloError("CANNOT CREATE BACKUP FOLDER \"" + base + "/\": every name up to _" +
                  std::to_string(kMaxBackupFolderNumber) + " is taken");
}

std::string BackupFolderName(const std::string& dataFolder, const std::string& programName, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
  const std::string name = programName.empty() ? "NOPROG" : PcNamePart(programName);
  return dataFolder + "Backup/" + name + stamp + "/";
}

std::unique_ptr<TKeloProject> BackupOperation(OperationContext& ctx, DeviceModel* device,
                                              const Access& access) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  if (!runner.StartOperation(device)) return nullptr;
  runner.SetState(psBackup);
  runner.LogTitle("CREATING BACKUP - ", *device);

  // The backup folder is this job's until its archive is complete: a cancel or a failure removes it
  // when the scratch goes, and so does the sweep of a later job when this one is killed.
  std::optional<JobScratch> scratch;
  std::string folder;
  const std::time_t started = ctx.now();
  std::string namedFor = device->ProgramInfo().programName;
  try {
    scratch.emplace(ctx.dataFolder, [&runner](const std::string& line) { runner.AddLogLine(line, false); });
    folder = CreateBackupFolder(ctx.dataFolder, namedFor, started);
    scratch->Claim(folder);
  } catch (const std::exception& error) {
    if (!folder.empty()) RemoveIfEmpty(folder);
    runner.AddLogLine(error.what(), true);
    runner.ReportOutcome(psFailed, kErrorOccurred);
    return nullptr;
  }
  TransferMode mode = ctx.transferMode;
  if (!DownloadPhase(ctx, *device, access, started, *scratch, namedFor, folder, mode)) return nullptr;

  auto entry = std::make_unique<TKeloProject>(ctx.dataFolder);
  try {
    if (!DescribeBackup(ctx, *device, folder, mode, *entry)) return nullptr;
    runner.FinishProcess();
    ArchivePhase(ctx, *entry, folder, *scratch);
  } catch (const std::exception& error) {
    // Nothing downloaded is lost: the files stay where they are until an archive holds them.
    std::error_code ignored;
    if (std::filesystem::exists(folder, ignored)) {
      scratch->Release(folder);
      runner.AddLogLine("THE DOWNLOADED FILES ARE KEPT IN \"" + folder + "\"");
    }
    runner.ReportOutcome(psFailed, error.what());
    return nullptr;
  }
  scratch->Release(folder);
  runner.FinishProcess();
  runner.SetState(psDone);
  return entry;
}

}  // namespace corvane
