// Verification after a load: what the load wrote is read back and compared; a byte the controller
// stored wrongly fails the load, names the part and the byte, and leaves the controller halted.
#include <gtest/gtest.h>

#include <filesystem>

#include "OperationBench.h"
#include "operations/LoadOperation.h"
#include "operations/LoadVerification.h"
#include "operations/TransferEngine.h"
#include "projects/KeloProject.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// A project folder with the source controller's program, tables, registers and databox, and two card
// files.
TKeloProject ProjectFromController(OperationBench& source, const std::string& folder) {
  // The download writes into this folder, so the folder and any missing parents are created first.
  fs::create_directories(folder);
  StringList failed;
  TransferEngine engine(source.ctx);
  // Everything the source controller holds is copied into the folder. A nonzero result means the
  // download failed, and the project built below would be incomplete.
  EXPECT_EQ(engine.DownloadContent("127.0.0.1", source.settings.port, 300, folder, TransferMode::Slow, true,
                                   true, true, false, failed),
            0);
  // The test writes both card files itself. B.LOG is 700 bytes, so byte 650, which a later case
  // corrupts, lies inside it.
  WriteFile(folder + "SENDROOT/A.TXT", "content of card file A");
  WriteFile(folder + "SENDROOT/LOG/B.LOG", std::string(700, 'b'));
  // The project uses the source's data folder and points at PUMPSTAT.70K in the folder, which is
  // why every verification line below names PUMPSTAT.
  TKeloProject project(source.ctx.dataFolder);
  project.SetFileName(folder + "PUMPSTAT.70K");
  return project;
}

void FillSource(OperationBench& source) {
  // Byte i gets i * 7 + 1 cut to a byte, so i = 37 gives 260, stored as 4. Because 7 is odd, the
  // first 256 bytes are all different, and a shifted or zeroed read-back cannot match.
  std::vector<uint8_t> registers(source.plc().AreaSize(3));
  for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = static_cast<uint8_t>(i * 7 + 1);
  source.plc().PokeArea(3, 0, registers);
  source.plc().PokeArea(128, 0, {9, 8, 7, 6, 5, 4, 3, 2, 1});
}

// Equal inputs, including two empty ones, give no difference. Otherwise the result is the first
// unequal index. When one input is a prefix of the other, the result is the length of the shorter
// one, so {} against {0} differs at 0 even though the extra byte is zero.
TEST(VerifyLoadTest, FirstDifferenceFindsTheByte) {
  struct Case {
    std::vector<uint8_t> expected, actual;
    std::optional<std::size_t> at;
  };
  const std::vector<Case> cases = {
      {{}, {}, std::nullopt},    {{1, 2, 3}, {1, 2, 3}, std::nullopt},
      {{1, 2, 3}, {1, 9, 3}, 1}, {{1, 2, 3}, {1, 2}, 2},
      {{1, 2}, {1, 2, 3}, 2},    {{}, {0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstDifference(c.expected, c.actual), c.at);
}

TEST(VerifyLoadTest, RunTimeBitsOfTheHeaderAreNotADifference) {
  // All 40 bytes start out equal, so byte 12 is the only place where the two can differ.
  std::vector<uint8_t> file(40, 0x11);
  std::vector<uint8_t> read = file;
  read[12] = 0x01;
  file[12] = 0xF1;  // saved by a tool that kept the run-time bits
  // 0xF1 against 0x01 differs only in the bits 0xF0, which are not counted. 0xF2 against 0x01 also
  // differs in the bits 0x03, so byte 12 is reported.
  EXPECT_EQ(ProgramCodeDifference(file, read), std::nullopt);
  file[12] = 0xF2;  // the lower bits are program content
  EXPECT_EQ(ProgramCodeDifference(file, read), std::size_t{12});
}

TEST(VerifyLoadTest, LoadReadsBackEveryPartAndEndsVerified) {
  for (const TransferMode mode : {TransferMode::Slow, TransferMode::Fast}) {
    SCOPED_TRACE(TransferModeName(mode));
    OperationBench source("series-k.json");
    FillSource(source);
    TKeloProject project = ProjectFromController(source, source.scratch / "proj/");
    // The target starts with its program removed, so the program code it is checked against can
    // only have come from the load.
    OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) { c.program.reset(); });
    target.ctx.transferMode = mode;
    ASSERT_TRUE(LoadOperation(target.ctx, &project, &target.device, Access{})) << target.Dump();
    EXPECT_EQ(target.runner.State(), psDone);
    EXPECT_TRUE(target.Logged(kVerifyingTitle));
    for (const char* line :
         {"DISK FILE //A.TXT... Ok", "DISK FILE //LOG/B.LOG... Ok", "DATABOX PUMPSTAT.DBX... Ok",
          "REMANENT REGISTERS PUMPSTAT.REM... Ok", "PROGRAM CODE PUMPSTAT.70K... Ok"})
      EXPECT_TRUE(target.Logged(line)) << line << "\n" << target.Dump();
    // Only the prefix of the tables line is checked, because its file extension is not fixed here.
    EXPECT_TRUE(target.LoggedStartingWith("TABLES PUMPSTAT.")) << target.Dump();
    EXPECT_FALSE(fs::exists(target.ctx.dataFolder + "ReadBack")) << "the read-back copies are removed";
    // Halt is the only command the load sends, so the controller stays halted even after a load
    // that verified.
    EXPECT_EQ(target.plc().Commands(), (std::vector<uint16_t>{kCommandHalt}));
  }
}

TEST(VerifyLoadTest, ByteStoredWronglyFailsTheLoadNamingPartAndByte) {
  struct Case {
    const char* target;
    uint32_t offset;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"program", 100, "PROGRAM CODE PUMPSTAT.70K... DIFFERS at byte 100"},
      {"registers", 17, "REMANENT REGISTERS PUMPSTAT.REM... DIFFERS at byte 17"},
      {"databox", 3, "DATABOX PUMPSTAT.DBX... DIFFERS at byte 3"},
      {"//LOG/B.LOG", 650, "DISK FILE //LOG/B.LOG... DIFFERS at byte 650"},
  };
  // The source and its project are made once and shared. Each case gets a fresh target, so one
  // case's corruption cannot reach the next.
  OperationBench source("series-k.json");
  FillSource(source);
  TKeloProject project = ProjectFromController(source, source.scratch / "proj/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    OperationBench target("series-k.json", [&](plcsim::ControllerConfig& cfg) {
      cfg.faults.corruptWrite.push_back(plcsim::WriteCorruption{c.target, c.offset, 1});
    });
    EXPECT_FALSE(LoadOperation(target.ctx, &project, &target.device, Access{}));
    EXPECT_TRUE(target.Logged(c.line)) << target.Dump();
    EXPECT_TRUE(target.Logged(kVerificationFailed));
    EXPECT_EQ(target.runner.State(), psFailed);
    EXPECT_FALSE(target.plc().Running());
    EXPECT_EQ(target.plc().Commands(), (std::vector<uint16_t>{kCommandHalt})) << "halted, nothing after it";
    // Every other part still verifies.
    const auto texts = target.Texts();
    const auto title = std::find(texts.begin(), texts.end(), kVerifyingTitle);
    // Six parts are verified: two card files, databox, registers, tables and program. With one
    // corrupted, five "... Ok" lines remain after the title. Download and read progress lines also
    // end in "... Ok" and are left out of the count.
    EXPECT_EQ(std::count_if(title, texts.end(),
                            [](const std::string& t) {
                              return t.ends_with("... Ok") && !t.starts_with("DOWNLOADING") &&
                                     !t.starts_with("READING");
                            }),
              5)
        << target.Dump();
  }
}

TEST(VerifyLoadTest, WithoutVerificationTheCorruptedLoadEndsDone) {
  OperationBench source("series-k.json");
  // The source is not filled here, because only the corrupted program byte matters to this test.
  TKeloProject project = ProjectFromController(source, source.scratch / "proj/");
  OperationBench target("series-k.json", [](plcsim::ControllerConfig& cfg) {
    cfg.faults.corruptWrite.push_back(plcsim::WriteCorruption{"program", 100, 1});
  });
  // With verification off, the corrupted byte goes unnoticed: no verifying title is logged and the
  // load ends done.
  target.ctx.verifyAfterLoad = false;
  ASSERT_TRUE(LoadOperation(target.ctx, &project, &target.device, Access{})) << target.Dump();
  EXPECT_FALSE(target.Logged(kVerifyingTitle));
  EXPECT_EQ(target.runner.State(), psDone);
}

}  // namespace
}  // namespace corvane::test
