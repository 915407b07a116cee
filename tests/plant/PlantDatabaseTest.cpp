// Plant.db as a file: its schema and upgrades, a damaged, newer or unwritable one, writers in two
// processes at once, the CSV form and a rebuild from the job records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "PlantTestSupport.h"
#include "plant/InventoryCsv.h"
#include "plant/PlantDatabase.h"
#include "plant/PlantError.h"
#include "plant/PlantRebuild.h"
#include "plant/PlantSchema.h"

namespace corvane::plant {
namespace {

using corvane::test::ReadText;
using corvane::test::ScratchFolder;
using corvane::test::WriteText;
using test::Backup;
using test::Controller;
namespace fs = std::filesystem;

using test::kNow;

// The error Inventory raises on opening the data folder, or nothing.
std::optional<PlantError> OpenError(const std::string& dataFolder) {
  // Inventory is built and List is called, so an error raised at first use is returned as well as
  // one raised in the constructor. Other exceptions pass through.
  try {
    Inventory inventory(dataFolder);
    inventory.List();
  } catch (const PlantError& error) {
    return error;
  }
  return std::nullopt;
}

TEST(PlantDatabase, ANewDatabaseIsInWalModeAtTheCurrentSchema) {
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  EXPECT_EQ(inventory.Path(), data / "Plant.db");
  EXPECT_EQ(StoredSchemaVersion(inventory.Database()), CurrentSchemaVersion());
  SqliteStatement mode = inventory.Database().Prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.Step());
  EXPECT_EQ(mode.Text(0), "wal");
  // SQLite's busy_timeout makes a connection wait up to this many milliseconds for a lock held by
  // another connection instead of failing at once. This matters when two processes write, as in
  // the test below.
  SqliteStatement timeout = inventory.Database().Prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(timeout.Step());
  EXPECT_EQ(timeout.Int(0), kBusyTimeoutMs);
}

TEST(PlantDatabase, AnOlderDatabaseIsBroughtUpToDateKeepingItsRows) {
  ScratchFolder data("corvane-plant");
  test::MakeDatabase(data.Path(), 3);
  // A later build's list: one more step, which adds a column.
  std::vector<SchemaStep> later(SchemaSteps().begin(), SchemaSteps().end());
  // The list has one step beyond this build's, so the stored version ends ahead of
  // CurrentSchemaVersion.
  const int next = CurrentSchemaVersion() + 1;
  later.push_back({next, "ALTER TABLE controllers ADD COLUMN note TEXT NOT NULL DEFAULT 'none';"});
  {
    SqliteDatabase db(data / "Plant.db");
    // Only steps above the stored version run. A repeated ALTER ADD COLUMN would fail on the
    // duplicate column, so the second call below passing shows that the step is skipped.
    MigrateSchema(db, later);
    EXPECT_EQ(StoredSchemaVersion(db), next);
    SqliteStatement notes = db.Prepare("SELECT count(*) FROM controllers WHERE note = 'none'");
    ASSERT_TRUE(notes.Step());
    // Three existing rows carry the column's default, so the rows survived the step.
    EXPECT_EQ(notes.Int(0), 3);
    // Run again, nothing is done twice.
    MigrateSchema(db, later);
  }
  // This build does not know that version: it refuses the file rather than guess at it.
  const std::optional<PlantError> error = OpenError(data.Path());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Kind(), PlantErrorKind::Newer);
  EXPECT_NE(std::string(error->what()).find(data / "Plant.db"), std::string::npos) << error->what();
  EXPECT_NE(std::string(error->what()).find("newer"), std::string::npos) << error->what();
}

TEST(PlantDatabase, ADamagedFileIsAnErrorNamingIt) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> damage;
  } cases[] = {
      {"garbage", [](const std::string& path) { WriteText(path, std::string(8192, 'x')); }},
      {"a truncated copy", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 3); }},
      {"a header overwritten",
       [](const std::string& path) {
         std::string bytes = ReadText(path);
         bytes.replace(0, 16, "not a database!!");
         WriteText(path, bytes);
       }},
  };
  for (const auto& c : cases) {
    ScratchFolder data("corvane-plant");
    // Each case starts from a new folder with a freshly made database, so damage never stacks
    // across cases.
    test::MakeDatabase(data.Path(), 600);
    c.damage(data / "Plant.db");
    const std::optional<PlantError> error = OpenError(data.Path());
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->Kind(), PlantErrorKind::Damaged) << c.what << ": " << error->what();
    EXPECT_NE(std::string(error->what()).find(data / "Plant.db"), std::string::npos) << error->what();
    EXPECT_NE(std::string(error->what()).find("rebuild"), std::string::npos) << error->what();
  }
}

TEST(PlantDatabase, AMissingOrUnwritableDataFolderIsNamed) {
  ScratchFolder data("corvane-plant");
  std::optional<PlantError> error = OpenError(data / "missing");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Kind(), PlantErrorKind::NoFolder);
  EXPECT_NE(std::string(error->what()).find(data / "missing"), std::string::npos);
  // A missing folder is reported, not created.
  EXPECT_FALSE(fs::exists(data / "missing"));

  // Root ignores the permission bits, so the read-only case could not fail to open and is skipped.
  if (geteuid() == 0) GTEST_SKIP() << "root writes every folder (the tool's test mounts one read-only)";
  fs::create_directory(data / "locked");
  // The owner can read and search the folder but not write to it, so no database can be created
  // there.
  fs::permissions(data / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  error = OpenError(data / "locked");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Kind(), PlantErrorKind::ReadOnly);
  EXPECT_NE(std::string(error->what()).find(data / "locked"), std::string::npos);
}

TEST(PlantDatabase, TwoProcessesWritingAtOnceLoseNothing) {
  ScratchFolder data("corvane-plant");
  // With 80 rows each, i / 200 is always 0, so a child's addresses run from 10.child.0.1 to
  // 10.child.0.80.
  constexpr int kRowsEach = 80;
  // Both start on a folder without a database: creating it is raced too.
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    // After fork, each child opens its own Inventory and so its own connection, and the two
    // processes contend for one file.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        Inventory inventory(data.Path());
        for (int i = 0; i < kRowsEach; ++i) {
          const std::string reach = "10." + std::to_string(child) + "." + std::to_string(i / 200) + "." +
                                    std::to_string(i % 200 + 1);
          const ControllerRow row =
              inventory.Add(Controller("P" + std::to_string(child) + "-" + std::to_string(i), reach), kNow);
          inventory.RecordJob(row.id, Backup(kNow + i));
          // And a row both processes update.
          const ControllerRow shared = inventory.ResolveByReach(ParseReach("10.9.9.9:1", 0), kNow);
          inventory.RecordJob(shared.id, Backup(kNow + i));
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "child %d: %s\n", child, error.what());
        status = 1;
      }
      // _exit ends the child without running atexit handlers or static destructors, so the gtest
      // state copied from the parent is not torn down again.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Inventory inventory(data.Path());
  // Each child adds 80 rows, and the shared row adds one: 2 × 80 + 1 = 161.
  EXPECT_EQ(inventory.List().size(), 2u * kRowsEach + 1);
  // Every iteration records two jobs and each child runs 80 iterations: 2 × 2 × 80 = 320.
  EXPECT_EQ(inventory.JobCount(), 4 * kRowsEach);
  const ControllerRow shared = *inventory.FindByReach(ParseReach("10.9.9.9:1", 0));
  // Each child wrote 80 jobs to the shared row, 160 in all.
  EXPECT_EQ(inventory.JobsOf(shared.id, 1000).size(), 2u * kRowsEach);
  // The last job either child records has i = 79, and Backup(kNow + 79) leaves a last backup of
  // kNow + 84.
  EXPECT_EQ(shared.lastBackup, kNow + kRowsEach - 1 + 5);
}

TEST(PlantCsv, AwkwardNamesComeBackAsTheyWent) {
  ScratchFolder first("corvane-plant");
  ScratchFolder second("corvane-plant");
  // Names, sites and tags containing commas, quotes and spaces, plus a non-ASCII name, must
  // survive quoting on export and parsing on import.
  const std::vector<NewController> plant = {
      Controller("Press, Line \"A\"", "10.0.0.1:40001", "North, East", {"a b", "c,d", "q\"t"}),
      Controller("\"Quoted\"", "10.0.0.2"),
      Controller("Pumpe Süd", "10.0.0.3:1", "", {}),
  };
  std::ostringstream exported;
  {
    Inventory inventory(first.Path());
    for (NewController controller : plant) {
      controller.userName = "service, 2";
      controller.passwordEnv = "PLANT_PW";
      inventory.Add(controller, kNow);
    }
    WriteInventoryCsvHeader(exported);
    // EachRow with an empty filter visits every row, and each row is written after the header.
    inventory.EachRow({}, [&](const ControllerRow& row) { WriteInventoryCsvRow(exported, row); });
  }
  std::istringstream in(exported.str());
  // 61682 is the port given to any address that has none.
  const std::vector<NewController> read = ReadInventoryCsv(in, "plant.csv", 61682);
  Inventory inventory(second.Path());
  // Import returns the rows added and the rows changed: three new the first time, then none new
  // and three changed.
  EXPECT_EQ(inventory.Import(read, kNow), std::make_pair(3, 0));
  // Importing again changes the rows of the same names instead of adding.
  EXPECT_EQ(inventory.Import(read, kNow), std::make_pair(0, 3));
  for (const NewController& controller : plant) {
    const std::optional<ControllerRow> row = inventory.FindByName(controller.name, controller.site);
    ASSERT_TRUE(row) << controller.name;
    std::vector<std::string> tags = controller.tags;
    // Stored tags are sorted, so the given tags are sorted before comparing.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(row->tags, tags);
    EXPECT_EQ(row->reach, controller.reach);
    EXPECT_EQ(row->userName, "service, 2");
    EXPECT_EQ(row->passwordEnv, "PLANT_PW");
  }
}

TEST(PlantCsv, AFaultyFileIsRefusedWholeNamingItsLine) {
  const std::string header = std::string(kInventoryCsvHeader) + "\n";
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"name,address\nA,10.0.0.1\n", "header"},
      {header + "A,10.0.0.1,,,,,\nB,10.0.0.2,1\n", "line 3: 3 fields"},
      {header + "A,10.0.0.1,,,,,\n\"Two\nLines\",10.0.0.2,,,,,\n", "line 3: the controller name"},
      {header + "A,10.0.0.1,,,,,\n\"open,10.0.0.2,,,,,\n", "line 3: a quoted field is not closed"},
      {header + "A\"B,10.0.0.1,,,,,\n", "line 2: a quote inside"},
      {header + "\"A\"B,10.0.0.1,,,,,\n", "line 2: text after the closing quote"},
      {header + "A,10.0.0.1,99999,,,,\n", "line 2: \"10.0.0.1:99999\" has no port"},
      {header + "A,10.0.0.1,,,x;;y,,\n", "line 2: a tag cannot be empty"},
  };
  ScratchFolder data("corvane-plant");
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      ReadInventoryCsv(in, "plant.csv", 61682);
      // Reaching this line means the faulty text was accepted.
      ADD_FAILURE() << c.text;
    } catch (const PlantError& error) {
      EXPECT_EQ(error.Kind(), PlantErrorKind::BadInput);
      EXPECT_NE(std::string(error.what()).find("plant.csv"), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  // A byte order mark before the header, CRLF lines, an empty last line that is no record.
  std::istringstream crlf("\xEF\xBB\xBF" + header.substr(0, header.size() - 1) +
                          "\r\nA,10.0.0.1,40001,,t1;t2,,\r\n\r\n");
  // The header's own "\n" is dropped so that it ends in "\r\n" like the record. The empty line
  // after the record is not read as a second record.
  const std::vector<NewController> read = ReadInventoryCsv(crlf, "plant.csv", 61682);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].reach.port, 40001);
  EXPECT_EQ(read[0].tags, (std::vector<std::string>{"t1", "t2"}));
}

// Formats seconds since the epoch in UTC in the same text form as the records' started and ended
// fields, so a stored start can be compared with its line.
std::string UtcText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // gmtime_r fills the local tm rather than a shared static buffer.
  gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One JSON object per line, the form JOBS.JSONL holds.
std::string RecordLine(const nlohmann::json& record) {
  return record.dump() + "\n";
}

TEST(PlantRebuild, OneControllerMetByAddressAndByNameBecomesOneRowWithEveryRecord) {
  ScratchFolder data("corvane-plant");
  test::MakeDatabase(data.Path(), 2);
  // The database is made and then overwritten, so the rebuild meets a damaged file that it must
  // set aside.
  WriteText(data / "Plant.db", "garbage that once was a database");
  const nlohmann::json console = {
      {"started", "2026-12-01T06:00:00Z"},
      {"ended", "2026-12-01T06:00:09Z"},
      {"requested", {{"addresses", {"127.0.0.1"}}, {"steps", {"backup"}}, {"port", "40001"}}},
      {"controller", {{"address", "127.0.0.1"}, {"cpu", "CPU-K64"}, {"firmware", "3.10"}}},
      {"steps", {{{"step", "backup"}, {"outcome", "succeeded"}, {"message", ""}}}},
      {"archive", {{"path", "/d/Backup/PUMPSTATION_1.ZIP"}}},
      {"changedSinceLast", "first"},
      {"outcome", "succeeded"},
      {"exitCode", 0}};
  nlohmann::json fleet = console;
  fleet["started"] = "2026-12-02T06:00:00Z";
  fleet["ended"] = "2026-12-02T06:00:09Z";
  fleet["name"] = "Press 1";
  fleet["address"] = "127.0.0.1";
  fleet["port"] = 40001;
  fleet["action"] = "backup";
  fleet["changedSinceLast"] = "registers";
  fleet["log"] = "/d/Fleet/run-1/Press 1.log";
  nlohmann::json plan = fleet;
  plan["plan"] = true;
  nlohmann::json failed = console;
  failed["started"] = "2026-12-03T06:00:00Z";
  failed["ended"] = "2026-12-03T06:00:01Z";
  failed["outcome"] = "device not found";
  // The failed record has no controller, archive or change, only a step whose message becomes the
  // row's last message.
  failed["controller"] = nullptr;
  failed["archive"] = nullptr;
  failed["changedSinceLast"] = nullptr;
  failed["steps"] = {{{"step", "backup"}, {"outcome", "device not found"}, {"message", "no answer"}}};
  nlohmann::json other = fleet;
  other["name"] = "Press 2";  // another name for the same controller: not taken
  // The file's lines are: 1 console, 2 not JSON, 3 fleet, 4 plan, 5 failed, 6 the other name.
  const std::string lines = RecordLine(console) + "not json\n" + RecordLine(fleet) + RecordLine(plan) +
                            RecordLine(failed) + RecordLine(other);
  WriteText(data / "JOBS.JSONL", lines);

  const RebuildReport report = RebuildPlant(data.Path(), 61682, kNow);
  // The damaged file is kept under a name stamped with kNow, and it reads back unchanged.
  EXPECT_EQ(report.setAside, data / "Plant.db.20270115T080000Z.old");
  EXPECT_EQ(ReadText(report.setAside), "garbage that once was a database");
  EXPECT_EQ(report.records, 3);
  EXPECT_EQ(report.skipped, 2);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_NE(report.refused[0].find("line 6"), std::string::npos) << report.refused[0];
  EXPECT_EQ(report.controllers, 1);

  Inventory inventory(data.Path());
  const ControllerRow row = *inventory.FindByName("Press 1");
  // The console record, met by address, and the fleet record, met by name, become one named row
  // with port 40001.
  EXPECT_TRUE(row.named);
  EXPECT_EQ(row.reach.port, 40001);
  EXPECT_EQ(row.fingerprint.cpuType, "CPU-K64");
  EXPECT_EQ(row.lastBackup, 1'796'191'209);  // 2026-12-02 06:00:09 UTC
  // The program change is the console record's end, 86400 seconds before the fleet backup, because
  // its change was "first". The data change is the fleet record's end, because that record's
  // change was "registers".
  EXPECT_EQ(row.lastProgramChange, 1'796'104'809);
  EXPECT_EQ(row.lastDataChange, 1'796'191'209);
  // The failed record started last, so its outcome and step message become the last result. Having
  // no archive, it leaves the last backup at the fleet record.
  EXPECT_EQ(row.lastResult, "device not found");
  EXPECT_EQ(row.lastMessage, "no answer");
  const std::vector<JobIndexRow> jobs = inventory.JobsOf(row.id, 10);
  ASSERT_EQ(jobs.size(), 3u);
  // Jobs come newest start first: failed, fleet, console. The fleet job's run folder is its log's
  // folder with a trailing slash.
  EXPECT_EQ(jobs[1].job.origin, "fleet");
  EXPECT_EQ(jobs[1].job.runFolder, "/d/Fleet/run-1/");
  // Each index row points at its own line.
  for (const JobIndexRow& job : jobs) {
    // recordOffset is the byte where the job's line starts in JOBS.JSONL, and the line found there
    // must carry the same start time.
    ASSERT_TRUE(job.job.recordOffset);
    const std::string from = lines.substr(static_cast<std::size_t>(*job.job.recordOffset));
    EXPECT_EQ(nlohmann::json::parse(from.substr(0, from.find('\n')))["started"],
              nlohmann::json(UtcText(job.job.started)));
  }
}

}  // namespace
}  // namespace corvane::plant
