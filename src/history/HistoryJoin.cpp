// One line of versions per controller: joining the branches one controller's versions were spread
// over (an address, a fleet's name, an older name or site) into the branch of its name.
#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

#include "base/KeloError.h"
#include "history/CommitMessage.h"
#include "history/GitCall.h"
#include "history/HistoryStore.h"
#include "history/WriterLock.h"

namespace corvane {
namespace {

using namespace history;

constexpr const char* kHeads = "refs/heads/";

// One version to rewrite: its commit id, its commit time in seconds since the epoch, and its place
// in collection order.
struct Version {
  git_oid id{};
  int64_t time = 0;
  std::size_t order = 0;  // the walk's, so that versions of the same second keep theirs
};

// The id the branch's ref resolves to; any lookup failure, a missing branch included, yields
// nothing rather than an error.
std::optional<git_oid> BranchTip(git_repository* repo, const std::string& branch) {
  git_oid id{};
  if (git_reference_name_to_id(&id, repo, (kHeads + branch).c_str()) != 0) return std::nullopt;
  return id;
}

// The branch's versions along its first parents, oldest first.
std::vector<git_oid> LineOf(git_repository* repo, const git_oid& tip) {
  git_revwalk* raw = nullptr;
  Check(git_revwalk_new(&raw, repo), "Cannot walk the history");
  const RevWalk walk(raw);
  // Reverse topological order gives parents before children, so the line runs oldest first; with
  // first-parent simplification a merge brings in only its first parent's line.
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE);
  Check(git_revwalk_simplify_first_parent(walk.get()), "Cannot walk the history");
  Check(git_revwalk_push(walk.get(), &tip), "Cannot walk the history");
  std::vector<git_oid> line;
  git_oid id{};
  while (git_revwalk_next(&id, walk.get()) == 0) line.push_back(id);
  return line;
}

// The current UTC time to the second, naming the folder under which one join keeps its old tips
// aside; two joins in the same second share it.
std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Keeps `id` readable under the join's ref namespace, by the branch it was the tip of.
void KeepAside(git_repository* repo, const std::string& stamp, const std::string& branch, const git_oid& id) {
  git_reference* kept = nullptr;
  const std::string name = std::string(kJoinedRefRoot) + stamp + "/" + branch;
  // Forced, so a ref already kept under the same name is overwritten.
  Check(git_reference_create(&kept, repo, name.c_str(), &id, 1, "corvane: kept before a join"),
        "Cannot keep " + branch + " before joining it");
  git_reference_free(kept);
}

void DeleteBranch(git_repository* repo, const std::string& branch) {
  git_reference* ref = nullptr;
  Check(git_reference_lookup(&ref, repo, (kHeads + branch).c_str()), "Cannot read branch " + branch);
  const Reference owned(ref);
  Check(git_reference_delete(owned.get()), "Cannot remove branch " + branch + " after joining it");
}

}  // namespace

// Only each branch's tip is read: a branch counts when its newest version's Address trailer equals
// address exactly.
std::vector<std::string> HistoryStore::BranchesAtAddress(const std::string& address) const {
  const Repository repo = OpenRepository(folder_);
  std::vector<std::string> found;
  for (const std::string& branch : Branches()) {
    const std::optional<git_oid> tip = BranchTip(repo.get(), branch);
    if (!tip) continue;
    const Commit commit = LookupCommit(repo.get(), *tip);
    const auto trailers = MessageTrailers(git_commit_message(commit.get()));
    const auto at = trailers.find("Address");
    if (at != trailers.end() && at->second == address) found.push_back(branch);
  }
  return found;
}

std::vector<std::string> HistoryStore::JoinBranches(const std::string& branch,
                                                    const std::vector<std::string>& others,
                                                    const std::function<bool()>& stopRequested) const {
  const std::string refName = kHeads + branch;
  int valid = 0;
  // The name is checked before the repository is opened or locked, so a bad name changes nothing.
  if (git_reference_name_is_valid(&valid, refName.c_str()) < 0 || !valid)
    throw KeloError("Not a valid branch name: " + branch);
  const Repository repo = OpenRepository(folder_);
  // The same lock file CommitBackup takes, held to the end of the join, so no backup moves a
  // branch between reading the tips and moving branch.
  const WriterLock lock(folder_ + kWriterLockName, stopRequested);
  git_repository* r = repo.get();

  const std::optional<git_oid> own = BranchTip(r, branch);
  std::vector<std::pair<std::string, git_oid>> joined;
  // Seeded with branch itself, so it is never joined into itself; a repeated name in others, or
  // one with no branch, is skipped without error.
  std::set<std::string> seen{branch};
  for (const std::string& other : others) {
    if (!seen.insert(other).second) continue;
    if (const std::optional<git_oid> tip = BranchTip(r, other)) joined.emplace_back(other, *tip);
  }
  // Nothing to join: no ref is touched and an empty list comes back.
  if (joined.empty()) return {};
  const std::string stamp = UtcStamp();
  std::vector<std::string> names;
  for (const auto& [name, tip] : joined) names.push_back(name);

  git_oid newTip{};
  // branch does not exist and exactly one other does: branch takes that tip as it is, and no
  // version is rewritten.
  if (!own && joined.size() == 1) {
    newTip = joined.front().second;
  } else {
    // Every version once, in the order they were made.
    std::vector<Version> versions;
    std::set<std::string> taken;
    auto collect = [&](const git_oid& tip) {
      for (const git_oid& id : LineOf(r, tip)) {
        // A version on more than one line is kept once, at the place its first collected line gave
        // it; the own line is collected first.
        if (!taken.insert(OidText(id)).second) continue;
        const Commit commit = LookupCommit(r, id);
        versions.push_back({id, static_cast<int64_t>(git_commit_time(commit.get())), versions.size()});
      }
    };
    if (own) collect(*own);
    for (const auto& [name, tip] : joined) collect(tip);
    // Stable, so equal times keep collection order. Example: own line A at 10 and B at 20, other
    // line C at 15, gives A, C, B.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const Version& a, const Version& b) { return a.time < b.time; });
    Commit parent;
    for (const Version& version : versions) {
      const Commit commit = LookupCommit(r, version.id);
      const Tree tree = CommitTree(commit.get());
      const git_commit* parents[] = {parent.get()};
      git_oid id{};
      // Each rewritten version keeps its author, committer, encoding, message and tree but takes
      // the previously written one as its only parent; no ref is updated here.
      Check(git_commit_create(&id, r, nullptr, git_commit_author(commit.get()),
                              git_commit_committer(commit.get()), git_commit_message_encoding(commit.get()),
                              git_commit_message(commit.get()), tree.get(), parent ? 1 : 0, parents),
            "Cannot write a version of " + branch + " while joining");
      parent = LookupCommit(r, id);
      newTip = id;
    }
    // The old own tip stops being reachable from branch once branch moves, so it is kept aside
    // first.
    if (own) KeepAside(r, stamp, branch, *own);
  }
  for (const auto& [name, tip] : joined) KeepAside(r, stamp, name, tip);
  git_reference* moved = nullptr;
  const std::string log = "corvane: joined " + std::to_string(joined.size()) + " branches";
  Check(git_reference_create(&moved, r, refName.c_str(), &newTip, 1, log.c_str()),
        "Cannot move branch " + branch + " to its joined versions");
  git_reference_free(moved);
  // Deleted only after branch points at the joined line, and after each deleted tip was kept
  // aside.
  for (const auto& [name, tip] : joined) DeleteBranch(r, name);
  return names;
}

}  // namespace corvane
