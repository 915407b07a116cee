// Console jobs against the simulator at the edges of the card and the network: files read exactly
// to their announced size, undated files, failed disc checks, empty folders, program files longer
// than their header's sizes, and lost replies to the address search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleJobArguments.h"
#include "JobRun.h"
#include "SimSupport.h"
#include "jobs/ExitCodes.h"
#include "jobs/JobRecord.h"
#include "plcsim/Simulator.h"
#include "projects/KeloProject.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The card folder is created before the simulator starts so the controller's card folder exists.
// The caller's adjustment runs after cardFolder is set, so it can add faults or replace the
// folder.
std::unique_ptr<plcsim::Simulator> Start(
    const std::string& card, const std::function<void(plcsim::ControllerConfig&)>& adjust = nullptr) {
  fs::create_directories(card);
  return StartExampleSimulator("series-k.json", [&](plcsim::ControllerConfig& c) {
    c.cardFolder = card;
    if (adjust) adjust(c);
  });
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Gives the path of a ".ZIP" in the data folder's Backup folder, or "" when that folder is missing
// (the error is ignored) or holds none. If there are several, the last one iterated wins, and
// directory order is not specified.
std::string Archive(const JobFolder& folder) {
  std::string archive;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(folder.Data() + "Backup", ignored))
    if (e.path().extension() == ".ZIP") archive = e.path().string();
  return archive;
}

// The archive's entries extracted into `into` (ending with "/").
void Extract(const std::string& archive, const std::string& into) {
  TKeloProject project("");
  project.SetFileName(archive);
  ASSERT_TRUE(project.ExtractTo(into, nullptr));
}

// Overlapping matches are counted because each search restarts one character past the last match;
// for example, "aaa" holds "aa" twice.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Offset and count of every read request of a card file, in order.
std::vector<std::pair<uint32_t, uint32_t>> ReadsOf(const plcsim::Simulator& sim, const std::string& path) {
  // Reads four bytes as a little-endian unsigned value; for example, DC 00 00 00 gives 220.
  auto le32 = [](const std::vector<uint8_t>& d, std::size_t at) {
    return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
  };
  std::vector<std::pair<uint32_t, uint32_t>> reads;
  // The data must hold at least 13 bytes because the count is read from bytes 9 to 12 and the
  // offset from bytes 5 to 8.
  for (const auto& r : sim.Requests())
    // The note names the file, and a read refused by a fault says so after the name.
    if (r.service == 40 && r.subCommand == 4 && r.data.size() >= 13 &&
        (r.note == path || r.note.rfind(path + " (", 0) == 0))
      reads.emplace_back(le32(r.data, 5), le32(r.data, 9));
  return reads;
}

// Reads are at most 220 bytes each, and each fault refuses reads at or past the file's size. A
// read past the end would therefore fail, and the file would not be reported "Ok".
TEST(CardEdgesJob, CardFilesAreReadExactlyToTheirAnnouncedSize) {
  using Reads = std::vector<std::pair<uint32_t, uint32_t>>;
  struct File {
    const char* path;
    std::size_t size;
    Reads reads;
  };
  // Expected splits: 0 bytes means no read at all; 220 is one read; 500 is 0+220, 220+220 and
  // 440+60, with no zero-length read at 500.
  const std::vector<File> files = {
      {"//EMPTY.TXT", 0, {}},
      {"//ONE.BIN", 220, {{0, 220}}},
      {"//TWO.BIN", 440, {{0, 220}, {220, 220}}},
      {"//ODD.BIN", 500, {{0, 220}, {220, 220}, {440, 60}}},
  };
  JobFolder folder;
  auto sim = Start(folder.path() + "/card", [&](plcsim::ControllerConfig& c) {
    // A controller that refuses every read at or past a file's end.
    for (const File& f : files) c.faults.failRead.push_back({f.path, static_cast<uint32_t>(f.size), -1, 1});
  });
  // Skipping the first two characters drops the leading "//", so "//ONE.BIN" is written as
  // card/ONE.BIN.
  for (const File& f : files)
    WriteFile(folder.path() + "/card/" + std::string(f.path + 2), std::string(f.size, 'x'));
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(ReadsOf(*sim, f.path), f.reads);
    EXPECT_NE(run.out.find(std::string("DOWNLOADING FILE: ") + f.path + "... Ok\n"), std::string::npos)
        << run.out;
  }
  // No warning means every announced size matched what was read.
  EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
}

// An open that announces less than the file holds (a file the controller's program went on
// writing) shows in the size of the file's information: the download reads on up to it.
TEST(CardEdgesJob, AFileThatGrewAfterItsOpenIsReadOnUpToItsInformationSize) {
  JobFolder folder;
  const std::string content(500, 'g');
  auto sim = Start(folder.path() + "/card", [](plcsim::ControllerConfig& c) {
    // The open announces 300 of the file's 500 bytes.
    c.faults.announceSize.push_back({"//GROWN.LOG", 300, false});
  });
  WriteFile(folder.path() + "/card/GROWN.LOG", content);
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  // Trace: reads of 220 and then 80 reach the announced 300. The file's information size of 500
  // then adds one read of 200 starting at 300.
  EXPECT_EQ(ReadsOf(*sim, "//GROWN.LOG"),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 220}, {220, 80}, {300, 200}}));
  EXPECT_NE(run.out.find("DOWNLOADING FILE: //GROWN.LOG... Ok (300 bytes announced, 500 bytes read)"),
            std::string::npos)
      << run.out;
  // The size mismatch is warned about once, not once per read.
  EXPECT_EQ(Count(run.out, "WARNING: The controller announced another size for //GROWN.LOG"), 1u) << run.out;
  const std::string into = folder.path() + "/x/";
  Extract(Archive(folder), into);
  // The archive keeps the card's files under SendRoot/, here with all 500 bytes rather than the
  // 300 announced.
  EXPECT_EQ(ReadAll(into + "SendRoot/GROWN.LOG"), content);
}

TEST(CardEdgesJob, AnUndatedCardFileKeepsTheTimeOfTheBackupWithAWarning) {
  JobFolder folder;
  auto sim = Start(folder.path() + "/card",
                   [](plcsim::ControllerConfig& c) { c.faults.undatedFiles.push_back("//NODATE.TXT"); });
  WriteFile(folder.path() + "/card/NODATE.TXT", "undated");
  WriteFile(folder.path() + "/card/DATED.TXT", "dated");
  // Taken before the job starts, so an undated file given the time of the backup cannot be older
  // than this, apart from the two seconds of slack below.
  const std::time_t before = std::time(nullptr);
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "WARNING: The controller's time stamp of //NODATE.TXT is no valid time"), 1u)
      << run.out;
  EXPECT_EQ(Count(run.out, "WARNING:"), 1u) << "the dated file is not warned about\n" << run.out;
  const std::string into = folder.path() + "/x/";
  Extract(Archive(folder), into);
  EXPECT_EQ(ReadAll(into + "SendRoot/NODATE.TXT"), "undated");
  const auto kept = fs::last_write_time(into + "SendRoot/NODATE.TXT");
  // The file time is converted to system-clock seconds since the epoch so it can be compared with
  // time_t.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::file_clock::to_sys(kept).time_since_epoch())
                           .count();
  EXPECT_GE(seconds, before - 2) << "the time of the backup";
  // The warning is also kept in the archive's manifest, not only in the job's output.
  const nlohmann::json manifest = nlohmann::json::parse(ReadAll(into + "MANIFEST.JSON"));
  EXPECT_NE(manifest.dump().find("is no valid time"), std::string::npos) << manifest.dump();
}

TEST(CardEdgesJob, AFailedDiscCheckFailsTheBackup) {
  JobFolder folder;
  // With the card reporting status 1, the job must end as a failed operation, write no archive and
  // record the outcome "failed".
  auto sim = Start(folder.path() + "/card", [](plcsim::ControllerConfig& c) { c.faults.cardStatus = 1; });
  WriteFile(folder.path() + "/card/A.TXT", "a");
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitOperationFailed) << run.out << run.err;
  EXPECT_NE(run.out.find("DISC CHECK FAILED!\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Error: the card reports status 1\n"), std::string::npos) << run.out;
  EXPECT_EQ(Archive(folder), "") << "no archive without the card's files";
  EXPECT_EQ(LastRecord(folder)["outcome"], "failed");
}

TEST(CardEdgesJob, EmptyCardFoldersTravelInTheBackupAndBackOntoTheCard) {
  JobFolder folder;
  auto sim = Start(folder.path() + "/card");
  // EMPTYDIR and DATA/SUB hold nothing, but DATA holds a file. Only a folder with no entries of
  // its own gets a separate "/" entry.
  fs::create_directories(folder.path() + "/card/EMPTYDIR");
  fs::create_directories(folder.path() + "/card/DATA/SUB");
  WriteFile(folder.path() + "/card/DATA/A.TXT", "a");
  const JobRun backup = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
  ASSERT_EQ(backup.status, kExitSuccess) << backup.out << backup.err;
  EXPECT_NE(backup.out.find("EMPTY FOLDER: //EMPTYDIR/... Ok\n"), std::string::npos) << backup.out;
  EXPECT_NE(backup.out.find("EMPTY FOLDER: //DATA/SUB/... Ok\n"), std::string::npos) << backup.out;
  const std::string archive = Archive(folder);
  const StringList entries = EntriesOf(archive);
  for (const char* entry : {"SendRoot/EMPTYDIR/", "SendRoot/DATA/SUB/", "SendRoot/DATA/A.TXT"})
    EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "SendRoot/DATA/"), 0) << "DATA is not empty";

  // A second simulator with an empty card shows that loading recreates the folders and the file.
  JobFolder target;
  auto empty = Start(target.path() + "/card");
  const JobRun load = Corvane(target, At(empty->Port(0), {"/LOAD", archive}));
  ASSERT_EQ(load.status, kExitSuccess) << load.out << load.err;
  EXPECT_NE(load.out.find("CREATING FOLDER: //EMPTYDIR/... Ok\n"), std::string::npos) << load.out;
  EXPECT_TRUE(fs::is_directory(target.path() + "/card/EMPTYDIR"));
  EXPECT_TRUE(fs::is_directory(target.path() + "/card/DATA/SUB"));
  EXPECT_EQ(ReadAll(target.path() + "/card/DATA/A.TXT"), "a");
}

TEST(CardEdgesJob, AProgramFileLongerThanItsHeaderIsVerifiedAsSent) {
  JobFolder folder;
  auto sim = Start(folder.path() + "/card");
  const std::string work = folder.path() + "/work/";
  const std::string project = folder.path() + "/LONGER.ZIP";
  // 300 bytes appended after the program file's content, so the file is longer than its header's
  // sizes.
  const std::string tail(300, '\x5A');
  {
    TKeloProject sample("");
    sample.SetFileName(CORVANE_SAMPLE_PROJECT);
    ASSERT_TRUE(sample.ExtractTo(work, nullptr));
    std::ofstream(work + "DEMOLINE.70K", std::ios::binary | std::ios::app) << tail;
    TKeloProject changed("");
    changed.SetFolder(work);
    ASSERT_TRUE(changed.ArchiveFolder(project, nullptr));
  }
  const JobRun run = Corvane(folder, At(sim->Port(0), {"/LOAD", project}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_NE(run.out.find("PROGRAM CODE DEMOLINE.70K... Ok\n"), std::string::npos) << run.out;
  std::vector<uint8_t> stored;
  // The appended bytes must be found in the controller's memory. This proves the load sent and
  // verified the whole file, not just the part its header describes.
  ASSERT_TRUE(sim->controller(0).PeekMemory(0x00100000 + 6000, tail.size(), stored));
  EXPECT_EQ(std::string(stored.begin(), stored.end()), tail);
}

// Replies lost on the way: the address search asks again as every other request does, and the job
// says how often requests had to be repeated.
TEST(CardEdgesJob, LostRepliesAreAskedAgainAndCounted) {
  // loseReply names one particular reply to lose (1 and 2 in these cases), and dropEveryNth drops
  // every nth reply (9 here); 0 switches either one off.
  struct Case {
    const char* what;
    int loseReply;
    int dropEveryNth;
  };
  const std::vector<Case> cases = {
      {"the link-status answer lost", 1, 0},
      {"the identification answer lost", 2, 0},
      {"one reply in nine lost", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobFolder folder;
    auto sim = Start(folder.path() + "/card", [&](plcsim::ControllerConfig& config) {
      config.faults.loseReply = c.loseReply;
      config.faults.dropEveryNth = c.dropEveryNth;
      // Every lost reply costs a whole time-out: a small databox keeps the losses few.
      config.databoxBytes = 4096;
    });
    WriteFile(folder.path() + "/card/A.TXT", "a");
    const JobRun run = Corvane(folder, At(sim->Port(0), {"/BACKUP"}));
    EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
    const nlohmann::json record = LastRecord(folder);
    ASSERT_TRUE(record.contains("repeatedRequests")) << record.dump();
    const int repeated = record["repeatedRequests"].get<int>();
    EXPECT_GE(repeated, 1);
    // Losing a single reply costs exactly one repeated request. Periodic drops are only required
    // to cause at least one.
    if (c.loseReply != 0) {
      EXPECT_EQ(repeated, 1);
    }
    // The output states the same count that the record holds.
    EXPECT_NE(
        run.out.find(std::to_string(repeated) + " REQUESTS HAD TO BE SENT AGAIN: REPLIES WERE LOST OR LATE"),
        std::string::npos)
        << run.out;
  }
  // Without faults the record counts zero repeats, and the output says nothing about them.
  JobFolder quiet;
  auto sim = Start(quiet.path() + "/card");
  const JobRun run = Corvane(quiet, At(sim->Port(0), {"/BACKUP"}));
  EXPECT_EQ(run.status, kExitSuccess) << run.out << run.err;
  EXPECT_EQ(LastRecord(quiet)["repeatedRequests"], 0);
  EXPECT_EQ(run.out.find("SENT AGAIN"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corvane::test
