// The load's phases before the controller is touched: extraction into the job's Temp/, the choice of the
// files to send, the checks against the controller and its file system, and the files' times.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/BoundedRead.h"
#include "base/DeleteFolder.h"
#include "base/KeloError.h"
#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"
#include "operations/ArchiveManifest.h"
#include "operations/ControllerPaths.h"
#include "operations/FileTransferThread.h"
#include "operations/LoadOperation.h"
#include "operations/ProjectFileKinds.h"
#include "operations/ProjectFileTimes.h"
#include "operations/TransferProgress.h"
#include "projects/CaseDuplicates.h"
#include "projects/EmptyFolders.h"
#include "projects/FindFiles.h"
#include "projects/FolderLinks.h"
#include "projects/PlcPath.h"
#include "protocol/ErrorCodes.h"
#include "protocol/PcFile.h"

namespace corvane {
namespace {

// One of the lists: logs it and picks the file to send ("" for none; always none unless `choose`).
std::string ChooseFile(OperationContext& ctx, bool interactive, const StringList& files,
                       const ProjectFileKind& kind, int position, bool choose = true) {
  OperationRunner& runner = ctx.runner;
  runner.AddLogLine(kind.generating, true);
  runner.AddLogLine(std::to_string(files.size()) + kind.found, true);
  runner.SetProgressPosition(position);
  if (files.empty() || !choose) {
    runner.Pause(500);
    return {};
  }
  std::size_t choice = 0;
  if (files.size() >= 2 && interactive) {
    // However the dialog closes, the selected line counts; with none selected, the first.
    choice = ctx.prompts.SelectFile(kind.title, files).value_or(0);
    if (choice >= files.size()) choice = 0;
  }
  runner.AddLogLine(kind.selected + files[choice], true);
  if (files.size() == 1) runner.Pause(500);
  return files[choice];
}

bool Extract(OperationContext& ctx, const TKeloProject& project, const std::string& scratchFolder,
             std::string& root) {
  OperationRunner& runner = ctx.runner;
  runner.SetState(psExtracting);
  runner.AddLogLine("EXTRACTING ARCHIVE");
  runner.AddLogLine(kRuleLine);
  root = scratchFolder + "Temp/";
  runner.AddLogLine("SOURCE ARCHIVE: \"" + project.FullPath() + "\"", true);
  runner.AddLogLine("DESTINATION DIRECTORY: \"" + root + "\"", true);
  if (const int error = DeleteFolder(root); error != 0)
    throw KeloError("Cannot empty the folder " + root + ": " + std::strerror(error));
  // One name twice leaves one of two files; two card files that only letter case tells apart would be
  // one file on the controller.
  if (const auto duplicate = FirstArchiveNameClash(project.ArchiveEntries()))
    throw KeloError(CaseDuplicateMessage(kCaseDuplicateEntries, *duplicate));
  ArchiveProgressHandler progress(runner, kExtractingFileText, false);
  // A stop ends the extraction at its next event: nothing has reached the controller yet.
  const ProgressHandler stoppable = [&ctx, &progress](ArchiveEvent kind, const std::string& name,
                                                      std::int64_t value) {
    if (ctx.StopRequested()) throw OperationStopped();
    progress.OnEvent(kind, name, value);
  };
  if (!project.ExtractTo(root, stoppable, ctx.freeSpace))
    throw KeloError("Cannot extract " + project.FullPath());
  // An archive that carries a manifest must still be what was backed up, before anything of it is
  // sent; one without is loaded as it always was.
  std::string problem;
  switch (CheckManifest(root, problem)) {
    case ManifestCheck::Absent:
      break;
    case ManifestCheck::Matches:
      runner.AddLogLine(std::string("EVERY ENTRY MATCHES ") + kManifestName, true);
      break;
    case ManifestCheck::Mismatch:
      throw KeloError(kManifestMismatch + problem + "; " + ResealAdvice(project.FullPath()));
    case ManifestCheck::Unreadable:
      throw KeloError(kManifestUnusable + problem);
  }
  runner.FinishProcess();
  return true;
}

// The card's state could not be read (no channel, or any failure but a refusal or a stop).
constexpr int kCardSpaceUnread = -1;

int CheckSeries(OperationContext& ctx, DeviceModel& device, const std::string& file, bool& fits) {
  return CheckProgramFileSeries(ctx.com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                                file, fits);
}

// Keeps the chosen program file when it fits the controller, else clears it. A project whose
// program does not fit stops here, before the halt, unless data alone is meant (asked, or said by
// the job): the controller would otherwise run its old program with another project's data.
// False when the operation ended (its outcome reported).
bool ChooseProgram(OperationContext& ctx, DeviceModel& device, const Access& access,
                   const StringList& programFiles, std::string& programFile) {
  OperationRunner& runner = ctx.runner;
  if (ctx.loadDataOnly) {
    runner.AddLogLine("DATA ONLY: THE PROJECT'S PROGRAM AND TABLES ARE NOT LOADED", true);
    return true;
  }
  const int compatibilityLine = runner.AddLogLine("CHECKING SOURCE CODE COMPATIBILITY...", true);
  bool fits = false;
  if (!programFile.empty()) {
    OperationAccess loop(ctx, device, access);
    int result = kRequestOk;
    switch (loop.Send([&] { return CheckSeries(ctx, device, programFile, fits); }, result)) {
      case AccessEnd::Ended:
        return false;
      case AccessEnd::Dismissed:
        EndDismissed(ctx);
        return false;
      case AccessEnd::Answered:
        break;
    }
    if (result == kRequestCanceled) {
      EndCanceled(ctx);
      return false;
    }
    if (result != kRequestOk) {
      EndWithError(ctx, device);
      return false;
    }
  }
  if (!programFile.empty() && fits) {
    runner.AddLogLine("Ok", false, compatibilityLine);
    return true;
  }
  runner.AddLogLine("NO COMPATIBLE SOURCE CODE FILE FOUND!", true);
  // Which program, and what this controller takes instead, when the series was read.
  const std::string refused = programFile;
  programFile.clear();
  if (access.interactive) {
    if (ctx.prompts.Ask(kNoCompatibleFileQuestion, "Error", PromptIcon::Error, PromptButtons::YesNo,
                        PromptAnswer::No) != PromptAnswer::Yes) {
      runner.ReportOutcome(psCanceled, kOperationCanceled);
      return false;
    }
    if (!programFiles.empty()) runner.AddLogLine("ONLY THE PROJECT'S DATA IS LOADED", true);
    return true;
  }
  // Unattended, the program is the first of the list and no other of the project takes its place: one
  // that does not fit stops the load here, before the halt. A project without any program file is
  // loaded as data, as it always was.
  if (!programFiles.empty()) {
    if (!refused.empty() && ctx.com.SeriesLetter() != 0) {
      const std::string name = std::filesystem::path(refused).filename().string();
      const char series = ctx.com.SeriesLetter();
      runner.AddLogLine(name + " IS NOT FOR THIS CONTROLLER: SERIES " + std::string(1, series) + " TAKES " +
                            ProgramFileExtension(series) + " FILES",
                        true);
    }
    runner.ReportOutcome(psFailed, kProgramDoesNotFit);
    return false;
  }
  return true;
}

// The card's free space against the project's card files, before the halt, so that a load that
// cannot fit changes nothing. Files the load replaces give their room back. A card the controller
// does not describe is left to the upload's own disc check. False when the operation ended.
bool CheckCardSpace(OperationContext& ctx, DeviceModel& device, const Access& access,
                    const StringList& diskFiles, const StringList& plcPaths) {
  if (diskFiles.empty()) return true;
  OperationRunner& runner = ctx.runner;
  TSynZebLinkL3& com = ctx.com;
  const int line = runner.AddLogLine("CHECKING MEMORY CARD SPACE...", true);
  uint64_t needed = 0;
  for (const std::string& file : diskFiles) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (!error) needed += size;
  }
  DiskStatus status;
  const auto readDisk = [&] {
    if (OpenPlcChannel(com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs()) != 0)
      return kCardSpaceUnread;
    com.LastError = 0;
    if (com.DiskInfo(status)) return kRequestOk;
    if (com.LastError == err::AccessRefused) return kRequestAccessDenied;
    return com.LastError == err::Canceled ? kRequestCanceled : kCardSpaceUnread;
  };
  OperationAccess loop(ctx, device, access);
  int read = kRequestOk;
  switch (loop.Send(readDisk, read)) {
    case AccessEnd::Ended:
      return false;
    case AccessEnd::Dismissed:
      EndDismissed(ctx);
      return false;
    case AccessEnd::Answered:
      break;
  }
  if (read == kRequestCanceled) {
    EndCanceled(ctx);
    return false;
  }
  if (read != kRequestOk || status.status != 0 || static_cast<int32_t>(status.totalKB) < 1) {
    runner.AddLogLine(" NOT CHECKED (no card described)", false, line);
    return true;
  }
  const uint64_t free = uint64_t{status.freeKB} * 1024;
  if (needed > free) {
    // Only when the files do not fit as new ones: the room of those they replace.
    uint64_t replaced = 0;
    for (const std::string& path : plcPaths) {
      FileInfo info;
      if (com.QueryPlcFile(path, info) && info.status == 0 && info.handle != kNoPlcHandle &&
          (info.attributes & 0x10) == 0)
        replaced += info.size;
    }
    needed = needed > replaced ? needed - replaced : 0;
  }
  if (needed > free) {
    runner.AddLogLine(" Failed", false, line);
    runner.ReportOutcome(psFailed,
                         std::string(kControllerCardFull) + ": the project's card files need " +
                             std::to_string((needed + 1023) / 1024) + " kB, " +
                             std::to_string(status.freeKB) + " kB are free",
                         EndingKind::NoSpace);
    return false;
  }
  runner.AddLogLine(" Ok", false, line);
  return true;
}

void SetFileTimes(OperationContext& ctx, const std::string& root, bool& timesSet) {
  OperationRunner& runner = ctx.runner;
  runner.AddLogLine("CHECKING FILE TIMES...", true);
  const StringList lists = FindFiles(root, "FILELIST.TXT", false);
  if (lists.empty()) {
    runner.AddLogLine("FILELIST.TXT NOT FOUND.");
    return;
  }
  const int opening = runner.AddLogLine("FILELIST.TXT WAS FOUND - OPENING...");
  std::string content;
  const BoundedReadResult read = ReadWholeFileCapped(lists.front(), kWholeFileLimit, content);
  if (read == BoundedReadResult::TooLarge)
    throw KeloError(BoundedReadMessage(read, lists.front(), kWholeFileLimit));
  if (read != BoundedReadResult::Ok) {
    // As before, a list that cannot be read sets no time; the bias step takes over.
    runner.AddLogLine(" Failed", false, opening);
    return;
  }
  for (const FileListLine& line : ParseFileList(content)) {
    const int index =
        runner.AddLogLine("SETTING FILETIME OF '" + line.name + "' TO '" + line.stamp + "'...", true);
    int64_t seconds = 0;
    if (!ParseFileListStamp(line.stamp, seconds)) {
      runner.AddLogLine("Failed", false, index);
      continue;
    }
    // A name that leads outside the project, or names nothing in it, touches nothing.
    const auto file = ResolveProjectFile(root, line.name);
    if (!file || !SetPcModifiedTime(*file, seconds)) {
      runner.AddLogLine("Failed", false, index);
      continue;
    }
    runner.AddLogLine("Ok", false, index);
    timesSet = true;
  }
}

void ReadBiasDifference(OperationContext& ctx, const std::string& root, int32_t& difference) {
  OperationRunner& runner = ctx.runner;
  runner.AddLogLine("CHECKING LOCAL UTC BIAS...", true);
  int local = 0;
  if (!ctx.localBias(local)) throw KeloError("ERROR WHILE GETTING TIME ZONE INFORMATION");
  runner.AddLogLine("LOCAL UTC BIAS: " + std::to_string(local) + " MINUTES", true);
  runner.AddLogLine("CHECKING PROJECT UTC BIAS...");
  int project = local;
  const StringList biasFiles = FindFiles(root, "*.UTC", false);
  if (biasFiles.empty()) {
    runner.AddLogLine("UTC BIAS PROJECT FILE NOT FOUND.");
  } else {
    const int line = runner.AddLogLine("UTC BIAS PROJECT FILE WAS FOUND - OPENING...");
    std::string content;
    const BoundedReadResult read = ReadWholeFileCapped(biasFiles.front(), kWholeFileLimit, content);
    if (read != BoundedReadResult::Ok) {
      runner.AddLogLine(" Failed", false, line);
      if (read == BoundedReadResult::TooLarge)
        throw KeloError(BoundedReadMessage(read, biasFiles.front(), kWholeFileLimit));
      throw KeloError("ERROR WHILE OPENING UTC BIAS INFO FILE");
    }
    runner.AddLogLine(" Ok", false, line);
    int bias = 0;
    if (ParseUtcBias(content, bias)) {
      project = bias;
      runner.AddLogLine("PROJECT UTC BIAS: " + std::to_string(bias) + " MINUTES", true);
    } else {
      runner.AddLogLine("UTC BIAS NOT FOUND", true);
    }
  }
  difference = project - local;
}

}  // namespace

bool PrepareLoad(OperationContext& ctx, const TKeloProject& project, DeviceModel& device,
                 const Access& access, LoadPlan& plan) {
  OperationRunner& runner = ctx.runner;
  TKeloProject working(ctx.dataFolder);
  if (project.IsArchive()) {
    Extract(ctx, project, plan.scratchFolder, plan.root);
    working.SetFileName(plan.root);
  } else {
    working.Assign(project);
    plan.root = working.Folder();
    // A file taken through a link could be any file this user may read.
    RefuseFolderLinks(plan.root);
  }

  runner.SetState(psListing);
  runner.SetProgressMax(5);
  runner.SetProgressPosition(0);
  runner.AddLogLine("CREATING PROJECT FILES LIST");
  runner.AddLogLine(kRuleLine);

  const StringList programFiles = working.ProgramFiles();
  plan.programFile = ChooseFile(ctx, access.interactive, programFiles, kProgramKind, 1, !ctx.loadDataOnly);
  if (!ChooseProgram(ctx, device, access, programFiles, plan.programFile)) return false;

  // Tables travel with the program only.
  plan.tableFile =
      ChooseFile(ctx, access.interactive, working.TableFiles(), kTableKind, 2, !ctx.loadDataOnly);
  plan.remanentFile = ChooseFile(ctx, access.interactive, working.RemanentFiles(), kRemanentKind, 3);
  plan.databoxFile = ChooseFile(ctx, access.interactive, working.DataboxFiles(), kDataboxKind, 4);

  runner.AddLogLine("GENERATING DISK FILES LIST...", true);
  plan.diskFiles = working.DiskFiles();
  runner.AddLogLine(std::to_string(plan.diskFiles.size()) + " DISK FILES FOUND.", true);
  const int conventionLine = runner.AddLogLine("CHECKING PLC FILE SYSTEM CONVENTION...");
  const StringList plcPaths = ToControllerPaths(working.Folder(), plan.diskFiles);
  const std::size_t invalid = FirstInvalidPlcPath(plcPaths);
  if (invalid != 0) throw KeloError(kInvalidDiskFileName + plan.diskFiles[invalid - 1]);
  // A project folder (not extracted from an archive, which was checked before) may hold card files
  // that only letter case tells apart.
  if (const auto duplicate = FirstCaseDuplicate(plcPaths))
    throw KeloError(CaseDuplicateMessage(kCaseDuplicateDiskFiles, *duplicate));
  // An empty folder has no file to bring it onto the card; it is made there by itself.
  for (const std::string& plcPath :
       ToControllerPaths(working.Folder(), EmptyFoldersBelow(working.Folder()))) {
    if (plcPath.rfind("//", 0) != 0 || plcPath == "//") continue;
    if (!IsPlcPathValid(plcPath.substr(0, plcPath.size() - 1)))
      throw KeloError(kInvalidDiskFileName + plcPath);
    plan.cardFolders.push_back(plcPath);
  }
  runner.AddLogLine("Ok", false, conventionLine);
  if (!CheckCardSpace(ctx, device, access, plan.diskFiles, plcPaths)) return false;
  runner.SetProgressPosition(5);
  runner.Pause(500);

  bool timesSet = false;
  SetFileTimes(ctx, working.Folder(), timesSet);
  plan.utcBiasDifference = 0;
  if (!timesSet) ReadBiasDifference(ctx, working.Folder(), plan.utcBiasDifference);
  runner.FinishProcess();
  return true;
}

}  // namespace corvane
