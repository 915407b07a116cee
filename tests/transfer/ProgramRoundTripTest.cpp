// Program code and tables against the simulator: downloads compared with its memory byte for byte,
// uploads landing in its memory byte for byte, the table file name, PC-file codes and cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>

#include "FileBytes.h"
#include "SimController.h"
#include "protocol/ErrorCodes.h"

namespace corvane::test {
namespace {

// One controller series with the code and table sizes its simulated program is built with; a
// tableSize of 0 gives a program without tables.
struct SeriesCase {
  char series;
  uint32_t codeSize;
  uint32_t tableSize;
};

// Code sizes that are no multiple of 16 put the rest in header word 6, so a download that got the
// 16-byte units of word 8 wrong would come out with another size.
const SeriesCase kSeries[] = {
    {'A', 5000, 0}, {'B', 3001, 1000}, {'G', 70001, 2000}, {'K', 100003, 3000}, {'L', 300007, 5000}};

// Reads count bytes of simulated memory from address; a failed peek is a non-fatal test failure,
// and the vector is returned all the same.
std::vector<uint8_t> Memory(plcsim::Controller& plc, uint32_t address, std::size_t count) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(plc.PeekMemory(address, count, out));
  return out;
}

// For every series the download must write a code file of exactly codeSize bytes equal to program
// memory, write PROG.MTB equal to table memory only when there are tables, and never make a
// PROG.TAB.
TEST(ProgramRoundTripTest, DownloadMatchesTheControllerMemory) {
  for (const SeriesCase& c : kSeries) {
    SCOPED_TRACE(std::string("series ") + c.series);
    ScratchFolder folder;
    SimController sim(WithProgram(c.series, c.codeSize, c.tableSize));
    ASSERT_TRUE(sim.Started());
    auto com = sim.Connect();
    ASSERT_TRUE(com);
    // The name ends in ".70" and the series letter, e.g. PROG.70G for series 'G'.
    const std::string codeFile = folder / (std::string("PROG.70") + c.series);
    ASSERT_TRUE(com->DownloadProgram(codeFile)) << com->Layer3Error << " " << com->LastError;

    const auto& config = sim.Plc().config();
    std::vector<uint8_t> code = Memory(sim.Plc(), config.memory.programBase, c.codeSize);
    // Only the low four bits of byte 12 are compared: a memory byte of 0xB3 is expected as 0x03 in
    // the file.
    code[12] &= 0x0F;  // the run-time bits are never saved
    const std::vector<uint8_t> file = ReadBytes(codeFile);
    // The size is checked on its own so that a length mismatch shows both sizes, not only a failed
    // comparison.
    EXPECT_EQ(file.size(), c.codeSize);
    EXPECT_TRUE(file == code);
    if (c.tableSize > 0) {
      EXPECT_TRUE(ReadBytes(folder / "PROG.MTB") == Memory(sim.Plc(), config.memory.tableBase, c.tableSize));
    } else {
      EXPECT_FALSE(Exists(folder / "PROG.MTB"));
    }
    // The folder held no PROG.TAB before, and the download puts tables into a TAB file only when
    // one already exists.
    EXPECT_FALSE(Exists(folder / "PROG.TAB"));
  }
}

// Each series is downloaded from a controller with a program, its code file is altered and then
// uploaded to a controller of the same series that starts without one; that memory must then hold
// the altered code and the table bytes.
TEST(ProgramRoundTripTest, UploadLandsInTheControllerMemory) {
  for (const SeriesCase& c : kSeries) {
    SCOPED_TRACE(std::string("series ") + c.series);
    ScratchFolder folder;
    const std::string codeFile = folder / "PROG.CODE";
    // The download takes the table name from the code file's base name, so PROG.CODE leads to
    // PROG.MTB.
    const std::string tableFile = folder / "PROG.MTB";
    {
      // The source simulator and its connection end with this block, before the target is started.
      SimController source(WithProgram(c.series, c.codeSize, c.tableSize));
      ASSERT_TRUE(source.Started());
      auto com = source.Connect();
      ASSERT_TRUE(com);
      ASSERT_TRUE(com->DownloadProgram(codeFile));
    }
    // Change the filler at the end of the code so the upload is told apart from any image built in.
    std::vector<uint8_t> code = ReadBytes(codeFile);
    // XOR with 0xA5 changes every one of the last 50 bytes; the smallest code size here is 3001,
    // so code.size() - 50 does not wrap.
    for (std::size_t i = code.size() - 50; i < code.size(); ++i) code[i] ^= 0xA5;
    WriteBytes(codeFile, code);

    // Only the series is set, so the target holds no program, and HeaderValid starts at 0.
    plcsim::ControllerConfig empty;
    empty.series = c.series;
    SimController target(empty);
    ASSERT_TRUE(target.Started());
    auto com = target.Connect();
    ASSERT_TRUE(com);
    EXPECT_EQ(com->HeaderValid, 0);
    // An empty table name uploads the code alone.
    ASSERT_TRUE(com->UploadProgram(codeFile, c.tableSize > 0 ? tableFile : "")) << com->Layer3Error;
    EXPECT_EQ(com->HeaderValid, 1) << "the header is read back after the upload";
    const auto& memory = target.Plc().config().memory;
    // code.size() bytes are compared, so the 50 changed bytes are among them.
    EXPECT_TRUE(Memory(target.Plc(), memory.programBase, code.size()) == code);
    if (c.tableSize > 0) {
      EXPECT_TRUE(Memory(target.Plc(), memory.tableBase, c.tableSize) == ReadBytes(tableFile));
    }
  }
}

// An existing 10-byte PROG.TAB takes the 700 table bytes in place of PROG.MTB.
TEST(ProgramRoundTripTest, TablesGoIntoAnExistingTabFile) {
  ScratchFolder folder;
  WriteBytes(folder / "PROG.TAB", std::vector<uint8_t>(10, 1));
  SimController sim(WithProgram('K', 4000, 700));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  ASSERT_TRUE(com->DownloadProgram(folder / "PROG.70K"));
  EXPECT_EQ(ReadBytes(folder / "PROG.TAB").size(), 700u);
  EXPECT_FALSE(Exists(folder / "PROG.MTB"));
  // The dot in the folder name "a.b" is not taken as an extension: ".MTB" goes after the last path
  // part.
  EXPECT_EQ(TSynZebLinkL3::TableFileName("/a.b/PROG"), "/a.b/PROG.MTB");
}

// Three PC-file failures on one connection: a code file in a missing folder, a table file that
// cannot be created, and an upload from a file that does not exist.
TEST(ProgramRoundTripTest, PcFileFailuresHaveTheirCodesAndLeaveNoFiles) {
  ScratchFolder folder;
  SimController sim(WithProgram('K', 4000, 700));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);

  // The folder "missing" is not there, and the download does not create it.
  EXPECT_FALSE(com->DownloadProgram(folder / "missing/PROG.70K"));
  EXPECT_EQ(com->Layer3Error, err::PcFileCreateFailedL3);

  // The table file cannot be created (a folder has its name): the code file written before goes too.
  ASSERT_EQ(::mkdir((folder / "PROG.MTB").c_str(), 0755), 0);
  EXPECT_FALSE(com->DownloadProgram(folder / "PROG.70K"));
  EXPECT_EQ(com->Layer3Error, err::PcFileCreateFailedL3);
  EXPECT_FALSE(Exists(folder / "PROG.70K"));

  EXPECT_FALSE(com->UploadProgram(folder / "none.70K", ""));
  EXPECT_EQ(com->Layer3Error, err::PcFileOpenFailed);
}

// With programLength 6000, MaxProgramSize is 6000, and a 6001-byte file is refused with
// PcFileShortRead before any request is sent.
TEST(ProgramRoundTripTest, CodeFileLongerThanTheProgramMemoryIsRefusedUnsent) {
  ScratchFolder folder;
  plcsim::ControllerConfig config;
  config.series = 'A';
  config.memory.programLength = 6000;
  SimController sim(config);
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  ASSERT_EQ(com->MaxProgramSize(), 6000u);
  WriteBytes(folder / "BIG.70A", std::vector<uint8_t>(6001, 0x11));
  // The requests logged while connecting and identifying are dropped, so the check below sees only
  // what the upload sent.
  sim.Sim().ClearRequests();
  EXPECT_FALSE(com->UploadProgram(folder / "BIG.70A", ""));
  EXPECT_EQ(com->Layer3Error, err::PcFileShortRead);
  EXPECT_TRUE(sim.Sim().Requests().empty());
}

// The code file comes from one controller and is uploaded to another; the cancel flag is set at
// the first progress report of phase 1, and the failure then carries Canceled, ProgramWriteFailed
// and BlockWriteFailed at its three levels.
TEST(ProgramRoundTripTest, CanceledUploadLeaves3019And3305) {
  ScratchFolder folder;
  const std::string codeFile = folder / "PROG.70K";
  {
    SimController source(WithProgram('K', 4000, 0));
    ASSERT_TRUE(source.Started());
    auto com = source.Connect();
    ASSERT_TRUE(com);
    ASSERT_TRUE(com->DownloadProgram(codeFile));
  }
  SimController sim(WithProgram('K', 4000, 0));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  std::atomic<uint8_t> stop{0};
  com->CancelFlag = &stop;
  // Only the second argument, the phase, is looked at.
  com->OnProgress = [&stop](int, int phase, uint32_t, const char*) {
    if (phase == 1) stop = 1;
  };
  EXPECT_FALSE(com->UploadProgram(codeFile, ""));
  EXPECT_EQ(com->LastError, err::Canceled);
  EXPECT_EQ(com->Layer3Error, err::ProgramWriteFailed);
  EXPECT_EQ(com->Layer1Error, err::BlockWriteFailed);
}

// A series 'K' controller with no program makes the download fail with ProgramReadFailed and leave
// no code file.
TEST(ProgramRoundTripTest, ControllerWithoutProgramFailsTheDownloadWith3306) {
  ScratchFolder folder;
  plcsim::ControllerConfig config;
  config.series = 'K';
  SimController sim(config);
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  EXPECT_FALSE(com->DownloadProgram(folder / "P.70K"));
  EXPECT_EQ(com->Layer3Error, err::ProgramReadFailed);
  EXPECT_FALSE(Exists(folder / "P.70K"));
}

}  // namespace
}  // namespace corvane::test
