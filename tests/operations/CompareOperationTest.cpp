// The compare operation against the simulator: a backup of the controller is the project, then the
// controller changes (or not) and the comparison must find exactly that, send nothing but reads and
// leave no scratch folder behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/BackupOperation.h"
#include "operations/CompareOperation.h"
#include "operations/ComparisonRender.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Requests that leave a controller as it was: identification, memory, status, configuration and
// scratchpad reads, the card's information, opening for reading or information, reading and
// closing, the login and the link probe.
bool OnlyReads(const plcsim::RequestRecord& r) {
  switch (r.service) {
    case 0:
    case 1:
    case 2:
    case 10:
    case 11:
    case 35:
    case 44:
    case 255:
      return true;
    case 40:
      // For sub-command 2 the request counts as a read only when its data has at least two bytes
      // and the second is 1 or 4; a shorter payload fails the check.
      if (r.subCommand == 2) return r.data.size() > 1 && (r.data[1] == 1 || r.data[1] == 4);
      return r.subCommand == 1 || r.subCommand == 3 || r.subCommand == 4;
    default:
      return false;
  }
}

// Relative path -> content and modification time of every card file.
std::map<std::string, std::pair<std::string, int64_t>> CardTree(const std::string& folder) {
  // Keyed by path relative to the card folder, so two snapshots of the same folder are equal only
  // when they hold the same files with the same bytes and the same modification times; rewriting a
  // file with its old content still shows up.
  std::map<std::string, std::pair<std::string, int64_t>> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    // Zero-initialised, so the stat result is ignored and a file that stat cannot read is recorded
    // with time 0.
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    // The relative path makes snapshots of one folder taken at different times line up key by key.
    tree[fs::relative(e.path(), folder).string()] = {ReadWhole(e.path().string()), st.st_mtime};
  }
  return tree;
}

// What is left of the operation's scratch folders in the data folder.
int ScratchFolders(const std::string& dataFolder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dataFolder))
    n += e.path().filename().string().rfind(kCompareScratchPrefix, 0) == 0;
  return n;
}

// The version text of the program the simulator holds, changed in its information block.
void SetProgramVersion(plcsim::Controller& plc, const std::string& version) {
  const uint32_t base = plc.config().memory.programBase;
  std::vector<uint8_t> word;
  ASSERT_TRUE(plc.PeekMemory(base + 2, 2, word));
  // The two bytes at programBase+2 are read big-endian as an offset from programBase, e.g. 0x00
  // 0x40 puts the information block at programBase+64.
  const uint32_t info = base + static_cast<uint32_t>(word[0] << 8 | word[1]);
  std::vector<uint8_t> field(4, 0);
  // The field is 4 bytes, zero-padded: "2.2" becomes '2' '.' '2' 0, and longer text is cut after 4
  // characters.
  for (std::size_t i = 0; i < field.size() && i < version.size(); ++i)
    field[i] = static_cast<uint8_t>(version[i]);
  // ASSERT_TRUE in a void helper only returns from the helper; the calling test keeps running.
  ASSERT_TRUE(plc.PokeMemory(info + 17, field));
}

// The controller backed up as the project to compare with.
std::unique_ptr<TKeloProject> BackUp(OperationBench& bench) {
  bench.FillCard({"CONFIG.INI", "LOG/A.LOG"});
  std::vector<uint8_t> registers(64);
  // Values 0, 3, 6 … 189 give every register a distinct value, so changing any single one is
  // visible.
  for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = static_cast<uint8_t>(i * 3);
  bench.plc().PokeArea(3, 0, registers);
  TPlcInfoStruct info;
  EXPECT_EQ(ReadPlcInfo(bench.com, "127.0.0.1", bench.settings.port, 300, info), 0);
  // The device is given the controller's program information before the backup runs.
  bench.device.SetProgramInfo(info);
  auto backup = BackupOperation(bench.ctx, &bench.device, Access{});
  EXPECT_TRUE(backup) << bench.Dump();
  // The backup's session is closed before returning, so the compare under test opens its own.
  bench.runner.CloseSession();
  return backup;
}

// One scenario: the change applied after the backup, the value for CompareOptions::data, the
// expected verdict and every part expected not to be Same.
struct CompareCase {
  const char* name;
  std::function<void(OperationBench&)> change;
  bool data;
  bool differs;
  std::map<std::string, PartStatus> notSame;  // "kind name" -> status
};

TEST(CompareOperation, FindsWhatChangedSinceTheBackupAndChangesNothing) {
  // Both register cases apply the same change; they show that a register difference is always
  // reported but counts toward Differs only when data comparison is on.
  const CompareCase cases[] = {
      {"the same", nullptr, true, false, {}},
      {"a changed card file",
       [](OperationBench& b) { WriteFile(b.CardPath("LOG/A.LOG"), "changed"); },
       false,
       true,
       {{"card file //LOG/A.LOG", PartStatus::Differs}}},
      {"a file only on the controller",
       [](OperationBench& b) { WriteFile(b.CardPath("NEW.TXT"), "new"); },
       false,
       true,
       {{"card file //NEW.TXT", PartStatus::OnlyOnController}}},
      {"a program of another version",
       [](OperationBench& b) { SetProgramVersion(b.plc(), "2.2"); },
       false,
       true,
       {{"program", PartStatus::Differs}}},
      {"registers differ: reported, not in the verdict",
       [](OperationBench& b) { b.plc().PokeArea(3, 5, {0xEE}); },
       false,
       false,
       {{"registers", PartStatus::Differs}}},
      {"registers differ: in the verdict with data comparison",
       [](OperationBench& b) { b.plc().PokeArea(3, 5, {0xEE}); },
       true,
       true,
       {{"registers", PartStatus::Differs}}},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bench per case keeps one case's change out of the next.
    OperationBench bench("series-k.json");
    const auto project = BackUp(bench);
    ASSERT_TRUE(project);
    if (c.change) c.change(bench);
    // The snapshot is taken after the change and before the compare, so the check after the
    // compare sees only what the compare itself did to the card.
    const auto cardBefore = CardTree(bench.scratch / "card");
    // Clearing here keeps the backup's and the change's requests out of the read-only check.
    bench.sim->ClearRequests();

    CompareOptions options;
    options.data = c.data;
    const auto report = CompareOperation(bench.ctx, project.get(), &bench.device, Access{}, options);
    ASSERT_TRUE(report) << bench.Dump();
    EXPECT_EQ(bench.runner.State(), psDone);
    EXPECT_EQ(report->Differs(), c.differs) << bench.Dump();
    std::map<std::string, PartStatus> notSame;
    for (const ComparedPart& part : report->parts)
      if (part.status != PartStatus::Same)
        notSame[std::string(PartKindName(part.kind)) + (part.name.empty() ? "" : " " + part.name)] =
            part.status;
    EXPECT_EQ(notSame, c.notSame) << bench.Dump();
    // A differing report must log its own verdict line; an equal one must log the fixed line.
    EXPECT_TRUE(bench.Logged(report->Differs() ? VerdictLine(*report) : "VERDICT: SAME")) << bench.Dump();

    EXPECT_EQ(ScratchFolders(bench.ctx.dataFolder), 0);
    for (const auto& r : bench.sim->Requests())
      EXPECT_TRUE(OnlyReads(r)) << "service " << r.service << " sub-command " << r.subCommand;
    EXPECT_EQ(CardTree(bench.scratch / "card"), cardBefore);
    EXPECT_TRUE(bench.plc().Running());
    EXPECT_TRUE(bench.plc().Commands().empty());
  }
}

TEST(CompareOperation, ReportsBothProgramNamesAndVersions) {
  OperationBench bench("series-k.json");
  const auto project = BackUp(bench);
  ASSERT_TRUE(project);
  SetProgramVersion(bench.plc(), "2.2");
  const auto report = CompareOperation(bench.ctx, project.get(), &bench.device, Access{}, CompareOptions{});
  ASSERT_TRUE(report) << bench.Dump();
  ASSERT_FALSE(report->parts.empty());
  // The program part is expected first in the report.
  const ComparedPart& program = report->parts.front();
  EXPECT_EQ(program.kind, PartKind::Program);
  EXPECT_EQ(program.project.programName, "PUMPSTATION");
  // The project side keeps the version captured by the backup, while the controller side shows the
  // one written after it.
  EXPECT_EQ(program.project.programVersion, "2.1");
  EXPECT_EQ(program.controller.programName, "PUMPSTATION");
  EXPECT_EQ(program.controller.programVersion, "2.2");
  EXPECT_TRUE(bench.LoggedStartingWith("PROGRAM: DIFFERS at byte ")) << bench.Dump();
}

TEST(CompareOperation, ARefusedControllerEndsWithoutAReportAndWithoutScratch) {
  OperationBench bench("series-l-password.json");
  // A project built by hand rather than by a backup: one file under SENDROOT and no program.
  TKeloProject project(bench.ctx.dataFolder);
  WriteFile(bench.scratch / "proj/SENDROOT/A.TXT", "a");
  project.SetFileName(bench.scratch / "proj/");
  const auto report = CompareOperation(bench.ctx, &project, &bench.device, Access{}, CompareOptions{});
  EXPECT_FALSE(report);
  // Without credentials the password-protected controller refuses; the operation returns no
  // report, and the last outcome message and the scratch count show it still cleaned up.
  EXPECT_EQ(bench.runner.LastOutcomeMessage(), kPasswordProtectionDetected) << bench.Dump();
  EXPECT_EQ(ScratchFolders(bench.ctx.dataFolder), 0);

  // The same compare with credentials in Access gets through to a report.
  const auto granted = CompareOperation(bench.ctx, &project, &bench.device,
                                        Access{false, {"service", "orvex"}}, CompareOptions{});
  ASSERT_TRUE(granted) << bench.Dump();
  EXPECT_TRUE(granted->Differs()) << "the controller holds a program the project lacks";
  EXPECT_EQ(ScratchFolders(bench.ctx.dataFolder), 0);
}

}  // namespace
}  // namespace corvane::test
