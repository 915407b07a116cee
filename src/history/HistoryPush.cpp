// Sharing the history: the controller branches pushed to a remote. What a remote has received is
// recorded as refs of this repository ("refs/corvane/pushed/<remote>/<branch>"), so a branch whose
// push failed, or that changed while no remote was reachable, is simply due at the next push.
#include <algorithm>
#include <map>

#include "base/KeloError.h"
#include "history/CredentialHelper.h"
#include "history/GitCall.h"
#include "history/HistoryStore.h"
#include "history/WriterLock.h"
#include "route/Sha256.h"

namespace corvane {
namespace {

using namespace history;

constexpr const char* kPushLock = "corvane-push.lock";
constexpr int kHelperTimeoutMs = 20000;

// The user information of a URL with "user:password@" or "user@" in its authority, "@" included;
// empty when it has none.
std::string UserInfo(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t hostStart = scheme + 3;
  const std::size_t slash = url.find('/', hostStart);
  const std::size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < hostStart) return {};
  return url.substr(hostStart, at + 1 - hostStart);
}

// `text` with the URL's user information taken out wherever it appears: a report, a log or a
// message of libgit2 never shows who logs in, let alone with which password.
std::string WithoutUserInfo(std::string text, const std::string& url) {
  const std::string info = UserInfo(url);
  if (info.empty()) return text;
  for (std::size_t at = text.find(info); at != std::string::npos; at = text.find(info, at))
    text.erase(at, info.size());
  return text;
}

// The user name of the URL's user information; empty when it names none.
std::string UrlUser(const std::string& url) {
  const std::string info = UserInfo(url);
  return info.empty() ? info : info.substr(0, std::min(info.find(':'), info.size() - 1));
}

// The URL libgit2 is given: over HTTP it sends whatever user information the URL holds, a password
// too, whatever the callbacks say, so there it gets none (the user name still reaches the
// credential helper); credentials come from the ssh agent and the credential helper only. Over ssh
// the user name stays, as the agent logs in as that user; a password never does.
std::string UrlForLibrary(const std::string& url) {
  const std::string info = UserInfo(url);
  if (info.empty()) return url;
  const std::size_t start = url.find("://") + 3;
  const std::string scheme = url.substr(0, start);
  const bool http = scheme == "http://" || scheme == "https://";
  return scheme + (http ? "" : UrlUser(url) + "@") + url.substr(start + info.size());
}

std::string PushedRef(const std::string& url, const std::string& branch) {
  return "refs/corvane/pushed/" + Sha256Hex(url).substr(0, 16) + "/" + branch;
}

std::optional<git_oid> RefTarget(git_repository* repo, const std::string& name) {
  git_oid id{};
  if (git_reference_name_to_id(&id, repo, name.c_str()) != 0) return std::nullopt;
  return id;
}

struct Due {
  std::string branch;
  git_oid head{};
  // The branch's versions were joined into a new line since its last push: the remote's older
  // line is replaced (every version it held is on the new one).
  bool replaces = false;
};

std::vector<Due> DueBranches(git_repository* repo, const std::vector<std::string>& branches,
                             const std::string& url) {
  std::vector<Due> due;
  for (const auto& branch : branches) {
    const auto head = RefTarget(repo, "refs/heads/" + branch);
    if (!head) continue;
    const auto pushed = RefTarget(repo, PushedRef(url, branch));
    if (pushed && git_oid_equal(&*head, &*pushed)) continue;
    const bool replaces = pushed && git_graph_descendant_of(repo, &*head, &*pushed) != 1;
    due.push_back({branch, *head, replaces});
  }
  return due;
}

std::vector<std::string> ConfiguredHelpers(git_repository* repo) {
  std::vector<std::string> values;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) return values;
  const Config config(raw);
  git_config_get_multivar_foreach(
      config.get(), "credential.helper", nullptr,
      [](const git_config_entry* entry, void* payload) {
        static_cast<std::vector<std::string>*>(payload)->push_back(entry->value != nullptr ? entry->value
                                                                                           : "");
        return 0;
      },
      &values);
  return ActiveHelpers(values);
}

// Each way of proving who we are is offered once; offering it again would only loop.
struct PushState {
  std::vector<std::string> helpers;
  std::string urlUser;  // the user the setting's URL names, which libgit2 is not given over HTTP
  bool agentTried = false;
  bool helpersTried = false;
  std::map<std::string, std::string> refused;  // ref -> the remote's reason
  std::vector<std::string> accepted;
};

int Credentials(git_credential** out, const char* url, const char* userFromUrl, unsigned int allowed,
                void* payload) {
  auto* state = static_cast<PushState*>(payload);
  const std::string user = userFromUrl != nullptr ? userFromUrl : state->urlUser;
  if ((allowed & GIT_CREDENTIAL_SSH_KEY) != 0 && !state->agentTried) {
    state->agentTried = true;
    return git_credential_ssh_key_from_agent(out, user.empty() ? "git" : user.c_str());
  }
  if ((allowed & GIT_CREDENTIAL_USERPASS_PLAINTEXT) != 0 && !state->helpersTried) {
    state->helpersTried = true;
    const std::string request = CredentialRequest(url, user);
    for (const auto& helper : state->helpers)
      if (const auto credential = AskHelper(helper, request, kHelperTimeoutMs))
        return git_credential_userpass_plaintext_new(out, credential->user.c_str(),
                                                     credential->password.c_str());
  }
  if ((allowed & GIT_CREDENTIAL_USERNAME) != 0 && !user.empty())
    return git_credential_username_new(out, user.c_str());
  git_error_set_str(
      GIT_ERROR_NET,
      "no credentials accepted (Corvane uses only the ssh agent and the git credential helper)");
  return GIT_EUSER;
}

int UpdateReference(const char* ref, const char* status, void* payload) {
  auto* state = static_cast<PushState*>(payload);
  if (status == nullptr)
    state->accepted.push_back(ref);
  else
    state->refused[ref] = status;
  return 0;
}

// One push of `due`; returns the error text of a push that failed as a whole, empty on success.
std::string PushOnce(git_repository* repo, const std::string& url, const std::vector<Due>& due,
                     PushState& state) {
  git_remote* raw = nullptr;
  git_remote_create_options create{};
  git_remote_create_options_init(&create, GIT_REMOTE_CREATE_OPTIONS_VERSION);
  create.repository = repo;
  // The URL as the setting gives it. (Rewriting it by "url.*.insteadOf" would also leak memory in
  // the libgit2 of Debian 12 on every configuration entry that does not match.)
  create.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF;
  if (git_remote_create_with_opts(&raw, UrlForLibrary(url).c_str(), &create) != 0)
    return WithoutUserInfo(GitErrorText(), url);
  const Remote remote(raw);
  std::vector<std::string> specs;
  for (const auto& d : due)
    specs.push_back((d.replaces ? "+refs/heads/" : "refs/heads/") + d.branch + ":refs/heads/" + d.branch);
  std::vector<char*> pointers;
  for (auto& spec : specs) pointers.push_back(spec.data());
  const git_strarray refspecs{pointers.data(), pointers.size()};
  git_push_options options{};
  git_push_options_init(&options, GIT_PUSH_OPTIONS_VERSION);
  options.callbacks.credentials = Credentials;
  options.callbacks.push_update_reference = UpdateReference;
  options.callbacks.payload = &state;
  if (git_remote_push(remote.get(), &refspecs, &options) != 0) return WithoutUserInfo(GitErrorText(), url);
  return {};
}

void RecordPushed(git_repository* repo, const std::string& url, const Due& due) {
  git_reference* ref = nullptr;
  Check(git_reference_create(&ref, repo, PushedRef(url, due.branch).c_str(), &due.head, 1, "corvane: pushed"),
        "Cannot record the push of " + due.branch);
  git_reference_free(ref);
}

}  // namespace

std::vector<std::string> PushReport::Lines() const {
  std::vector<std::string> lines;
  if (!pushed.empty())
    lines.push_back("HISTORY PUSHED TO " + remote + ": " + std::to_string(pushed.size()) +
                    (pushed.size() == 1 ? " BRANCH" : " BRANCHES"));
  if (pushed.empty() && failed.empty()) lines.push_back("HISTORY: NOTHING NEW TO PUSH TO " + remote);
  for (const auto& [branch, why] : failed)
    lines.push_back("HISTORY PUSH OF " + branch + " TO " + remote +
                    " FAILED (tried again next time): " + why);
  return lines;
}

std::vector<std::string> HistoryStore::BranchesToPush(const std::string& remoteUrl) const {
  const Repository repo = OpenRepository(folder_);
  std::vector<std::string> names;
  for (const auto& due : DueBranches(repo.get(), Branches(), remoteUrl)) names.push_back(due.branch);
  return names;
}

PushReport HistoryStore::PushChanged(const std::string& remoteUrl) const {
  PushReport report;
  report.remote = WithoutUserInfo(remoteUrl, remoteUrl);
  std::vector<Due> due;
  try {
    const WriterLock lock(folder_ + kPushLock);
    const Repository repo = OpenRepository(folder_);
    due = DueBranches(repo.get(), Branches(), remoteUrl);
    if (due.empty()) return report;
    PushState state;
    state.helpers = ConfiguredHelpers(repo.get());
    state.urlUser = UrlUser(remoteUrl);

    auto settle = [&](const std::vector<Due>& batch, const std::string& error) {
      for (const auto& d : batch) {
        const std::string ref = "refs/heads/" + d.branch;
        const auto refused = state.refused.find(ref);
        if (!error.empty()) {
          report.failed.emplace_back(d.branch, error);
        } else if (refused != state.refused.end()) {
          report.failed.emplace_back(d.branch, WithoutUserInfo(refused->second, remoteUrl));
        } else {
          RecordPushed(repo.get(), remoteUrl, d);
          report.pushed.push_back(d.branch);
        }
      }
    };
    const std::string error = PushOnce(repo.get(), remoteUrl, due, state);
    if (error.empty() || due.size() == 1) {
      settle(due, error);
    } else {
      // A push fails as a whole when one branch is refused (diverged on the remote, say); one at
      // a time, the others still get through and the report names the one that did not.
      for (const auto& d : due) {
        PushState single;
        single.helpers = state.helpers;
        single.urlUser = state.urlUser;
        state = std::move(single);
        settle({d}, PushOnce(repo.get(), remoteUrl, {d}, state));
      }
    }
  } catch (const std::exception& e) {
    report.pushed.clear();
    report.failed.clear();
    const std::string why = WithoutUserInfo(e.what(), remoteUrl);
    for (const auto& d : due) report.failed.emplace_back(d.branch, why);
    if (due.empty()) report.failed.emplace_back("(every branch)", why);
  }
  return report;
}

}  // namespace corvane
