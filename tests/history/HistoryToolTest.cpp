// corvane-archive history as a technician or a script uses it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "HistoryFixture.h"
#include "history/HistoryStore.h"

namespace corvane::test {
namespace {

// status stays -1 when the tool could not be started or did not exit normally. output holds stdout
// only, because stderr is sent to /dev/null.
struct Result {
  int status = -1;
  std::string output;  // standard output
};

// `environment`: "NAME=VALUE" settings and "-u NAME" removals for env(1) before the tool.
Result Tool(const std::vector<std::string>& args, const std::string& environment = "") {
  // Each argument is quoted with Quote. The environment text goes in unquoted, so callers quote
  // the values inside it themselves.
  std::string command = (environment.empty() ? "" : "env " + environment + " ") + Quote(CORVANE_ARCHIVE_TOOL);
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
  // pclose gives the shell's wait status; the exit code counts only when it exited normally.
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A data folder (`data` below the scratch folder) whose history holds two versions of "Press 1" and
// one of "Oven".
struct ToolBench {
  ScratchFolder scratch{"corvane-history"};
  std::string first, second;

  // data is a folder path relative to the scratch folder; the history lies in its History
  // subfolder.
  explicit ToolBench(const std::string& data = "data") {
    const HistoryStore store = HistoryStore::OpenOrCreate(scratch / (data + "/History/"));
    BackupContent content;
    WriteBackupArchive(scratch / "one.ZIP", scratch / "b/", content);
    BackupFacts facts;
    facts.controllerName = "Press 1";
    // The facts name only the controller; this commit becomes the branch's first version.
    first = store.CommitBackup(scratch / "one.ZIP", "controllers/Press%201", facts).commitId;
    // Only the middle line of the card file changes, which gives the second version.
    content.card["LOG/A.TXT"].first = "line 1\nline 2 changed\nline 3\n";
    WriteBackupArchive(scratch / "two.ZIP", scratch / "b/", content);
    second = store.CommitBackup(scratch / "two.ZIP", "controllers/Press%201", facts).commitId;
    facts.controllerName = "Oven";
    // one.ZIP again, on another branch: Oven gets one version whose content equals Press 1's
    // first.
    store.CommitBackup(scratch / "one.ZIP", "controllers/Oven", facts);
  }
};

TEST(HistoryTool, ListsControllersAndVersionsWithWhatChanged) {
  ToolBench bench;
  // Given the data folder, the tool lists every branch with its controller name, version count and
  // last time.
  const Result all = Tool({"history", bench.scratch / "data"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(Contains(all.output, "controllers/Oven  Oven  1 version, last ")) << all.output;
  EXPECT_TRUE(Contains(all.output, "controllers/Press%201  Press 1  2 versions, last ")) << all.output;

  // Given the History folder and a controller name, it prints a header line and then one line per
  // version, newest first. Each line starts with a 10-character id prefix, then the program name
  // and version, then what changed.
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
  // The first version is given as an 8-character prefix and the second in full.
  const Result diff = Tool({"history", data, "Press 1", "--diff", bench.first.substr(0, 8), bench.second});
  // Status 3 means the versions differ; comparing a version with itself gives 0, as the last check
  // shows.
  EXPECT_EQ(diff.status, 3) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "CARD FILE //LOG/A.TXT: DIFFERS at byte 13")) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "VERDICT: DIFFERS IN 1 PART")) << diff.output;
  EXPECT_TRUE(Contains(diff.output, "-line 2\n+line 2 changed\n")) << diff.output;

  // --json prints a single JSON document on stdout; parse throws if anything else is mixed in.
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
  // Each control byte is printed as a backslash escape (ESC, BEL, CR), while the real newline
  // still ends the line.
  EXPECT_TRUE(Contains(diff.output, "+line 2 \\x1b]0;owned\\x07\\x1b[31mred\\r\n")) << diff.output;
  // No raw control byte reaches stdout anywhere.
  for (const char control : {'\x1b', '\x07', '\r'})
    EXPECT_EQ(diff.output.find(control), std::string::npos) << static_cast<int>(control);
}

TEST(HistoryTool, ExportWritesAnArchiveThatChecks) {
  ToolBench bench;
  const std::string out = bench.scratch / "first.ZIP";
  const Result exported = Tool({"history", bench.scratch / "data", "Press 1", "--export", bench.first, out});
  EXPECT_EQ(exported.status, 0);
  // On success, the tool prints only the output path followed by a newline.
  EXPECT_EQ(exported.output, out + "\n");
  // The tool's own check command accepts the exported archive.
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
  // Expected statuses: 64 when the arguments are misused, 66 when a history, controller or version
  // cannot be found (a date before every version is among these), and 73 when the export path is
  // already taken.
  struct Case {
    std::vector<std::string> args;
    int status;
  } const cases[] = {
      {{"history", data, "--diff", "a"}, 64},
      {{"history", data, "Press 1", "--diff", "a", "--json"}, 64},
      {{"history", data, "--json"}, 64},
      {{"history", data, "--export", "x", "y", "--diff", "a", "b"}, 64},
      {{"history", data, "Press 1", "--export", "x"}, 64},
      {{"history", data, "Press 1", "extra"}, 64},
      {{"history", data, "--diff", bench.first, bench.second}, 64},  // two controllers: which one?
      {{"history", bench.scratch / "nowhere"}, 66},
      {{"history", bench.scratch.Path()}, 66},  // a folder without a history
      {{"history", data, "Press 9"}, 66},
      {{"history", data, "Press 1", "--export", "1999-01-01", bench.scratch / "x.ZIP"}, 66},
      {{"history", data, "Press 1", "--export", bench.first, data}, 73},  // the name is taken
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(Tool(c.args).status, c.status) << shown;
  }
}

// A mistake in the arguments is one line that names it, not the whole usage.
TEST(HistoryTool, AVersionMissingAfterDiffIsNamedInOneLine) {
  ToolBench bench;
  // The redirections are applied left to right: stderr goes into the pipe first, then stdout goes
  // to /dev/null, so only error text is read.
  const std::string command = Quote(CORVANE_ARCHIVE_TOOL) + " history " + Quote(bench.scratch / "data") +
                              " 'Press 1' --diff " + bench.first + " 2>&1 >/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string errors;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) errors.append(buffer, got);
  const int raw = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(raw), 64);
  // The error is one line naming the missing B after the given version, plus one line pointing to
  // --help instead of the full usage.
  EXPECT_EQ(errors, "corvane-archive: history --diff needs two versions: B is missing after " + bench.first +
                        "\nRun 'corvane-archive --help' for the usage.\n");
}

// Without a store the history is the one corvane writes: History/ in the data folder below the
// documents folder of HOME. A home folder, a data folder, its History folder and a bare
// repository elsewhere all name a history.
TEST(HistoryTool, FindsTheHistoryWithoutAStoreAndFromEveryKindOfPath) {
  ToolBench bench("home/Documents/Kelo Utils/Corvane");
  const std::string home = bench.scratch / "home";
  const std::string data = home + "/Documents/Kelo Utils/Corvane";
  // cp -r copies the whole repository folder to plant.git outside the data folder.
  ASSERT_EQ(
      std::system(("cp -r " + Quote(data + "/History") + " " + Quote(bench.scratch / "plant.git")).c_str()),
      0);
  // The XDG variables are removed so that HOME alone decides where the documents folder lies.
  const std::string environment =
      "-u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME=" + Quote(home);
  const std::string every = "controllers/Press%201  Press 1  2 versions, last ";
  const std::string versions = "controllers/Press%201: 2 versions\n";
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"history"}, every},
      {{"history", "Press 1"}, versions},
      {{"history", "Press 1", "--diff", bench.first, bench.second}, "VERDICT: DIFFERS IN 1 PART"},
      {{"history", home}, every},
      {{"history", home, "Press 1"}, versions},
      {{"history", data}, every},
      {{"history", data + "/History/", "Press 1"}, versions},
      {{"history", bench.scratch / "plant.git", "Press 1"}, versions},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const Result run = Tool(c.args, environment);
    // Only the diff case has more than three arguments. It ends with 3 because the versions
    // differ; every other case ends with 0.
    EXPECT_EQ(run.status, c.args.size() > 3 ? 3 : 0) << shown;
    EXPECT_TRUE(Contains(run.output, c.expected)) << shown << "\n" << run.output;
  }
  // A home without a history is named in the failure, with the status of a missing input.
  const Result none =
      Tool({"history"}, "-u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME=" + Quote(bench.scratch / "empty"));
  // Unlike the cases above, XDG_DOCUMENTS_DIR is not removed here; HOME points at a folder that
  // holds no history.
  EXPECT_EQ(none.status, 66);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST(HistoryTool, VersionsShowTheirKindsAKindFiltersThemAndMaintainKeepsThemAll) {
  ToolBench bench;
  const std::string data = bench.scratch / "data";
  const Result all = Tool({"history", data, "Press 1"});
  // Each version line ends with its kinds in parentheses.
  EXPECT_TRUE(Contains(all.output, "  //LOG/A.TXT  (card)\n")) << all.output;
  EXPECT_TRUE(Contains(all.output, "  first  (program, card, data)\n")) << all.output;

  // --kind data keeps only versions with a data change. Here that is just the first version, whose
  // kinds are all three, while the header still counts both versions.
  const Result data_ = Tool({"history", data, "Press 1", "--kind", "data"});
  EXPECT_EQ(data_.status, 0) << data_.output;
  const auto lines = SplitLines(data_.output);
  ASSERT_EQ(lines.size(), 2u) << data_.output;
  EXPECT_EQ(lines[0], "controllers/Press%201: 2 versions, 1 with a data change");
  EXPECT_TRUE(Contains(lines[1], bench.first.substr(0, 10))) << lines[1];
  // An unknown kind is a usage error.
  EXPECT_EQ(Tool({"history", data, "Press 1", "--kind", "registers"}).status, 64);

  // maintain packs the history and reports the packed objects.
  const Result maintain = Tool({"maintain", data});
  EXPECT_EQ(maintain.status, 0) << maintain.output;
  EXPECT_TRUE(Contains(maintain.output, "objects in one pack")) << maintain.output;
  const Result after = Tool({"history", data, "Press 1"});
  // The listing after upkeep is byte for byte the same as before.
  EXPECT_EQ(after.output, all.output) << "the versions read back as before";
  // An extra argument after the folder is a usage error.
  EXPECT_EQ(Tool({"maintain", data, "more"}).status, 64);
}

}  // namespace
}  // namespace corvane::test
