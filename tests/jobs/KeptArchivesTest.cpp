// A console job reads no archive it does not name or make, however many backups and projects the
// data folder keeps: the list of them is the window's. The opens are counted by inotify on the
// folders, so the count holds whatever reads the files (libzip, a checksum, a stream).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "plcsim/Simulator.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The opens of every file of the watched folders (not their subfolders), by path, from the watch's
// start until Opens() is asked.
class OpenCount {
 public:
  explicit OpenCount(const std::vector<std::string>& folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& folder : folders) {
      const int wd = inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_Q_OVERFLOW);
      if (wd >= 0) folders_[wd] = folder;
    }
  }
  ~OpenCount() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;

  bool Watching(std::size_t folders) const { return fd_ >= 0 && folders_.size() == folders; }

  std::map<std::string, int> Opens() {
    alignas(inotify_event) char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) overflowed_ = true;
        if (event->len > 0 && !(event->mask & IN_ISDIR)) ++opens_[folders_[event->wd] + "/" + event->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }
  bool Overflowed() const { return overflowed_; }

 private:
  int fd_;
  std::map<int, std::string> folders_;
  std::map<std::string, int> opens_;
  bool overflowed_ = false;
};

bool IsZip(const std::string& path) {
  return path.size() > 4 && (path.ends_with(".ZIP") || path.ends_with(".zip"));
}

TEST(KeptArchives, AConsoleJobOpensOnlyTheArchivesItNamesOrMakes) {
  constexpr int kKept = 30;
  struct Case {
    std::vector<std::string> step;  // the job's steps; "NAMED" stands for one of the kept backups
    int newArchiveOpens;            // the most opens of the archive the job makes
    bool namesKept;                 // the job names one kept backup, which it may open
    int status;
  };
  const std::vector<Case> cases = {
      {{"/SETRTC"}, 0, false, kExitSuccess},
      // Once for its checksum (the history and the job record share it), once for the history.
      {{"/BACKUP"}, 2, false, kExitSuccess},
      // The sample project is not what the simulated controller holds.
      {{"/COMPARE", "NAMED"}, 0, true, kExitDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.front());
    JobFolder folder;
    const std::string card = folder.path() + "/card";
    fs::create_directories(card);
    auto sim = StartExampleSimulator("series-k.json",
                                     [&](plcsim::ControllerConfig& config) { config.cardFolder = card; });
    ASSERT_TRUE(sim);
    const std::string backups = folder.Data() + "Backup";
    const std::string toLoad = folder.Data() + "ToLoad";
    fs::create_directories(backups);
    fs::create_directories(toLoad);
    // Usable projects each, as a project list would check and show them.
    for (int i = 0; i < kKept; ++i) {
      fs::copy_file(CORVANE_SAMPLE_PROJECT, backups + "/KEPT_" + std::to_string(i) + ".ZIP");
      fs::copy_file(CORVANE_SAMPLE_PROJECT, toLoad + "/PROJECT_" + std::to_string(i) + ".zip");
    }
    const std::string named = backups + "/KEPT_7.ZIP";
    std::vector<std::string> arguments{"/CONSOLE", "/IP", "127.0.0.1", "/PORT", std::to_string(sim->Port(0)),
                                       "/TIMEOUT", "300"};
    for (const auto& word : c.step) arguments.push_back(word == "NAMED" ? named : word);

    OpenCount count({backups, toLoad});
    ASSERT_TRUE(count.Watching(2)) << "inotify";
    const JobRun run = Corvane(folder, arguments);
    ASSERT_EQ(run.status, c.status) << run.out << run.err;
    const std::map<std::string, int> opens = count.Opens();
    ASSERT_FALSE(count.Overflowed());

    int made = 0;
    std::vector<std::string> keptOpened;
    for (const auto& [path, n] : opens) {
      if (!IsZip(path)) continue;
      const std::string name = fs::path(path).filename().string();
      const bool kept = name.starts_with("KEPT_") || name.starts_with("PROJECT_");
      if (kept && !(c.namesKept && path == named)) keptOpened.push_back(name);
      if (!kept) made += n;
    }
    EXPECT_TRUE(keptOpened.empty()) << ::testing::PrintToString(keptOpened);
    EXPECT_LE(made, c.newArchiveOpens) << ::testing::PrintToString(opens);
    if (c.namesKept) EXPECT_GE(opens.count(named), 1u) << "the named archive is read where it lies";
  }
}

}  // namespace
}  // namespace corvane::test
