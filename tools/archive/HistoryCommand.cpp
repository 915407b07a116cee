/*
 * Runs the tool's history and maintain commands. ParseHistoryRequest turns the arguments into a
 * HistoryRequest; RunHistory opens the store through OpenStore, then diffs two versions, exports
 * one, lists one controller's versions or lists every controller, with Branch choosing the
 * controller when one is needed. RunMaintain parses its own options, lets the store do its upkeep,
 * and then looks for the data folder beside the store to rotate the job records and, with
 * --keep-runs, remove old fleet runs. Version lines show the committing PC's local time, the
 * program and the changed parts.
 */
#include "HistoryCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "ArchiveCommands.h"
#include "DefaultHistory.h"
#include "ToolError.h"
#include "app/DataFolders.h"
#include "base/KeloError.h"
#include "history/BranchName.h"
#include "history/HistoryStore.h"
#include "history/VersionDiff.h"
#include "jobs/FieldRules.h"
#include "jobs/JobRecord.h"
#include "jobs/JobRecordFiles.h"
#include "jobs/RunUpkeep.h"
#include "operations/ComparisonRender.h"
#include "operations/PrintableText.h"

namespace corvane::archive_tool {
namespace {

// The time as the committing PC saw it, with its offset, as git shows it.
std::string VersionTime(const VersionInfo& version) {
  // The offset is added to the UTC seconds and the result formatted with gmtime_r, so the clock
  // time of the committing PC is shown.
  const auto t = static_cast<std::time_t>(version.time + int64_t{version.offsetMinutes} * 60);
  std::tm shown{};
  gmtime_r(&t, &shown);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &shown);
  // The absolute value gives positive hours and minutes: an offset of -330 gives 5 and 30 and the
  // zone " -0530".
  const int offset = version.offsetMinutes < 0 ? -version.offsetMinutes : version.offsetMinutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02d%02d", version.offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return std::string(text) + zone;
}

std::string Program(const VersionInfo& version) {
  if (version.programName.empty()) return "(no program)";
  // The version, when there is one, follows the name after " v".
  return version.programVersion.empty() ? version.programName
                                        : version.programName + " v" + version.programVersion;
}

std::string Changes(const VersionInfo& version) {
  std::string text;
  // A first version says "first" in place of its parts; otherwise the parts are joined with ", ",
  // "(nothing)" when there are none, and any kinds follow in brackets: parts {"x", "y"} with kind
  // "card" give "x, y  (card)".
  if (version.first) {
    text = "first";
  } else {
    for (const auto& part : version.changedParts) text += (text.empty() ? "" : ", ") + part;
    if (text.empty()) text = "(nothing)";
  }
  std::string kinds;
  for (const auto& kind : version.changeKinds) kinds += (kinds.empty() ? "" : ", ") + kind;
  return kinds.empty() ? text : text + "  (" + kinds + ")";
}

bool HasKind(const VersionInfo& version, const std::string& kind) {
  // An empty kind matches every version, so no --kind filter lists them all.
  return kind.empty() ||
         std::find(version.changeKinds.begin(), version.changeKinds.end(), kind) != version.changeKinds.end();
}

int ListBranches(const HistoryStore& store) {
  const auto branches = store.Branches();
  // An empty history prints a line and still succeeds.
  if (branches.empty()) std::cout << "no controller in the history at " << store.Folder() << "\n";
  for (const auto& branch : branches) {
    const auto versions = store.Versions(branch);
    std::cout << branch << "  " << ControllerOfBranch(branch).value_or(branch) << "  " << versions.size()
              << (versions.size() == 1 ? " version" : " versions");
    // The version shown as "last" is the first one Versions returns.
    if (!versions.empty())
      std::cout << ", last " << VersionTime(versions.front()) << " (" << Program(versions.front()) << ")";
    std::cout << "\n";
  }
  return kExitSuccess;
}

int ListVersions(const HistoryStore& store, const std::string& branch, const std::string& kind) {
  const auto versions = store.Versions(branch);
  std::cout << branch << ": " << versions.size() << (versions.size() == 1 ? " version" : " versions");
  // The count of matching versions is printed only when a kind filters them.
  if (!kind.empty())
    std::cout << ", "
              << std::count_if(versions.begin(), versions.end(),
                               [&kind](const VersionInfo& v) { return HasKind(v, kind); })
              << " with a " << kind << " change";
  std::cout << "\n";
  for (const auto& version : versions)
    if (HasKind(version, kind))
      std::cout << VersionTime(version) << "  " << version.commitId.substr(0, 10) << "  " << Program(version)
                << "  " << Changes(version) << "\n";
  return kExitSuccess;
}

int Diff(const HistoryStore& store, const std::string& branch, const HistoryRequest& request) {
  // Both versions are resolved in the same controller's branch.
  const VersionInfo a = store.ResolveVersion(branch, request.diff[0]);
  const VersionInfo b = store.ResolveVersion(branch, request.diff[1]);
  CompareOptions options;
  options.data = request.data;
  const VersionComparison comparison = CompareVersions(store, a.commitId, b.commitId, options);
  if (request.json) {
    // The report's JSON is parsed into an ordered_json so its keys keep their order when textDiffs
    // is added; the replace handler makes dump write invalid UTF-8 as replacement characters
    // instead of throwing.
    auto out = nlohmann::ordered_json::parse(ComparisonJson(comparison.report));
    out["textDiffs"] = comparison.textDiffs;
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  } else {
    // Program names and card files come from the controller: an escape sequence of theirs must not
    // reach the terminal as one.
    std::cout << "A: " << a.commitId << " (" << VersionTime(a) << ", " << PrintableText(Program(a)) << ")\n"
              << "B: " << b.commitId << " (" << VersionTime(b) << ", " << PrintableText(Program(b)) << ")\n";
    for (const auto& line : ComparisonLines(comparison.report, SideWords{"A", "B"}))
      std::cout << line << "\n";
    // Each text diff follows a blank line and goes through PrintableLines as well.
    for (const auto& text : comparison.textDiffs) std::cout << "\n" << PrintableLines(text);
  }
  return comparison.report.Differs() ? kExitDiffers : kExitSuccess;
}

int Export(const HistoryStore& store, const std::string& branch, const HistoryRequest& request) {
  // exportTo holds the version first and the OUT.ZIP to write second; the written path is printed.
  const VersionInfo version = store.ResolveVersion(branch, request.exportTo[0]);
  store.ExportVersion(version.commitId, request.exportTo[1]);
  std::cout << request.exportTo[1] << "\n";
  return kExitSuccess;
}

// The controller the request names, or the only one the history holds.
std::string Branch(const HistoryStore& store, const HistoryRequest& request) {
  // A named controller goes through FindBranch; without one, a history must hold exactly one
  // controller: none is a ToolError, more are a UsageError that gives their count.
  if (!request.controller.empty()) return store.FindBranch(request.controller);
  const auto branches = store.Branches();
  if (branches.size() == 1) return branches.front();
  if (branches.empty()) throw ToolError(kExitNoInput, "No controller in the history at " + store.Folder());
  throw UsageError("name the controller: the history at " + store.Folder() + " holds " +
                   std::to_string(branches.size()));
}

bool FolderExists(const std::string& path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as no folder instead of throwing.
  return std::filesystem::is_directory(path, error);
}

// The history in `store`: the repository itself, a data folder's History/, or the data folder
// below a home folder (as a fleet unit's /var/lib/corvane holds it); without `store`, the history
// that corvane writes.
HistoryStore OpenStore(const std::string& store) {
  if (store.empty()) {
    const std::string folder = DefaultHistoryFolder();
    // The default history must exist already; it is not created here.
    if (!FolderExists(folder))
      throw ToolError(kExitNoInput, "No history at " + folder +
                                        " (corvane writes it with the first backup; name another history)");
    return HistoryStore::OpenExisting(folder);
  }
  RequireInput(store);
  const std::string home = (std::filesystem::path(store) / "Documents" / kDataFolderBelowDocuments).string();
  // Without a data folder below the path, the path itself must be a history; with one, the path is
  // tried first and that data folder only when opening it fails with a KeloError.
  if (!FolderExists(home)) return HistoryStore::OpenExisting(store);
  try {
    return HistoryStore::OpenExisting(store);
  } catch (const KeloError&) {
    return HistoryStore::OpenExisting(home);
  }
}

}  // namespace

HistoryRequest ParseHistoryRequest(const std::vector<std::string>& args) {
  HistoryRequest request;
  std::vector<std::string> positional;
  // args[0] is skipped; options and up to two positional words may come in any order.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--kind") {
      if (i + 1 >= args.size()) throw UsageError("history --kind needs a kind: program, card or data");
      request.kind = args[++i];
      if (request.kind != "program" && request.kind != "card" && request.kind != "data")
        throw UsageError("history --kind takes program, card or data, not " + request.kind);
    } else if (arg == "--json") {
      request.json = true;
    } else if (arg == "--data") {
      request.data = true;
    } else if (arg == "--diff" || arg == "--export") {
      // At most one of --diff and --export, and each only once.
      if (!request.diff.empty() || !request.exportTo.empty())
        throw UsageError("history takes one --diff or one --export");
      const bool diff = arg == "--diff";
      auto& into = diff ? request.diff : request.exportTo;
      // Up to two following words that do not begin with "--" are taken: "--diff abc --json" takes
      // only "abc" and then fails because B is missing.
      while (into.size() < 2 && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
        into.push_back(args[++i]);
      if (into.size() < 2 && diff)
        throw UsageError(into.empty() ? "history --diff needs two versions, A and B"
                                      : "history --diff needs two versions: B is missing after " + into[0]);
      if (into.size() < 2)
        throw UsageError(into.empty() ? "history --export needs a VERSION and the OUT.ZIP to write"
                                      : "history --export needs the OUT.ZIP to write after " + into[0]);
    } else if (arg.rfind("--", 0) == 0) {
      throw UsageError("history knows no option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() > 2)
    throw UsageError("history takes a STORE and a CONTROLLER; " + positional[2] + " is one more");
  // This check runs after all arguments, so --json before --diff is accepted.
  if ((request.json || request.data) && request.diff.empty())
    throw UsageError("--json and --data go with history --diff");
  // A lone word is the store when it is a path (a folder there, or any text with a slash): a
  // controller's name is neither.
  const bool storeAlone =
      positional.size() == 1 && (FolderExists(positional[0]) || positional[0].find('/') != std::string::npos);
  // With two words, the first is the store and the second the controller; e.g. a lone "prod" names
  // a controller, a lone "./prod" the store.
  if (positional.size() == 2 || storeAlone) {
    request.store = positional[0];
    positional.erase(positional.begin());
  }
  if (!positional.empty()) request.controller = positional[0];
  return request;
}

int RunHistory(const HistoryRequest& request) {
  const HistoryStore store = OpenStore(request.store);
  // A diff or an export goes before any listing, and --kind is then not looked at.
  if (!request.diff.empty()) return Diff(store, Branch(store, request), request);
  if (!request.exportTo.empty()) return Export(store, Branch(store, request), request);
  // --kind without a controller works only when the history holds exactly one, which Branch then
  // picks.
  if (!request.kind.empty() && request.controller.empty() && store.Branches().size() != 1)
    throw UsageError("history --kind lists one controller's versions: name the controller");
  // With neither a controller nor a kind, every controller is listed.
  if (request.controller.empty() && request.kind.empty()) return ListBranches(store);
  return ListVersions(store, Branch(store, request), request.kind);
}

namespace {

// The data folder beside the history `store` names: the default one without a store; the store's
// data folder for a home folder; the store itself when it holds the job records, the fleet's runs
// or History/; the folder the repository lies in when that holds them. Empty: none.
std::string MaintainedDataFolder(const std::string& store) {
  namespace fs = std::filesystem;
  // Without a store, the default data folder is used unchecked.
  if (store.empty()) return DataFolderLocation();
  const auto isData = [](const fs::path& folder) {
    std::error_code ignored;
    return fs::exists(folder / "JOBS.JSONL", ignored) || fs::is_directory(folder / "Fleet", ignored) ||
           fs::is_directory(folder / kHistoryFolderName, ignored);
  };
  const fs::path given(store);
  // A home folder's data folder is taken first, without checking what it holds.
  if (const fs::path home = given / "Documents" / kDataFolderBelowDocuments; FolderExists(home.string()))
    return home.string();
  // Appending "" gives the folder a trailing "/".
  if (isData(given)) return (given / "").string();
  // E.g. store "/srv/d/History" whose /srv/d holds JOBS.JSONL gives "/srv/d/".
  const fs::path parent = given.lexically_normal().parent_path();
  const fs::path above = parent.filename().empty() ? parent.parent_path() : parent;
  if (isData(above)) return (above / "").string();
  return "";
}

}  // namespace

int RunMaintain(const std::vector<std::string>& args) {
  std::string storeName;
  std::optional<int> keepRuns;
  std::uint64_t rotateOver = kJobRecordRotateBytes;
  // args[0] is skipped; the first word that is no option is the store, a second is an error.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--keep-runs" || arg == "--rotate-jobs") {
      if (i + 1 >= args.size()) throw UsageError("maintain " + arg + " needs a number");
      const std::string& value = args[++i];
      char* end = nullptr;
      const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
      // strtoull on its own takes an empty or partly numeric text and negates a leading '-', hence
      // these checks: "30d" stops at 'd' and is refused.
      if (value.empty() || *end != '\0' || value[0] == '-' ||
          (arg == "--keep-runs" && (number < 1 || number > 36500)))
        throw UsageError("maintain " + arg + " takes " +
                         (arg == "--keep-runs" ? "days, 1 to 36500" : "a size in bytes") + ", not " + value);
      if (arg == "--keep-runs")
        keepRuns = static_cast<int>(number);
      else
        rotateOver = number;
    } else if (arg.rfind("--", 0) == 0) {
      throw UsageError("maintain knows no option " + arg);
    } else if (storeName.empty()) {
      storeName = arg;
    } else {
      throw UsageError("maintain takes a STORE; " + arg + " is one more");
    }
  }
  const HistoryStore store = OpenStore(storeName);
  // The store gets its upkeep before any data-folder step, so it is packed even when --keep-runs
  // then fails for want of a data folder.
  const UpkeepReport report = store.Maintain();
  char sizes[128];
  // MiB here is bytes divided by 1048576.
  std::snprintf(sizes, sizeof sizes, "%.2f MiB before, %.2f MiB after", report.bytesBefore / 1048576.0,
                report.bytesAfter / 1048576.0);
  std::cout << store.Folder() << ": " << report.packed << " objects in one pack; " << report.looseBefore
            << " loose before, " << report.looseAfter
            << " left (younger than an hour, nothing refers to them), " << report.dropped << " dropped; "
            << report.packsRemoved << " older packs removed; " << sizes << "\n";

  const std::string dataFolder = MaintainedDataFolder(storeName);
  // Without a data folder, the job records are not rotated, and only --keep-runs turns that into
  // an error.
  if (dataFolder.empty()) {
    if (keepRuns)
      throw ToolError(kExitNoInput, "maintain --keep-runs: no data folder beside " + store.Folder() +
                                        " (name the data folder as the STORE)");
    return kExitSuccess;
  }
  const std::string records = dataFolder + kJobRecordFile;
  // Records are rotated whenever a data folder is found, with rotateOver as the limit
  // (kJobRecordRotateBytes unless --rotate-jobs gives another); only a rotation that took place is
  // printed.
  if (const JobRecordRotation rotation = RotateJobRecords(records, rotateOver); rotation.rotated)
    std::cout << records << ": " << SizeText(rotation.bytes) << " of records moved to " << rotation.olderFile
              << "\n";
  if (keepRuns) {
    // Records without a port were made at the port the settings give; the default is the common case.
    const RunUpkeepReport runs = RemoveOldRuns(dataFolder, *keepRuns, std::time(nullptr), kDefaultPort);
    std::cout << dataFolder << "Fleet/: " << runs.removed.size() << " runs older than " << *keepRuns
              << " days removed, " << runs.kept.size() << " kept for a controller's newest backup\n";
    for (const auto& folder : runs.kept) std::cout << "  kept: " << PrintableText(folder) << "\n";
    // Runs that could not be removed go to standard error, after the removed and kept counts, and
    // the command then ends with kExitIoError.
    if (!runs.failed.empty()) {
      for (const auto& line : runs.failed)
        std::cerr << "corvane-archive: not removed: " << PrintableText(line) << "\n";
      return kExitIoError;
    }
  }
  return kExitSuccess;
}

}  // namespace corvane::archive_tool
