#pragma once
// libgit2 inside the history (internal): owning handles, and a call's failure turned into an error
// that names what was being done and what libgit2 said.
#include <git2.h>

#include <memory>
#include <string>

#include "history/GitLibrary.h"

namespace corvane::history {

template <typename T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

using Repository = GitPtr<git_repository, git_repository_free>;
using Reference = GitPtr<git_reference, git_reference_free>;
using Commit = GitPtr<git_commit, git_commit_free>;
using Tree = GitPtr<git_tree, git_tree_free>;
using TreeEntry = GitPtr<git_tree_entry, git_tree_entry_free>;
using TreeBuilder = GitPtr<git_treebuilder, git_treebuilder_free>;
using Blob = GitPtr<git_blob, git_blob_free>;
using Signature = GitPtr<git_signature, git_signature_free>;
using Diff = GitPtr<git_diff, git_diff_free>;
using Patch = GitPtr<git_patch, git_patch_free>;
using RevWalk = GitPtr<git_revwalk, git_revwalk_free>;
using Remote = GitPtr<git_remote, git_remote_free>;
using Config = GitPtr<git_config, git_config_free>;
using Odb = GitPtr<git_odb, git_odb_free>;
using ReferenceIterator = GitPtr<git_reference_iterator, git_reference_iterator_free>;

// The last libgit2 error of this thread, or a plain text when there is none.
std::string GitErrorText();
// Throws KeloError("<what>: <libgit2's message>") when `result` is negative.
void Check(int result, const std::string& what);

std::string OidText(const git_oid& id);
git_oid OidFromText(const std::string& text);

Repository OpenRepository(const std::string& folder);
Commit LookupCommit(git_repository* repo, const git_oid& id);
Tree CommitTree(const git_commit* commit);

}  // namespace corvane::history
