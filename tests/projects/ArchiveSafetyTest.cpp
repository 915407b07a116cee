// Archives that try to write outside their destination, writes that fail half-way, and the
// error texts of the archive operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>

#include "ProjectTestFiles.h"
#include "ProjectTestSupport.h"
#include "projects/KeloProject.h"
#include "projects/PizConvert.h"

namespace corvane {
namespace {

using test::Exists;
using test::MakeZipWithPython;
using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

// A missing or unreadable folder sets ec and ends the loop, so it counts as 0 rather than
// throwing.
std::size_t CountEntries(const std::string& folder) {
  std::error_code ec;
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++count;
  return count;
}

// Limits the size of files this process writes, for the length of one scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit changes; the hard limit stays as saved.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit saved in the constructor when the scope ends.
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Each archive holds a harmless entry and one reaching outside; extraction must fail with a
// message naming the bad entry in slash form and write nothing at all.
TEST(ArchiveSafety, ZipSlipEntriesAreRefusedAndNothingIsWritten) {
  ScratchFolder folder;
  const std::string outside = folder / "outside/";
  std::filesystem::create_directories(outside);
  const struct {
    std::vector<test::ZipEntrySpec> entries;
    std::string named;  // the refused entry as the message names it
  } cases[] = {
      {{{"good.txt", "ok"}, {"../evil.txt", "x"}}, "../evil.txt"},
      {{{"good.txt", "ok"}, {"a/../../evil.txt", "x"}}, "a/../../evil.txt"},
      {{{"good.txt", "ok"}, {"..\\evil.txt", "x"}}, "../evil.txt"},
      {{{"good.txt", "ok"}, {outside + "abs.txt", "x"}}, outside + "abs.txt"},
      {{{"good.txt", "ok"}, {"C:\\evil.txt", "x"}}, "C:/evil.txt"},
      {{{"good.txt", "ok"}, {"link", outside, true}, {"link/evil.txt", "x"}}, "link"},
  };
  // n numbers each case's archive and destination, so no case sees another's files.
  int n = 0;
  for (const auto& c : cases) {
    const std::string archive = folder / ("slip" + std::to_string(++n) + ".zip");
    const std::string destination = folder / ("dest" + std::to_string(n) + "/");
    ASSERT_EQ(MakeZipWithPython(archive, c.entries).status, 0);
    const std::string message =
        KeloErrorText([&] { Entry(archive, folder / "data/").ExtractTo(destination, nullptr); });
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_FALSE(Exists(folder / "evil.txt"));
    EXPECT_FALSE(Exists(destination + "good.txt")) << "entries are checked before anything is written";
    EXPECT_FALSE(Exists(destination + "link"));
    // The folder a link or absolute name points at must stay empty.
    EXPECT_EQ(CountEntries(outside), 0u);
  }
}

TEST(ArchiveSafety, EntriesTooLongForThePathLimitAreRefusedAndNothingIsWritten) {
  // A tree thousands of levels deep would be out of reach of the folder search and could not be
  // deleted again (the load empties the working folder before every extraction).
  ScratchFolder folder;
  std::string deep;
  // 2100 levels of "a/" make a 4200-character name.
  for (int i = 0; i < 2100; ++i) deep += "a/";
  const struct {
    std::string name;
  } cases[] = {{deep + "x.txt"}, {"SENDROOT/" + std::string(256, 'n') + ".TXT"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string archive = folder / ("long" + std::to_string(++n) + ".zip");
    const std::string destination = folder / ("dest" + std::to_string(n) + "/");
    ASSERT_EQ(MakeZipWithPython(archive, {{"good.txt", "ok"}, {c.name, "x"}}).status, 0);
    const std::string message =
        KeloErrorText([&] { Entry(archive, folder / "data/").ExtractTo(destination, nullptr); });
    EXPECT_EQ(message, "Archive entry path is too long: " + c.name);
    EXPECT_EQ(CountEntries(destination), 0u) << "entries are checked before anything is written";
  }
  // Just below the limit the entry is extracted.
  const std::string fits = folder / "fits/";
  // "b/" is added until fits plus name plus 10 reaches PATH_MAX; that lands 10 or 9 short, and
  // "y.txt" then brings the total to 5 or 4 short of PATH_MAX.
  std::string name;
  while (fits.size() + name.size() + 10 < PATH_MAX) name += "b/";
  name += "y.txt";
  ASSERT_LT(fits.size() + name.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_EQ(MakeZipWithPython(folder / "fits.zip", {{name, "y"}}).status, 0);
  // No data folder is needed for extraction.
  EXPECT_TRUE(Entry(folder / "fits.zip", "").ExtractTo(fits, nullptr));
  EXPECT_EQ(ReadFile(fits + name), "y");
}

TEST(ArchiveSafety, LinksAlreadyInTheDestinationAreNotWrittenThrough) {
  ScratchFolder folder;
  const std::string outside = folder / "outside/";
  WriteFile(outside + "target.txt", "untouched");
  const std::string destination = folder / "dest/";
  std::filesystem::create_directories(destination);
  // sub links to the outside folder and f.txt to the outside file, both planted before extraction.
  ASSERT_EQ(symlink(outside.c_str(), (destination + "sub").c_str()), 0);
  ASSERT_EQ(symlink((outside + "target.txt").c_str(), (destination + "f.txt").c_str()), 0);

  // A file over a link replaces the link.
  ASSERT_EQ(MakeZipWithPython(folder / "file.zip", {{"f.txt", "new"}}).status, 0);
  // The entry f.txt must replace the link itself, leaving its target untouched.
  EXPECT_TRUE(Entry(folder / "file.zip", "").ExtractTo(destination, nullptr));
  EXPECT_EQ(ReadFile(destination + "f.txt"), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(destination + "f.txt"));
  EXPECT_EQ(ReadFile(outside + "target.txt"), "untouched");

  // A folder level that is a link is not entered.
  ASSERT_EQ(MakeZipWithPython(folder / "dir.zip", {{"sub/x.txt", "x"}}).status, 0);
  // The linked folder sub is not entered, so the entry fails and nothing appears outside.
  const std::string message =
      KeloErrorText([&] { Entry(folder / "dir.zip", "").ExtractTo(destination, nullptr); });
  EXPECT_EQ(message, "Could not extract archive entry: sub/x.txt");
  EXPECT_FALSE(Exists(outside + "x.txt"));
}

TEST(ArchiveSafety, DamagedEntryFailsAndLeavesNoPartialFile) {
  ScratchFolder folder;
  const std::string payload = "stored payload that gets damaged";
  // ZIP_STORED keeps the payload uncompressed, so it can be found and changed in the archive
  // bytes.
  ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                            "    z.writestr('A.70K', sys.argv[2])\n",
                            {folder / "bad.zip", payload})
                .status,
            0);
  std::string bytes = ReadFile(folder / "bad.zip");
  const auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Flipping bit 0x20 changes one byte without changing the length, so only the CRC check can
  // notice.
  bytes[at + 3] ^= 0x20;
  WriteFile(folder / "bad.zip", bytes);

  EXPECT_EQ(KeloErrorText([&] { Entry(folder / "bad.zip", "").ExtractTo(folder / "out/", nullptr); }),
            "Could not extract archive entry: A.70K");
  // The failed entry leaves no partial file behind.
  EXPECT_FALSE(Exists(folder / "out/A.70K"));
}

TEST(ArchiveSafety, FailedPackingKeepsEverySourceFile) {
  ScratchFolder folder;
  const std::string root = folder / "backup/";
  const StringList names = {"MAIN.70K", "SendRoot/A.BIN", "SendRoot/LOG/B.BIN"};
  // Three 200000-byte files, each over the 100000-byte limit set below, so writing the archive
  // fails.
  for (std::size_t i = 0; i < names.size(); ++i) WriteFile(root + names[i], test::NoisyBytes(200000, 7 + i));
  TKeloProject entry(folder / "data/");
  entry.SetFolder(root);

  std::string message;
  {
    // The limit ends with this scope, before the sources are read back.
    const FileSizeLimit limit(100000);
    message = KeloErrorText([&] { entry.ArchiveFolder(folder / "out/backup.zip", nullptr); });
  }
  // rfind with position 0 is a prefix test on the message.
  EXPECT_EQ(message.rfind("Could not create archive", 0), 0u) << message;
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadFile(root + names[i]), test::NoisyBytes(200000, 7 + i)) << names[i];
  EXPECT_FALSE(Exists(folder / "out/backup.zip"));
  EXPECT_EQ(CountEntries(folder / "out"), 0u) << "no unfinished archive stays behind";
  // The entry still points at the source folder and has not become an archive.
  EXPECT_EQ(entry.Folder(), root);
  EXPECT_EQ(entry.Kind(), TProjectKind::pkUnknown);
}

// Another backup's archive may have the name: it is never replaced, whatever stands there.
TEST(ArchiveSafety, PackingNeverReplacesWhatHasTheArchivesName) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"an archive", [](const std::string& path) { WriteFile(path, "an older archive"); }},
      {"a folder", [](const std::string& path) { WriteFile(path + "/inside.txt", "kept"); }},
      {"a dangling link",
       [](const std::string& path) {
         // The parent must exist before symlink can create the link.
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    WriteFile(folder / "backup/MAIN.70K", "p");
    // Backup and backup differ only in case: the taken name sits beside the source folder, not
    // inside it.
    c.make(folder / "Backup/B.ZIP");
    TKeloProject entry("");
    entry.SetFolder(folder / "backup/");
    EXPECT_EQ(KeloErrorText([&] { entry.ArchiveFolder(folder / "Backup/B.ZIP", nullptr); }),
              "Could not create archive, the name is taken: " + folder / "Backup/B.ZIP");
    EXPECT_EQ(ReadFile(folder / "backup/MAIN.70K"), "p");
    // Backup holds only what the case put there.
    EXPECT_EQ(CountEntries(folder / "Backup"), 1u) << "only what was there";
    if (std::string(c.what) == "an archive") {
      EXPECT_EQ(ReadFile(folder / "Backup/B.ZIP"), "an older archive");
    }
  }
}

TEST(ArchiveSafety, PackingIntoTheFolderItselfIsRefused) {
  ScratchFolder folder;
  WriteFile(folder / "backup/MAIN.70K", "p");
  TKeloProject entry("");
  entry.SetFolder(folder / "backup/");
  // The archive would lie inside the folder being packed, so packing is refused and the source
  // kept.
  EXPECT_EQ(KeloErrorText([&] { entry.ArchiveFolder(folder / "backup/inner/b.zip", nullptr); }),
            "Could not create archive");
  EXPECT_EQ(ReadFile(folder / "backup/MAIN.70K"), "p");
}

TEST(ArchiveSafety, ShortWriteOfAConversionIsAnErrorWithoutTarget) {
  ScratchFolder folder;
  // 300000 bytes to convert against a 100000-byte limit makes the converted copy come out short.
  WriteFile(folder / "Big.zip", test::NoisyBytes(300000, 3));
  const TKeloProject entry = Entry(folder / "Big.zip", "");
  std::string message;
  {
    const FileSizeLimit limit(100000);
    message = KeloErrorText([&] { entry.ConvertArchive(folder.Path()); });
  }
  EXPECT_EQ(message, "Conversion failed, the converted archive could not be written completely");
  EXPECT_FALSE(Exists(folder / "Big.PIZ"));
}

TEST(ArchiveSafety, PizCopyReportsShortReadAndShortWrite) {
  ScratchFolder folder;
  WriteFile(folder / "ten.bin", "0123456789");
  const int in = open((folder / "ten.bin").c_str(), O_RDONLY);
  const int out = open((folder / "out.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // Asking 20 bytes of a 10-byte file gives ShortRead; the expected out.bin content below shows
  // this call wrote nothing.
  EXPECT_EQ(PizCopy(in, out, 20, kPizMaskByte), PizCopyResult::ShortRead);
  ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
  EXPECT_EQ(PizCopy(in, out, 10, kPizMaskByte), PizCopyResult::Ok);
  close(out);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_EQ(lseek(in, 0, SEEK_SET), 0);
  // /dev/full refuses every write, so the copy reports ShortWrite.
  EXPECT_EQ(PizCopy(in, full, 10, kPizMaskByte), PizCopyResult::ShortWrite);
  close(full);
  close(in);
  std::string expected = "0123456789";
  // The expected content is the ten digits XORed one by one with the mask.
  for (auto& c : expected) c = static_cast<char>(c ^ kPizMaskByte);
  EXPECT_EQ(ReadFile(folder / "out.bin"), expected);
}

TEST(ArchiveErrors, MessagesOfTheArchiveOperations) {
  ScratchFolder folder;
  const std::string data = folder / "data/";
  WriteFile(folder / "A.70K", "p");
  WriteFile(folder / "garbage.zip", "PK but nothing of a zip after it");
  // Four signature bytes and 18 zero bytes: 22 bytes making an archive with no entries.
  WriteFile(folder / "emptyzip.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  WriteFile(folder / "plainfile", "x");
  WriteFile(folder / "occupied/inside.txt", "x");
  // Busy.zip cannot convert, as a folder already stands at Busy.PIZ.
  WriteFile(folder / "Busy.zip", "PK");
  WriteFile(folder / "Busy.PIZ/inside.txt", "a folder where the target would go");
  // A FIFO cannot be repositioned, so converting it fails on seeking.
  ASSERT_EQ(mkfifo((folder / "Pipe.zip").c_str(), 0644), 0);
  const TKeloProject program = Entry(folder / "A.70K", data);
  const TKeloProject missing = Entry(folder / "missing.zip", data);
  const TKeloProject garbage = Entry(folder / "garbage.zip", data);
  const TKeloProject emptyZip = Entry(folder / "emptyzip.zip", data);
  TKeloProject packer(data);
  packer.SetFolder(folder / "nothing-here/");

  const struct {
    const char* label;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"list program", [&] { program.ArchiveEntries(); }, "Not archive"},
      {"extract program", [&] { program.ExtractTo(folder / "x/", nullptr); }, "Not archive"},
      {"convert program", [&] { program.ConvertArchive(folder.Path()); }, "Not archive"},
      {"list missing", [&] { missing.ArchiveEntries(); }, "Could not find archive"},
      {"extract missing", [&] { missing.ExtractTo(folder / "x/", nullptr); }, "Could not find archive"},
      {"convert missing", [&] { missing.ConvertArchive(folder.Path()); }, "Could not find archive"},
      {"extract below a file", [&] { garbage.ExtractTo(folder / "plainfile/sub/", nullptr); },
       "Could not create destination directory"},
      {"convert two levels deep", [&] { garbage.ConvertArchive(folder / "one/two/"); },
       "Could not create destination directory"},
      {"list garbage", [&] { garbage.ArchiveEntries(); }, "No files in archive or bad archive"},
      {"extract garbage", [&] { garbage.ExtractTo(folder / "x/", nullptr); },
       "No files in archive or bad archive"},
      {"list empty zip", [&] { emptyZip.ArchiveEntries(); }, "No files in archive or bad archive"},
      {"pack over a folder", [&] { packer.ArchiveFolder(folder / "occupied", nullptr); },
       "Could not create archive, the name is taken: " + folder / "occupied"},
      {"pack below a file", [&] { packer.ArchiveFolder(folder / "plainfile/b.zip", nullptr); },
       "Could not create archive"},
      {"convert over a folder", [&] { Entry(folder / "Busy.zip", data).ConvertArchive(folder.Path()); },
       "Could not replace an archive"},
      {"convert a pipe", [&] { Entry(folder / "Pipe.zip", data).ConvertArchive(folder / "conv/"); },
       "Reposition of filestream pointer failed"},
  };
  // Each action must throw exactly its listed text.
  for (const auto& c : cases) EXPECT_EQ(KeloErrorText(c.action), c.message) << c.label;
  EXPECT_FALSE(Exists(folder / "conv/Pipe.PIZ")) << "a failed conversion leaves no target";
  EXPECT_TRUE(Exists(folder / "occupied/inside.txt"));
}

TEST(ArchiveErrors, UnreadableSourceCannotBeOpened) {
  // Root ignores file permissions, so the mode-0 file could be opened.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchFolder folder;
  WriteFile(folder / "Locked.zip", "PK");
  ASSERT_EQ(chmod((folder / "Locked.zip").c_str(), 0), 0);
  EXPECT_EQ(KeloErrorText([&] { Entry(folder / "Locked.zip", "").ConvertArchive(folder.Path()); }),
            "Could not open a filestream");
}

}  // namespace
}  // namespace corvane
