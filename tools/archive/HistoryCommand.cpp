#include "HistoryCommand.h"

#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ArchiveCommands.h"
#include "history/BranchName.h"
#include "history/HistoryStore.h"
#include "history/VersionDiff.h"
#include "operations/ComparisonRender.h"
#include "operations/PrintableText.h"
#include "projects/KeloError.h"

namespace corvane::archive_tool {
namespace {

// The time as the committing PC saw it, with its offset, as git shows it.
std::string VersionTime(const VersionInfo& version) {
  const auto t = static_cast<std::time_t>(version.time + int64_t{version.offsetMinutes} * 60);
  std::tm shown{};
  gmtime_r(&t, &shown);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &shown);
  const int offset = version.offsetMinutes < 0 ? -version.offsetMinutes : version.offsetMinutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, " %c%02d%02d", version.offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return std::string(text) + zone;
}

std::string Program(const VersionInfo& version) {
  if (version.programName.empty()) return "(no program)";
  return version.programVersion.empty() ? version.programName
                                        : version.programName + " v" + version.programVersion;
}

std::string Changes(const VersionInfo& version) {
  if (version.first) return "first";
  std::string text;
  for (const auto& part : version.changedParts) text += (text.empty() ? "" : ", ") + part;
  return text.empty() ? "(nothing)" : text;
}

int ListBranches(const HistoryStore& store) {
  const auto branches = store.Branches();
  if (branches.empty()) std::cout << "no controller in the history at " << store.Folder() << "\n";
  for (const auto& branch : branches) {
    const auto versions = store.Versions(branch);
    std::cout << branch << "  " << ControllerOfBranch(branch).value_or(branch) << "  " << versions.size()
              << (versions.size() == 1 ? " version" : " versions");
    if (!versions.empty())
      std::cout << ", last " << VersionTime(versions.front()) << " (" << Program(versions.front()) << ")";
    std::cout << "\n";
  }
  return kExitOk;
}

int ListVersions(const HistoryStore& store, const std::string& branch) {
  const auto versions = store.Versions(branch);
  std::cout << branch << ": " << versions.size() << (versions.size() == 1 ? " version" : " versions") << "\n";
  for (const auto& version : versions)
    std::cout << VersionTime(version) << "  " << version.commitId.substr(0, 10) << "  " << Program(version)
              << "  " << Changes(version) << "\n";
  return kExitOk;
}

int Diff(const HistoryStore& store, const std::string& branch, const HistoryRequest& request) {
  const VersionInfo a = store.ResolveVersion(branch, request.diff[0]);
  const VersionInfo b = store.ResolveVersion(branch, request.diff[1]);
  CompareOptions options;
  options.data = request.data;
  const VersionComparison comparison = CompareVersions(store, a.commitId, b.commitId, options);
  if (request.json) {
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
    for (const auto& text : comparison.textDiffs) std::cout << "\n" << PrintableLines(text);
  }
  return comparison.report.Differs() ? kExitDiffers : kExitOk;
}

int Export(const HistoryStore& store, const std::string& branch, const HistoryRequest& request) {
  const VersionInfo version = store.ResolveVersion(branch, request.exportTo[0]);
  store.ExportVersion(version.commitId, request.exportTo[1]);
  std::cout << request.exportTo[1] << "\n";
  return kExitOk;
}

// The controller the request names, or the only one the history holds.
std::string Branch(const HistoryStore& store, const HistoryRequest& request) {
  if (!request.controller.empty()) return store.FindBranch(request.controller);
  const auto branches = store.Branches();
  if (branches.size() == 1) return branches.front();
  throw KeloError(branches.empty()
                      ? "No controller in the history at " + store.Folder()
                      : "Name the controller: the history holds " + std::to_string(branches.size()));
}

}  // namespace

bool ParseHistoryRequest(const std::vector<std::string>& args, HistoryRequest& request) {
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      request.json = true;
    } else if (arg == "--data") {
      request.data = true;
    } else if (arg == "--diff" || arg == "--export") {
      if (i + 2 >= args.size() || !request.diff.empty() || !request.exportTo.empty()) return false;
      auto& into = arg == "--diff" ? request.diff : request.exportTo;
      into = {args[i + 1], args[i + 2]};
      i += 2;
    } else if (arg.rfind("--", 0) == 0) {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) return false;
  if ((request.json || request.data) && request.diff.empty()) return false;
  request.store = positional[0];
  if (positional.size() == 2) request.controller = positional[1];
  return true;
}

int RunHistory(const HistoryRequest& request) {
  const HistoryStore store = HistoryStore::OpenExisting(request.store);
  if (!request.diff.empty()) return Diff(store, Branch(store, request), request);
  if (!request.exportTo.empty()) return Export(store, Branch(store, request), request);
  if (request.controller.empty()) return ListBranches(store);
  return ListVersions(store, store.FindBranch(request.controller));
}

}  // namespace corvane::archive_tool
