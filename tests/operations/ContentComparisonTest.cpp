// The comparison of two content folders, without a controller: a project folder and a folder as a
// download of the controller leaves it, built in a scratch folder for each case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "OperationBench.h"
#include "operations/ComparisonRender.h"
#include "operations/ContentComparison.h"
#include "projects/KeloProject.h"
#include "protocol/Crc16.h"

namespace corvane::test {
namespace {

// A program file with a valid header whose information block names `name` and `version`.
std::string ProgramFile(const std::string& name, const std::string& version, uint8_t byte12 = 0x00) {
  // Bytes 100 to 199 get a repeating non-zero pattern, so the 200-byte file has content past the
  // header that both sides must match.
  std::string code(200, '\0');
  for (std::size_t i = 100; i < code.size(); ++i) code[i] = static_cast<char>(i * 13);
  // Writes a 16-bit value high byte first at offset `at` and the next offset.
  auto put16 = [&code](std::size_t at, uint16_t value) {
    code[at] = static_cast<char>(value >> 8);
    code[at + 1] = static_cast<char>(value & 0xFF);
  };
  put16(0, 42);
  put16(2, 42);  // the information block right after the header
  put16(6, 200);
  // Only the low four bits of byte 12 take part in the CRC, so 0xF0 on the controller's copy
  // yields the same CRC as 0x00 in the project's.
  code[12] = static_cast<char>(byte12 & 0x0F);
  // The CRC covers bytes 0 to 39 and is stored high byte first at bytes 40 and 41, before the name
  // and version are written at 42 and beyond.
  put16(40, Crc16(reinterpret_cast<const uint8_t*>(code.data()), 40));
  code[12] = static_cast<char>(byte12);  // run-time bits are outside the CRC
  // The name starts at byte 42 and the version at byte 59 (42 + 17); replace keeps the length at
  // 200 because each replaced span has the length of its text. A version "2.1" against "2.2" first
  // differs at 59 + 2 = 61, the byte the cases expect.
  code.replace(42, name.size(), name);
  code.replace(42 + 17, version.size(), version);
  return code;
}

void SetMtime(const std::string& path, int64_t seconds) {
  // The access time is left alone (UTIME_OMIT) and only the modification time is set; the call's
  // result is not checked.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Relative path -> content; times are set to 1,000,000,000 unless a case changes them.
using Tree = std::map<std::string, std::string>;

// Every file gets the same modification time, so times match on both sides unless a case sets one
// apart.
void Build(const std::string& root, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    WriteFile(root + name, content);
    SetMtime(root + name, 1000000000);
  }
}

// The project's files as a load finds them, and the controller's as its download names them.
const Tree kProject = {{"PUMP.70K", ProgramFile("PUMPSTATION", "2.1")},
                       {"PUMP.MTB", "tables"},
                       {"PUMP.REM", "registers"},
                       {"PUMP.DBX", "databox"},
                       {"SENDROOT/CONFIG.INI", "[pump]"},
                       {"SENDROOT/LOG/A.TXT", "a log"}};
// The controller side uses eight-letter base names and "SendRoot" in mixed case, and its program
// carries 0xF0 in byte 12; the first case expects all of this to compare as the same content.
const Tree kController = {{"PUMPSTAT.70K", ProgramFile("PUMPSTATION", "2.1", 0xF0)},
                          {"PUMPSTAT.MTB", "tables"},
                          {"PUMPSTAT.REM", "registers"},
                          {"PUMPSTAT.DBX", "databox"},
                          {"SendRoot/CONFIG.INI", "[pump]"},
                          {"SendRoot/LOG/A.TXT", "a log"}};

// One row of the parts-and-verdict table: `change` edits copies of both trees before they are
// written, `data` becomes CompareOptions::data, and `differs` is the expected report.Differs().
struct Case {
  const char* name;
  // May be null, as in the first case, which compares the two base trees unchanged.
  std::function<void(Tree& project, Tree& controller)> change;
  // Whether registers and databox count toward the verdict; the register cases show that with
  // false a differing part is still listed but the verdict stays the same.
  bool data;
  bool differs;
  // Parts expected not to be the same: "kind name" -> status.
  std::map<std::string, PartStatus> notSame;
  std::optional<uint64_t> firstDifference = std::nullopt;  // of the one part that differs
};

// Builds the keys used in `notSame`, such as "program" or "card file //LOG/A.TXT"; an empty part
// name adds no trailing space.
std::string Key(const ComparedPart& part) {
  return std::string(PartKindName(part.kind)) + (part.name.empty() ? "" : " " + part.name);
}

// Worked offsets in the table: "a log" against "a lug" first differs at 3, "[pump]" against
// "[pump]x" at 6 where the shorter ends, "tables" against "tablez" at 5, and "registers" against
// "REGISTERS" at 0.
TEST(ContentComparison, PartsAndVerdict) {
  const Case cases[] = {
      {"the same, with the controller's program saved while running", nullptr, true, false, {}},
      {"a changed card file",
       [](Tree&, Tree& c) { c["SendRoot/LOG/A.TXT"] = "a lug"; },
       false,
       true,
       {{"card file //LOG/A.TXT", PartStatus::Differs}},
       3},
      {"a card file only on the controller",
       [](Tree&, Tree& c) { c["SendRoot/NEW.TXT"] = "n"; },
       false,
       true,
       {{"card file //NEW.TXT", PartStatus::OnlyOnController}}},
      {"a card file only in the project",
       [](Tree& p, Tree&) { p["SENDROOT/RECIPES/R1.RCP"] = "r"; },
       false,
       true,
       {{"card file //RECIPES/R1.RCP", PartStatus::OnlyInProject}}},
      {"a longer card file differs where the shorter ends",
       [](Tree&, Tree& c) { c["SendRoot/CONFIG.INI"] = "[pump]x"; },
       false,
       true,
       {{"card file //CONFIG.INI", PartStatus::Differs}},
       6},
      {"card paths match without regard to letter case",
       [](Tree& p, Tree&) {
         p.erase("SENDROOT/LOG/A.TXT");
         p["sendroot/log/a.txt"] = "a log";
       },
       false,
       false,
       {}},
      {"a program of another version",
       [](Tree& p, Tree&) { p["PUMP.70K"] = ProgramFile("PUMPSTATION", "2.2"); },
       false,
       true,
       {{"program", PartStatus::Differs}},
       61},
      {"no program on the controller",
       [](Tree&, Tree& c) { c.erase("PUMPSTAT.70K"); },
       false,
       true,
       {{"program", PartStatus::OnlyInProject}}},
      {"other tables",
       [](Tree&, Tree& c) { c["PUMPSTAT.MTB"] = "tablez"; },
       false,
       true,
       {{"tables", PartStatus::Differs}},
       5},
      {"registers differ, left out of the verdict",
       [](Tree&, Tree& c) { c["PUMPSTAT.REM"] = "REGISTERS"; },
       false,
       false,
       {{"registers", PartStatus::Differs}},
       0},
      {"registers differ, in the verdict when asked",
       [](Tree&, Tree& c) { c["PUMPSTAT.REM"] = "REGISTERS"; },
       true,
       true,
       {{"registers", PartStatus::Differs}},
       0},
      {"a databox only in the project, left out of the verdict",
       [](Tree&, Tree& c) { c.erase("PUMPSTAT.DBX"); },
       false,
       false,
       {{"databox", PartStatus::OnlyInProject}}},
      {"a card file named like registers stays a card file on the controller",
       [](Tree&, Tree& c) { c["SendRoot/OLD.REM"] = "old"; },
       true,
       true,
       {{"card file //OLD.REM", PartStatus::OnlyOnController}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    // Each case edits its own copies, so a change never leaks into the next case.
    Tree project = kProject, controller = kController;
    if (c.change) c.change(project, controller);
    // Each case has a fresh scratch folder, with the project under p/ and the controller's
    // download under c/.
    Build(scratch / "p/", project);
    Build(scratch / "c/", controller);
    TKeloProject working(scratch.Path());
    // The project's file name is the p/ folder, from which ChooseContentFiles takes the project
    // side.
    working.SetFileName(scratch / "p/");

    CompareOptions options;
    options.data = c.data;
    const ComparisonReport report =
        CompareContent(ChooseContentFiles(working), DownloadedContentFiles(scratch / "c/"), options);

    EXPECT_EQ(report.Differs(), c.differs);
    std::map<std::string, PartStatus> notSame;
    // Only parts that are not Same are collected, so parts that match are not checked by name.
    for (const ComparedPart& part : report.parts) {
      if (part.status == PartStatus::Same) continue;
      notSame[Key(part)] = part.status;
      // When a case gives an offset, every part that is not Same is checked against it; this works
      // because those cases have exactly one such part.
      if (c.firstDifference) {
        EXPECT_EQ(part.firstDifference, c.firstDifference) << Key(part);
      }
    }
    // Map equality fails on a missing part and on an extra one, and also on a wrong status.
    EXPECT_EQ(notSame, c.notSame);
  }
}

// Only the program differs here (version 2.2 against 2.1), and CONFIG.INI on the controller gets a
// later time.
TEST(ContentComparison, ReportsNamesVersionsSizesAndTimesOfBothSides) {
  ScratchFolder scratch;
  Tree project = kProject;
  project["PUMP.70K"] = ProgramFile("PUMPSTATION", "2.2");
  Build(scratch / "p/", project);
  Build(scratch / "c/", kController);
  SetMtime(scratch / "c/SendRoot/CONFIG.INI", 1600000000);
  TKeloProject working(scratch.Path());
  working.SetFileName(scratch / "p/");
  const ComparisonReport report =
      CompareContent(ChooseContentFiles(working), DownloadedContentFiles(scratch / "c/"), CompareOptions{});

  ASSERT_FALSE(report.parts.empty());
  // The test relies on the program being the first part of the report.
  const ComparedPart& program = report.parts.front();
  ASSERT_EQ(program.kind, PartKind::Program);
  EXPECT_EQ(program.project.file, "PUMP.70K");
  EXPECT_EQ(program.controller.file, "PUMPSTAT.70K");
  EXPECT_EQ(program.project.programName, "PUMPSTATION");
  EXPECT_EQ(program.project.programVersion, "2.2");
  EXPECT_EQ(program.controller.programVersion, "2.1");
  // The size is the full 200 bytes that ProgramFile builds.
  EXPECT_EQ(program.project.size, 200u);

  // A time difference alone is reported but is no difference.
  const auto config = std::find_if(report.parts.begin(), report.parts.end(),
                                   [](const ComparedPart& p) { return p.name == "//CONFIG.INI"; });
  ASSERT_NE(config, report.parts.end());
  EXPECT_EQ(config->status, PartStatus::Same);
  // Both times are reported while the status stays Same, because only the controller's copy was
  // given the later time.
  EXPECT_EQ(config->project.modified, 1000000000);
  EXPECT_EQ(config->controller.modified, 1600000000);

  // The first text line gives the program part with offset 61 and both names, versions and sizes;
  // the last is the verdict with its count of differing parts.
  const StringList lines = ComparisonLines(report);
  EXPECT_EQ(lines.front(),
            "PROGRAM: DIFFERS at byte 61 - PROJECT PUMP.70K (PUMPSTATION v2.2, 200 bytes), CONTROLLER "
            "PUMPSTAT.70K (PUMPSTATION v2.1, 200 bytes)");
  EXPECT_EQ(lines.back(), "VERDICT: DIFFERS IN 1 PART");

  // The JSON form carries the same verdict, offset and versions as the text lines.
  const auto json = nlohmann::json::parse(ComparisonJson(report));
  EXPECT_EQ(json["verdict"], "differs");
  EXPECT_EQ(json["parts"][0]["kind"], "program");
  EXPECT_EQ(json["parts"][0]["firstDifference"], 61);
  EXPECT_EQ(json["parts"][0]["project"]["programVersion"], "2.2");
  EXPECT_EQ(json["parts"][0]["controller"]["programVersion"], "2.1");
}

// The verdict line gets a breakdown by status unless every part that is not Same is Differs; the
// note about files left on the card appears exactly when some part is only on the controller.
TEST(ContentComparison, TheVerdictCountsKindsApart) {
  const struct {
    const char* name;
    std::function<void(Tree& project, Tree& controller)> change;
    std::string verdict;
    std::map<std::string, int> counts;
    bool leftOnCardNote;
  } cases[] = {
      {"files a load left on the card",
       [](Tree&, Tree& c) {
         // Three card files that exist only on the controller, one of them in a subfolder, give
         // three parts with that status.
         for (const char* f : {"SendRoot/OLD1.TXT", "SendRoot/OLD2.TXT", "SendRoot/LOG/OLD.TXT"})
           c[f] = "old";
       },
       "VERDICT: DIFFERS IN 3 PARTS (3 ONLY ON THE CONTROLLER)",
       {{"differs", 0}, {"only-in-project", 0}, {"only-on-controller", 3}},
       true},
      {"every kind",
       [](Tree& p, Tree& c) {
         // Gives one Differs (tables), one only in the project (NEW.TXT) and two only on the
         // controller, so four parts.
         c["PUMPSTAT.MTB"] = "tablez";
         p["SENDROOT/NEW.TXT"] = "new";
         c["SendRoot/OLD1.TXT"] = "old";
         c["SendRoot/OLD2.TXT"] = "old";
       },
       "VERDICT: DIFFERS IN 4 PARTS (1 DIFFERS, 1 ONLY IN THE PROJECT, 2 ONLY ON THE CONTROLLER)",
       {{"differs", 1}, {"only-in-project", 1}, {"only-on-controller", 2}},
       true},
      {"content differences alone need no breakdown",
       [](Tree&, Tree& c) {
         // Two content differences and nothing missing on either side: the verdict has no
         // breakdown and no note.
         c["PUMPSTAT.MTB"] = "tablez";
         c["SendRoot/CONFIG.INI"] = "[pumps]";
       },
       "VERDICT: DIFFERS IN 2 PARTS",
       {{"differs", 2}, {"only-in-project", 0}, {"only-on-controller", 0}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    Tree project = kProject, controller = kController;
    c.change(project, controller);
    Build(scratch / "p/", project);
    Build(scratch / "c/", controller);
    TKeloProject working(scratch.Path());
    working.SetFileName(scratch / "p/");
    const ComparisonReport report =
        CompareContent(ChooseContentFiles(working), DownloadedContentFiles(scratch / "c/"), CompareOptions{});
    const StringList lines = ComparisonLines(report);
    EXPECT_EQ(lines.back(), c.verdict);
    const bool noted =
        std::find(lines.begin(), lines.end(),
                  "FILES ONLY ON THE CONTROLLER ARE NOT PART OF THE PROJECT: A LOAD LEAVES THEM ON "
                  "THE CARD") != lines.end();
    EXPECT_EQ(noted, c.leftOnCardNote);
    const auto json = nlohmann::json::parse(ComparisonJson(report));
    // differingCounts must hold all three statuses, including those whose count is zero.
    EXPECT_EQ(json["differingCounts"], nlohmann::json(c.counts));
  }
}

// The project holds both CONFIG.INI and config.ini, which only letter case tells apart; comparing
// them must throw instead of pairing one of them with the controller's file.
TEST(ContentComparison, CardFilesThatOnlyLetterCaseTellsApartAreAnErrorNotOneFile) {
  ScratchFolder scratch;
  Tree project = kProject;
  project["SENDROOT/config.ini"] = "[other]";
  Build(scratch / "p/", project);
  Build(scratch / "c/", kController);
  TKeloProject working(scratch.Path());
  working.SetFileName(scratch / "p/");
  try {
    CompareContent(ChooseContentFiles(working), DownloadedContentFiles(scratch / "c/"), CompareOptions{});
    // Reached only if CompareContent returns instead of throwing.
    ADD_FAILURE() << "compared";
  } catch (const KeloError& e) {
    EXPECT_STREQ(
        e.what(),
        "Card files differ only in letter case, which the controller's file names do not tell apart: "
        "//CONFIG.INI and //config.ini");
  }
}

// The controller's file list is taken while A.TXT still exists, and the file is then removed, so
// the listed file cannot be read at comparison time.
TEST(ContentComparison, AFileThatCannotBeReadIsAnErrorNotTheSame) {
  ScratchFolder scratch;
  Build(scratch / "p/", kProject);
  Build(scratch / "c/", kController);
  TKeloProject working(scratch.Path());
  working.SetFileName(scratch / "p/");
  ContentFiles controller = DownloadedContentFiles(scratch / "c/");
  std::filesystem::remove(scratch / "c/SendRoot/LOG/A.TXT");
  // A read failure must raise KeloError, not let the part be counted as Same.
  EXPECT_THROW(CompareContent(ChooseContentFiles(working), controller, CompareOptions{}), KeloError);
}

}  // namespace
}  // namespace corvane::test
