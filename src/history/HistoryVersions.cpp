// Reading the history: the branches, a branch's versions, and a version named on a command line.
#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/KeloError.h"
#include "history/BranchName.h"
#include "history/ChangedParts.h"
#include "history/CommitMessage.h"
#include "history/GitCall.h"
#include "history/HistoryStore.h"

namespace corvane {
namespace {

using namespace history;

// Branches are named without this prefix ("controllers/..."); it is added to make a full ref and
// cut off again when branches are listed.
constexpr const char* kHeads = "refs/heads/";

// A trailer the message lacks comes back as an empty string, so a version missing a field shows it
// blank instead of failing.
std::string Trailer(const std::map<std::string, std::string>& trailers, const char* key) {
  const auto it = trailers.find(key);
  return it == trailers.end() ? std::string() : it->second;
}

// Builds a listing entry from the commit's id, time, author email and message trailers. With
// withParts it also diffs the commit's tree against its first parent's tree. For a first version
// the parent tree stays empty, so every file counts as changed.
VersionInfo Describe(git_repository* repo, git_commit* commit, bool withParts) {
  VersionInfo version;
  version.commitId = OidText(*git_commit_id(commit));
  version.time = static_cast<int64_t>(git_commit_time(commit));
  version.offsetMinutes = git_commit_time_offset(commit);
  if (const git_signature* author = git_commit_author(commit)) version.author = author->email;
  const auto trailers = MessageTrailers(git_commit_message(commit));
  version.controller = Trailer(trailers, "Controller");
  version.address = Trailer(trailers, "Address");
  version.programName = Trailer(trailers, "Program");
  version.programVersion = Trailer(trailers, "Program-Version");
  version.outcome = Trailer(trailers, "Outcome");
  version.archiveName = Trailer(trailers, "Archive");
  version.archiveSha256 = Trailer(trailers, "Archive-SHA256");
  version.first = git_commit_parentcount(commit) == 0;
  if (withParts) {
    const Tree tree = CommitTree(commit);
    Tree parentTree;
    if (!version.first) {
      git_commit* parent = nullptr;
      // Only the first parent is compared, matching the first-parent walk that produced this
      // commit.
      Check(git_commit_parent(&parent, commit, 0), "Cannot read the version before " + version.commitId);
      // The parent commit is freed at the end of this block; only its tree is kept for the diff.
      const Commit owned(parent);
      parentTree = CommitTree(parent);
    }
    version.changedParts = ChangedParts(repo, parentTree.get(), tree.get());
  }
  // Versions made before the kinds were recorded get theirs from their parts.
  const std::string kinds = Trailer(trailers, "Corvane-Change");
  // Splits a list such as "program, card" on commas. Each piece passes through TrailerValue, and
  // empty pieces are dropped, so "program,,data" yields program and data.
  if (!kinds.empty()) {
    for (std::size_t start = 0; start < kinds.size();) {
      std::size_t end = kinds.find(',', start);
      if (end == std::string::npos) end = kinds.size();
      const std::string kind = TrailerValue(kinds.substr(start, end - start));
      if (!kind.empty()) version.changeKinds.push_back(kind);
      start = end + 1;
    }
  } else if (withParts) {
    // Kinds are derived only when parts were computed, so ResolveVersion, which walks without
    // parts, leaves them empty for versions lacking the trailer.
    version.changeKinds = ChangeKinds(version.changedParts);
  }
  return version;
}

std::vector<VersionInfo> Walk(git_repository* repo, const std::string& branch, bool withParts) {
  git_revwalk* raw = nullptr;
  Check(git_revwalk_new(&raw, repo), "Cannot walk the history");
  const RevWalk walk(raw);
  // Topological order with time order and first-parent simplification lists the branch's own line
  // of versions, newest first. Commits reachable only through a second parent are not listed.
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  Check(git_revwalk_simplify_first_parent(walk.get()), "Cannot walk the history");
  Check(git_revwalk_push_ref(walk.get(), (kHeads + branch).c_str()),
        "No branch " + branch + " in the history");
  std::vector<VersionInfo> versions;
  git_oid id{};
  int result = 0;
  while ((result = git_revwalk_next(&id, walk.get())) == 0) {
    const Commit commit = LookupCommit(repo, id);
    versions.push_back(Describe(repo, commit.get(), withParts));
  }
  // GIT_ITEROVER is the normal end of the walk; any other nonzero code throws.
  if (result != GIT_ITEROVER) Check(result, "Cannot walk branch " + branch);
  return versions;
}

// Accepts both cases of hex digits; ResolveVersion lowercases the text before comparing it with
// the ids.
bool IsHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A local date or date and time as seconds since 1970; a date alone means the end of that day.
bool ParseMoment(const std::string& text, int64_t& seconds) {
  // Each format must consume the whole text (the *end check). So "2024-05-04 14:05" fails both
  // seconds formats and matches "%Y-%m-%d %H:%M", with the seconds left at 0.
  static const char* const kFormats[] = {"%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M",
                                         "%Y-%m-%dT%H:%M", "%Y-%m-%d"};
  for (const char* format : kFormats) {
    std::tm local{};
    const char* end = ::strptime(text.c_str(), format, &local);
    if (end == nullptr || *end != '\0') continue;
    const bool dayOnly = std::string(format) == "%Y-%m-%d";
    // A bare date becomes 23:59:59 that day, so "2024-05-04" picks the last version made that day.
    if (dayOnly) {
      local.tm_hour = 23;
      local.tm_min = 59;
      local.tm_sec = 59;
    }
    // With -1, mktime decides from the local rules whether daylight saving applies at that moment.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    // mktime's error value is treated as unparseable text. This also rejects the one moment that
    // genuinely equals -1.
    if (t == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<int64_t>(t);
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> HistoryStore::Branches() const {
  const Repository repo = OpenRepository(folder_);
  git_reference_iterator* raw = nullptr;
  Check(git_reference_iterator_new(&raw, repo.get()), "Cannot list the branches");
  const ReferenceIterator refs(raw);
  // Only refs under refs/heads/ plus the controller root count, so refs kept under
  // refs/corvane/joined/ never appear as branches.
  const std::string prefix = std::string(kHeads) + kControllerBranchRoot;
  std::vector<std::string> branches;
  const char* name = nullptr;
  int result = 0;
  while ((result = git_reference_next_name(&name, refs.get())) == 0) {
    const std::string ref = name;
    if (ref.compare(0, prefix.size(), prefix) == 0)
      branches.push_back(ref.substr(std::string(kHeads).size()));
  }
  if (result != GIT_ITEROVER) Check(result, "Cannot list the branches");
  std::sort(branches.begin(), branches.end());
  return branches;
}

std::string HistoryStore::FindBranch(const std::string& controllerOrBranch) const {
  const std::vector<std::string> branches = Branches();
  auto has = [&](const std::string& branch) {
    return std::find(branches.begin(), branches.end(), branch) != branches.end();
  };
  // Tried in this order: the exact branch name, then the site-less branch for that controller
  // name, then any branch ending in "/<encoded name>". For example, "press" matching both
  // "controllers/north/press" and "controllers/south/press" throws and lists both.
  if (has(controllerOrBranch)) return controllerOrBranch;
  const std::string own = ControllerBranch("", controllerOrBranch);
  if (has(own)) return own;
  std::string level = "/";  // appended: GCC 12 warns falsely on "/" + string (-Wrestrict)
  level += EncodeBranchLevel(controllerOrBranch);
  std::vector<std::string> matches;
  for (const auto& branch : branches)
    if (branch.size() > level.size() &&
        branch.compare(branch.size() - level.size(), level.size(), level) == 0)
      matches.push_back(branch);
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) throw KeloError("No controller \"" + controllerOrBranch + "\" in the history");
  std::string list;
  for (const auto& match : matches) list += " " + match;
  throw KeloError("\"" + controllerOrBranch + "\" names several branches; name one of:" + list);
}

std::vector<VersionInfo> HistoryStore::Versions(const std::string& branch) const {
  const Repository repo = OpenRepository(folder_);
  return Walk(repo.get(), branch, true);
}

VersionInfo HistoryStore::ResolveVersion(const std::string& branch, const std::string& text) const {
  const Repository repo = OpenRepository(folder_);
  const std::vector<VersionInfo> versions = Walk(repo.get(), branch, false);
  // A hex text of 4 or more digits is tried as an id prefix first; if no id matches, it falls
  // through to date parsing. "2024" is hex, but it is no valid date, so it ends in the error
  // below.
  if (IsHex(text) && text.size() >= 4) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<const VersionInfo*> matches;
    for (const auto& version : versions)
      if (version.commitId.compare(0, lower.size(), lower) == 0) matches.push_back(&version);
    // Ambiguity is judged only among this branch's versions, not the whole repository.
    if (matches.size() > 1) throw KeloError("\"" + text + "\" is the start of several versions of " + branch);
    if (matches.size() == 1) return *matches.front();
  }
  int64_t moment = 0;
  if (!ParseMoment(text, moment))
    throw KeloError("No version \"" + text + "\" of " + branch +
                    " (give a commit id, at least 4 of its first digits, or a date)");
  for (const auto& version : versions)  // newest first
    if (version.time <= moment) return version;
  throw KeloError("No version of " + branch + " at or before " + text);
}

}  // namespace corvane
