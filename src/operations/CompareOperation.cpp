#include "operations/CompareOperation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "base/FileSpecMatch.h"
#include "base/TemporaryFolder.h"
#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"
#include "operations/ArchiveManifest.h"
#include "operations/ComparisonRender.h"
#include "operations/ControllerPaths.h"
#include "operations/JobScratch.h"
#include "operations/LoadOperation.h"
#include "operations/ProjectFileKinds.h"
#include "operations/RetryDots.h"
#include "operations/TransferEngine.h"
#include "operations/TransferProgress.h"
#include "protocol/Blocks.h"

namespace corvane {
namespace {

// How often card files that failed are read again (in SLOW mode) before the comparison gives up:
// a report that skipped a file would call the card the same without having looked.
constexpr int kMaxRetries = 3;

// The operation's own folder inside its job's scratch folder, removed with everything in it when the
// operation ends, however it ends; a removal that fails is told in the log.
class ScratchFolder {
 public:
  ScratchFolder(OperationRunner& runner, const std::string& parent)
      : runner_(runner), folder_(kCompareScratchPrefix, parent) {}
  ~ScratchFolder() {
    if (const int error = folder_.Remove(); error != 0)
      runner_.AddLogLine("COULD NOT REMOVE \"" + folder_.Path() + "\": " + std::strerror(error), true);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& Path() const { return folder_.Path(); }

 private:
  OperationRunner& runner_;
  TemporaryFolder folder_;
};

// The project's side: an archive is extracted into the scratch folder; the files are chosen as a
// load chooses them; card files that /EXCLUDE leaves out of the controller's read are left out here
// too, so that both sides hold the same selection.
ContentFiles ReadProjectSide(OperationContext& ctx, const TKeloProject& project, bool interactive,
                             const std::string& scratch) {
  OperationRunner& runner = ctx.runner;
  TKeloProject working(ctx.dataFolder);
  if (project.IsArchive()) {
    const std::string root = scratch + "project/";
    runner.AddLogLine("EXTRACTING ARCHIVE \"" + project.FullPath() + "\"", true);
    ArchiveProgressHandler progress(runner, kExtractingFileText, false);
    if (!project.ExtractTo(root, progress.Handler(), ctx.freeSpace))
      throw KeloError("Cannot extract " + project.FullPath());
    std::string problem;
    switch (CheckManifest(root, problem)) {
      case ManifestCheck::Absent:
      case ManifestCheck::Matches:
        break;
      case ManifestCheck::Mismatch:
        runner.AddWarning(std::string(kManifestMismatch) + problem);
        break;
      case ManifestCheck::Unreadable:
        runner.AddWarning(kManifestUnusable + problem);
        break;
    }
    working.SetFileName(root);
  } else {
    working.Assign(project);
  }
  FileChooser choose;
  if (interactive)
    choose = [&ctx](const std::string& title, const StringList& files) {
      return ctx.prompts.SelectFile(title, files).value_or(0);
    };
  ContentFiles files = ChooseContentFiles(working, choose);
  const std::pair<const ProjectFileKind*, const std::string*> chosen[] = {
      {&kProgramKind, &files.programFile},
      {&kTableKind, &files.tableFile},
      {&kRemanentKind, &files.remanentFile},
      {&kDataboxKind, &files.databoxFile}};
  for (const auto& [kind, file] : chosen)
    if (!file->empty()) runner.AddLogLine(kind->selected + RelativePath(*file, files.root), true);

  const StringList plcPaths = ToControllerPaths(files.root, files.diskFiles);
  StringList kept;
  for (std::size_t i = 0; i < plcPaths.size(); ++i) {
    bool excluded = false;
    for (const std::string& mask : ctx.excludeMasks)
      excluded = excluded || MatchesFileSpec(plcPaths[i], mask);
    if (excluded)
      runner.AddLogLine("File excluded from comparison due filter: " + plcPaths[i]);
    else
      kept.push_back(files.diskFiles[i]);
  }
  files.diskFiles = std::move(kept);
  runner.AddLogLine(std::to_string(files.diskFiles.size()) + " DISK FILES FOUND.", true);
  return files;
}

enum class Read { Done, Ended };

// Reads the whole controller into `folder` as a backup does, with its access step and its retries
// of failed card files. Ended: the outcome was reported.
Read ReadControllerSide(OperationContext& ctx, DeviceModel& device, const Access& access,
                        const std::string& folder) {
  OperationRunner& runner = ctx.runner;
  OperationAccess loop(ctx, device, access);
  TransferEngine engine(ctx, &loop.GrantedLogin());
  StringList failed;
  TransferMode mode = ctx.transferMode;
  bool whole = true;  // program, registers and databox too; a retry reads only the failed files
  int retries = 0;
  const auto download = [&] {
    return engine.DownloadContent(device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(), folder,
                                  mode, whole, whole, whole, true, failed);
  };
  // Everything again after a granted login: what was read before the refusal may be incomplete.
  const auto afterLogin = [&] {
    failed.clear();
    whole = true;
  };
  for (;;) {
    int result = kContentDone;
    switch (loop.Send(download, result, afterLogin)) {
      case AccessEnd::Answered:
        break;
      case AccessEnd::Ended:
        return Read::Ended;
      case AccessEnd::Dismissed:
        EndDismissed(ctx);
        return Read::Ended;
    }
    if (result == kContentDone) return Read::Done;
    if (result == kDownloadDiskFailed && !failed.empty()) {
      char text[128];
      const int n = static_cast<int>(failed.size());
      if (retries < kMaxRetries) {
        std::snprintf(text, sizeof text, "DOWNLOADING OF %d FILES FAILED!", n);
        runner.AddLogLine(text, true);
        LogTryingAgain(runner);
        whole = false;
        mode = TransferMode::Slow;
        ++retries;
        continue;
      }
      std::snprintf(text, sizeof text, "%d FILES CANNOT BE STILL DOWNLOADED!", n);
      runner.AddLogLine(text, true);
      runner.AddLogLine("THE COMPARISON NEEDS EVERY FILE OF THE CARD", true);
      EndWithError(ctx, device);
      return Read::Ended;
    }
    if (result == kContentCanceled) {
      EndCanceled(ctx);
      return Read::Ended;
    }
    EndWithError(ctx, device);
    return Read::Ended;
  }
}

// The names and versions of the controller's program come from the program it sent; a program
// without a readable information block falls back to what the tile was told.
void FillControllerProgram(ComparisonReport& report, const DeviceModel& device) {
  const TPlcInfoStruct info = device.ProgramInfo();
  for (ComparedPart& part : report.parts) {
    if (part.kind != PartKind::Program || !part.controller.present || !part.controller.programName.empty())
      continue;
    if (!info.programValid) continue;
    part.controller.programName = info.programName;
    part.controller.programVersion = info.programVersion;
  }
}

}  // namespace

std::optional<ComparisonReport> CompareOperation(OperationContext& ctx, const TKeloProject* project,
                                                 DeviceModel* device, const Access& access,
                                                 const CompareOptions& options) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  if (project == nullptr) {
    runner.ShowProgress();
    runner.FailBeforeTitle(kNoProjectSelected);
    return std::nullopt;
  }
  if (!runner.StartOperation(device)) return std::nullopt;
  runner.SetState(psComparing);
  runner.LogTitle(kCompareTitle, *device);
  runner.AddLogLine("PROJECT: \"" + project->FullPath() + "\"", true);
  try {
    std::error_code missing;
    if (!std::filesystem::exists(project->FullPath(), missing))
      throw KeloError("PROJECT NOT FOUND: \"" + project->FullPath() + "\"");
    const JobScratch job(ctx.dataFolder,
                         [&runner](const std::string& line) { runner.AddLogLine(line, false); });
    const ScratchFolder scratch(runner, job.Path());
    ContentFiles projectFiles = ReadProjectSide(ctx, *project, access.interactive, scratch.Path());

    const std::string controllerFolder = scratch.Path() + "controller/";
    std::error_code made;
    std::filesystem::create_directories(controllerFolder, made);
    if (made) throw KeloError("CANNOT CREATE \"" + controllerFolder + "\": " + made.message());
    if (ReadControllerSide(ctx, *device, access, controllerFolder) == Read::Ended) return std::nullopt;

    // A load sends no tables to a series without table memory, so the project's are not compared.
    if (!projectFiles.tableFile.empty() && !HasTableMemory(ctx.com.SeriesLetter())) {
      runner.AddLogLine("THE PLC KEEPS NO TABLES; THE PROJECT'S TABLE FILE IS NOT COMPARED");
      projectFiles.tableFile.clear();
    }
    ComparisonReport report = CompareContent(projectFiles, DownloadedContentFiles(controllerFolder), options);
    report.projectLabel = project->FullPath();
    report.controllerLabel = device->AddressText();
    FillControllerProgram(report, *device);

    runner.FinishProcess();
    runner.AddLogLine("COMPARISON", true);
    runner.AddLogLine(kRuleLine);
    for (const std::string& line : ComparisonLines(report)) {
      const bool notable = line.find(": SAME - ") == std::string::npos;
      runner.AddLogLine(line, notable);
    }
    runner.SetState(psDone);
    runner.FinishProcess();
    return report;
  } catch (const std::exception& error) {
    runner.ReportOutcome(psFailed, error.what());
    return std::nullopt;
  }
}

}  // namespace corvane
