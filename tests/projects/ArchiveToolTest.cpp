// corvane-archive as scripts use it: output, exit status, errors.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "ProjectTestFiles.h"

namespace corvane {
namespace {

using test::CommandResult;
using test::Exists;
using test::MakeZipWithPython;
using test::Quote;
using test::RunCommand;
using test::ScratchFolder;

CommandResult Tool(const std::vector<std::string>& args) {
  std::string command = Quote(CORVANE_ARCHIVE_TOOL);
  for (const auto& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  return RunCommand(command);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ArchiveTool, KindListConvert) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "P.zip", {{"MAIN.70K", "p"}, {"SENDROOT\\LOG\\A.TXT", "a"}}).status,
            0);
  const auto kind = Tool({"kind", folder / "MAIN.70k"});
  EXPECT_EQ(kind.status, 0);
  EXPECT_EQ(kind.output, "pkProgram\n");
  EXPECT_EQ(Tool({"list", folder / "P.zip"}).output, "MAIN.70K\nSENDROOT/LOG/A.TXT\n");

  const auto convert = Tool({"convert", folder / "P.zip"});
  EXPECT_EQ(convert.status, 0);
  EXPECT_EQ(convert.output, folder / "P.PIZ" + "\n");
  EXPECT_EQ(Tool({"list", folder / "P.PIZ"}).output, "MAIN.70K\nSENDROOT/LOG/A.TXT\n");
  EXPECT_EQ(Tool({"convert", folder / "P.PIZ", folder / "back"}).output, folder / "back/P.ZIP" + "\n");
  EXPECT_EQ(test::ReadFile(folder / "back/P.ZIP"), test::ReadFile(folder / "P.zip"));
}

TEST(ArchiveTool, CheckReportsContentAndTheFirstBadDiskFile) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "good.zip",
                              {{"MAIN.70K", "p"}, {"MAIN.REM", "r"}, {"SendRoot/LOG/A.TXT", "a"}})
                .status,
            0);
  ASSERT_EQ(MakeZipWithPython(folder / "bad.zip", {{"MAIN.70K", "p"},
                                                   {"SENDROOT/OK.TXT", "a"},
                                                   {"SENDROOT/LONGNAME12.TXT", "b"},
                                                   {"SENDROOT/ZZ BAD.TXT", "c"}})
                .status,
            0);
  ASSERT_EQ(MakeZipWithPython(folder / "docs.zip", {{"readme.txt", "r"}}).status, 0);

  const auto good = Tool({"check", folder / "good.zip"});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_TRUE(Contains(good.output, "valid project: yes")) << good.output;
  EXPECT_TRUE(Contains(good.output, "program files: 1\n  MAIN.70K\n")) << good.output;
  EXPECT_TRUE(Contains(good.output, "remanent files: 1\n  MAIN.REM\n")) << good.output;
  EXPECT_TRUE(Contains(good.output, "disk files: 1\n  SendRoot/LOG/A.TXT\n")) << good.output;
  EXPECT_TRUE(Contains(good.output, "disk file names: ok")) << good.output;

  const auto bad = Tool({"check", folder / "bad.zip"});
  EXPECT_EQ(bad.status, 3) << bad.output;
  EXPECT_TRUE(
      Contains(bad.output, "invalid disk file: SENDROOT/LONGNAME12.TXT (controller path //LONGNAME12.TXT)"))
      << bad.output;

  const auto docs = Tool({"check", folder / "docs.zip"});
  EXPECT_EQ(docs.status, 3);
  EXPECT_TRUE(Contains(docs.output, "valid project: no")) << docs.output;
}

TEST(ArchiveTool, PackAndExtractWithProgressOnStandardError) {
  ScratchFolder folder;
  test::WriteFile(folder / "site/MAIN.70K", "p");
  test::WriteFile(folder / "site/SendRoot/A.TXT", "a");
  const auto pack = RunCommand(test::Join({Quote(CORVANE_ARCHIVE_TOOL), " pack ", Quote(folder / "site"), " ",
                                           Quote(folder / "site.zip"), " 2>/dev/null"}));
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.output, folder / "site.zip" + "\n");
  EXPECT_FALSE(Exists(folder / "site"));
  EXPECT_EQ(RunCommand(test::Join({"unzip -t ", Quote(folder / "site.zip")})).status, 0);

  const auto extract = Tool({"extract", folder / "site.zip", folder / "out"});
  EXPECT_EQ(extract.status, 0);
  EXPECT_TRUE(Contains(extract.output, "  SendRoot/A.TXT (1 bytes)")) << extract.output;
  EXPECT_EQ(test::ReadFile(folder / "out/SendRoot/A.TXT"), "a");
}

TEST(ArchiveTool, DiffComparesTwoProjectsWithItsVerdictInTheExitStatus) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "A.zip",
                              {{"MAIN.70K", "p"}, {"MAIN.REM", "r"}, {"SENDROOT/A.TXT", "a"}})
                .status,
            0);
  ASSERT_EQ(MakeZipWithPython(folder / "B.zip", {{"MAIN.70K", "p"},
                                                 {"MAIN.REM", "R"},
                                                 {"SENDROOT/A.TXT", "b"},
                                                 {"SENDROOT/LOG/B.TXT", "b"}})
                .status,
            0);

  const auto same = Tool({"diff", folder / "A.zip", folder / "A.zip"});
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_TRUE(Contains(same.output, "VERDICT: SAME\n")) << same.output;

  // Standard output alone must be the JSON document.
  const auto differs = RunCommand(test::Join({Quote(CORVANE_ARCHIVE_TOOL), " diff --json ", Quote(folder / "A.zip"),
                                              " ", Quote(folder / "B.zip"), " 2>/dev/null"}));
  EXPECT_EQ(differs.status, 3) << differs.output;
  const auto json = nlohmann::json::parse(differs.output);
  EXPECT_EQ(json["verdict"], "differs");
  EXPECT_EQ(json["project"], folder / "A.zip");
  EXPECT_EQ(json["controller"], folder / "B.zip");
  std::map<std::string, std::string> status;
  for (const auto& part : json["parts"])
    status[part["kind"].get<std::string>() + " " + part.value("path", "")] = part["status"];
  const std::map<std::string, std::string> expected = {{"program ", "same"},
                                                       {"registers ", "differs"},
                                                       {"card file //A.TXT", "differs"},
                                                       {"card file //LOG/B.TXT", "only-on-controller"}};
  EXPECT_EQ(status, expected);
  EXPECT_EQ(json["differingParts"], 2) << "registers count only with --data";

  const auto withData = Tool({"diff", folder / "A.zip", folder / "B.zip", "--data"});
  EXPECT_EQ(withData.status, 3);
  EXPECT_TRUE(Contains(withData.output, "VERDICT: DIFFERS IN 3 PARTS")) << withData.output;
  EXPECT_EQ(Tool({"diff", folder / "A.zip"}).status, 2);
  EXPECT_EQ(Tool({"diff", folder / "A.zip", folder / "missing.zip"}).status, 1);
}

TEST(ArchiveTool, ErrorsAndUsage) {
  ScratchFolder folder;
  const auto missing = Tool({"extract", folder / "missing.zip", folder / "out"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "corvane-archive: Could not find archive\n");
  EXPECT_EQ(Tool({"pack", folder / "nowhere", folder / "x.zip"}).status, 1);
  EXPECT_EQ(Tool({}).status, 2);
  EXPECT_EQ(Tool({"list"}).status, 2);
  EXPECT_EQ(Tool({"--help"}).status, 0);
}

}  // namespace
}  // namespace corvane
