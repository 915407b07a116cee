/*
 * Compares two commits of the history in two ways. CompareVersions writes each version's files
 * into its own subfolder of a temporary folder that lasts for the call, and hands them to
 * CompareContent with the first version in the project's place. The report's two labels then take
 * the commit ids. TextDiffs works on the repository directly: it diffs the two commit trees and
 * turns each qualifying text delta into a unified diff.
 */
#include "history/VersionDiff.h"

#include "base/TemporaryFolder.h"
#include "history/ChangedParts.h"
#include "history/GitCall.h"

namespace corvane {
namespace {

using namespace history;

std::vector<std::string> TextDiffs(const std::string& repoFolder, const std::string& first,
                                   const std::string& second) {
  const Repository repo = OpenRepository(repoFolder);
  const Commit a = LookupCommit(repo.get(), OidFromText(first));
  const Commit b = LookupCommit(repo.get(), OidFromText(second));
  const Tree treeA = CommitTree(a.get());
  const Tree treeB = CommitTree(b.get());
  git_diff_options options{};
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  // Three lines of context around each change, as in an ordinary unified diff.
  options.context_lines = 3;
  git_diff* raw = nullptr;
  Check(git_diff_tree_to_tree(&raw, repo.get(), treeA.get(), treeB.get(), &options),
        "Cannot compare two versions");
  const Diff diff(raw);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    // The new path is taken, falling back to the old one when libgit2 left it unset.
    const char* path = delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
    // Only paths whose PartOfPath value begins with "//" become text diffs; all others are left to
    // the report.
    if (path == nullptr || PartOfPath(path).rfind("//", 0) != 0) continue;
    git_patch* rawPatch = nullptr;
    Check(git_patch_from_diff(&rawPatch, diff.get(), i), std::string("Cannot compare ") + path);
    const Patch patch(rawPatch);
    // Binary detection happens while the patch is made: the flag is read afterwards.
    if (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY) continue;
    git_buf text = GIT_BUF_INIT;
    Check(git_patch_to_buf(&text, patch.get()), std::string("Cannot compare ") + path);
    // The "diff --git" and "index" lines say nothing a reader of one controller's files needs.
    std::string unified(text.ptr, text.size);
    git_buf_dispose(&text);
    // The header lines come before any hunk, so the first "--- " found is the file header. Text
    // without one is kept whole.
    const std::size_t start = unified.find("--- ");
    texts.push_back(start == std::string::npos ? unified : unified.substr(start));
  }
  return texts;
}

}  // namespace

VersionComparison CompareVersions(const HistoryStore& store, const std::string& first,
                                  const std::string& second, const CompareOptions& options) {
  const TemporaryFolder scratch("corvane-history.");
  const std::string a = scratch.Path() + "a/";
  const std::string b = scratch.Path() + "b/";
  store.WriteVersionFiles(first, a);
  store.WriteVersionFiles(second, b);
  VersionComparison result;
  result.report = CompareContent(DownloadedContentFiles(a), DownloadedContentFiles(b), options);
  result.report.projectLabel = first;
  result.report.controllerLabel = second;
  result.textDiffs = TextDiffs(store.Folder(), first, second);
  return result;
}

}  // namespace corvane
