// The monitoring file: strict Prometheus text, the values a run gives, what carries over, and the
// atomic replacement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HistoryFixture.h"
#include "PromTextParser.h"
#include "base/KeloError.h"
#include "history/MetricsFile.h"

namespace corvane::test {
namespace {

RunMetrics SampleRun() {
  RunMetrics run;
  run.finishedUtc = 1714824400;
  run.durationSeconds = 93.25;
  run.controllers = {
      {"Press 1", "succeeded", 41.5, 1714824309, true},
      {"Oven \"B\" \\ north\nline", "failed", 12.0, std::nullopt, std::nullopt},
      {"127.0.0.1:61682", "succeeded", 30.0, 1714824350, false},
      {"Dryer", "skipped", 0, std::nullopt, std::nullopt},
  };
  run.controllers[0].site = "plant-a";
  run.controllers[0].lastChangeUtc = {{"program", 1714824309}, {"data", 1714824309}};
  return run;
}

TEST(MetricsFile, TheTextIsStrictPrometheusWithTheRunsValues) {
  const PromText text = PromTextParser::Parse(MetricsText(SampleRun()));
  for (const auto& [name, family] : text.families) {
    EXPECT_EQ(family.type, "gauge") << name;
    EXPECT_FALSE(family.help.empty()) << name;
  }
  EXPECT_EQ(text.Value("corvane_backup_last_success_timestamp_seconds", {{"controller", "Press 1"}}),
            1714824309);
  EXPECT_EQ(text.Value("corvane_backup_changed", {{"controller", "Press 1"}}), 1);
  EXPECT_EQ(text.Value("corvane_backup_changed", {{"controller", "127.0.0.1:61682"}}), 0);
  EXPECT_EQ(text.Value("corvane_backup_last_success_timestamp_seconds", {{"controller", "Dryer"}}), 0);
  const std::string odd = "Oven \"B\" \\ north\nline";
  EXPECT_EQ(text.Value("corvane_job_outcome", {{"controller", odd}, {"outcome", "failed"}}), 1);
  EXPECT_EQ(text.Value("corvane_job_outcome", {{"controller", odd}, {"outcome", "succeeded"}}), 0);
  EXPECT_EQ(text.Value("corvane_job_duration_seconds", {{"controller", "Press 1"}}), 41.5);
  EXPECT_EQ(text.Value("corvane_run_controllers", {{"outcome", "succeeded"}}), 2);
  EXPECT_EQ(text.Value("corvane_run_controllers", {{"outcome", "failed"}}), 1);
  EXPECT_EQ(text.Value("corvane_run_controllers", {{"outcome", "skipped"}}), 1);
  EXPECT_EQ(text.Value("corvane_run_finished_timestamp_seconds"), 1714824400);
  EXPECT_EQ(text.Value("corvane_run_duration_seconds"), 93.25);
}

TEST(MetricsFile, TheParserRefusesWhatACollectorWouldRefuse) {
  const char* const bad[] = {
      "x 1",                               // no line end
      "x{a=\"1\"} 1\nx{a=\"1\"} 2\n",      // a series twice
      "x{a=\"\\t\"} 1\n",                  // an unknown escape
      "# TYPE x gauge\n# TYPE x gauge\n",  // a second TYPE
      "x 1\n# TYPE x gauge\n",             // TYPE after samples
      "x 1\ny 1\nx{a=\"2\"} 1\n",          // a family torn apart
      "x one\n",                           // no number
      "1x 1\n",                            // a bad name
      "# just a note\n",                   // neither HELP nor TYPE
      "x{a=\"1} 1\n",                      // unterminated value
  };
  for (const char* text : bad) EXPECT_THROW(PromTextParser::Parse(text), std::runtime_error) << text;
}

TEST(MetricsFile, AFailedBackupKeepsTheLastSuccessfulOnesTimeAndTheFileIsReplacedWhole) {
  ScratchFolder scratch{"corvane-history"};
  const std::string path = scratch / "corvane.prom";
  WriteMetricsFile(path, SampleRun());

  RunMetrics next = SampleRun();
  next.finishedUtc += 86400;
  next.controllers[0] = {"Press 1", "failed", 3.0, std::nullopt, std::nullopt};
  WriteMetricsFile(path, next);
  const PromText text = PromTextParser::Parse(ReadText(path));
  EXPECT_EQ(text.Value("corvane_backup_last_success_timestamp_seconds", {{"controller", "Press 1"}}),
            1714824309);
  EXPECT_EQ(text.Value("corvane_backup_changed", {{"controller", "Press 1"}}), 1);
  EXPECT_EQ(text.Value("corvane_job_outcome", {{"controller", "Press 1"}, {"outcome", "failed"}}), 1);
  EXPECT_EQ(text.Value("corvane_run_finished_timestamp_seconds"), 1714824400 + 86400);
  // Never backed up stays never, not a time from the file before.
  EXPECT_EQ(text.Value("corvane_backup_last_success_timestamp_seconds", {{"controller", "Dryer"}}), 0);

  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Path())) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "corvane.prom") << "no temporary file is left";
  }
  EXPECT_EQ(files, 1u);
  EXPECT_THROW(WriteMetricsFile(scratch / "no-such-folder/corvane.prom", SampleRun()), KeloError);
}

// A kind keeps the time it last changed however many runs since changed another kind or nothing;
// the site and odd names survive the carrying.
TEST(MetricsFile, EachKindKeepsTheTimeItLastChanged) {
  ScratchFolder scratch{"corvane-history"};
  const std::string path = scratch / "corvane.prom";
  RunMetrics run = SampleRun();
  const std::string odd = "Oven \"B\" \\ north\nline";
  run.controllers[1].site = "plant \"a\"";
  run.controllers[1].lastChangeUtc = {{"card", 1700000000}};
  WriteMetricsFile(path, run);

  RunMetrics next = SampleRun();
  next.finishedUtc += 86400;
  next.controllers[0].lastChangeUtc = {{"card", 1714910000}};  // card now; program and data before
  next.controllers[1].site = "plant \"a\"";
  WriteMetricsFile(path, next);
  const PromText text = PromTextParser::Parse(ReadText(path));
  const auto changed = [&](const std::string& controller, const std::string& site, const char* kind) {
    return text.Value("corvane_last_change_timestamp_seconds",
                      {{"controller", controller}, {"site", site}, {"kind", kind}});
  };
  EXPECT_EQ(changed("Press 1", "plant-a", "program"), 1714824309);
  EXPECT_EQ(changed("Press 1", "plant-a", "data"), 1714824309);
  EXPECT_EQ(changed("Press 1", "plant-a", "card"), 1714910000);
  EXPECT_EQ(changed(odd, "plant \"a\"", "card"), 1700000000);
  EXPECT_FALSE(text.Has("corvane_last_change_timestamp_seconds",
                        {{"controller", "Dryer"}, {"site", ""}, {"kind", "program"}}))
      << "a kind that never changed has no series";
}

// Whoever may write the collector's folder may plant links under the names of the temporary file;
// the write goes to a file of its own, never through them.
TEST(MetricsFile, TheTemporaryIsNeverOpenedThroughALink) {
  ScratchFolder scratch{"corvane-history"};
  const std::string path = scratch / "corvane.prom";
  const std::string victim = scratch / "victim.txt";
  std::ofstream(victim) << "precious";
  const std::string stem = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid());
  ASSERT_EQ(::symlink(victim.c_str(), stem.c_str()), 0);
  for (int n = 0; n < 300; ++n)
    ASSERT_EQ(::symlink(victim.c_str(), (stem + "-" + std::to_string(n)).c_str()), 0);
  try {
    WriteMetricsFile(path, SampleRun());
  } catch (const KeloError&) {
    // Every name it tried was taken: refused, which is right too.
  }
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(stem));
}

// The highest resident size of this process so far, in kB (VmHWM).
long PeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A huge file in the place of the former one (anyone who may write the collector's folder can make
// it) costs no memory: it is read a line at a time, and what a former run left still carries over.
TEST(MetricsFile, AHugeFormerFileIsReadWithinBoundedMemory) {
  ScratchFolder scratch{"corvane-history"};
  const std::string path = scratch / "corvane.prom";
  {
    std::ofstream(path) << "corvane_backup_last_success_timestamp_seconds{controller=\"Dryer\"} 1700000000\n";
    ASSERT_EQ(::truncate(path.c_str(), 300L * 1024 * 1024), 0);  // sparse: no disk taken
  }
  const pid_t child = fork();
  if (child == 0) {
    const long before = PeakKb();
    try {
      WriteMetricsFile(path, SampleRun());
    } catch (...) {
      _exit(255);
    }
    const long grown = (PeakKb() - before) / 1024;  // MB
    _exit(static_cast<int>(std::min(grown, 254L)));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_LT(WEXITSTATUS(status), 64) << "MB more at the peak";
  const PromText text = PromTextParser::Parse(ReadText(path));
  EXPECT_EQ(text.Value("corvane_backup_last_success_timestamp_seconds", {{"controller", "Dryer"}}),
            1700000000);
}

TEST(MetricsFile, PromtoolAcceptsTheFile) {
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "promtool is not installed";
  ScratchFolder scratch{"corvane-history"};
  WriteMetricsFile(scratch / "corvane.prom", SampleRun());
  const std::string check = "promtool check metrics < '" + scratch / "corvane.prom" + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
}  // namespace corvane::test
