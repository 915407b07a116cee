// Archives against the independent tools of the machine: Info-ZIP zip/unzip and Python's zipfile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "ProjectTestFiles.h"
#include "ProjectTestSupport.h"
#include "projects/KeloProject.h"
#include "projects/PizConvert.h"

namespace corvane {
namespace {

using test::Exists;
using test::MakeZipWithPython;
using test::Quote;
using test::ReadFile;
using test::RunCommand;
using test::RunPython;
using test::ScratchFolder;
using test::WriteFile;

// Relative names and contents of a small project tree.
const std::vector<std::pair<std::string, std::string>>& ProjectFiles() {
  // Built once; a 70000-byte file two folders deep and an empty file cover nested paths and zero
  // length.
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"MAIN.70K", test::NoisyBytes(3000, 1)},
      {"MAIN.REM", "remanent"},
      {"SendRoot/LOG/A.TXT", "log line\n"},
      {"SendRoot/CFG/deep/B.BIN", test::NoisyBytes(70000, 2)},
      {"empty.dat", ""},
  };
  return files;
}

void WriteProject(const std::string& root) {
  // The root must end in a separator, since each name is appended to it directly.
  for (const auto& [name, content] : ProjectFiles()) WriteFile(root + name, content);
}

void ExpectProjectAt(const std::string& root) {
  for (const auto& [name, content] : ProjectFiles()) EXPECT_EQ(ReadFile(root + name), content) << name;
}

TEST(ArchiveInterop, InfoZipArchiveIsListedAndExtracted) {
  ScratchFolder folder;
  WriteProject(folder / "src/");
  // zip runs from inside src so the entries are stored with relative names.
  ASSERT_EQ(RunCommand(test::Join({"cd ", Quote(folder / "src"), " && zip -q -r ../info.zip ."})).status, 0);
  // unzip -Z1 prints one name per line in archive order, folder entries included; ArchiveEntries
  // must give the same list in the same order.
  const auto reference = RunCommand(test::Join({"unzip -Z1 ", Quote(folder / "info.zip")}));
  ASSERT_EQ(reference.status, 0);

  const TKeloProject entry = Entry(folder / "info.zip", folder / "data/");
  StringList expected = test::SplitLines(reference.output);
  EXPECT_EQ(entry.ArchiveEntries(), expected);

  EXPECT_TRUE(entry.ExtractTo(folder / "out/", nullptr));
  ExpectProjectAt(folder / "out/");
  EXPECT_TRUE(entry.IsValidProject());
}

// Names written with backslashes must list with forward slashes, the folder entry keeping its
// trailing slash.
TEST(ArchiveInterop, PythonArchiveWithBackslashNamesIsListedAndExtracted) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "py.zip", {{"MAIN.70K", "prog"},
                                                  {"SENDROOT\\LOG\\A.TXT", "log"},
                                                  {"SENDROOT\\CFG\\", ""},
                                                  {"SENDROOT\\CFG\\B.INI", "cfg"}})
                .status,
            0);
  const TKeloProject entry = Entry(folder / "py.zip", folder / "data/");
  EXPECT_EQ(entry.ArchiveEntries(),
            (StringList{"MAIN.70K", "SENDROOT/LOG/A.TXT", "SENDROOT/CFG/", "SENDROOT/CFG/B.INI"}));
  EXPECT_TRUE(entry.ExtractTo(folder / "out", nullptr));  // the trailing "/" may be missing
  EXPECT_EQ(ReadFile(folder / "out/MAIN.70K"), "prog");
  EXPECT_EQ(ReadFile(folder / "out/SENDROOT/LOG/A.TXT"), "log");
  EXPECT_EQ(ReadFile(folder / "out/SENDROOT/CFG/B.INI"), "cfg");

  // The entry's time becomes the file's modification time.
  struct stat info {};
  // ZIP entry times are local times, so the year, month and day are compared after localtime_r.
  ASSERT_EQ(stat((folder / "out/MAIN.70K").c_str(), &info), 0);
  std::tm local{};
  localtime_r(&info.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_mon + 1, 3);
  EXPECT_EQ(local.tm_mday, 4);
}

TEST(ArchiveInterop, PackedFolderPassesIndependentChecks) {
  ScratchFolder folder;
  const std::string root = folder / "backup/";
  WriteProject(root);
  TKeloProject entry(folder / "data/");
  entry.SetFolder(root);
  entry.SetFileName("MAIN.70K");

  // Packing deletes the source tree and turns the entry into the archive.
  ASSERT_TRUE(entry.ArchiveFolder(folder / "Backup/new.zip", nullptr));
  // The entry now denotes the archive; the sources and their folder tree are gone, and nothing
  // unfinished stays beside the archive.
  EXPECT_EQ(entry.FullPath(), folder / "Backup/new.zip");
  EXPECT_EQ(entry.Kind(), TProjectKind::pkZip);
  EXPECT_FALSE(Exists(root));
  // Backup holds exactly one item, the archive itself, with no leftover temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Backup"),
                          std::filesystem::directory_iterator()),
            1);

  const auto unzipTest = RunCommand(test::Join({"unzip -t ", Quote(entry.FullPath())}));
  EXPECT_EQ(unzipTest.status, 0) << unzipTest.output;
  // testzip prints None when every entry's CRC is right; compress_type 8 is deflate, used here
  // even for the empty file.
  const auto python = RunPython(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(z.testzip())\n"
      "for i in z.infolist(): print(i.filename, i.compress_type)\n",
      {entry.FullPath()});
  ASSERT_EQ(python.status, 0) << python.output;
  const StringList lines = test::SplitLines(python.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "None");
  StringList names(lines.begin() + 1, lines.end());
  // Sorted, because packing order differs from listing order (see the progress test below).
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (StringList{"MAIN.70K 8", "MAIN.REM 8", "SendRoot/CFG/deep/B.BIN 8",
                               "SendRoot/LOG/A.TXT 8", "empty.dat 8"}));

  entry.ExtractTo(folder / "again/", nullptr);
  ExpectProjectAt(folder / "again/");
}

TEST(ArchiveInterop, ZipToPizToZipIsByteIdentical) {
  ScratchFolder folder;
  WriteProject(folder / "src/");
  ASSERT_EQ(RunCommand(test::Join({"cd ", Quote(folder / "src"), " && zip -q -r ../Plant.zip ."})).status, 0);
  const TKeloProject zip = Entry(folder / "Plant.zip", folder / "data/");

  // Converting keeps the file's stem and data folder, puts it in the given folder and gives it the
  // extension PIZ.
  const auto piz = zip.ConvertArchive(folder / "piz/");
  EXPECT_EQ(piz->FullPath(), folder / "piz/Plant.PIZ");
  EXPECT_EQ(piz->Kind(), TProjectKind::pkPiz);
  EXPECT_EQ(piz->DataFolder(), folder / "data/");
  const std::string original = ReadFile(zip.FullPath());
  const std::string scrambled = ReadFile(piz->FullPath());
  ASSERT_EQ(scrambled.size(), original.size());
  // PIZ bytes are the ZIP bytes XORed with kPizMaskByte, so the size is unchanged and the first
  // byte is 'P' masked.
  EXPECT_EQ(static_cast<unsigned char>(scrambled[0]), static_cast<unsigned char>('P' ^ kPizMaskByte));

  // Masking twice restores each byte, so the round trip must give the original archive exactly.
  const auto back = piz->ConvertArchive(piz->Folder());
  EXPECT_EQ(back->FullPath(), folder / "piz/Plant.ZIP");
  EXPECT_EQ(ReadFile(back->FullPath()), original);

  // A PIZ lists and extracts as its ZIP form does, read in place: that form is written nowhere, so
  // it can never stand among the extracted files (or another job's) as if the archive held it.
  EXPECT_EQ(piz->ArchiveEntries(), zip.ArchiveEntries());
  // No Temp folder under the data folder: the PIZ is read in place.
  EXPECT_FALSE(Exists(folder / "data/Temp"));
  EXPECT_TRUE(piz->IsValidProject());
  EXPECT_TRUE(piz->ExtractTo(folder / "out/", nullptr));
  ExpectProjectAt(folder / "out/");
  EXPECT_FALSE(Exists(folder / "out/Plant.ZIP"));
}

TEST(ArchiveInterop, ZeroBytePizGivesZeroByteZipWithoutFiles) {
  ScratchFolder folder;
  WriteFile(folder / "Empty.piz", "");
  const auto zip = Entry(folder / "Empty.piz", folder / "data/").ConvertArchive(folder.Path());
  EXPECT_EQ(zip->FullPath(), folder / "Empty.ZIP");
  EXPECT_TRUE(Exists(zip->FullPath()));
  EXPECT_EQ(ReadFile(zip->FullPath()), "");
  // A zero-byte archive converts, but listing it throws the bad-archive text.
  EXPECT_EQ(KeloErrorText([&] { zip->ArchiveEntries(); }), "No files in archive or bad archive");
}

TEST(ArchiveInterop, ExtractionReplacesFilesAndRecreatesFolders) {
  ScratchFolder folder;
  ASSERT_EQ(MakeZipWithPython(folder / "p.zip", {{"A.70K", "new"}, {"SendRoot/LOG/B.TXT", "new log"}}).status,
            0);
  WriteFile(folder / "out/A.70K", "old and longer content");
  // The old file is read-only and longer than the new content, so extraction must replace it
  // rather than write into it.
  ASSERT_EQ(chmod((folder / "out/A.70K").c_str(), 0444), 0);
  const TKeloProject entry = Entry(folder / "p.zip", folder / "data/");
  EXPECT_TRUE(entry.ExtractTo(folder / "out/", nullptr));
  EXPECT_EQ(ReadFile(folder / "out/A.70K"), "new");
  EXPECT_EQ(ReadFile(folder / "out/SendRoot/LOG/B.TXT"), "new log");
}

struct Event {
  ArchiveEvent type;
  std::string name;
  std::int64_t size;
  // The defaulted equality lets whole event vectors be compared.
  bool operator==(const Event&) const = default;
};

TEST(ArchiveInterop, ProgressEventsOfPackingAndExtracting) {
  ScratchFolder folder;
  WriteFile(folder / "p/A.70K", "12345");
  WriteFile(folder / "p/sub/B.REM", "");
  std::vector<Event> events;
  // Consecutive Bytes events are merged into one, so only their total per file counts.
  const ProgressHandler record = [&](ArchiveEvent type, const std::string& name, std::int64_t size) {
    // Byte counts are summed per file: how they are cut into pieces is libzip's business.
    if (type == ArchiveEvent::Bytes && !events.empty() && events.back().type == ArchiveEvent::Bytes) {
      events.back().size += size;
    } else {
      events.push_back({type, name, size});
    }
  };
  TKeloProject entry(folder / "data/");
  entry.SetFolder(folder / "p/");
  ASSERT_TRUE(entry.ArchiveFolder(folder / "p.zip", record));
  // Two files, 5 bytes in all; sub/B.REM comes first, and being empty it has no Bytes event.
  const std::vector<Event> packing = {
      {ArchiveEvent::FileCount, "", 2},           {ArchiveEvent::TotalBytes, "", 5},
      {ArchiveEvent::FileBegins, "sub/B.REM", 0}, {ArchiveEvent::FileBegins, "A.70K", 5},
      {ArchiveEvent::Bytes, "A.70K", 5},          {ArchiveEvent::BatchEnd, "", 0}};
  EXPECT_EQ(events, packing);

  events.clear();
  ASSERT_TRUE(entry.ExtractTo(folder / "out/", record));
  // Extraction must report the same sequence as packing did.
  const std::vector<Event> extracting = {
      {ArchiveEvent::FileCount, "", 2},           {ArchiveEvent::TotalBytes, "", 5},
      {ArchiveEvent::FileBegins, "sub/B.REM", 0}, {ArchiveEvent::FileBegins, "A.70K", 5},
      {ArchiveEvent::Bytes, "A.70K", 5},          {ArchiveEvent::BatchEnd, "", 0}};
  EXPECT_EQ(events, extracting);
}

}  // namespace
}  // namespace corvane
