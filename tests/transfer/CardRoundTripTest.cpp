// A folder tree through the simulator's memory card: uploaded, listed, downloaded back, equal in
// bytes and modification time; and the card's faults seen as their codes with no handle left open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "FileBytes.h"
#include "FileTimes.h"
#include "SimController.h"
#include "protocol/ErrorCodes.h"
#include "protocol/PlcListing.h"

namespace corvane::test {
namespace {

// The same relative path serves the PC folders and the card folder, and with "//" in front it
// names the file on the controller.
struct TreeFile {
  std::string relative;  // below the tree root and below the card root alike
  std::size_t size;
};

// Sizes around the request sizes: empty, one request, one byte more, several requests.
const TreeFile kTree[] = {
    {"A.TXT", 0}, {"B.BIN", 221}, {"LOG/D.TXT", 220}, {"LOG/2022/C.LOG", 5000}, {"X/Y/Z/E.DAT", 1}};

// The card is backed by the given PC folder, so a file uploaded to "//P" appears as folder/P.
plcsim::ControllerConfig WithCard(const std::string& folder) {
  plcsim::ControllerConfig c;
  c.series = 'K';
  c.cardFolder = folder;
  return c;
}

TEST(CardRoundTripTest, FolderTreeUpAndDownKeepsBytesAndTimes) {
  ScratchFolder pc, card, back;
  const int64_t base = 1640995200;  // 2022-01-01 00:00:00 UTC
  // Files get times 3671 seconds apart, the fifth at base + 14684, so swapped or lost times would
  // show.
  for (std::size_t i = 0; i < std::size(kTree); ++i) {
    WriteBytes(pc / kTree[i].relative, Pattern(kTree[i].size, static_cast<unsigned>(i)));
    SetModified(pc / kTree[i].relative, base + static_cast<int64_t>(i) * 3671);
  }
  SimController sim(WithCard(card.Path()));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);

  // At 220 bytes a request, C.LOG's 5000 bytes take 22 full requests and one of 160.
  for (const TreeFile& f : kTree) {
    const std::string plcPath = "//" + f.relative;
    ASSERT_TRUE(com->MakePlcPath(plcPath)) << plcPath << " " << com->LastError;
    ASSERT_TRUE(com->UploadPlcFile(plcPath, pc / f.relative, 0)) << plcPath << " " << com->LastError;
    // Each upload is checked against the card folder at once, both bytes and whole seconds, so a
    // bad file is named before the listing step.
    EXPECT_TRUE(ReadBytes(card / f.relative) == ReadBytes(pc / f.relative)) << f.relative;
    EXPECT_EQ(ModifiedSeconds(card / f.relative), ModifiedSeconds(pc / f.relative)) << f.relative;
  }

  std::string list;
  // Listing the root must give every file's full path, nested ones included, and no directory
  // lines such as "//LOG/". Comparing as sets ignores order.
  ASSERT_TRUE(com->ListPlcDirectory("//", list)) << com->LastErrorText;
  std::set<std::string> listed;
  for (const std::string& line : ListingLines(list)) listed.insert(line);
  std::set<std::string> expected;
  for (const TreeFile& f : kTree) expected.insert("//" + f.relative);
  EXPECT_EQ(listed, expected);

  for (const std::string& plcPath : listed) {
    // Dropping "//" gives back the relative path. The back folder starts empty, so subfolders are
    // made before each download.
    const std::string relative = plcPath.substr(2);
    std::filesystem::create_directories(std::filesystem::path(back / relative).parent_path());
    ASSERT_TRUE(com->DownloadPlcFile(plcPath, back / relative)) << plcPath << " " << com->LastError;
    EXPECT_TRUE(ReadBytes(back / relative) == ReadBytes(pc / relative)) << relative;
    EXPECT_EQ(ModifiedSeconds(back / relative), ModifiedSeconds(pc / relative)) << relative;
  }
  // Uploads, the listing and downloads must have closed every handle they opened.
  EXPECT_EQ(sim.Plc().OpenFileHandles(), 0u);

  DiskStatus disk;
  ASSERT_TRUE(com->DiskInfo(disk));
  EXPECT_EQ(disk.status, 0u);
  EXPECT_GT(disk.totalKB, 0u);
}

TEST(CardRoundTripTest, BiasIsAddedToTheTimesOnTheCard) {
  ScratchFolder pc, card;
  WriteBytes(pc / "A.TXT", Pattern(10, 1));
  SetModified(pc / "A.TXT", 1651410309);
  SimController sim(WithCard(card.Path()));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  // The last argument is a bias in minutes: 90 puts the card's time 5400 seconds after the PC's.
  ASSERT_TRUE(com->UploadPlcFile("//A.TXT", pc / "A.TXT", 90));
  EXPECT_EQ(ModifiedSeconds(card / "A.TXT"), 1651410309 + 90 * 60);
}

TEST(CardRoundTripTest, CardFaultsGiveTheirCodesAndCloseEveryHandle) {
  ScratchFolder pc, card;
  WriteBytes(card / "LOG/C.LOG", Pattern(1000, 2));
  WriteBytes(pc / "UP.BIN", Pattern(1000, 3));
  struct Case {
    const char* what;
    std::function<void(plcsim::Faults&)> fault;
    std::function<bool(TSynZebLinkL3&)> run;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"read fails at 300",
       [](plcsim::Faults& f) {
         f.failRead.push_back({"//LOG/C.LOG", 300, 1, 1});
       },
       [&](TSynZebLinkL3& c) { return c.DownloadPlcFile("//LOG/C.LOG", pc / "C.LOG"); },
       err::PlcFileReadFailed},
      {"open refused with status 5",
       [](plcsim::Faults& f) {
         f.refuseOpen.push_back({"//LOG/C.LOG", 1, 5});
       },
       [&](TSynZebLinkL3& c) { return c.DownloadPlcFile("//LOG/C.LOG", pc / "C.LOG"); },
       err::PlcFileOpenStatus5},
      {"write fails at 500",
       [](plcsim::Faults& f) {
         f.failWrite.push_back({"", 500, 1, 1});
       },
       [&](TSynZebLinkL3& c) { return c.UploadPlcFile("//UP.BIN", pc / "UP.BIN", 0); }, err::WriteFailed},
      {"card full", [](plcsim::Faults& f) { f.cardFull = true; },
       [&](TSynZebLinkL3& c) { return c.UploadPlcFile("//UP.BIN", pc / "UP.BIN", 0); }, err::PlcCardFull},
      {"card full while writing",
       [](plcsim::Faults& f) {
         f.failWrite.push_back({"", 0, 1, 28});
       },
       [&](TSynZebLinkL3& c) { return c.UploadPlcFile("//UP.BIN", pc / "UP.BIN", 0); }, err::PlcCardFull},
      {"listing of a missing directory", [](plcsim::Faults&) {},
       [&](TSynZebLinkL3& c) {
         std::string l;
         // No fault is set here: a directory absent from the card fails by itself, with the
         // open-for-read code.
         return c.ListPlcDirectory("//NONE/", l);
       },
       err::PlcFileOpenForReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh simulator per case starts without faults, so none carries over to the next case. The
    // card folder holding LOG/C.LOG is shared by all cases.
    SimController sim(WithCard(card.Path()));
    ASSERT_TRUE(sim.Started());
    auto com = sim.Connect();
    ASSERT_TRUE(com);
    // Faults go in after Connect, so connecting is never affected by them.
    sim.Plc().UpdateFaults(c.fault);
    EXPECT_FALSE(c.run(*com));
    EXPECT_EQ(com->LastError, c.code);
    EXPECT_EQ(sim.Plc().OpenFileHandles(), 0u);
    // A failed download may leave no partial C.LOG; for the other cases this shows that no earlier
    // case left one.
    EXPECT_FALSE(Exists(pc / "C.LOG"));
  }
}

TEST(CardRoundTripTest, NoCardIsReportedByTheDiskStatus) {
  plcsim::ControllerConfig none;
  none.series = 'K';
  SimController without(none);
  ASSERT_TRUE(without.Started());
  auto com = without.Connect();
  ASSERT_TRUE(com);
  DiskStatus disk;
  // Without a card folder the disk request still succeeds, and the missing card shows only as
  // status 24.
  ASSERT_TRUE(com->DiskInfo(disk));
  EXPECT_EQ(disk.status, 24u);
}

}  // namespace
}  // namespace corvane::test
