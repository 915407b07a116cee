// corvane-archive history as a technician or a script uses it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "HistoryFixture.h"
#include "history/HistoryStore.h"

namespace corvane::test {
namespace {

struct Result {
  int status = -1;
  std::string output;  // standard output
};

Result Tool(const std::vector<std::string>& args) {
  std::string command = Quote(CORVANE_ARCHIVE_TOOL);
  for (const auto& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  Result result;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A data folder whose history holds two versions of "Press 1" and one of "Oven".
struct ToolBench {
  ScratchFolder scratch{"corvane-history"};
  std::string first, second;

  ToolBench() {
    const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "data/History/");
    BackupContent content;
    WriteBackupArchive(scratch / "one.ZIP", scratch / "b/", content);
    BackupFacts facts;
    facts.controllerName = "Press 1";
    first = store.CommitBackup(scratch / "one.ZIP", "controllers/Press%201", facts).commitId;
    content.card["LOG/A.TXT"].first = "line 1\nline 2 changed\nline 3\n";
    WriteBackupArchive(scratch / "two.ZIP", scratch / "b/", content);
    second = store.CommitBackup(scratch / "two.ZIP", "controllers/Press%201", facts).commitId;
    facts.controllerName = "Oven";
    store.CommitBackup(scratch / "one.ZIP", "controllers/Oven", facts);
  }
};

TEST(HistoryTool, ListsControllersAndVersionsWithWhatChanged) {
  ToolBench bench;
  const Result all = Tool({"history", bench.scratch / "data"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(Contains(all.output, "controllers/Oven  Oven  1 version, last ")) << all.output;
  EXPECT_TRUE(Contains(all.output, "controllers/Press%201  Press 1  2 versions, last ")) << all.output;

  const Result versions = Tool({"history", bench.scratch / "data/History", "Press 1"});
  EXPECT_EQ(versions.status, 0);
  const auto lines = SplitLines(versions.output);
  ASSERT_EQ(lines.size(), 3u) << versions.output;
  EXPECT_EQ(lines[0], "controllers/Press%201: 2 versions");
  EXPECT_TRUE(Contains(lines[1], bench.second.substr(0, 10) + "  MYPLANT v1.2  //LOG/A.TXT")) << lines[1];
  EXPECT_TRUE(Contains(lines[2], bench.first.substr(0, 10) + "  MYPLANT v1.2  first")) << lines[2];
}

TEST(HistoryTool, DiffShowsTheReportAndTheTextChange) {
  ToolBench bench;
  const std::string data = bench.scratch / "data";
  const Result diff = Tool({"history", data, "Press 1", "--diff", bench.first.substr(0, 8), bench.second});
  EXPECT_EQ(diff.status, 3) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "CARD FILE //LOG/A.TXT: DIFFERS at byte 13")) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "VERDICT: DIFFERS IN 1 PART")) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "-line 2\n+line 2 changed\n")) << diff.output;

  const Result json = Tool({"history", data, "Press 1", "--diff", bench.first, bench.second, "--json"});
  EXPECT_EQ(json.status, 3);
  const auto report = nlohmann::json::parse(json.output);
  EXPECT_EQ(report["verdict"], "differs");
  EXPECT_EQ(report["textDiffs"].size(), 1u);

  EXPECT_EQ(Tool({"history", data, "Press 1", "--diff", bench.second, bench.second}).status, 0);
}

TEST(HistoryTool, DiffShowsACardFilesControlCharactersEscaped) {
  ScratchFolder scratch{"corvane-history"};
  const HistoryStore store = HistoryStore::OpenOrCreate(scratch / "data/History/");
  BackupContent content;
  BackupFacts facts;
  facts.controllerName = "Press 1";
  WriteBackupArchive(scratch / "one.ZIP", scratch / "b/", content);
  const std::string first = store.CommitBackup(scratch / "one.ZIP", "controllers/Press%201", facts).commitId;
  // A title change, a colour and a carriage return that would overwrite the line on a terminal.
  content.card["LOG/A.TXT"].first = "line 1\nline 2 \x1b]0;owned\x07\x1b[31mred\r\nline 3\n";
  WriteBackupArchive(scratch / "two.ZIP", scratch / "b/", content);
  const std::string second = store.CommitBackup(scratch / "two.ZIP", "controllers/Press%201", facts).commitId;

  const Result diff = Tool({"history", scratch / "data", "Press 1", "--diff", first, second});
  EXPECT_EQ(diff.status, 3) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "+line 2 \\x1b]0;owned\\x07\\x1b[31mred\\r\n")) << diff.output;
  for (const char control : {'\x1b', '\x07', '\r'})
    EXPECT_EQ(diff.output.find(control), std::string::npos) << static_cast<int>(control);
}

TEST(HistoryTool, ExportWritesAnArchiveThatChecks) {
  ToolBench bench;
  const std::string out = bench.scratch / "first.ZIP";
  const Result exported = Tool({"history", bench.scratch / "data", "Press 1", "--export", bench.first, out});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.output, out + "\n");
  const Result check = Tool({"check", out});
  EXPECT_EQ(check.status, 0);
  EXPECT_TRUE(Contains(check.output, "valid project: yes")) << check.output;
  TKeloProject entry(bench.scratch.Path());
  entry.SetFileName(out);
  ASSERT_TRUE(entry.ExtractTo(bench.scratch / "x/", nullptr));
  std::string problem;
  EXPECT_EQ(CheckManifest(bench.scratch / "x/", problem), ManifestCheck::Matches) << problem;
  EXPECT_EQ(ReadText(bench.scratch / "x/SendRoot/LOG/A.TXT"), "line 1\nline 2\nline 3\n");
}

TEST(HistoryTool, MistakesEndWithUsageOrError) {
  ToolBench bench;
  const std::string data = bench.scratch / "data";
  struct Case {
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {{"history"}, 2},
      {{"history", data, "--diff", "a"}, 2},
      {{"history", data, "--json"}, 2},
      {{"history", data, "--export", "x", "y", "--diff", "a", "b"}, 2},
      {{"history", bench.scratch / "nowhere"}, 1},
      {{"history", data, "Press 9"}, 1},
      {{"history", data, "--diff", bench.first, bench.second}, 1},  // two controllers: which one?
      {{"history", data, "Press 1", "--export", "1999-01-01", bench.scratch / "x.ZIP"}, 1},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(Tool(c.args).status, c.status) << shown;
  }
}

}  // namespace
}  // namespace corvane::test
