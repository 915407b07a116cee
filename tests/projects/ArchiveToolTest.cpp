// corvane-archive as scripts use it: output, exit status, errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "ProjectTestFiles.h"

namespace corvane {
namespace {

using test::CommandResult;
using test::Exists;
using test::MakeZipWithPython;
using test::Quote;
using test::RunCommand;
using test::ScratchFolder;

// Runs the corvane-archive executable as a script would and checks, for each command, its exit
// status and the lines it prints. Tool quotes the tool path and every argument before handing the
// line to RunCommand. Where standard output must stand alone, a test builds its own command line
// ending in 2>/dev/null. The Make* helpers pass small Python scripts to test::RunPython to build
// archives that need forged headers, a sealed MANIFEST.JSON, very large contents or duplicate
// names. Each test works in its own ScratchFolder, so expected paths are built from that folder.
CommandResult Tool(const std::vector<std::string>& args) {
  // The tool path is quoted as well, so a build folder with spaces still yields one word for the
  // shell.
  std::string command = Quote(CORVANE_ARCHIVE_TOOL);
  for (const auto& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  return RunCommand(command);
}

bool Contains(const std::string& text, const std::string& part) {
  // An empty part always counts as contained, since find returns 0 for it.
  return text.find(part) != std::string::npos;
}

// A ZIP with the `actual` entries and a MANIFEST.JSON that describes the `sealed` ones, as a backup
// writes it (with a controller field a reseal must keep).
CommandResult MakeSealedZip(const std::string& path, const std::vector<test::ZipEntrySpec>& actual,
                            const std::vector<test::ZipEntrySpec>& sealed) {
  // argv[1] is the ZIP path and argv[2] the count n of actual entries; n name and hex pairs
  // follow, and every pair after them is sealed. For example, {path, "1", "A", "61", "A", "62"}
  // yields an actual A holding "a" and a manifest entry for "b". The manifest records size and
  // SHA-256 of the sealed contents only, and it is written last, so it ends the entry list.
  static const char* const kScript =
      "import sys, zipfile, hashlib, json\n"
      "a = sys.argv[2:]\n"
      "n = int(a[0])\n"
      "actual = [(a[1 + 2 * i], bytes.fromhex(a[2 + 2 * i])) for i in range(n)]\n"
      "rest = a[1 + 2 * n:]\n"
      "sealed = [(rest[2 * i], bytes.fromhex(rest[2 * i + 1])) for i in range(len(rest) // 2)]\n"
      "entries = [{'name': k, 'size': len(v), 'sha256': hashlib.sha256(v).hexdigest()} for k, v in sealed]\n"
      "m = {'format': 1, 'controller': {'address': '10.0.0.7'}, 'entries': entries}\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for k, v in actual: z.writestr(k, v)\n"
      "    z.writestr('MANIFEST.JSON', json.dumps(m, indent=2))\n";
  // The argument order must match the script's layout: the count first, then the actual pairs,
  // then the sealed pairs running to the end.
  std::vector<std::string> args = {path, std::to_string(actual.size())};
  for (const auto& e : actual) {
    args.push_back(e.name);
    // Contents travel as hex so any bytes survive the command line; the script turns them back
    // with bytes.fromhex.
    args.push_back(test::Hex(e.content));
  }
  for (const auto& e : sealed) {
    args.push_back(e.name);
    args.push_back(test::Hex(e.content));
  }
  return test::RunPython(kScript, args);
}

// A ZIP whose entries are made by Python expressions (for contents too large for a command line):
// pairs of name and expression giving bytes.
CommandResult MakeZipFromExpressions(const std::string& path, const std::vector<std::string>& pairs) {
  // Arguments alternate name and expression, and each expression is eval'd by Python to give the
  // entry's bytes, so a large entry costs only a short argument.
  static const char* const kScript =
      "import sys, zipfile\n"
      "a = sys.argv[2:]\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(0, len(a), 2): z.writestr(a[i], eval(a[i + 1]))\n";
  std::vector<std::string> args = {path};
  args.insert(args.end(), pairs.begin(), pairs.end());
  return test::RunPython(kScript, args);
}

// Rewrites the uncompressed size of the archive's only entry in both its headers: a directory that
// understates what the entry inflates to.
CommandResult UnderstateOnlyEntry(const std::string& path, unsigned size) {
  // Offset 22 of the local header and offset 24 of the central directory record both hold the ZIP
  // uncompressed size. find takes the first of each signature, which is the only entry here. CRC
  // and data stay as they were, so inflating yields more bytes than both headers list.
  static const char* const kScript =
      "import sys, struct\n"
      "d = bytearray(open(sys.argv[1], 'rb').read())\n"
      "s = int(sys.argv[2])\n"
      "l = d.find(b'PK\\x03\\x04'); struct.pack_into('<I', d, l + 22, s)\n"
      "c = d.find(b'PK\\x01\\x02'); struct.pack_into('<I', d, c + 24, s)\n"
      "open(sys.argv[1], 'wb').write(d)\n";
  return test::RunPython(kScript, {path, std::to_string(size)});
}

// Whether a mount namespace with a tmpfs of its own can be made here (unprivileged: in a user
// namespace of its own).
bool CanMountTmpfs() {
  // Computed once per process through the static. The tmpfs is mounted on /mnt only inside a new
  // user and mount namespace, so the host's /mnt is untouched, and the mount ends with the
  // namespace.
  static const bool can =
      RunCommand(
          "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=1m tmpfs /mnt' >/dev/null")
          .status == 0;
  return can;
}

TEST(ArchiveTool, KindListConvert) {
  ScratchFolder folder;
  // The backslash name comes back from list with forward slashes.
  ASSERT_EQ(MakeZipWithPython(folder / "P.zip", {{"MAIN.70K", "p"}, {"SENDROOT\\LOG\\A.TXT", "a"}}).status,
            0);
  // MAIN.70k was never created, so kind judges by the name alone, and a lower-case extension still
  // counts as a program.
  const auto kind = Tool({"kind", folder / "MAIN.70k"});
  EXPECT_EQ(kind.status, 0);
  EXPECT_EQ(kind.output, "pkProgram\n");
  EXPECT_EQ(Tool({"list", folder / "P.zip"}).output, "MAIN.70K\nSENDROOT/LOG/A.TXT\n");

  // Without a destination, convert writes the PIZ beside the source and prints its path.
  const auto convert = Tool({"convert", folder / "P.zip"});
  EXPECT_EQ(convert.status, 0);
  EXPECT_EQ(convert.output, folder / "P.PIZ" + "\n");
  EXPECT_EQ(Tool({"list", folder / "P.PIZ"}).output, "MAIN.70K\nSENDROOT/LOG/A.TXT\n");
  // Given a folder, the PIZ converts back to P.ZIP inside it, and the next line expects the same
  // bytes as the first ZIP.
  EXPECT_EQ(Tool({"convert", folder / "P.PIZ", folder / "back"}).output, folder / "back/P.ZIP" + "\n");
  EXPECT_EQ(test::ReadFile(folder / "back/P.ZIP"), test::ReadFile(folder / "P.zip"));
}

TEST(ArchiveTool, CheckReportsContentAndTheFirstBadDiskFile) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "good.zip",
                              {{"MAIN.70K", "p"}, {"MAIN.REM", "r"}, {"SendRoot/LOG/A.TXT", "a"}})
                .status,
            0);
  // Both LONGNAME12.TXT and "ZZ BAD.TXT" are meant as bad names, and only LONGNAME12.TXT, the
  // first, is expected in the report. Its controller path shows that the SENDROOT/ prefix becomes
  // //.
  ASSERT_EQ(MakeZipWithPython(folder / "bad.zip", {{"MAIN.70K", "p"},
                                                   {"SENDROOT/OK.TXT", "a"},
                                                   {"SENDROOT/LONGNAME12.TXT", "b"},
                                                   {"SENDROOT/ZZ BAD.TXT", "c"}})
                .status,
            0);
  // No program file at all, so the archive is no project and check gives 65.
  ASSERT_EQ(MakeZipWithPython(folder / "docs.zip", {{"readme.txt", "r"}}).status, 0);
  // Files that never reach the card may differ in letter case alone.
  ASSERT_EQ(
      MakeZipWithPython(folder / "notes.zip",
                        {{"MAIN.70K", "p"}, {"Notes.txt", "n"}, {"NOTES.TXT", "N"}, {"SendRoot/A.TXT", "a"}})
          .status,
      0);

  const auto good = Tool({"check", folder / "good.zip"});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_TRUE(Contains(good.output, "valid project: yes")) << good.output;
  EXPECT_TRUE(Contains(good.output, "program files: 1\n  MAIN.70K\n")) << good.output;
  EXPECT_TRUE(Contains(good.output, "remanent files: 1\n  MAIN.REM\n")) << good.output;
  // Disk files are listed with the letter case the archive holds.
  EXPECT_TRUE(Contains(good.output, "disk files: 1\n  SendRoot/LOG/A.TXT\n")) << good.output;
  EXPECT_TRUE(Contains(good.output, "disk file names: ok")) << good.output;

  const auto bad = Tool({"check", folder / "bad.zip"});
  EXPECT_EQ(bad.status, 65) << bad.output;
  EXPECT_TRUE(
      Contains(bad.output, "invalid disk file: SENDROOT/LONGNAME12.TXT (controller path //LONGNAME12.TXT)"))
      << bad.output;

  const auto notes = Tool({"check", folder / "notes.zip"});
  EXPECT_EQ(notes.status, 0) << notes.output;
  EXPECT_TRUE(Contains(notes.output, "valid project: yes")) << notes.output;

  const auto docs = Tool({"check", folder / "docs.zip"});
  EXPECT_EQ(docs.status, 65);
  EXPECT_TRUE(Contains(docs.output, "valid project: no")) << docs.output;
}

TEST(ArchiveTool, PackAndExtractWithProgressOnStandardError) {
  ScratchFolder folder;
  test::WriteFile(folder / "site/MAIN.70K", "p");
  test::WriteFile(folder / "site/SendRoot/A.TXT", "a");
  // Standard error, where progress goes, is discarded so that output holds only the archive path.
  const auto pack = RunCommand(test::Join({Quote(CORVANE_ARCHIVE_TOOL), " pack ", Quote(folder / "site"), " ",
                                           Quote(folder / "site.zip"), " 2>/dev/null"}));
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(pack.output, folder / "site.zip" + "\n");
  // A successful pack removes the source folder.
  EXPECT_FALSE(Exists(folder / "site"));
  // unzip -t must find the packed archive whole.
  EXPECT_EQ(RunCommand(test::Join({"unzip -t ", Quote(folder / "site.zip")})).status, 0);

  const auto extract = Tool({"extract", folder / "site.zip", folder / "out"});
  EXPECT_EQ(extract.status, 0);
  // Extract lists each entry with its size in bytes.
  EXPECT_TRUE(Contains(extract.output, "  SendRoot/A.TXT (1 bytes)")) << extract.output;
  EXPECT_EQ(test::ReadFile(folder / "out/SendRoot/A.TXT"), "a");
}

TEST(ArchiveTool, DiffComparesTwoProjectsWithItsVerdictInTheExitStatus) {
  ScratchFolder folder;
  ASSERT_EQ(
      MakeZipWithPython(folder / "A.zip", {{"MAIN.70K", "p"}, {"MAIN.REM", "r"}, {"SENDROOT/A.TXT", "a"}})
          .status,
      0);
  ASSERT_EQ(MakeZipWithPython(
                folder / "B.zip",
                {{"MAIN.70K", "p"}, {"MAIN.REM", "R"}, {"SENDROOT/A.TXT", "b"}, {"SENDROOT/LOG/B.TXT", "b"}})
                .status,
            0);

  const auto same = Tool({"diff", folder / "A.zip", folder / "A.zip"});
  EXPECT_EQ(same.status, 0) << same.output;
  EXPECT_TRUE(Contains(same.output, "VERDICT: SAME\n")) << same.output;

  // Standard output alone must be the JSON document.
  const auto differs =
      RunCommand(test::Join({Quote(CORVANE_ARCHIVE_TOOL), " diff --json ", Quote(folder / "A.zip"), " ",
                             Quote(folder / "B.zip"), " 2>/dev/null"}));
  // 3 is the status for a verdict of differs, kept apart from the error statuses.
  EXPECT_EQ(differs.status, 3) << differs.output;
  const auto json = nlohmann::json::parse(differs.output);
  EXPECT_EQ(json["verdict"], "differs");
  // The first archive is reported as the project and the second as the controller.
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
  // Two parts counted: //A.TXT differs and //LOG/B.TXT is only on the controller. The MAIN.REM
  // change is listed but not counted.
  EXPECT_EQ(json["differingParts"], 2) << "registers count only with --data";
  EXPECT_EQ(json["differingCounts"],
            nlohmann::json({{"differs", 1}, {"only-in-project", 0}, {"only-on-controller", 1}}));

  const auto withData = Tool({"diff", folder / "A.zip", folder / "B.zip", "--data"});
  EXPECT_EQ(withData.status, 3);
  // With --data the registers count too: 2 differ (registers and //A.TXT) plus 1 only in B make 3.
  EXPECT_TRUE(Contains(withData.output, "VERDICT: DIFFERS IN 3 PARTS (2 DIFFER, 1 ONLY IN B)\n"))
      << withData.output;
  // One archive is a usage error (64), and a missing second archive is 66.
  EXPECT_EQ(Tool({"diff", folder / "A.zip"}).status, 64);
  EXPECT_EQ(Tool({"diff", folder / "A.zip", folder / "missing.zip"}).status, 66);
}

TEST(ArchiveTool, HostileArchivesAreRefusedWithTheirReasonAndFillNoDisk) {
  ScratchFolder folder;
  // A bomb: 64 MiB of zeros that deflate packs into some 64 KiB.
  ASSERT_EQ(MakeZipFromExpressions(folder / "bomb.zip",
                                   {"MAIN.70K", "b'p'", "SENDROOT/BOMB.BIN", "bytes(64 << 20)"})
                .status,
            0);
  // 1 MiB of zeros whose headers are then rewritten to list 1000 bytes.
  ASSERT_EQ(MakeZipFromExpressions(folder / "liar.zip", {"SENDROOT/BIG.BIN", "bytes(1 << 20)"}).status, 0);
  ASSERT_EQ(UnderstateOnlyEntry(folder / "liar.zip", 1000).status, 0);
  // 16 MiB of spaces plus "{}" is 2 bytes over the 16 MiB limit, so the manifest is refused before
  // it is parsed.
  ASSERT_EQ(MakeZipFromExpressions(folder / "bigmanifest.zip",
                                   {"MAIN.70K", "b'p'", "MANIFEST.JSON", "b' ' * (16 << 20) + b'{}'"})
                .status,
            0);
  // 30000 nested arrays, far beyond the 64 levels allowed.
  ASSERT_EQ(MakeZipFromExpressions(folder / "deepmanifest.zip",
                                   {"MAIN.70K", "b'p'", "MANIFEST.JSON", "b'[' * 30000 + b']' * 30000"})
                .status,
            0);
  // Both names lie below SendRoot, so they are card files that differ only in case.
  ASSERT_EQ(
      MakeZipWithPython(folder / "case.zip",
                        {{"PUMPSTAT.70K", "p"}, {"SendRoot/CONFIG.INI", "a"}, {"SENDROOT/config.ini", "b"}})
          .status,
      0);
  // Python's zipfile writes the second A.TXT as another entry of the same name.
  ASSERT_EQ(MakeZipWithPython(folder / "twice.zip",
                              {{"PUMPSTAT.70K", "p"}, {"SendRoot/A.TXT", "a"}, {"SendRoot/A.TXT", "b"}})
                .status,
            0);
  const struct {
    const char* label;
    std::string command;  // run in the test folder
    int status;
    std::string message;
  } cases[] = {
      {"entry inflating beyond its listed size", "extract liar.zip out", 65,
       "corvane-archive: Archive entry holds more data than the archive's directory lists for it: "
       "SENDROOT/BIG.BIN"},
      {"manifest beyond 16 MiB", "check bigmanifest.zip", 65,
       "manifest: cannot be used: MANIFEST.JSON is larger than 16 MiB, more than such a file ever holds: "
       "refused"},
      {"manifest nested 30000 deep", "check deepmanifest.zip", 65,
       "manifest: cannot be used: MANIFEST.JSON is nested deeper than 64 levels: refused"},
      {"names that only letter case tells apart", "check case.zip", 65,
       "valid project: no (Archive entries differ only in letter case, which the controller's file names do "
       "not tell apart: SendRoot/CONFIG.INI and SENDROOT/config.ini)"},
      {"one name twice", "check twice.zip", 65,
       "valid project: no (Archive entries hold the name SendRoot/A.TXT twice: one would replace the other)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The command runs from the test folder so the relative names in it match the messages, and
    // 2>&1 puts errors into output.
    const auto run = RunCommand(test::Join(
        {"cd ", Quote(folder.Path()), " && ", Quote(CORVANE_ARCHIVE_TOOL), " ", c.command, " 2>&1"}));
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(Contains(run.output, c.message + "\n")) << run.output;
  }
  // The refused liar entry leaves no partial file in out.
  EXPECT_FALSE(Exists(folder / "out/SENDROOT/BIG.BIN")) << "a refused entry leaves nothing behind";

  if (!CanMountTmpfs()) GTEST_SKIP() << "no mount namespace with a tmpfs here: the bomb is not tried";
  // The bomb against an 8 MiB disk of its own, for extract and for check (which extracts into the
  // scratch folder below TMPDIR); what the disk holds afterwards is printed last.
  const std::string small = folder / "small";
  std::filesystem::create_directories(small);
  // exit 99 tells a failed mount apart from any status of the tool. check gets TMPDIR on the small
  // disk, so its scratch extraction has to fit there too. du -sk reports the disk's use in kB.
  const std::string script = test::Join(
      {"mount -t tmpfs -o size=8m tmpfs ", Quote(small), " || exit 99; cd ", Quote(folder.Path()), "; ",
       Quote(CORVANE_ARCHIVE_TOOL), " extract bomb.zip ", Quote(small + "/out"),
       " 2>&1; echo \"extract=$?\"; TMPDIR=", Quote(small), " ", Quote(CORVANE_ARCHIVE_TOOL),
       " check bomb.zip 2>&1; echo \"check=$?\"; echo \"used=$(du -sk ", Quote(small), " | cut -f1)\""});
  const auto run = RunCommand("unshare --user --map-root-user --mount sh -c " + Quote(script));
  ASSERT_NE(run.status, 99) << run.output;
  // The refusal comes before any writing: 64 MiB needed plus 16 MiB kept free cannot fit on an 8
  // MiB disk.
  EXPECT_TRUE(Contains(run.output,
                       "corvane-archive: Not enough free space to extract the archive: its entries "
                       "need 64 MiB and 16 MiB are kept free, but " +
                           small + "/out/ has "))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "extract=73\n")) << run.output;
  EXPECT_TRUE(Contains(run.output, "check=73\n")) << run.output;
  // Exactly six lines, so neither run printed anything beyond what is expected.
  EXPECT_EQ(test::SplitLines(run.output).size(), 6u) << "kind, one refusal each, usage: " << run.output;
  // stoi reads the digits after the last "used=" and stops at the newline.
  const auto used = run.output.substr(run.output.rfind("used=") + 5);
  // Less than 1024 kB on the disk shows the bomb was never inflated there.
  EXPECT_LT(std::stoi(used), 1024) << "kB written to the small disk";
}

// Two good entries, then SendRoot/Z.BIN spoiled: its CRC ("crc") or its listed size ("size") is wrong.
CommandResult MakeZipWithABadLastEntry(const std::string& path, const std::string& fault) {
  // Z.BIN holds 256 × 40 = 10240 bytes and is written last, so rfind reaches its local header and
  // its central directory record. For "crc", offsets 14 and 16 hold the CRC-32, set to the same
  // mismatching value in both. For "size", offsets 22 and 24 list 100 bytes where 10240 inflate.
  static const char* const kScript =
      "import sys, zipfile, struct\n"
      "path, fault = sys.argv[1], sys.argv[2]\n"
      "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('A.TXT', b'theirs')\n"
      "    z.writestr('LOG/B.TXT', b'b')\n"
      "    z.writestr('SendRoot/Z.BIN', bytes(range(256)) * 40)\n"
      "d = bytearray(open(path, 'rb').read())\n"
      "l = d.rfind(b'PK\\x03\\x04'); c = d.rfind(b'PK\\x01\\x02')\n"
      "if fault == 'crc':\n"
      "    struct.pack_into('<I', d, l + 14, 0x12345678); struct.pack_into('<I', d, c + 16, 0x12345678)\n"
      "else:\n"
      "    struct.pack_into('<I', d, l + 22, 100); struct.pack_into('<I', d, c + 24, 100)\n"
      "open(path, 'wb').write(d)\n";
  return test::RunPython(kScript, {path, fault});
}

// Folders are included, so a LOG folder left behind would show up as well as files.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    names.insert(std::filesystem::relative(e.path(), folder).string());
  return names;
}

TEST(ArchiveTool, AnExtractionThatRefusesAnEntryTakesBackWhatItWrote) {
  const struct {
    const char* fault;
    std::string message;
    int status;
  } cases[] = {
      {"crc", "corvane-archive: Could not extract archive entry: SendRoot/Z.BIN", 74},
      {"size",
       "corvane-archive: Archive entry holds more data than the archive's directory lists for it: "
       "SendRoot/Z.BIN",
       65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchFolder folder;
    ASSERT_EQ(MakeZipWithABadLastEntry(folder / "bad.zip", c.fault).status, 0);
    // The user's own folder, with a file of an entry's name.
    test::WriteFile(folder / "out/A.TXT", "mine");
    test::WriteFile(folder / "out/KEEP.TXT", "keep");
    const auto into =
        RunCommand(test::Join({Quote(CORVANE_ARCHIVE_TOOL), " extract ", Quote(folder / "bad.zip"), " ",
                               Quote(folder / "out"), " 2>&1"}));
    EXPECT_EQ(into.status, c.status) << into.output;
    EXPECT_TRUE(Contains(into.output, c.message + "\n")) << into.output;
    // Only the two files written beforehand remain, so LOG, LOG/B.TXT and SendRoot/ must all be
    // gone.
    EXPECT_EQ(FilesBelow(folder / "out"), (std::set<std::string>{"A.TXT", "KEEP.TXT"}));
    EXPECT_EQ(test::ReadFile(folder / "out/A.TXT"), "mine");

    // Neither new nor new/deeper exists beforehand, and the test expects both to be removed after
    // the refusal.
    const auto fresh = Tool({"extract", folder / "bad.zip", folder / "new/deeper"});
    EXPECT_EQ(fresh.status, c.status);
    EXPECT_FALSE(Exists(folder / "new")) << "the folders it made go as well";
  }
}

TEST(ArchiveTool, ResealMakesAnIntendedChangeLoadableAndCheckSeesTheManifest) {
  ScratchFolder folder;
  const std::vector<test::ZipEntrySpec> backedUp = {
      {"MAIN.70K", "p"}, {"SendRoot/A.TXT", "a"}, {"SendRoot/OLD.TXT", "o"}};
  // Edited after the backup: A.TXT changed, OLD.TXT removed, a recipe added.
  const std::vector<test::ZipEntrySpec> edited = {
      {"MAIN.70K", "p"}, {"SendRoot/A.TXT", "A"}, {"SendRoot/RECIPE.TXT", "r"}};
  // Actual and sealed contents are the same, so every manifest entry matches.
  ASSERT_EQ(MakeSealedZip(folder / "good.zip", backedUp, backedUp).status, 0);
  // The manifest still describes the backup, so A.TXT, OLD.TXT and RECIPE.TXT all disagree with
  // it.
  ASSERT_EQ(MakeSealedZip(folder / "edited.zip", edited, backedUp).status, 0);

  const auto good = Tool({"check", folder / "good.zip"});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_TRUE(Contains(good.output, "manifest: every entry matches\n")) << good.output;
  const auto refused = Tool({"check", folder / "edited.zip"});
  EXPECT_EQ(refused.status, 65) << refused.output;
  // The message names the reseal command with the archive path in double quotes.
  EXPECT_TRUE(Contains(refused.output,
                       "manifest: does not match: SendRoot/A.TXT does not match its size and "
                       "SHA-256 in MANIFEST.JSON; if the change is intended, run: corvane-archive "
                       "reseal \"" +
                           folder / "edited.zip" + "\"\n"))
      << refused.output;

  ASSERT_EQ(Tool({"convert", folder / "edited.zip"}).status, 0);  // the same edit as a PIZ
  // Each name is copied into a std::string so the folder / name operator gets a string.
  for (const std::string name : {"edited.zip", "edited.PIZ"}) {
    SCOPED_TRACE(name);
    const auto reseal = Tool({"reseal", folder / name});
    EXPECT_EQ(reseal.status, 0) << reseal.output;
    // The report lists changed, then added, then removed entries, and ends with a line of counts.
    EXPECT_EQ(reseal.output,
              "changed: SendRoot/A.TXT\nadded: SendRoot/RECIPE.TXT\nremoved: SendRoot/OLD.TXT\n"
              "resealed " +
                  folder / name + ": 1 changed, 1 added, 1 removed\n");
    const auto check = Tool({"check", folder / name});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(Contains(check.output, "manifest: every entry matches\n")) << check.output;
    // A second reseal finds nothing to change and leaves the archive as it is.
    const auto again = Tool({"reseal", folder / name});
    EXPECT_EQ(again.output, "every entry matches MANIFEST.JSON: " + folder / name + " left as it is\n");
  }
  // After reseal the PIZ still does not begin with the ZIP signature PK.
  EXPECT_NE(test::ReadFile(folder / "edited.PIZ").substr(0, 2), "PK") << "a PIZ stays a PIZ";
  ASSERT_EQ(Tool({"extract", folder / "edited.zip", folder / "x"}).status, 0);
  const auto manifest = nlohmann::json::parse(test::ReadFile(folder / "x/MANIFEST.JSON"));
  EXPECT_EQ(manifest["controller"]["address"], "10.0.0.7") << "the other fields stay";
  // The reseal time is written in UTC, ending in Z.
  EXPECT_TRUE(manifest["resealedUtc"].get<std::string>().ends_with("Z"));
  // Three entries: the edited MAIN.70K, A.TXT and RECIPE.TXT; OLD.TXT is dropped.
  EXPECT_EQ(manifest["entries"].size(), 3u);
  // MANIFEST.JSON is listed last after the reseal.
  EXPECT_EQ(Tool({"list", folder / "edited.zip"}).output,
            "MAIN.70K\nSendRoot/A.TXT\nSendRoot/RECIPE.TXT\nMANIFEST.JSON\n");

  ASSERT_EQ(MakeZipWithPython(folder / "plain.zip", {{"MAIN.70K", "p"}}).status, 0);
  const auto none = Tool({"reseal", folder / "plain.zip"});
  // Status 1 for nothing to reseal, apart from the usage and data statuses.
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.output, "There is no MANIFEST.JSON to reseal")) << none.output;
}

TEST(ArchiveTool, ErrorsAndUsage) {
  ScratchFolder folder;
  const auto missing = Tool({"extract", folder / "missing.zip", folder / "out"});
  EXPECT_EQ(missing.status, 66);
  EXPECT_EQ(missing.output, "corvane-archive: No such file or folder: " + folder / "missing.zip" + "\n");
  EXPECT_EQ(Tool({"pack", folder / "nowhere", folder / "x.zip"}).status, 66);
  // No arguments at all is a usage error, and --help succeeds.
  EXPECT_EQ(Tool({}).status, 64);
  EXPECT_EQ(Tool({"list"}).status, 64);
  EXPECT_EQ(Tool({"--help"}).status, 0);
}

// Each exit status of the family that the archive tool gives, through the executable, with the
// line that tells it.
TEST(ArchiveTool, ExitStatusesTellWhatHappened) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "A.zip", {{"MAIN.70K", "p"}}).status, 0);
  ASSERT_EQ(MakeZipWithPython(folder / "B.zip", {{"MAIN.70K", "q"}}).status, 0);
  ASSERT_EQ(
      MakeZipWithPython(folder / "bad.zip", {{"MAIN.70K", "p"}, {"SENDROOT/LONGNAME12.TXT", "x"}}).status, 0);
  test::WriteFile(folder / "garbage.zip", "not an archive at all");
  test::WriteFile(folder / "site/MAIN.70K", "p");
  // A plain file placed where a folder is wanted, so extracting below it cannot create the
  // destination.
  test::WriteFile(folder / "plain", "a file where a folder is wanted");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;  // standard output and error hold this
  } cases[] = {
      {{"--version"},
       0,
       std::string("corvane-archive ") + CORVANE_VERSION +
           "\nLicensed under the Apache License, Version 2.0.\n"},
      {{"--help"}, 0, "  65   the project or archive is not usable"},
      {{"diff", folder / "A.zip", folder / "A.zip"}, 0, "VERDICT: SAME"},
      {{"reseal", folder / "A.zip"}, 1, "There is no MANIFEST.JSON to reseal"},
      {{"diff", folder / "A.zip", folder / "B.zip"}, 3, "VERDICT: DIFFERS"},
      {{}, 64, "usage: corvane-archive COMMAND ARGUMENTS\n"},
      {{"frob"}, 64, "corvane-archive: no command frob\nRun 'corvane-archive --help' for the usage.\n"},
      {{"list", "a", "b"}, 64, "corvane-archive: list takes ARCHIVE, not 2 arguments\n"},
      {{"diff", folder / "A.zip", "--fast"}, 64, "diff knows no option --fast"},
      {{"check", folder / "bad.zip"}, 65, "invalid disk file: SENDROOT/LONGNAME12.TXT"},
      {{"list", folder / "garbage.zip"}, 65, "corvane-archive: No files in archive or bad archive\n"},
      {{"list", folder / "none.zip"},
       66,
       "corvane-archive: No such file or folder: " + folder / "none.zip" + "\n"},
      {{"check", folder / "none.70K"}, 66, "No such file or folder: " + folder / "none.70K"},
      {{"pack", folder / "site", folder / "A.zip"}, 73, "the name is taken: " + folder / "A.zip"},
      {{"extract", folder / "A.zip", folder / "plain/out"}, 73, "Could not create destination directory"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The arguments are joined with spaces so SCOPED_TRACE names the failing case.
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const auto run = Tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_TRUE(Contains(run.output, c.output)) << run.output;
  }
  EXPECT_TRUE(Exists(folder / "site/MAIN.70K")) << "a refused pack leaves the folder as it was";
}

}  // namespace
}  // namespace corvane
