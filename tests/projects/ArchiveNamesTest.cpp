// Entry names beyond ASCII: UTF-8 names written with the UTF-8 flag and read back exactly, and
// unflagged names of archives made elsewhere read as before.
#include <gtest/gtest.h>

#include <algorithm>

#include "ProjectTestFiles.h"
#include "ProjectTestSupport.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

using test::Hex;
using test::ReadFile;
using test::RunPython;
using test::ScratchFolder;
using test::WriteFile;

// "<name bytes in hex> <UTF-8 flag 0 or 1>" for every entry, as Python's zipfile reads them.
StringList RawNamesAndFlags(const std::string& archive) {
  const auto python = RunPython(
      "import sys, zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "    utf8 = i.flag_bits & 0x800 != 0\n"
      "    print(i.filename.encode('utf-8' if utf8 else 'cp437').hex(), int(utf8))\n",
      {archive});
  EXPECT_EQ(python.status, 0) << python.output;
  return test::SplitLines(python.output);
}

// A ZIP whose entries carry exactly the given name bytes without the UTF-8 flag, as tools write
// them that know no flag. Python would flag any name beyond ASCII, so each entry is written under
// a placeholder of the same length that is then replaced in both of its headers.
test::CommandResult MakeUnflaggedZip(const std::string& path,
                                     const std::vector<std::pair<std::string, std::string>>& entries) {
  static const char* const kScript =
      "import sys, zipfile\n"
      "a = sys.argv[2:]\n"
      "names = [bytes.fromhex(n) for n in a[0::2]]\n"
      "marks = [('#%d#' % i).encode().ljust(len(n), b'#') for i, n in enumerate(names)]\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for mark, content in zip(marks, a[1::2]): z.writestr(mark.decode(), content)\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "for mark, name in zip(marks, names):\n"
      "    assert data.count(mark) == 2\n"
      "    data = data.replace(mark, name)\n"
      "open(sys.argv[1], 'wb').write(data)\n";
  std::vector<std::string> args = {path};
  for (const auto& [name, content] : entries) {
    args.push_back(Hex(name));
    args.push_back(content);
  }
  return RunPython(kScript, args);
}

TEST(ArchiveNames, Utf8NamesAreFlaggedAndComeBackByteForByte) {
  ScratchFolder folder;
  const std::string umlaut = "\xC3\x84.TXT";                      // "Ä.TXT"
  const std::string nested = "SendRoot/\xC3\xA9t\xC3\xA9/B.TXT";  // "SendRoot/été/B.TXT"
  WriteFile(folder / "p/" + umlaut, "umlaut");
  WriteFile(folder / "p/" + nested, "nested");
  WriteFile(folder / "p/PLAIN.TXT", "plain");
  TKeloProject entry(folder / "data/");
  entry.SetFolder(folder / "p/");
  ASSERT_TRUE(entry.ArchiveFolder(folder / "names.zip", nullptr));

  const StringList flagged = RawNamesAndFlags(entry.FullPath());
  for (const auto& name : {umlaut, nested}) {
    EXPECT_NE(std::find(flagged.begin(), flagged.end(), Hex(name) + " 1"), flagged.end())
        << name << " is not flagged UTF-8";
  }
  StringList listed = entry.ArchiveEntries();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (StringList{"PLAIN.TXT", nested, umlaut}));  // byte order

  ASSERT_TRUE(entry.ExtractTo(folder / "out/", nullptr));
  EXPECT_EQ(ReadFile(folder / "out/" + umlaut), "umlaut");
  EXPECT_EQ(ReadFile(folder / "out/" + nested), "nested");
  EXPECT_EQ(ReadFile(folder / "out/PLAIN.TXT"), "plain");
}

TEST(ArchiveNames, UnflaggedNamesOfOtherArchivesKeepTheirReading) {
  const struct {
    const char* label;
    std::string stored;  // the name bytes in the archive, no UTF-8 flag
    std::string read;    // the name as listed and extracted (UTF-8)
  } cases[] = {
      {"CP437 byte", "\x8E_1.TXT", "\xC3\x84_1.TXT"},
      {"CP437 in a folder", "SENDROOT\\\x94L\\A.TXT", "SENDROOT/\xC3\xB6L/A.TXT"},
      {"valid UTF-8, as older archives of this system hold it", "\xC3\x84_2.TXT", "\xC3\x84_2.TXT"},
  };
  ScratchFolder folder;
  std::vector<std::pair<std::string, std::string>> entries;
  StringList expected;
  for (const auto& c : cases) {
    entries.emplace_back(c.stored, c.label);
    expected.push_back(c.read);
  }
  ASSERT_EQ(MakeUnflaggedZip(folder / "other.zip", entries).status, 0);
  for (const auto& line : RawNamesAndFlags(folder / "other.zip"))
    ASSERT_EQ(line.back(), '0') << "the archive must not be flagged: " << line;

  const TKeloProject entry = Entry(folder / "other.zip", folder / "data/");
  EXPECT_EQ(entry.ArchiveEntries(), expected);
  ASSERT_TRUE(entry.ExtractTo(folder / "out/", nullptr));
  for (const auto& c : cases) EXPECT_EQ(ReadFile(folder / "out/" + c.read), c.label) << c.label;
}

TEST(ArchiveNames, FileNamedWithoutValidUtf8IsStillPacked) {
  ScratchFolder folder;
  WriteFile(folder / "p/\xC4.TXT", "latin-1 name");  // "Ä.TXT" in Latin-1: no valid UTF-8
  WriteFile(folder / "p/\xC3\x84.TXT", "utf-8 name");
  TKeloProject entry(folder / "data/");
  entry.SetFolder(folder / "p/");
  ASSERT_TRUE(entry.ArchiveFolder(folder / "mixed.zip", nullptr));

  // Stored as its bytes without the flag, it reads back as CP437, where 0xC4 is "─".
  StringList flags = RawNamesAndFlags(entry.FullPath());
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, (StringList{Hex("\xC3\x84.TXT") + " 1", Hex("\xC4.TXT") + " 0"}));
  ASSERT_TRUE(entry.ExtractTo(folder / "out/", nullptr));
  EXPECT_EQ(ReadFile(folder / "out/\xE2\x94\x80.TXT"), "latin-1 name");
  EXPECT_EQ(ReadFile(folder / "out/\xC3\x84.TXT"), "utf-8 name");
}

}  // namespace
}  // namespace corvane
