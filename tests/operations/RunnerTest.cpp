// The runner without a controller: log lines and their prefix, states, warnings across log sessions,
// the log file, cancellation, and the progress handlers' texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "OperationBench.h"
#include "operations/OperationRunner.h"
#include "operations/PrintableText.h"
#include "operations/TransferCount.h"
#include "operations/TransferProgress.h"

namespace corvane::test {
namespace {

// Records what a front end would be told.
struct RecordingSink : ProgressSink {
  // Each sink callback appends one string tagged with its kind, so a test can compare the whole
  // ordered sequence of notifications against a single vector.
  std::vector<std::string> events;
  void LogLineAdded(int index, const std::string& line) override {
    events.push_back("add " + std::to_string(index) + " " + line);
  }
  void LogLineExtended(int index, const std::string&, const std::string& appended) override {
    events.push_back("extend " + std::to_string(index) + " " + appended);
  }
  void CurrentMessageChanged(const std::string& text) override { events.push_back("current " + text); }
  void StateChanged(ProgressState state, bool withWarnings) override {
    // The state is recorded as its number, so psBackup shows as "state 1". " warnings" is appended
    // only when the runner reports the state with warnings.
    events.push_back("state " + std::to_string(state) + (withWarnings ? " warnings" : ""));
  }
  void ProgressMaxChanged(int value) override { events.push_back("max " + std::to_string(value)); }
  void ProgressPositionChanged(int value) override { events.push_back("position " + std::to_string(value)); }
  void ProgressTextChanged(const std::string& text) override { events.push_back("text " + text); }
};

// Reads the whole file into one string. A file that cannot be opened gives an empty string rather
// than an error, so a later find simply fails.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The formatter counts its calls, so each new line shows which call stamped it: the first line
// gets "stamp1" and "next" gets "stamp2". An extension passes the index of an existing line, and
// its text is appended to that line without a new call.
TEST(RunnerTest, LogLinesCarryThreadAndTimeAndExtensionsKeepTheFirstStamp) {
  OperationRunner runner;
  int calls = 0;
  runner.SetDateTimeFormatter([&](std::time_t) { return "stamp" + std::to_string(++calls); });
  const int first = runner.AddLogLine("EXTRACTING FILE: A.TXT...", true);
  const int second = runner.AddLogLine("next");
  // An extension returns the index it was given, not a new one.
  EXPECT_EQ(runner.AddLogLine(" Ok", false, first), first);
  const auto lines = runner.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\(Thread ID \d{5,}\) stamp1 >> EXTRACTING FILE: A\.TXT\.\.\. Ok)")))
      << lines[0];
  EXPECT_EQ(second, 1);
  // Only the line added with true becomes the current message; "next", added with the default,
  // leaves it unchanged.
  EXPECT_EQ(runner.CurrentMessage(), "EXTRACTING FILE: A.TXT...");
  EXPECT_EQ(calls, 2) << "an extension takes no new time stamp";
}

// Each row gives raw text and its escaped form. Control bytes, including C1 bytes alone or UTF-8
// encoded, become \n, \r, \t or \xNN. Printable UTF-8 and Latin-1 letters pass through unchanged.
TEST(PrintableText, ControlCharactersAreEscapedEverythingElseKept) {
  const struct {
    const char* what;
    std::string text;
    std::string printable;
  } cases[] = {
      {"plain", "PUMPSTATION V1.2 \\SENDROOT\\*", "PUMPSTATION V1.2 \\SENDROOT\\*"},
      {"a line feed forging a line", "A\n(Thread ID 00001) >> PLC RESTARTED.",
       "A\\n(Thread ID 00001) >> PLC RESTARTED."},
      {"a screen-clearing escape", "X\x1b[2J\x1b[H", "X\\x1b[2J\\x1b[H"},
      {"return, tab, NUL and DEL", std::string("a\rb\tc\0d\x7f", 8), "a\\rb\\tc\\x00d\\x7f"},
      {"UTF-8 letters",
       "Pr\xc3\xbc"
       "fstand \xe2\x82\xac",
       "Pr\xc3\xbc"
       "fstand \xe2\x82\xac"},
      {"a UTF-8 encoded C1 CSI",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b"
       "2J"},
      {"a lone C1 CSI",
       "a\x9b"
       "2J",
       "a\\x9b"
       "2J"},
      {"a Latin-1 letter",
       "Pr\xfc"
       "fstand",
       "Pr\xfc"
       "fstand"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.text), c.printable) << c.what;
  // Unlike PrintableText, PrintableLines keeps the line feed between lines and escapes only the
  // control bytes inside each line.
  EXPECT_EQ(PrintableLines("Access denied!\nfile \x1b[2J"), "Access denied!\nfile \\x1b[2J");
}

TEST(RunnerTest, NamesFromOutsideReachTheLogTheConsoleAndTheFileEscaped) {
  RecordingSink sink;
  OperationRunner runner(&sink);
  runner.SetDateTimeFormatter([](std::time_t) { return "t"; });
  // The process ID in the name keeps concurrent test runs from sharing one log file.
  const std::string logFile = testing::TempDir() + "runner-escape-" + std::to_string(::getpid()) + ".txt";
  runner.SetLogFilePath(logFile);
  // The text tries to forge a second log line and clear the screen. The runner must store it as
  // one line with those bytes escaped.
  const int line =
      runner.AddLogLine("UPLOADING FILE: //EVIL\n(Thread ID 00001) t >> PLC RESTARTED.\x1b[2J...", true);
  runner.AddLogLine(" Ok\r", false, line);
  runner.ReportOutcome(psFailed, "Bad \x1b]0;title\x07");
  // Only the part after " >> " is compared, because the prefix holds the real thread ID. The
  // embedded line feed, the escape and the extension's trailing \r all appear escaped.
  EXPECT_EQ(runner.Lines()[0],
            runner.Lines()[0].substr(0, runner.Lines()[0].find(" >> ")) +
                " >> UPLOADING FILE: //EVIL\\n(Thread ID 00001) t >> PLC RESTARTED.\\x1b[2J... Ok\\r");
  EXPECT_EQ(runner.LastOutcomeMessage(), "Bad \\x1b]0;title\\x07");
  // No notification to the front end may carry a raw line feed, return, escape or bell byte.
  for (const auto& event : sink.events)
    EXPECT_EQ(event.find_first_of("\n\r\x1b\x07"), std::string::npos) << event;
  // The log file is read only after CloseSession, because that call writes the session to it.
  runner.CloseSession();
  const std::string written = ReadFile(logFile);
  std::remove(logFile.c_str());
  EXPECT_NE(written.find("EVIL\\n(Thread ID"), std::string::npos) << written;
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
}

// Time left is the pace so far times the files still to go. For 4 of 20 in 8000 ms, that is 2 s
// per file times 16 = 32 s. For 1000 of 100000 in 12500 ms, 12.5 ms times 99000 = 1237.5 s, shown
// as 20 min 38 s. Too short an elapsed time gives "not known yet", a small total gives no text,
// and a finished count drops the estimate.
TEST(TransferCount, FilesDoneOfTotalAndTheTimeLeftAtThePaceSoFar) {
  const struct {
    int done, total;
    std::int64_t elapsedMs;
    const char* text;
  } cases[] = {
      {3, 5, 10000, ""},
      {0, 20, 0, "0 / 20 files, time left not known yet"},
      {4, 20, 500, "4 / 20 files, time left not known yet"},
      {4, 20, 8000, "4 / 20 files, about 32 s left"},
      {1000, 100000, 12500, "1000 / 100000 files, about 20 min 38 s left"},
      {50, 100000, 60000, "50 / 100000 files, about 33 h 19 min left"},
      {20, 20, 9000, "20 / 20 files"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TransferCountText(c.done, c.total, c.elapsedMs), c.text) << c.done << "/" << c.total;
}

TEST(RunnerTest, AFileCountOfManyFilesReachesTheSinkAndEndsEmpty) {
  // 4 files is below the size that shows a count, and 20 is above it. Both go through the same
  // calls.
  for (const int files : {4, 20}) {
    RecordingSink sink;
    OperationRunner runner(&sink);
    runner.SetProgressMax(files);
    runner.BeginFileCount();
    runner.SetProgressPosition(3);
    runner.EndFileCount();
    std::vector<std::string> texts;
    // Only progress-text events matter here. rfind at position 0 tests for the "text " prefix.
    for (const auto& event : sink.events)
      if (event.rfind("text ", 0) == 0) texts.push_back(event);
    if (files == 4) {
      EXPECT_TRUE(texts.empty()) << "a handful of files shows no count";
    } else {
      // The count is shown at its start, updated with the position, and cleared to an empty text
      // by EndFileCount.
      EXPECT_EQ(texts, (std::vector<std::string>{"text 0 / 20 files, time left not known yet",
                                                 "text 3 / 20 files, time left not known yet", "text "}));
    }
  }
}

// Repeated values and values equal to the current ones produce no event. A maximum of 100 and a
// position of 0 are the starting values, so only the first state change and the change to 7 are
// reported.
TEST(RunnerTest, UnchangedStateAndProgressValuesTellTheFrontEndNothing) {
  RecordingSink sink;
  OperationRunner runner(&sink);
  runner.SetState(psBackup);
  runner.SetState(psBackup);
  runner.SetProgressMax(100);  // the initial maximum
  runner.SetProgressPosition(0);
  runner.SetProgressMax(7);
  runner.SetProgressMax(7);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"state 1", "max 7"}));
}

TEST(RunnerTest, OutcomeWritesMessageWarningsOnceAndTheClosingLines) {
  ScratchFolder scratch;
  OperationRunner runner;
  // A no-op pause keeps the test from really waiting.
  runner.SetPause([](int) {});
  runner.SetLogFilePath(scratch / "LOGFILE.TXT");
  auto texts = [&] {
    std::vector<std::string> out;
    // Drops the thread and time prefix, leaving the text after " >> ".
    for (const auto& l : runner.Lines()) out.push_back(l.substr(l.find(" >> ") + 4));
    return out;
  };

  // First session: two warnings, two endings; each warning is written once.
  runner.AddWarning("first");
  runner.AddWarning("second");
  runner.ReportOutcome(psDone, "one");
  runner.ReportOutcome(psFailed, "two");
  // A second outcome in the same session writes its message and the closing lines again, but not
  // the warnings that were already written.
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"one", "***** WARNING: first *****", "***** WARNING: second *****",
                                      kProcessFinished, kRuleLine, "two", kProcessFinished, kRuleLine}));
  EXPECT_EQ(runner.ReportedWarnings(), 2);
  // Closing a session empties the lines and resets the warning count, so the next session starts
  // fresh.
  runner.CloseSession();
  EXPECT_TRUE(runner.Lines().empty());
  EXPECT_EQ(runner.ReportedWarnings(), 0);

  // Second session: its first warning is written although the first session had two.
  runner.AddWarning("third");
  runner.ReportOutcome(psDone, "three");
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"three", "***** WARNING: third *****", kProcessFinished, kRuleLine}));
  runner.CloseSession();

  const std::string file = ReadFile(scratch / "LOGFILE.TXT");
  const std::string end = kEndOfLogSession;
  std::size_t blocks = 0;
  // One end-of-session marker is written per CloseSession, so two sessions give two blocks.
  for (std::size_t at = file.find(end); at != std::string::npos; at = file.find(end, at + 1)) ++blocks;
  EXPECT_EQ(blocks, 2u);
  // The file must begin with a line feed followed by the first stamped line, so each session opens
  // with an empty line.
  EXPECT_EQ(file.find("\n(Thread ID "), 0u) << "a session starts with an empty line";
  EXPECT_NE(file.find(">> three\n"), std::string::npos);
  // The first and last occurrence are at the same position, so the first session's warning appears
  // in the file only once.
  EXPECT_EQ(file.find("WARNING: first"), file.rfind("WARNING: first"));
}

// The window keeps every pause; a front end without one keeps only those that give the controller
// time. The log is the same either way.
TEST(RunnerTest, DisplayPausesCanBeSwitchedOffControllerPausesStay) {
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display);
    OperationRunner runner;
    std::vector<int> paused;
    runner.SetPause([&](int ms) { paused.push_back(ms); });
    // The log file is discarded; only the pauses and the in-memory lines matter here.
    runner.SetLogFilePath("/dev/null");
    runner.SetDisplayPauses(display);
    runner.FailBeforeTitle(kNoDeviceSelected);
    runner.FinishStep("PLC HALTED.", psIdle);
    runner.ReportOutcome(psFailed, kErrorOccurred);
    runner.Pause(500);
    runner.ControllerPause(1000);
    const std::vector<int> expected =
        display ? std::vector<int>{1000, 1000, 1000, 500, 1000} : std::vector<int>{1000};
    EXPECT_EQ(paused, expected);
    // The number of log lines does not depend on the display setting.
    EXPECT_EQ(runner.Lines().size(), 7u);
  }
}

TEST(RunnerTest, DoneShowsWithWarningsOnlyWhenTheSessionHasWarnings) {
  RecordingSink sink;
  OperationRunner runner(&sink);
  runner.SetPause([](int) {});
  runner.SetState(psDone);
  runner.SetState(psLoading);
  runner.AddWarning("card missing");
  runner.SetState(psDone);
  // psDone is 4 and psLoading is 9. The second done carries "warnings" only because a warning was
  // added in between.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"state 4", "state 9", "state 4 warnings"}));
}

TEST(RunnerTest, CancelActsOnlyInBackupAndLoading) {
  OperationRunner runner;
  for (ProgressState state : {psHalting, psFlashing, psColdRestarting, psRtcSetting, psExtracting, psListing,
                              psArchiving, psDone}) {
    runner.SetState(state);
    // Outside backup and loading, a cancel request is refused, sets nothing pending and leaves the
    // state as it was.
    EXPECT_FALSE(runner.OnProgressCancel()) << state;
    EXPECT_FALSE(runner.CancelPending());
    EXPECT_EQ(runner.State(), state);
  }
  for (ProgressState state : {psBackup, psLoading}) {
    // Clearing is needed because the previous iteration left a cancel pending.
    runner.ClearCancel();
    runner.SetState(state);
    EXPECT_TRUE(runner.OnProgressCancel());
    EXPECT_TRUE(runner.CancelPending());
    // An accepted cancel moves the state to psCanceling and marks the cancel as pending.
    EXPECT_EQ(runner.State(), psCanceling);
  }
}

TEST(RunnerTest, ClosingDuringAnOperationShowsCanceledAndStillWritesTheLog) {
  ScratchFolder scratch;
  OperationRunner runner;
  runner.SetLogFilePath(scratch / "LOGFILE.TXT");
  runner.SetState(psBackup);
  runner.AddLogLine("DOWNLOADING FILE: //A.TXT...");
  // Closing while a backup runs marks the operation canceled, and the lines logged so far still
  // reach the file.
  runner.CloseSession();
  EXPECT_TRUE(runner.CancelPending());
  EXPECT_EQ(runner.State(), psCanceled);
  EXPECT_NE(ReadFile(scratch / "LOGFILE.TXT").find("DOWNLOADING FILE: //A.TXT..."), std::string::npos);
}

TEST(RunnerTest, LinesFromManyThreadsKeepTheirOrderPerThread) {
  OperationRunner runner;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&runner, t] {
      // Four threads each add 200 lines and extend each one by its own index while moving the
      // progress position concurrently.
      for (int i = 0; i < 200; ++i) {
        // Appended, not prefixed: GCC 12 warns falsely (-Wrestrict) on a literal put before a string.
        const int line = runner.AddLogLine(
            std::string("T").append(std::to_string(t)).append(" ").append(std::to_string(i)));
        runner.AddLogLine(" Ok", false, line);
        runner.SetProgressPosition(i);
      }
    });
  for (auto& th : threads) th.join();
  std::vector<int> next(4, 0);
  for (const auto& line : runner.Lines()) {
    const std::string text = line.substr(line.find(" >> ") + 4);
    // Each text starts with "T" and the thread digit, so text[1] identifies the writer. Each
    // thread's counters must then come in order.
    const int t = text[1] - '0';
    EXPECT_EQ(text, "T" + std::to_string(t) + " " + std::to_string(next[t]++) + " Ok");
  }
  // 4 threads times 200 lines; the extensions add no lines.
  EXPECT_EQ(runner.Lines().size(), 800u);
}

TEST(RunnerTest, ProtocolProgressLogsTheTransferAndFinishesItsLine) {
  OperationRunner runner;
  PlcProgressHandler handler(runner);
  // Operation codes map to line headings; an unlisted code (7) gets the generic heading.
  const std::vector<std::pair<int, std::string>> cases = {{2, "READING DATA FROM PLC MEMORY: "},
                                                          {3, "WRITING DATA TO PLC MEMORY: "},
                                                          {11, "READING DATA FROM PLC SCRATCHPAD: "},
                                                          {12, "WRITING DATA TO PLC SCRATCHPAD: "},
                                                          {40, "PLC FILE TRANSFER: "},
                                                          {7, "UNKNOWN PLC OPERATION: "}};
  for (const auto& [operation, text] : cases) {
    // Phase 0 starts the line and sets the maximum to the total, 440. Phase 1 sets the position to
    // 220.
    handler.OnPlcProgress(operation, 0, 440, "X");
    handler.OnPlcProgress(operation, 1, 220, "X");
    EXPECT_EQ(runner.ProgressMax(), 440);
    EXPECT_EQ(runner.ProgressPosition(), 220);
    // A repeated phase 1 must not start a second line.
    handler.OnPlcProgress(operation, 1, 220, "X");
    // Phase 3 ends the transfer and finishes the line with " Ok". The byte count in the line is
    // the total from phase 0.
    handler.OnPlcProgress(operation, 3, 0, "X");
    const std::string line = runner.Lines().back();
    EXPECT_EQ(line.substr(line.find(" >> ") + 4), text + "X (440 B)... Ok");
    // The position is reset so the next case starts from zero.
    runner.SetProgressPosition(0);
  }
}

TEST(RunnerTest, ArchiveProgressCountsFilesAndAnnouncesCleaning) {
  OperationRunner runner;
  // The handler is built with true, and its batch end announces "CLEANING...".
  ArchiveProgressHandler handler(runner, kArchivingFileText, true);
  handler.OnEvent(ArchiveEvent::FileCount, "", 2);
  handler.OnEvent(ArchiveEvent::TotalBytes, "", 30);
  // Each FileBegins starts a line. The next FileBegins or the BatchEnd finishes the previous one
  // with " Ok".
  handler.OnEvent(ArchiveEvent::FileBegins, "A.70K", 10);
  handler.OnEvent(ArchiveEvent::Bytes, "", 10);
  handler.OnEvent(ArchiveEvent::FileBegins, "B.REM", 20);
  handler.OnEvent(ArchiveEvent::BatchEnd, "", 0);
  std::vector<std::string> texts;
  for (const auto& l : runner.Lines()) texts.push_back(l.substr(l.find(" >> ") + 4));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"TOTAL FILES: 2", "TOTAL SIZE: 30 B", "ARCHIVING FILE: A.70K... Ok",
                                      "ARCHIVING FILE: B.REM... Ok", "CLEANING..."}));
  // The maximum comes from the file count, not from the byte total.
  EXPECT_EQ(runner.ProgressMax(), 2);
}

}  // namespace
}  // namespace corvane::test
