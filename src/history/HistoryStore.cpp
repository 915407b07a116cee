/*
 * Opens or creates the bare repository of backups and records one backup as a version on a branch.
 * CommitBackup accepts a backup folder or a ZIP archive, extracted into a scratch folder, and
 * completes its BackupFacts from the caller, the backup's manifest and the running process. It
 * writes the content objects first, then under the writer lock compares them with the branch's
 * tip: an unchanged backup, or a data-only change the DataVersions policy drops, reports the tip;
 * otherwise a signed version is written and the branch moved only from the tip it was read at.
 * OpenOrCreate copes with another process creating the repository at the same moment.
 */
#include "history/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/DeleteFolder.h"
#include "base/KeloError.h"
#include "base/TemporaryFolder.h"
#include "history/ChangedParts.h"
#include "history/CommitMessage.h"
#include "history/ContentTree.h"
#include "history/GitCall.h"
#include "history/WriterLock.h"
#include "operations/ArchiveManifest.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace history;

// Absolute, normalised and ending in "/"; for example "hist" with /srv as working folder becomes
// "/srv/hist/".
std::string AsFolder(std::string path) {
  path = fs::absolute(path).lexically_normal().string();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Opens without searching the parent folders, so only a repository at exactly this folder counts.
bool IsRepository(const std::string& folder) {
  git_repository* repo = nullptr;
  const int result = git_repository_open_ext(&repo, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  git_repository_free(repo);
  return result == 0;
}

bool IsEmptyFolder(const std::string& folder) {
  std::error_code error;
  // False when the path is no folder, has entries or cannot be read.
  return fs::is_directory(folder, error) && fs::is_empty(folder, error) && !error;
}

// Made aside and renamed into place, so that two processes creating it at once both end up with
// the one that won.
void CreateRepository(const std::string& folder) {
  // folder ends with "/", so for "/srv/hist/" the parent path is "/srv/hist", the repository
  // folder itself.
  const fs::path target = fs::path(folder).parent_path();
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) throw KeloError("Cannot create the folder of " + target.string() + ": " + error.message());
  std::string hidden = ".";  // appended: GCC 12 warns falsely on "." + string (-Wrestrict)
  hidden += target.filename().string() + ".new-XXXXXX";
  // A hidden sibling such as "/srv/.hist.new-XXXXXX", in the same folder as the target, so the
  // rename below only changes a name.
  std::string pattern = (target.parent_path() / hidden).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw KeloError("Cannot create a folder beside " + target.string() + ": " + std::strerror(errno));
  git_repository_init_options options{};
  git_repository_init_options_init(&options, GIT_REPOSITORY_INIT_OPTIONS_VERSION);
  // Bare: the repository holds only git's own files, with no working folder.
  options.flags = GIT_REPOSITORY_INIT_BARE | GIT_REPOSITORY_INIT_MKPATH;
  options.description = "Corvane: one branch of backups per controller";
  git_repository* repo = nullptr;
  const int result = git_repository_init_ext(&repo, pattern.c_str(), &options);
  git_repository_free(repo);
  if (result < 0) {
    const std::string why = GitErrorText();
    DeleteFolder(pattern + "/");
    throw KeloError("Cannot create the history at " + folder + ": " + why);
  }
  // rename replaces only an empty folder; a folder with entries already there yields ENOTEMPTY or
  // EEXIST, and when it is a repository, made by another process meanwhile, that one is used.
  if (::rename(pattern.c_str(), target.c_str()) != 0) {
    const int why = errno;
    DeleteFolder(pattern + "/");
    if ((why == ENOTEMPTY || why == EEXIST) && IsRepository(folder)) return;
    throw KeloError("Cannot create the history at " + folder + ": " + std::strerror(why));
  }
}

int64_t ParseUtcText(const std::string& text) {
  std::tm utc{};
  // 0 for text that does not parse, which FillFromManifest leaves as unknown and CommitBackup then
  // replaces with the current time.
  if (::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) == nullptr) return 0;
  return static_cast<int64_t>(::timegm(&utc));
}

// What the backup's own MANIFEST.JSON says fills what the caller left empty.
void FillFromManifest(const std::string& folder, BackupFacts& facts) {
  std::ifstream in(folder + kManifestName, std::ios::binary);
  if (!in) return;
  // Parsed without exceptions: malformed JSON yields a discarded value, which is not an object, so
  // nothing is filled.
  const auto manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object()) return;
  auto fill = [&](std::string& field, const nlohmann::json& value) {
    if (field.empty() && value.is_string()) field = value.get<std::string>();
  };
  // A key that is missing or not an object leaves its fields as they are.
  const auto& controller = manifest.value("controller", nlohmann::json::object());
  const auto& program = manifest.value("program", nlohmann::json::object());
  if (controller.is_object()) {
    fill(facts.address, controller.value("address", nlohmann::json()));
    fill(facts.cpu, controller.value("cpu", nlohmann::json()));
    fill(facts.firmware, controller.value("firmware", nlohmann::json()));
    fill(facts.serial, controller.value("serial", nlohmann::json()));
  }
  if (program.is_object()) {
    fill(facts.programName, program.value("name", nlohmann::json()));
    fill(facts.programVersion, program.value("version", nlohmann::json()));
  }
  fill(facts.user, manifest.value("user", nlohmann::json()));
  fill(facts.host, manifest.value("host", nlohmann::json()));
  if (facts.utcSeconds == 0) facts.utcSeconds = ParseUtcText(manifest.value("createdUtc", std::string()));
}

// Git refuses angle brackets and line ends in a name or address.
std::string SignatureText(const std::string& text, const char* otherwise) {
  std::string clean;
  for (char c : TrailerValue(text))
    if (c != '<' && c != '>') clean += c;
  return clean.empty() ? otherwise : clean;
}

Signature MakeSignature(const BackupFacts& facts) {
  const auto t = static_cast<std::time_t>(facts.utcSeconds);
  std::tm local{};
  // The offset is the local time zone's at the backup's own time, in minutes: a tm_gmtoff of 7200
  // seconds gives 120.
  localtime_r(&t, &local);
  const std::string name = SignatureText(facts.user, "corvane");
  // The address joins the two cleaned values, so user ops on host plc1 signs as "ops@plc1".
  const std::string email = name + "@" + SignatureText(facts.host, "localhost");
  git_signature* signature = nullptr;
  Check(git_signature_new(&signature, name.c_str(), email.c_str(), static_cast<git_time_t>(facts.utcSeconds),
                          static_cast<int>(local.tm_gmtoff / 60)),
        "Cannot sign a version as " + email);
  return Signature(signature);
}

std::string UtcText(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The backup's folder: the folder itself, or the archive extracted below `scratch`.
std::string ContentFolder(const std::string& backup, const std::string& scratch, BackupFacts& facts) {
  std::error_code error;
  // A folder is used in place; its archive name and digest stay as the caller gave them.
  if (fs::is_directory(backup, error)) return AsFolder(backup);
  const std::string archive = fs::absolute(backup).lexically_normal().string();
  TKeloProject entry(scratch);
  entry.SetFileName(archive);
  // Anything else must be a regular file that TKeloProject takes for a ZIP archive.
  if (entry.Kind() != TProjectKind::pkZip || !fs::is_regular_file(archive, error))
    throw KeloError("Not a backup folder or ZIP archive: " + backup);
  // Extracted below scratch, so the scratch folder must outlive the returned path.
  const std::string folder = scratch + "content/";
  if (!entry.ExtractTo(folder, nullptr)) throw KeloError("Cannot extract " + archive);
  if (facts.archiveName.empty()) facts.archiveName = entry.FileName();
  // The digest is of the archive as given, computed only when the caller supplied none; the size
  // it reports is not used.
  if (facts.archiveSha256.empty()) {
    uint64_t size = 0;
    if (!FileDigest(archive, size, facts.archiveSha256)) throw KeloError("Cannot read " + archive);
  }
  return folder;
}

}  // namespace

// Exact, case-sensitive match; on no match value is left unchanged and false is returned.
bool ParseDataVersions(const std::string& text, DataVersions& value) {
  static const std::pair<const char*, DataVersions> kNames[] = {
      {"every", DataVersions::Every}, {"daily", DataVersions::Daily}, {"never", DataVersions::Never}};
  for (const auto& [name, meaning] : kNames)
    if (text == name) {
      value = meaning;
      return true;
    }
  return false;
}

bool KeepDataVersion(DataVersions policy, int64_t lastVersionUtc, int64_t backupUtc) {
  switch (policy) {
    case DataVersions::Every:
      return true;
    case DataVersions::Never:
      return false;
    case DataVersions::Daily:
      // One a calendar day (UTC): a nightly run keeps each night's data, an hourly one the first of the day.
      return backupUtc / 86400 != lastVersionUtc / 86400;
  }
  // Reached only for a value outside the three named ones, which then keeps the version.
  return true;
}

std::string CommitResult::ChangedSinceLast() const {
  // Checked before committed, so a data-only change that was dropped reports its parts rather than
  // "unchanged since".
  if (dataNotKept)
    return JoinParts(changedParts, SIZE_MAX) + (dataVersions == DataVersions::Never
                                                    ? " (not kept: data changes are never kept)"
                                                    : " (not kept: data changes are kept once a day)");
  if (!committed) return "unchanged since " + UtcText(versionTime);
  if (first) return "first";
  return JoinParts(changedParts, SIZE_MAX);
}

HistoryStore HistoryStore::OpenOrCreate(const std::string& folder) {
  // Keeps libgit2 initialised for the checks and the creation below.
  const GitLibrary library;
  const std::string path = AsFolder(folder);
  if (IsRepository(path)) return HistoryStore(path);
  std::error_code error;
  // A missing path or an empty folder is created; anything else must turn out to be a repository.
  if (fs::exists(path, error) && !IsEmptyFolder(path)) {
    // Another job may have renamed its new repository into place since the first look.
    if (IsRepository(path)) return HistoryStore(path);
    throw KeloError("The history folder " + path + " holds something that is not a git repository");
  }
  CreateRepository(path);
  return HistoryStore(path);
}

HistoryStore HistoryStore::OpenExisting(const std::string& folder) {
  const GitLibrary library;
  const std::string path = AsFolder(folder);
  if (IsRepository(path)) return HistoryStore(path);
  // Also accepts a data folder whose kHistoryFolderName subfolder is the repository.
  if (IsRepository(path + kHistoryFolderName)) return HistoryStore(path + kHistoryFolderName);
  throw KeloError("No history at " + path + " (neither a git repository nor a data folder with " +
                  kHistoryFolderName + ")");
}

CommitResult HistoryStore::CommitBackup(const std::string& backup, const std::string& branch,
                                        BackupFacts facts, const std::function<bool()>& stopRequested) const {
  const std::string refName = "refs/heads/" + branch;
  int valid = 0;
  // An invalid branch name is refused before any scratch folder, extraction or object is made.
  if (git_reference_name_is_valid(&valid, refName.c_str()) < 0 || !valid)
    throw KeloError("Not a valid branch name: " + branch);

  const TemporaryFolder scratch("corvane-history.");
  const std::string folder = ContentFolder(backup, scratch.Path(), facts);
  FillFromManifest(folder, facts);
  // Facts fill in order: the caller's, then the manifest's, then the user, host and current time
  // of this process.
  if (facts.user.empty()) facts.user = UserName();
  if (facts.host.empty()) facts.host = HostName();
  if (facts.utcSeconds == 0) facts.utcSeconds = static_cast<int64_t>(std::time(nullptr));

  const Repository repo = OpenRepository(folder_);
  // The files go in before the lock: writing an object is safe beside other writers, and the
  // lock is then held only for the short decision and the branch's move.
  const ContentTree content = WriteContentTree(repo.get(), folder);

  const WriterLock lock(folder_ + kWriterLockName, stopRequested);
  CommitResult result;
  result.branch = branch;
  // libgit2 moves a branch only through "<ref>.lock", and refuses while one is there: one that a
  // killed writer left would keep this controller out of the history for good.
  if (const std::string refLock = folder_ + refName + ".lock"; lock.RemoveIfStale(refLock))
    result.staleLockRemoved = refLock;
  git_reference* rawRef = nullptr;
  // A missing branch is not an error: head stays empty and this backup becomes the branch's first
  // version.
  const int found = git_reference_lookup(&rawRef, repo.get(), refName.c_str());
  const Reference head(rawRef);
  if (found != 0 && found != GIT_ENOTFOUND) Check(found, "Cannot read branch " + branch);

  Commit parent;
  Tree parentTree;
  if (head) {
    git_reference* resolved = nullptr;
    // Resolved so that a symbolic branch ref still leads to its commit.
    Check(git_reference_resolve(&resolved, head.get()), "Cannot read branch " + branch);
    const Reference direct(resolved);
    parent = LookupCommit(repo.get(), *git_reference_target(direct.get()));
    parentTree = CommitTree(parent.get());
    const std::vector<std::string> changed = TopLevelChanges(parentTree.get(), content);
    std::vector<std::string> parts;
    for (const std::string& name : changed) parts.push_back(PartOfPath(name));
    const std::vector<std::string> kinds = ChangeKinds(parts);
    // dataOnly holds only when the sole kind of change is kDataChange; any other kind of change
    // always yields a version.
    const bool dataOnly = kinds == std::vector<std::string>{kDataChange};
    const int64_t lastTime = static_cast<int64_t>(git_commit_time(parent.get()));
    // No version is written here: the result names the tip's id and time with committed left
    // false.
    if (changed.empty() || (dataOnly && !KeepDataVersion(facts.dataVersions, lastTime, facts.utcSeconds))) {
      result.commitId = OidText(*git_commit_id(parent.get()));
      result.versionTime = lastTime;
      // dataNotKept is set only for a real change, so an identical backup reports "unchanged
      // since" its tip.
      if (!changed.empty()) {
        result.dataNotKept = true;
        result.changedParts = parts;
        result.changeKinds = kinds;
        result.dataVersions = facts.dataVersions;
      }
      return result;
    }
  } else {
    result.first = true;
  }

  const git_oid treeId = WriteVersionTree(repo.get(), folder, content);
  git_tree* rawTree = nullptr;
  Check(git_tree_lookup(&rawTree, repo.get(), &treeId), "Cannot read a tree just written");
  const Tree tree(rawTree);
  // For the first version parentTree is empty, so the parts describe everything it holds.
  const std::vector<std::string> parts = ChangedParts(repo.get(), parentTree.get(), tree.get());
  // The first version's kinds are what it holds; its parts stay unnamed ("first").
  if (parent) result.changedParts = parts;
  result.changeKinds = ChangeKinds(parts);
  const Signature signature = MakeSignature(facts);
  const std::string message = ComposeMessage(facts, result.changedParts, result.first, result.changeKinds);
  const git_commit* parents[] = {parent.get()};
  git_oid commitId{};
  // No ref is passed: the branch is moved by the steps below, not by creating the commit.
  Check(git_commit_create(&commitId, repo.get(), nullptr, signature.get(), signature.get(), nullptr,
                          message.c_str(), tree.get(), parent ? 1 : 0, parents),
        "Cannot write a version of " + branch);
  git_reference* moved = nullptr;
  const std::string log = "corvane: backup of " + TrailerValue(facts.controllerName);
  // With a parent the branch moves only if it still points at that parent; without one, force 0
  // refuses to overwrite a branch that appeared meanwhile.
  Check(parent ? git_reference_create_matching(&moved, repo.get(), refName.c_str(), &commitId, 1,
                                               git_commit_id(parent.get()), log.c_str())
               : git_reference_create(&moved, repo.get(), refName.c_str(), &commitId, 0, log.c_str()),
        "Cannot move branch " + branch + " to its new version");
  git_reference_free(moved);

  result.committed = true;
  result.commitId = OidText(commitId);
  if (parent) result.parentId = OidText(*git_commit_id(parent.get()));
  // versionTime is the backup's time, not the time the commit was written.
  result.versionTime = facts.utcSeconds;
  return result;
}

}  // namespace corvane
