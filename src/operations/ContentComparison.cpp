/*
 * Chooses the files of each side and compares them part by part. ChooseContentFiles picks a
 * project's files as a load would, and DownloadedContentFiles finds what a controller read wrote
 * into a folder. CompareContent then adds a ComparedPart for each of the four single-file kinds
 * that either side has, followed by the card files merged by upper-case controller path. Sizes and
 * times come from stat, and differences come from FirstFileDifference or ProgramCodeDifference. If
 * stat fails, Facts throws KeloError, and the comparison ends without any report.
 */
#include "operations/ContentComparison.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/BoundedRead.h"
#include "base/FsPaths.h"
#include "operations/ControllerPaths.h"
#include "operations/FileDifference.h"
#include "operations/LoadVerification.h"
#include "operations/ProgramFileInfo.h"
#include "operations/ProjectFileKinds.h"
#include "projects/CaseDuplicates.h"
#include "projects/FindFiles.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

std::string UpperCase(std::string text) {
  // The cast to unsigned char is needed because passing a negative char to toupper is undefined.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `path` is the file that is read, while `file` is only the name shown in the report. A missing
// file throws with the errno text. Absence of a kind has already been decided by an empty path, so
// it never reaches this function.
PartSide Facts(const std::string& path, std::string file) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw KeloError("Cannot read " + path + ": " + std::strerror(errno));
  PartSide side;
  side.present = true;
  side.file = std::move(file);
  side.size = static_cast<uint64_t>(st.st_size);
  side.modified = static_cast<int64_t>(st.st_mtime);
  return side;
}

// Program code, read whole within the limit no genuine program file comes near.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  const std::string bytes = ReadWholeFileCapped(path);
  // The bytes are copied into a vector for ProgramFileInfo and ProgramCodeDifference.
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The other side keeps its defaults with present false, which the renderers show as null or leave
// out.
ComparedPart OneSided(PartKind kind, std::string name, bool inProject, PartSide side) {
  ComparedPart part;
  part.kind = kind;
  part.name = std::move(name);
  part.status = inProject ? PartStatus::OnlyInProject : PartStatus::OnlyOnController;
  (inProject ? part.project : part.controller) = std::move(side);
  return part;
}

void SetDifference(ComparedPart& part, const std::optional<uint64_t>& difference) {
  part.firstDifference = difference;
  // Only the optional is tested, not its value. A difference at offset 0 is still a difference.
  part.status = difference ? PartStatus::Differs : PartStatus::Same;
}

// A part with one file per side; nothing when neither side has one.
std::optional<ComparedPart> FilePart(PartKind kind, const std::string& projectFile,
                                     const std::string& controllerFile) {
  // An empty path means "none of this kind". When both paths are empty, the part is left out of
  // the report entirely.
  if (projectFile.empty() && controllerFile.empty()) return std::nullopt;
  if (controllerFile.empty())
    return OneSided(kind, "", true, Facts(projectFile, fs_paths::NamePart(projectFile)));
  if (projectFile.empty())
    return OneSided(kind, "", false, Facts(controllerFile, fs_paths::NamePart(controllerFile)));
  ComparedPart part;
  part.kind = kind;
  part.project = Facts(projectFile, fs_paths::NamePart(projectFile));
  part.controller = Facts(controllerFile, fs_paths::NamePart(controllerFile));
  SetDifference(part, FirstFileDifference(projectFile, controllerFile));
  return part;
}

// If there is no information block, both texts stay empty. The renderers then show "no program
// information" or null.
void ReadProgramIdentity(const std::vector<uint8_t>& code, PartSide& side) {
  if (const auto info = ProgramFileInfo(code)) {
    // The block's texts are the controller's 8-bit Latin-1.
    side.programName = Latin1ToUtf8(info->name);
    side.programVersion = Latin1ToUtf8(info->version);
  }
}

// Both sides are read before one-sidedness is decided, so a program on one side only still shows
// its name and version.
std::optional<ComparedPart> ProgramPart(const std::string& projectFile, const std::string& controllerFile) {
  if (projectFile.empty() && controllerFile.empty()) return std::nullopt;
  std::vector<uint8_t> projectCode, controllerCode;
  ComparedPart result;
  result.kind = PartKind::Program;
  if (!projectFile.empty()) {
    result.project = Facts(projectFile, fs_paths::NamePart(projectFile));
    projectCode = ReadWhole(projectFile);
    ReadProgramIdentity(projectCode, result.project);
  }
  if (!controllerFile.empty()) {
    result.controller = Facts(controllerFile, fs_paths::NamePart(controllerFile));
    controllerCode = ReadWhole(controllerFile);
    ReadProgramIdentity(controllerCode, result.controller);
  }
  if (projectFile.empty() || controllerFile.empty()) {
    result.status = projectFile.empty() ? PartStatus::OnlyOnController : PartStatus::OnlyInProject;
    return result;
  }
  // Either side may be a copy saved while the program ran; the run-time bits say nothing about
  // the program.
  if (controllerCode.size() > kRunTimeBitsByte) controllerCode[kRunTimeBitsByte] &= 0x0F;
  // The mask above keeps only the low four bits, so 0xA5 becomes 0x05. It is skipped for code too
  // short to have that byte. The project code is moved in because it is not used after this call.
  const auto difference = ProgramCodeDifference(std::move(projectCode), controllerCode);
  SetDifference(result, difference ? std::optional<uint64_t>(*difference) : std::nullopt);
  return result;
}

struct CardFile {
  // Each card file pairs its controller path, in the side's own spelling, with the local file to
  // read.
  std::string plcPath;  // as this side spells it
  std::string pcPath;
};

// Card files of one side by their controller path in upper case.
std::map<std::string, CardFile> CardFiles(const ContentFiles& side) {
  std::map<std::string, CardFile> files;
  // Controller paths are paired with disk files by index. Keys are upper case, so "//log/a.txt"
  // and "//LOG/A.TXT" share the key "//LOG/A.TXT".
  const StringList plcPaths = ToControllerPaths(side.root, side.diskFiles);
  for (std::size_t i = 0; i < plcPaths.size(); ++i) {
    const auto [at, inserted] =
        files.emplace(UpperCase(plcPaths[i]), CardFile{plcPaths[i], side.diskFiles[i]});
    // Two files that the card's case-blind names cannot tell apart: neither may silently stand
    // for both.
    if (!inserted)
      throw KeloError(CaseDuplicateMessage("Card files", CaseDuplicate{at->second.plcPath, plcPaths[i]}));
  }
  return files;
}

void CompareCards(const ContentFiles& project, const ContentFiles& controller,
                  std::vector<ComparedPart>& parts) {
  // Both sides are mapped first, so a case duplicate on either side throws before any file is
  // compared.
  const auto inProject = CardFiles(project);
  const auto onController = CardFiles(controller);
  // Parts are collected under the same upper-case keys, so the final order is by key, whichever
  // side a file came from. For example, "//A.TXT" comes before "//B.TXT".
  std::map<std::string, ComparedPart> byPath;
  for (const auto& [key, file] : inProject) {
    const auto other = onController.find(key);
    if (other == onController.end()) {
      // A card file only in the project keeps the project's spelling as its name.
      byPath[key] = OneSided(PartKind::CardFile, file.plcPath, true,
                             Facts(file.pcPath, RelativePath(file.pcPath, project.root)));
      continue;
    }
    ComparedPart part;
    part.kind = PartKind::CardFile;
    part.name = other->second.plcPath;  // the spelling the controller uses
    // The shown name is the path below the side's root. For example, root "/d/x/" and path
    // "/d/x/SendRoot/LOG/A.TXT" give "SendRoot/LOG/A.TXT".
    part.project = Facts(file.pcPath, RelativePath(file.pcPath, project.root));
    part.controller = Facts(other->second.pcPath, RelativePath(other->second.pcPath, controller.root));
    // Content alone decides: the times are reported, but a load or a copy gives files times of its
    // own, so a time difference with equal bytes is not a difference.
    SetDifference(part, FirstFileDifference(file.pcPath, other->second.pcPath));
    byPath[key] = std::move(part);
  }
  // Keys already present in the project were handled in the loop above. Only controller-only files
  // are added here.
  for (const auto& [key, file] : onController)
    if (!inProject.count(key))
      byPath[key] = OneSided(PartKind::CardFile, file.plcPath, false,
                             Facts(file.pcPath, RelativePath(file.pcPath, controller.root)));
  // Card parts are appended in key order, after the single-file parts already in `parts`.
  for (auto& [key, part] : byPath) parts.push_back(std::move(part));
}

// The chooser is asked only when a kind has two or more files and a chooser exists. Example: with
// three files, a choice of 5 falls back to files[0].
std::string FirstFile(const StringList& files, const ProjectFileKind& kind, const FileChooser& choose) {
  if (files.empty()) return {};
  std::size_t choice = 0;
  if (files.size() >= 2 && choose) choice = choose(kind.title, files);
  return files[choice < files.size() ? choice : 0];
}

std::string TopLevelFile(const std::string& folder, const char* masks) {
  // The search does not recurse, so a file below SendRoot/ with a matching name is never taken.
  // The first match is used.
  const StringList files = FindFiles(folder, masks, false);
  return files.empty() ? std::string() : files.front();
}

}  // namespace

// The chooser may be called up to four times, in the order program, tables, registers, databox.
ContentFiles ChooseContentFiles(const TKeloProject& working, const FileChooser& choose) {
  ContentFiles files;
  files.root = working.Folder();
  files.programFile = FirstFile(working.ProgramFiles(), kProgramKind, choose);
  files.tableFile = FirstFile(working.TableFiles(), kTableKind, choose);
  files.remanentFile = FirstFile(working.RemanentFiles(), kRemanentKind, choose);
  files.databoxFile = FirstFile(working.DataboxFiles(), kDataboxKind, choose);
  files.diskFiles = working.DiskFiles();
  return files;
}

ContentFiles DownloadedContentFiles(const std::string& folder) {
  ContentFiles files;
  files.root = folder;
  files.programFile = TopLevelFile(folder, kProgramMasks);
  files.tableFile = TopLevelFile(folder, kTableMasks);
  files.remanentFile = TopLevelFile(folder, kRemanentMasks);
  files.databoxFile = TopLevelFile(folder, kDataboxMasks);
  // `folder` must end with "/" because the subfolder name is appended directly. Card files are
  // searched recursively with "*".
  files.diskFiles = FindFiles(folder + "SendRoot/", "*", true);
  return files;
}

bool ComparisonReport::CountsInVerdict(const ComparedPart& part) const {
  // When data is not compared, registers and databox are reported but excluded from every count
  // below.
  return dataCompared || (part.kind != PartKind::Registers && part.kind != PartKind::Databox);
}

std::size_t ComparisonReport::DifferingParts() const {
  // This counts every status except Same, limited to the parts that count in the verdict.
  return static_cast<std::size_t>(std::count_if(parts.begin(), parts.end(), [this](const ComparedPart& part) {
    return part.status != PartStatus::Same && CountsInVerdict(part);
  }));
}

std::size_t ComparisonReport::PartsWith(PartStatus status) const {
  // With PartStatus::Same, this counts the agreeing parts that count in the verdict.
  return static_cast<std::size_t>(std::count_if(parts.begin(), parts.end(), [&](const ComparedPart& part) {
    return part.status == status && CountsInVerdict(part);
  }));
}

bool ComparisonReport::Differs() const {
  return DifferingParts() != 0;
}

ComparisonReport CompareContent(const ContentFiles& project, const ContentFiles& controller,
                                const CompareOptions& options) {
  ComparisonReport report;
  report.dataCompared = options.data;
  // Parts are added in the order program, tables, registers, databox, then card files. A KeloError
  // from any part abandons the whole report.
  if (auto part = ProgramPart(project.programFile, controller.programFile))
    report.parts.push_back(std::move(*part));
  if (auto part = FilePart(PartKind::Tables, project.tableFile, controller.tableFile))
    report.parts.push_back(std::move(*part));
  if (auto part = FilePart(PartKind::Registers, project.remanentFile, controller.remanentFile))
    report.parts.push_back(std::move(*part));
  if (auto part = FilePart(PartKind::Databox, project.databoxFile, controller.databoxFile))
    report.parts.push_back(std::move(*part));
  CompareCards(project, controller, report.parts);
  return report;
}

const char* PartKindName(PartKind kind) {
  switch (kind) {
    case PartKind::Program:
      return "program";
    case PartKind::Tables:
      return "tables";
    case PartKind::Registers:
      return "registers";
    case PartKind::Databox:
      return "databox";
    case PartKind::CardFile:
      return "card file";
  }
  return "?";
}

// These strings are also the JSON status values and the keys of "differingCounts".
const char* PartStatusName(PartStatus status) {
  switch (status) {
    case PartStatus::Same:
      return "same";
    case PartStatus::Differs:
      return "differs";
    case PartStatus::OnlyInProject:
      return "only-in-project";
    case PartStatus::OnlyOnController:
      return "only-on-controller";
  }
  return "?";
}

std::string RelativePath(const std::string& path, const std::string& root) {
  // This is a plain string prefix test. A path shorter than `root` or outside it is returned
  // unchanged, and an empty root also leaves the path unchanged.
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

}  // namespace corvane
