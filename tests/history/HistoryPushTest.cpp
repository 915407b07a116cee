// Pushing the history to a remote: local bare repositories over file://, one that refuses a
// branch, one that is not there.
#include <arpa/inet.h>
#include <git2.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "HistoryFixture.h"
#include "history/HistoryStore.h"

namespace corvane::test {
namespace {

class Git {
 public:
  Git() { git_libgit2_init(); }
  ~Git() { git_libgit2_shutdown(); }
};

void MakeBareRepository(const std::string& folder) {
  git_repository* repo = nullptr;
  ASSERT_EQ(git_repository_init(&repo, folder.c_str(), 1), 0);
  git_repository_free(repo);
}

// The commit a ref of the repository at `folder` points at, empty when there is none.
std::string RefOf(const std::string& folder, const std::string& ref) {
  git_repository* repo = nullptr;
  if (git_repository_open_bare(&repo, folder.c_str()) != 0) return "(no repository)";
  git_oid id{};
  const bool found = git_reference_name_to_id(&id, repo, ref.c_str()) == 0;
  git_repository_free(repo);
  char text[GIT_OID_HEXSZ + 1] = {};
  if (found) git_oid_tostr(text, sizeof text, &id);
  return text;
}

// Puts an unrelated commit on `branch` of the repository at `folder`: a push there is no longer
// a fast-forward.
void Diverge(const std::string& folder, const std::string& branch) {
  git_repository* repo = nullptr;
  ASSERT_EQ(git_repository_open_bare(&repo, folder.c_str()), 0);
  git_treebuilder* builder = nullptr;
  ASSERT_EQ(git_treebuilder_new(&builder, repo, nullptr), 0);
  git_oid tree{}, commit{};
  ASSERT_EQ(git_treebuilder_write(&tree, builder), 0);
  git_treebuilder_free(builder);
  git_tree* treeObject = nullptr;
  ASSERT_EQ(git_tree_lookup(&treeObject, repo, &tree), 0);
  git_signature* who = nullptr;
  ASSERT_EQ(git_signature_new(&who, "other", "other@plant-b", 1700000000, 0), 0);
  ASSERT_EQ(
      git_commit_create(&commit, repo, nullptr, who, who, nullptr, "other plant", treeObject, 0, nullptr), 0);
  git_reference* ref = nullptr;
  ASSERT_EQ(git_reference_create(&ref, repo, ("refs/heads/" + branch).c_str(), &commit, 1, nullptr), 0);
  git_reference_free(ref);
  git_signature_free(who);
  git_tree_free(treeObject);
  git_repository_free(repo);
}

struct PushBench {
  ScratchFolder scratch{"corvane-history"};
  Git git;
  HistoryStore store = HistoryStore::OpenOrCreate(scratch / "History/");
  int backups = 0;

  std::string Commit(const std::string& controller) {
    BackupContent content;
    content.registers = "backup " + std::to_string(++backups);
    const std::string folder = scratch / ("in/" + std::to_string(backups) + "/");
    WriteBackupFolder(folder, content);
    BackupFacts facts;
    facts.controllerName = controller;
    return store.CommitBackup(folder, "controllers/" + controller, facts).commitId;
  }
};

TEST(HistoryPush, ChangedBranchesReachTheRemoteAndOnlyThoseAreSentAgain) {
  PushBench bench;
  const std::string remote = bench.scratch / "remote.git";
  MakeBareRepository(remote);
  const std::string url = "file://" + remote;
  bench.Commit("A");
  const std::string b1 = bench.Commit("B");
  EXPECT_EQ(bench.store.BranchesToPush(url), (std::vector<std::string>{"controllers/A", "controllers/B"}));

  const PushReport first = bench.store.PushChanged(url);
  EXPECT_TRUE(first.Ok()) << first.Lines().back();
  EXPECT_EQ(first.pushed, (std::vector<std::string>{"controllers/A", "controllers/B"}));
  EXPECT_EQ(RefOf(remote, "refs/heads/controllers/B"), b1);
  EXPECT_TRUE(bench.store.BranchesToPush(url).empty());

  const std::string a2 = bench.Commit("A");
  EXPECT_EQ(bench.store.BranchesToPush(url), std::vector<std::string>{"controllers/A"});
  const PushReport second = bench.store.PushChanged(url);
  EXPECT_EQ(second.pushed, std::vector<std::string>{"controllers/A"});
  EXPECT_EQ(RefOf(remote, "refs/heads/controllers/A"), a2);
  EXPECT_TRUE(bench.store.PushChanged(url).pushed.empty());

  // Another remote has received nothing yet.
  const std::string other = bench.scratch / "other.git";
  MakeBareRepository(other);
  EXPECT_EQ(bench.store.BranchesToPush("file://" + other).size(), 2u);
}

TEST(HistoryPush, ABranchJoinedSinceItsLastPushReplacesTheRemotesLine) {
  PushBench bench;
  const std::string remote = bench.scratch / "remote.git";
  MakeBareRepository(remote);
  const std::string url = "file://" + remote;
  bench.Commit("A");
  bench.Commit("B");
  ASSERT_TRUE(bench.store.PushChanged(url).Ok());

  // One controller's two branches become one line: not a fast-forward of what the remote holds.
  EXPECT_EQ(bench.store.JoinBranches("controllers/A", {"controllers/B", "controllers/none"}),
            std::vector<std::string>{"controllers/B"});
  EXPECT_EQ(bench.store.Branches(), std::vector<std::string>{"controllers/A"});
  EXPECT_EQ(bench.store.Versions("controllers/A").size(), 2u);
  const PushReport joined = bench.store.PushChanged(url);
  EXPECT_TRUE(joined.Ok()) << joined.Lines().back();
  EXPECT_EQ(RefOf(remote, "refs/heads/controllers/A"),
            bench.store.Versions("controllers/A").front().commitId);
}

TEST(HistoryPush, ARefusedBranchIsReportedAndStaysDueWhileTheOthersGetThrough) {
  PushBench bench;
  const std::string remote = bench.scratch / "remote.git";
  MakeBareRepository(remote);
  const std::string url = "file://" + remote;
  bench.Commit("A");
  bench.Commit("B");
  ASSERT_TRUE(bench.store.PushChanged(url).Ok());
  Diverge(remote, "controllers/A");
  bench.Commit("A");
  const std::string b2 = bench.Commit("B");

  const PushReport report = bench.store.PushChanged(url);
  EXPECT_FALSE(report.Ok());
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].first, "controllers/A");
  EXPECT_NE(report.failed[0].second.find("not present locally"), std::string::npos)
      << report.failed[0].second;
  EXPECT_EQ(report.pushed, std::vector<std::string>{"controllers/B"});
  EXPECT_EQ(RefOf(remote, "refs/heads/controllers/B"), b2);
  EXPECT_EQ(bench.store.BranchesToPush(url), std::vector<std::string>{"controllers/A"});
  bool named = false;
  for (const auto& line : report.Lines()) named = named || line.find("controllers/A") != std::string::npos;
  EXPECT_TRUE(named);
}

TEST(HistoryPush, AnUnreachableRemoteIsReportedNotThrown) {
  PushBench bench;
  bench.Commit("A");
  const std::string url = "file://" + bench.scratch / "no-such-remote.git";
  PushReport report;
  EXPECT_NO_THROW(report = bench.store.PushChanged(url));
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].first, "controllers/A");
  EXPECT_EQ(bench.store.BranchesToPush(url), std::vector<std::string>{"controllers/A"});
}

TEST(HistoryPush, TheUserAndPasswordOfTheRemoteNeverReachTheReport) {
  PushBench bench;
  bench.Commit("A");
  for (const std::string url :
       {"https://tech:s3cret@127.0.0.1:9/history.git", "https://tech@127.0.0.1:9/history.git"}) {
    const PushReport report = bench.store.PushChanged(url);
    EXPECT_FALSE(report.Ok());
    EXPECT_EQ(report.remote, "https://127.0.0.1:9/history.git");
    for (const auto& line : report.Lines()) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_EQ(line.find("tech"), std::string::npos) << line;
    }
  }
}

// An HTTP server on loopback that asks every request for a login and keeps what it was sent.
class LoginAskingServer {
 public:
  LoginAskingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoginAskingServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  std::string Requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0) break;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      {
        const std::lock_guard lock(mutex_);
        requests_ += request;
      }
      const std::string answer =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"history\"\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string requests_;
  std::thread thread_;
};

// A password written into the remote's URL is not sent, though the server asks for a login:
// credentials come from the ssh agent and the credential helper only.
TEST(HistoryPush, APasswordInTheRemoteIsNeverSent) {
  PushBench bench;
  bench.Commit("A");
  LoginAskingServer server;
  const PushReport report = bench.store.PushChanged(
      "http://tech:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/history.git");
  EXPECT_FALSE(report.Ok());
  const std::string requests = server.Requests();
  EXPECT_NE(requests.find("GET /history.git/info/refs"), std::string::npos) << requests;
  EXPECT_EQ(requests.find("Authorization:"), std::string::npos) << requests;
}

}  // namespace
}  // namespace corvane::test
