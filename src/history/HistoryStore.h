#pragma once
// The history of every controller's backups: a bare git repository (by default the data folder's
// "History/") with one branch per controller ("controllers/[<site>/]<name>", see BranchName.h).
// Each version's tree is the backup's content as the archive holds it (program and table files,
// registers, databox, the UTC-bias file, the card files under SendRoot/, MANIFEST.JSON) plus
// ".corvane/times", the files' times, which git does not keep.
//
// A store can be shared by threads; every call opens the repository for itself. Commits take the
// repository's writer lock, so backups of many controllers, in threads or in processes, commit
// side by side safely. Failures throw KeloError with what failed; a push never throws.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "history/GitLibrary.h"
#include "history/HistoryTypes.h"

namespace corvane {

inline constexpr const char* kHistoryFolderName = "History/";
// Where a join keeps the branches it replaced.
inline constexpr const char* kJoinedRefRoot = "refs/corvane/joined/";

class HistoryStore {
 public:
  // The repository at `folder`; a missing or empty folder becomes a new bare repository (also when
  // another process creates it at the same moment).
  static HistoryStore OpenOrCreate(const std::string& folder);
  // An existing repository: `folder` itself, else `folder` + "History/" (a data folder).
  static HistoryStore OpenExisting(const std::string& folder);

  const std::string& Folder() const { return folder_; }  // ends with "/"

  // Commits a backup, given as its folder or its ZIP archive, as the next version of `branch`, with
  // `facts` in the message. When the content equals the branch's last version (MANIFEST.JSON and
  // the file times aside) nothing is written and the result says since when it is unchanged.
  // `stopRequested` is asked while the commit waits for the writer lock (a stop throws).
  CommitResult CommitBackup(const std::string& backup, const std::string& branch, BackupFacts facts,
                            const std::function<bool()>& stopRequested = {}) const;

  // Every controller branch ("controllers/..."), sorted.
  std::vector<std::string> Branches() const;
  // The branch meant by a command line's CONTROLLER: a branch name, or a controller's name whose
  // branch exists (under any site prefix, when only one has it). Throws when there is none or the
  // name is ambiguous.
  std::string FindBranch(const std::string& controllerOrBranch) const;
  // The versions of a branch, newest first, each with the parts changed against the one before.
  std::vector<VersionInfo> Versions(const std::string& branch) const;
  // A version of `branch` named by its commit id, a unique prefix of it (at least 4 digits), or a
  // local date ("2024-05-04", "2024-05-04 14:05", "2024-05-04T14:05:09": the last version at or
  // before that moment; a date alone means the end of that day).
  VersionInfo ResolveVersion(const std::string& branch, const std::string& text) const;

  // Writes the version's files (without the sidecar) below `folder` (ending with "/"), each with
  // its recorded time.
  void WriteVersionFiles(const std::string& commitId, const std::string& folder) const;
  // Writes the version as a ZIP archive a load accepts; the files are checked against the
  // version's MANIFEST.JSON first, so the archive's manifest checks.
  void ExportVersion(const std::string& commitId, const std::string& zipPath) const;

  // Pushes every controller branch that `remoteUrl` (ssh, https or file://) has not yet received
  // from here. Credentials come from the ssh agent or the git credential helper only. A branch
  // whose push fails is reported and stays due for the next call.
  PushReport PushChanged(const std::string& remoteUrl) const;
  // The controller branches whose newest version was made at `address` ("10.0.0.5:40001", as the
  // versions' Address trailer has it), sorted.
  std::vector<std::string> BranchesAtAddress(const std::string& address) const;
  // Makes `branch` the one line of versions of a controller whose versions stand on `others` too
  // (the names it had before, the branches other ways of running a job gave it): every version of
  // them all, oldest first, is written again onto `branch` with its own files, message, author and
  // time; nothing is lost. The branches before the join stay readable under
  // "refs/corvane/joined/<UTC time>/": never deleted. A single branch to take over with no `branch`
  // yet is only renamed (its versions keep their ids). Missing branches are passed over. Holds the
  // writer lock. Returns the branches joined into `branch` (empty: nothing was to be done).
  std::vector<std::string> JoinBranches(const std::string& branch, const std::vector<std::string>& others,
                                        const std::function<bool()>& stopRequested = {}) const;

  // The branches a push to `remoteUrl` would send.
  std::vector<std::string> BranchesToPush(const std::string& remoteUrl) const;

  // Packs every object the branches refer to into one pack, removes the loose objects it holds and
  // the older packs it makes redundant, and drops loose objects that nothing refers to once they are
  // older than `keepUnreferenced` (a commit writes its files before it takes the writer lock, so a
  // young one may belong to a version about to be made). Holds the writer lock throughout.
  UpkeepReport Maintain(std::chrono::seconds keepUnreferenced = std::chrono::hours(1),
                        const std::function<bool()>& stopRequested = {}) const;

 private:
  explicit HistoryStore(std::string folder) : folder_(std::move(folder)) {}

  history::GitLibrary library_;
  std::string folder_;
};

}  // namespace corvane
