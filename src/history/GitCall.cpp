#include "history/GitCall.h"

#include "base/KeloError.h"

namespace corvane::history {

std::string GitErrorText() {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : "unknown libgit2 error";
}

void Check(int result, const std::string& what) {
  if (result < 0) throw KeloError(what + ": " + GitErrorText());
}

namespace {

// A version the history reports as recorded must survive a power cut: libgit2 syncs the objects,
// the index and the references it writes only when asked. Set by the first user, so that a
// caller may still choose otherwise while it holds the library (the sync benchmark does).
void InitLibrary() {
  if (git_libgit2_init() == 1) git_libgit2_opts(GIT_OPT_ENABLE_FSYNC_GITDIR, 1);
}

}  // namespace

GitLibrary::GitLibrary() {
  InitLibrary();
}
GitLibrary::GitLibrary(const GitLibrary&) {
  InitLibrary();
}
GitLibrary::~GitLibrary() {
  git_libgit2_shutdown();
}

std::string OidText(const git_oid& id) {
  char text[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(text, sizeof text, &id);
  return text;
}

git_oid OidFromText(const std::string& text) {
  git_oid id{};
  if (text.size() != GIT_OID_HEXSZ || git_oid_fromstrn(&id, text.data(), text.size()) != 0)
    throw KeloError("Not a commit id: " + text);
  return id;
}

Repository OpenRepository(const std::string& folder) {
  git_repository* repo = nullptr;
  Check(git_repository_open_ext(&repo, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr),
        "Cannot open the history at " + folder);
  return Repository(repo);
}

Commit LookupCommit(git_repository* repo, const git_oid& id) {
  git_commit* commit = nullptr;
  Check(git_commit_lookup(&commit, repo, &id), "Cannot read version " + OidText(id));
  return Commit(commit);
}

Tree CommitTree(const git_commit* commit) {
  git_tree* tree = nullptr;
  Check(git_commit_tree(&tree, commit),
        "Cannot read the files of version " + OidText(*git_commit_id(commit)));
  return Tree(tree);
}

}  // namespace corvane::history
