// What the console prints for a person and for a pipe: log lines as time and message on a terminal,
// as logged elsewhere, and one ending per controller in a fleet run's plain lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "jobs/ConsoleSink.h"
#include "jobs/FleetBoard.h"
#include "operations/ProgressState.h"

namespace corvane {
namespace {

// What was written to a temporary file.
class WrittenText {
 public:
  // std::tmpfile opens a binary update-mode file that is deleted when it is closed, so the
  // destructor's fclose also removes it.
  WrittenText() : file_(std::tmpfile()) {}
  ~WrittenText() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Flushes and rewinds first, so the result is everything written through file() from the start,
  // whatever the current position was.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// Counts matches that may overlap, because each search restarts one past the last match:
// Count("aaa", "aa") is 2.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ConsoleOutput, APersonReadsTimeAndMessageAndAPipeReadsTheLogsLines) {
  std::tm moment{};
  moment.tm_year = 126;
  moment.tm_mon = 11;
  moment.tm_mday = 17;
  moment.tm_hour = 9;
  moment.tm_min = 5;
  moment.tm_sec = 7;
  // With tm_isdst at -1, mktime works out for itself whether daylight saving applies, so at keeps
  // the 09:05:07 clock time the logged lines carry.
  moment.tm_isdst = -1;
  const std::time_t at = std::mktime(&moment);
  struct Case {
    const char* logged;
    const char* shown;
  };
  // A line with the thread prefix keeps only its time and message in either date spelling; text
  // without the whole prefix, and empty text, come back unchanged.
  const std::vector<Case> cases = {
      {"(Thread ID 03857) 12/17/26 09:05:07 >> CREATING BACKUP - CPU-K64 FW6.4 (127.0.0.1)",
       "09:05:07 CREATING BACKUP - CPU-K64 FW6.4 (127.0.0.1)"},
      {"(Thread ID 00012) 17.12.2026 09:05:07 >> READING... >> Ok", "09:05:07 READING... >> Ok"},
      {"(127.0.0.1)", "(127.0.0.1)"},
      {"(Thread ID without its end", "(Thread ID without its end"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeAndMessage(c.logged, at), c.shown) << c.logged;

  const std::string line = "(Thread ID 03857) 12/17/26 09:05:07 >> DOWNLOADING FILE: //A.TXT...";
  // In both styles, an added line then extended by " Ok" must be written as one line with the
  // extension joined on; only AsLogged keeps the thread prefix.
  for (const ConsoleLineStyle style : {ConsoleLineStyle::AsLogged, ConsoleLineStyle::TimeAndMessage}) {
    WrittenText out, err;
    ConsoleSink sink(out.file(), err.file(), false, style);
    sink.LogLineAdded(0, line);
    sink.LogLineExtended(0, line + " Ok", " Ok");
    sink.SessionClosed();
    const std::string text = out.Text();
    EXPECT_EQ(Count(text, "\n"), 1u) << text;
    EXPECT_NE(text.find("DOWNLOADING FILE: //A.TXT... Ok\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Thread ID") != std::string::npos, style == ConsoleLineStyle::AsLogged) << text;
  }
}

// The board writes to err. The runner's psDone must not print "Done.", and the failure set
// afterwards by SetPhase must print exactly one ending line. The backup step's caption must still
// appear.
TEST(ConsoleOutput, AFleetControllersEndingIsOneLineInAPipe) {
  WrittenText err;
  FleetRow row;
  row.name = "Press 1";
  row.where = "127.0.0.1:40001";
  FleetBoard board(err.file(), false, "backup", {row});
  FleetRowSink sink(board, 0);
  board.SetPhase(0, RowPhase::Running);
  sink.StateChanged(psBackup, false);
  sink.StateChanged(psDone, false);  // the runner's own end, before the outcome is known
  board.SetPhase(0, RowPhase::Failed, "Nothing downloaded!");
  const std::string text = err.Text();
  EXPECT_EQ(Count(text, "Press 1 (127.0.0.1:40001) FAILED: Nothing downloaded!\n"), 1u) << text;
  EXPECT_EQ(text.find("Done."), std::string::npos) << text;
  EXPECT_NE(text.find(StateRow(psBackup).caption), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane
