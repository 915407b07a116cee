// JOBS.JSONL read back for the window's history: records of every origin, newest first, lines that
// are no record skipped, the limit, one record by its line, a record's log and the latest backup.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ScratchFolder.h"
#include "jobs/JobHistory.h"
#include "jobs/JobRecord.h"

namespace corvane::test {
namespace {

using json = nlohmann::json;

// Builds one job record with the fields the history reads, using a single backup step whose
// outcome matches the job's. An empty archive is stored as null; any other archive becomes an
// object holding its path.
json Record(const char* started, const char* address, const char* outcome, const std::string& archive = "") {
  json record = {{"started", started},
                 {"requested", {{"addresses", {address}}, {"steps", {"backup"}}}},
                 {"controller", {{"address", address}, {"program", {{"name", "PUMP"}, {"version", "1.2"}}}}},
                 {"steps", json::array({{{"step", "backup"}, {"outcome", outcome}, {"message", ""}}})},
                 {"outcome", outcome}};
  record["archive"] = archive.empty() ? json(nullptr) : json({{"path", archive}});
  return record;
}

struct JobHistoryTest : testing::Test {
  void Write(const std::vector<std::string>& lines) {
    std::ofstream out(path);
    for (const auto& line : lines) out << line << "\n";
  }
  ScratchFolder folder{"corvane-history"};
  const std::string path = folder.Path() + kJobRecordFile;
};

TEST_F(JobHistoryTest, ListsEveryOriginNewestFirstAndSkipsLinesThatAreNoRecord) {
  json fleet = Record("2026-01-03T10:00:00Z", "127.0.0.2", "failed");
  fleet["name"] = "press-2";
  fleet["action"] = "backup";
  json window = Record("2026-01-02T10:00:00Z", "127.0.0.3", "succeeded", "/data/Backup/PUMP_1.zip");
  window["origin"] = "window";
  window["history"] = {{"branch", "controllers/127.0.0.3:61682"}, {"changeKinds", {"program", "card"}}};
  json notFound = {{"started", "2026-01-01T09:00:00Z"},
                   {"requested", {{"addresses", {"10.0.0.9"}}, {"steps", {"clock"}}}},
                   {"controller", nullptr},
                   {"steps", json::array()},
                   {"outcome", "device not found"}};
  Write({Record("2026-01-01T10:00:00Z", "127.0.0.1", "succeeded").dump(), "{not json", "", "[1, 2]",
         fleet.dump(), window.dump(), notFound.dump()});

  const JobHistory history = ReadJobHistory(path);
  EXPECT_TRUE(history.error.empty()) << history.error;
  EXPECT_EQ(history.skipped, 2);
  ASSERT_EQ(history.entries.size(), 4u);
  // The expected rows are newest first by start time. Entries keep their 1-based file line,
  // skipped lines included. A record with "name" and "action" shows as fleet, labelled "name
  // (address)". A record without an origin shows as console. With a null controller, the address
  // comes from requested.addresses.
  const struct {
    const char* started;
    const char* origin;
    const char* controller;
    const char* steps;
    const char* outcome;
    int line;
  } expected[] = {
      {"2026-01-03T10:00:00Z", "fleet", "press-2 (127.0.0.2)", "backup", "failed", 5},
      {"2026-01-02T10:00:00Z", "window", "127.0.0.3", "backup", "succeeded", 6},
      {"2026-01-01T10:00:00Z", "console", "127.0.0.1", "backup", "succeeded", 1},
      {"2026-01-01T09:00:00Z", "console", "10.0.0.9", "clock", "device not found", 7},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const JobHistoryEntry& entry = history.entries[i];
    EXPECT_EQ(entry.started, expected[i].started);
    EXPECT_EQ(entry.origin, expected[i].origin);
    EXPECT_EQ(entry.controller, expected[i].controller);
    EXPECT_EQ(entry.steps, expected[i].steps);
    EXPECT_EQ(entry.outcome, expected[i].outcome);
    EXPECT_EQ(entry.line, expected[i].line);
  }
  // The program is the name and version joined by a space, and is empty without a controller.
  // changes joins changeKinds with ", ".
  EXPECT_EQ(history.entries[1].program, "PUMP 1.2");
  EXPECT_EQ(history.entries[1].archive, "/data/Backup/PUMP_1.zip");
  EXPECT_EQ(history.entries[3].program, "");
  EXPECT_EQ(history.entries[1].changes, "program, card");
  EXPECT_EQ(history.entries[2].changes, "") << "a record from before the kinds were kept";

  // Takes the same 1-based line number as entry.line. A line that does not parse, or one past the
  // end, gives no record.
  const auto record = ReadJobRecord(path, 6);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["origin"], "window");
  EXPECT_FALSE(ReadJobRecord(path, 2)) << "a line that is no record";
  EXPECT_FALSE(ReadJobRecord(path, 99));
}

TEST_F(JobHistoryTest, KeepsTheNewestWithinTheLimitAndAMissingFileIsEmpty) {
  // A file that does not exist reads as no entries and no error.
  EXPECT_TRUE(ReadJobHistory(path).entries.empty());
  EXPECT_TRUE(ReadJobHistory(path).error.empty());
  Write({Record("2026-01-01T10:00:00Z", "a", "succeeded").dump(),
         Record("2026-01-02T10:00:00Z", "b", "failed").dump(),
         Record("2026-01-03T10:00:00Z", "c", "canceled").dump()});
  // With a limit of 2 and three records, the newest two are kept and leftOut counts the one
  // dropped.
  const JobHistory history = ReadJobHistory(path, 2);
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_EQ(history.leftOut, 1u);
  EXPECT_EQ(history.entries[0].controller, "c");
  EXPECT_EQ(history.entries[1].controller, "b");
}

TEST_F(JobHistoryTest, TheLatestBackupIsTheNewestSuccessfulOneThatStillExists) {
  const std::string older = folder.Path() + "older.zip", gone = folder.Path() + "gone.zip",
                    failed = folder.Path() + "failed.zip";
  std::ofstream(older) << "x";
  std::ofstream(failed) << "x";
  Write({Record("2026-01-01T10:00:00Z", "127.0.0.1", "succeeded", older).dump(),
         Record("2026-01-02T10:00:00Z", "127.0.0.1", "succeeded", gone).dump(),
         Record("2026-01-03T10:00:00Z", "127.0.0.1", "failed", failed).dump(),
         Record("2026-01-04T10:00:00Z", "127.0.0.2", "succeeded", failed).dump(), "garbage"});
  EXPECT_EQ(LatestBackupOf(path, "127.0.0.1"), older);
  EXPECT_EQ(LatestBackupOf(path, "127.0.0.2"), failed);
  EXPECT_FALSE(LatestBackupOf(path, "127.0.0.3"));
}

TEST_F(JobHistoryTest, ARecordsLogComesFromItsLinesOrItsLogFile) {
  std::string note;
  // kRecordLogLines is used as it stands; a "log" path is read line by line, and the note then
  // names that file.
  EXPECT_EQ(RecordLog(json{{kRecordLogLines, {"A", "B"}}}, note), (std::vector<std::string>{"A", "B"}));
  const std::string file = folder.Path() + "press.log";
  std::ofstream(file) << "first\nsecond\n";
  EXPECT_EQ(RecordLog(json{{"log", file}}, note), (std::vector<std::string>{"first", "second"}));
  EXPECT_NE(note.find(file), std::string::npos);
  // With neither key, the log is empty and the note points to LOGFILE.TXT.
  EXPECT_TRUE(RecordLog(json{{"outcome", "failed"}}, note).empty());
  EXPECT_NE(note.find("LOGFILE.TXT"), std::string::npos);

  // A long log keeps its beginning and its end.
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < kRecordLogLineLimit + 500; ++i) lines.push_back("line " + std::to_string(i));
  const json kept = RecordLogLines(lines);
  // With 500 lines over the limit, the result is the limit plus one marker line. The marker sits
  // at the middle index and counts the 500 lines dropped, with the first and last lines kept.
  ASSERT_EQ(kept.size(), kRecordLogLineLimit + 1);
  EXPECT_EQ(kept.front(), "line 0");
  EXPECT_EQ(kept.back(), lines.back());
  EXPECT_NE(kept[kRecordLogLineLimit / 2].get<std::string>().find("500 lines left out"), std::string::npos);
}

}  // namespace
}  // namespace corvane::test
