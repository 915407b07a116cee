/*
 * Runs the corvane-archive commands on TKeloProject entries: each Run function makes its paths
 * absolute, builds an entry, calls one project or comparison operation and prints the results on
 * standard output, with progress and warnings on standard error. Commands that look inside an
 * archive (list, check, reseal, diff) give the entry a TemporaryFolder as its data folder, so what
 * they extract goes away with it. RunCheck repeats a load's checks in the load's order and returns
 * kExitDataError at the first that fails; RunDiff returns kExitDiffers when the projects differ.
 */
#include "ArchiveCommands.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include "ControllerPath.h"
#include "ToolError.h"
#include "base/TemporaryFolder.h"
#include "operations/ArchiveManifest.h"
#include "operations/ComparisonRender.h"
#include "operations/ContentComparison.h"
#include "operations/ProjectComparison.h"
#include "projects/CaseDuplicates.h"
#include "projects/KeloProject.h"
#include "projects/PlcPath.h"

namespace corvane::archive_tool {
namespace {

std::string Absolute(const std::string& path) {
  // lexically_normal drops "." and ".." parts without touching the disk: "a/../b" run from /w
  // becomes "/w/b".
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::string AbsoluteFolder(const std::string& path) {
  std::string folder = Absolute(path);
  // E.g. "out" run from /w becomes "/w/out/", so file names can be joined on with +.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

TKeloProject EntryFor(const std::string& path, const std::string& dataFolder) {
  TKeloProject entry(dataFolder);
  entry.SetFileName(Absolute(path));
  return entry;
}

// Progress on standard error, one line per file, so that standard output stays for results.
void PrintProgress(ArchiveEvent type, const std::string& name, std::int64_t size) {
  // Bytes events print nothing, so only whole files show up.
  switch (type) {
    case ArchiveEvent::FileCount:
      std::cerr << size << " files\n";
      break;
    case ArchiveEvent::TotalBytes:
      std::cerr << size << " bytes\n";
      break;
    case ArchiveEvent::FileBegins:
      std::cerr << "  " << name << " (" << size << " bytes)\n";
      break;
    case ArchiveEvent::BatchEnd:
      std::cerr << "done\n";
      break;
    case ArchiveEvent::Bytes:
      break;
  }
}

std::string Relative(const std::string& path, const std::string& root) {
  // The prefix test is case-sensitive; a path outside root is printed whole.
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

void PrintList(const char* heading, const StringList& files, const std::string& root) {
  std::cout << heading << ": " << files.size() << "\n";
  for (const auto& file : files) std::cout << "  " << Relative(file, root) << "\n";
}

// The card files' controller paths (a file outside SENDROOT/ keeps its own text).
StringList ControllerPaths(const std::string& root, const StringList& disk) {
  StringList paths;
  for (const auto& file : disk) paths.push_back(ControllerPathOf(root, file).value_or(file));
  return paths;
}

// The manifest line of `check`; false when a load would refuse the archive for it.
bool PrintManifestCheck(const std::string& folder, const std::string& archive) {
  std::string problem;
  // An archive without a manifest passes.
  switch (CheckManifest(folder, problem)) {
    case ManifestCheck::Absent:
      std::cout << "manifest: none\n";
      return true;
    case ManifestCheck::Matches:
      std::cout << "manifest: every entry matches\n";
      return true;
    case ManifestCheck::Mismatch:
      std::cout << "manifest: does not match: " << problem << "; " << ResealAdvice(archive) << "\n";
      return false;
    case ManifestCheck::Unreadable:
      std::cout << "manifest: cannot be used: " << problem << "\n";
      return false;
  }
  return false;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int RunKind(const std::string& file) {
  std::cout << KindName(EntryFor(file, "").Kind()) << "\n";
  return kExitSuccess;
}

int RunList(const std::string& archive) {
  const TemporaryFolder scratch("corvane-archive.");
  // The scratch folder lasts through the whole loop, since the entry lists with it as its data
  // folder.
  for (const auto& name : EntryFor(archive, scratch.Path()).ArchiveEntries()) std::cout << name << "\n";
  return kExitSuccess;
}

int RunExtract(const std::string& archive, const std::string& folder) {
  EntryFor(archive, "").ExtractTo(AbsoluteFolder(folder), PrintProgress);
  return kExitSuccess;
}

int RunPack(const std::string& folder, const std::string& archive) {
  RequireInput(folder);
  // RequireInput runs first; an existing path that is no folder gets "Not a folder".
  if (!IsFolder(folder)) throw ToolError(kExitNoInput, "Not a folder: " + folder);
  TKeloProject entry("");
  entry.SetFolder(AbsoluteFolder(folder));
  entry.ArchiveFolder(Absolute(archive), PrintProgress);
  std::cout << entry.FullPath() << "\n";
  return kExitSuccess;
}

int RunConvert(const std::string& archive, const std::string& folder) {
  const TKeloProject entry = EntryFor(archive, "");
  // Without a folder, the converted project goes into the archive's own folder.
  const auto converted = entry.ConvertArchive(folder.empty() ? entry.Folder() : AbsoluteFolder(folder));
  std::cout << converted->FullPath() << "\n";
  return kExitSuccess;
}

int RunCheck(const std::string& project) {
  const TemporaryFolder scratch("corvane-archive.");
  const TKeloProject entry = EntryFor(project, scratch.Path());
  std::cout << "kind: " << KindName(entry.Kind()) << "\n";

  // The working entry as the load builds it: an archive is extracted into "Temp/" first, and checked
  // as the load checks it before the controller is halted.
  TKeloProject working(scratch.Path());
  // An archive must pass the entry check, the entry-name clash check and, once extracted into
  // Temp/, the manifest check; a program must be a regular file and is used where it lies; every
  // other kind is refused.
  if (entry.IsArchive()) {
    if (!entry.IsValidProject()) {
      std::cout << "valid project: no\n";
      return kExitDataError;
    }
    if (const auto duplicate = FirstArchiveNameClash(entry.ArchiveEntries())) {
      std::cout << "valid project: no (" << CaseDuplicateMessage(kCaseDuplicateEntries, *duplicate) << ")\n";
      return kExitDataError;
    }
    const std::string temp = scratch.Path() + "Temp/";
    entry.ExtractTo(temp, nullptr);
    if (!PrintManifestCheck(temp, entry.FullPath())) return kExitDataError;
    // From here on the lists come from the extracted copy.
    working.SetFileName(temp);
  } else if (entry.Kind() == TProjectKind::pkProgram) {
    if (!std::filesystem::is_regular_file(entry.FullPath()))
      throw ToolError(kExitNoInput, "Not a file: " + project);
    working.Assign(entry);
  } else {
    std::cout << "valid project: no\n";
    return kExitDataError;
  }
  std::cout << "valid project: yes\n";

  // The root is both the base of the printed relative names and the folder whose SENDROOT/ holds
  // the card files.
  const std::string root = working.Folder();
  PrintList("program files", working.ProgramFiles(), root);
  PrintList("table files", working.TableFiles(), root);
  PrintList("remanent files", working.RemanentFiles(), root);
  PrintList("databox files", working.DataboxFiles(), root);
  const StringList disk = working.DiskFiles();
  PrintList("disk files", disk, root);

  // E.g. root "/s/Temp/" and file "/s/Temp/SENDROOT/A/B.TXT" give "//A/B.TXT", which must then
  // pass IsPlcPathValid; the first file that fails ends the check.
  for (const auto& file : disk) {
    const auto controllerPath = ControllerPathOf(root, file);
    if (!controllerPath) {
      std::cout << "invalid disk file: " << Relative(file, root) << " (not below SENDROOT/ of the project)\n";
      return kExitDataError;
    }
    if (!IsPlcPathValid(*controllerPath)) {
      std::cout << "invalid disk file: " << Relative(file, root) << " (controller path " << *controllerPath
                << ")\n";
      return kExitDataError;
    }
  }
  std::cout << "disk file names: ok\n";
  // Letter-case duplicates are looked for only after every name has passed, and on controller
  // paths rather than PC paths.
  if (const auto duplicate = FirstCaseDuplicate(ControllerPaths(root, disk))) {
    std::cout << "invalid disk files: " << CaseDuplicateMessage(kCaseDuplicateDiskFiles, *duplicate) << "\n";
    return kExitDataError;
  }
  return kExitSuccess;
}

int RunReseal(const std::string& archive, std::int64_t utcSeconds) {
  const TemporaryFolder scratch("corvane-archive.");
  const TKeloProject entry = EntryFor(archive, scratch.Path());
  // A file that is no archive is refused before anything is extracted.
  if (!entry.IsArchive()) throw ToolError(kExitDataError, "Not an archive (ZIP or PIZ): " + archive);
  const std::string folder = scratch.Path() + "x/";
  entry.ExtractTo(folder, nullptr);
  ManifestChanges changes;
  std::string error;
  if (!ResealManifest(folder, utcSeconds, changes, error)) throw KeloError(error + ": " + entry.FullPath());
  for (const auto& name : changes.changed) std::cout << "changed: " << name << "\n";
  for (const auto& name : changes.added) std::cout << "added: " << name << "\n";
  for (const auto& name : changes.removed) std::cout << "removed: " << name << "\n";
  // Without any change, the archive is not written to.
  if (!changes.Any()) {
    std::cout << "every entry matches " << kManifestName << ": " << entry.FullPath() << " left as it is\n";
    return kExitSuccess;
  }
  // Only the manifest entry is replaced, with the file that ResealManifest wrote into the
  // extracted folder.
  entry.ReplaceEntry(kManifestName, folder + kManifestName);
  std::cout << "resealed " << entry.FullPath() << ": " << changes.changed.size() << " changed, "
            << changes.added.size() << " added, " << changes.removed.size() << " removed\n";
  return kExitSuccess;
}

int RunDiff(const std::string& first, const std::string& second, bool json, bool data) {
  const TemporaryFolder scratch("corvane-archive.");
  CompareOptions options;
  options.data = data;
  // Warnings from the comparison go to standard error, so the report or its JSON stays alone on
  // standard output.
  const ComparisonReport report =
      CompareProjects(Absolute(first), Absolute(second), scratch.Path(), options,
                      [](const std::string& text) { std::cerr << "warning: " << text << "\n"; });
  if (json) {
    std::cout << ComparisonJson(report);
  } else {
    for (const std::string& line : ComparisonLines(report, SideWords{"A", "B"})) std::cout << line << "\n";
  }
  return report.Differs() ? kExitDiffers : kExitSuccess;
}

}  // namespace corvane::archive_tool
