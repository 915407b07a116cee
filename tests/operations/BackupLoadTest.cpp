// Backup and load end to end against the simulator: a controller backed up and loaded into another
// must hold the same content; and the scenarios around both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/BackupOperation.h"
#include "operations/FileTransferThread.h"
#include "operations/JobScratch.h"
#include "operations/LoadCommand.h"
#include "operations/LoadOperation.h"
#include "operations/TransferEngine.h"
#include "projects/KeloProject.h"
#include "protocol/SynZebLinkL1.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// UTIME_OMIT leaves the access time unchanged. The second entry sets the modification time to
// whole seconds. The return value is ignored.
void SetMtime(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// If stat fails, st stays zeroed, so a missing file reads as time 0.
int64_t Mtime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtime;
}

// Relative path -> content and modification time of every file below `folder`.
std::map<std::string, std::pair<std::string, int64_t>> Tree(const std::string& folder) {
  std::map<std::string, std::pair<std::string, int64_t>> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      tree[fs::relative(e.path(), folder).string()] = {ReadWhole(e.path().string()),
                                                       Mtime(e.path().string())};
  return tree;
}

std::vector<uint8_t> Area(plcsim::Controller& plc, int area) {
  std::vector<uint8_t> bytes;
  // The whole area is read, from offset 0 to its size.
  plc.PeekArea(area, 0, plc.AreaSize(area), bytes);
  return bytes;
}

// What a project archive holds, extracted into `into`.
std::map<std::string, std::pair<std::string, int64_t>> ArchiveTree(const TKeloProject& archive,
                                                                   const std::string& into) {
  // The target is removed first, so no file from an earlier extraction ends up in the tree.
  fs::remove_all(into);
  EXPECT_TRUE(archive.ExtractTo(into, nullptr));
  return Tree(into);
}

// Fixed modification times in nested folders, down to LOG/OLD, let the round trip check that times
// travel with the files.
const std::vector<std::pair<std::string, int64_t>> kTimedCard = {{"CONFIG.INI", 1651410309},
                                                                 {"LOG/A.LOG", 1651410310},
                                                                 {"LOG/OLD/B.LOG", 1600000001},
                                                                 {"RECIPES/R1.TXT", 1700000000}};

void FillTimedCard(OperationBench& bench) {
  for (const auto& [file, time] : kTimedCard) {
    WriteFile(bench.CardPath(file), "content of " + file);
    SetMtime(bench.CardPath(file), time);
  }
}

TEST(BackupLoadTest, RoundTripPutsExactlyTheBackedUpContentIntoAnotherController) {
  // Both transfer modes must give the same result.
  for (const TransferMode mode : {TransferMode::Slow, TransferMode::Fast}) {
    SCOPED_TRACE(TransferModeName(mode));
    OperationBench a("series-k.json");
    FillTimedCard(a);
    a.ctx.transferMode = mode;
    std::vector<uint8_t> registers(a.plc().AreaSize(3));
    // i * 7 is truncated to a byte. The pattern runs 0, 7, ..., 252, then 259 mod 256 = 3, so
    // neighbouring bytes always differ.
    for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = static_cast<uint8_t>(i * 7);
    a.plc().PokeArea(3, 0, registers);
    // Five bytes at offset 100 of area 128 make that area non-blank as well.
    a.plc().PokeArea(128, 100, {1, 2, 3, 4, 5});
    TPlcInfoStruct info;
    ASSERT_EQ(ReadPlcInfo(a.com, "127.0.0.1", a.settings.port, 300, info), 0);
    a.device.SetProgramInfo(info);

    auto backup = BackupOperation(a.ctx, &a.device, Access{});
    ASSERT_TRUE(backup) << a.Dump();
    EXPECT_EQ(backup->Kind(), TProjectKind::pkZip);
    EXPECT_TRUE(fs::exists(backup->FullPath()));
    EXPECT_EQ(a.runner.State(), psDone);
    EXPECT_EQ(a.CountLogged(kProcessFinished), 2);

    // B starts with no program and running, so the load has to bring the program and halt it.
    OperationBench b("series-k.json", [](plcsim::ControllerConfig& c) {
      c.program.reset();
      c.running = true;
    });
    b.ctx.transferMode = mode;
    // B uses A's data folder, where A's archive lies.
    b.ctx.dataFolder = a.ctx.dataFolder;
    ASSERT_TRUE(LoadOperation(b.ctx, backup.get(), &b.device, Access{})) << b.Dump();
    EXPECT_EQ(b.runner.State(), psDone);
    EXPECT_FALSE(b.plc().Running()) << "a load leaves the controller halted";
    // The remanent part of the registers (the first 2048 bytes of area R in this example).
    const auto ra = Area(a.plc(), 3), rb = Area(b.plc(), 3);
    // Only the first 2048 bytes are compared; the rest of area 3 is not expected to match.
    EXPECT_TRUE(std::equal(ra.begin(), ra.begin() + 2048, rb.begin()));
    EXPECT_EQ(Area(b.plc(), 128), Area(a.plc(), 128));
    EXPECT_EQ(b.plc().ProgramHeader(), a.plc().ProgramHeader());
    // Tree includes modification times, so the card files must arrive with A's times.
    EXPECT_EQ(Tree(b.scratch / "card"), Tree(a.scratch / "card")) << "card files with their times";

    // The program and tables read back from B equal A's backup.
    TPlcInfoStruct infoB;
    ASSERT_EQ(ReadPlcInfo(b.com, "127.0.0.1", b.settings.port, 300, infoB), 0);
    b.device.SetProgramInfo(infoB);
    // Backing up B and comparing archive entries by name shows the loaded program and tables equal
    // what A had.
    auto again = BackupOperation(b.ctx, &b.device, Access{});
    ASSERT_TRUE(again) << b.Dump();
    auto first = ArchiveTree(*backup, a.scratch / "x1/");
    auto second = ArchiveTree(*again, a.scratch / "x2/");
    ASSERT_FALSE(first.empty());
    for (const auto& [name, content] : first) {
      if (name.ends_with(".UTC") || name == "MANIFEST.JSON") continue;  // written at backup time
      ASSERT_TRUE(second.count(name)) << name;
      EXPECT_EQ(second[name].first, content.first) << name;
    }
  }
}

TEST(BackupLoadTest, ControllerWithoutProgramBacksUpAsGhost) {
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) { c.program.reset(); });
  bench.FillCard({"A.TXT"});
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(bench.com, "127.0.0.1", bench.settings.port, 300, info), 0);
  bench.device.SetProgramInfo(info);
  auto entry = BackupOperation(bench.ctx, &bench.device, Access{});
  ASSERT_TRUE(entry) << bench.Dump();
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(fs::path(entry->FullPath()).filename().string().rfind("NOPROG_", 0), 0u) << entry->FullPath();
  const StringList names = entry->ArchiveEntries();
  // Both the exact entries and their order must match.
  EXPECT_EQ(StringList(names.begin(), names.end()),
            (StringList{"SendRoot/A.TXT", "ghost.UTC", "MANIFEST.JSON"}));
}

TEST(BackupLoadTest, ArchiveIsNamedAfterProgramAndTime) {
  OperationBench bench("series-k.json",
                       [](plcsim::ControllerConfig& c) { c.program->generated->name = "MYPLANT"; });
  std::tm t{};
  t.tm_year = 2022 - 1900;
  // tm_mon counts from 0, so 4 is May, and the name carries 20220504.
  t.tm_mon = 4;
  t.tm_mday = 4;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  // tm_isdst = -1 lets mktime decide daylight saving, so 14:05:09 local time comes back unchanged
  // in the name.
  t.tm_isdst = -1;
  const std::time_t moment = std::mktime(&t);
  // A fixed clock and a fixed bias of -60 minutes make both the name and the UTC file predictable.
  bench.ctx.now = [moment] { return moment; };
  bench.ctx.localBias = [](int& bias) {
    bias = -60;
    return true;
  };
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(bench.com, "127.0.0.1", bench.settings.port, 300, info), 0);
  bench.device.SetProgramInfo(info);
  auto entry = BackupOperation(bench.ctx, &bench.device, Access{});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->FullPath(), bench.ctx.dataFolder + "Backup/MYPLANT_20220504_140509.ZIP");
  // The download folder does not remain beside the archive.
  EXPECT_FALSE(fs::exists(bench.ctx.dataFolder + "Backup/MYPLANT_20220504_140509"));
  EXPECT_TRUE(bench.Logged("LOCAL UTC BIAS: -60 MINUTES"));
  auto tree = ArchiveTree(*entry, bench.scratch / "x/");
  // The UTC file is named after the program and holds the bias in minutes.
  EXPECT_EQ(tree["MYPLANT.UTC"].first, "bias=-60");
}

// A program name with a dot keeps the whole folder name in the archive's; backups of one program
// in one second each get a folder and an archive of their own.
TEST(BackupLoadTest, BackupsOfOneProgramInOneSecondKeepAnArchiveEach) {
  OperationBench bench("series-k.json",
                       [](plcsim::ControllerConfig& c) { c.program->generated->name = "MY.PLANT"; });
  bench.FillCard({"A.TXT"});
  // A fixed clock puts all three backups in the same second, so their names collide.
  bench.ctx.now = [] { return std::time_t{1700000000}; };
  TPlcInfoStruct info;
  ASSERT_EQ(ReadPlcInfo(bench.com, "127.0.0.1", bench.settings.port, 300, info), 0);
  bench.device.SetProgramInfo(info);
  // BackupFolderName returns the folder path with a trailing separator, which stem drops.
  const std::string base = BackupFolderName(bench.ctx.dataFolder, "MY.PLANT", 1700000000);
  const std::string stem = base.substr(0, base.size() - 1);
  // 1700000000 falls in 2023. The prefix "MY.PLANT_2023" shows the name is not cut at the dot.
  ASSERT_EQ(fs::path(stem).filename().string().rfind("MY.PLANT_2023", 0), 0u) << stem;
  std::vector<std::unique_ptr<TKeloProject>> entries;
  // The first backup takes the plain name. The next two get _2 and _3, for both folder and
  // archive.
  for (const std::string suffix : {"", "_2", "_3"}) {
    SCOPED_TRACE(suffix);
    auto entry = BackupOperation(bench.ctx, &bench.device, Access{});
    ASSERT_TRUE(entry) << bench.Dump();
    EXPECT_EQ(entry->FullPath(), stem + suffix + ".ZIP");
    EXPECT_FALSE(fs::exists(stem + suffix));
    entries.push_back(std::move(entry));
  }
  for (const auto& entry : entries) {
    const StringList names = entry->ArchiveEntries();
    EXPECT_NE(std::find(names.begin(), names.end(), "SendRoot/A.TXT"), names.end()) << entry->FullPath();
  }
  // No scratch folder remains in the data folder after the three backups.
  EXPECT_FALSE(fs::exists(bench.ctx.dataFolder + kScratchSubfolder)) << "no scratch stays";
}

TEST(BackupLoadTest, BackupFolderNamesAreTakenExclusively) {
  const struct {
    const char* what;
    std::vector<std::string> present;  // below "Backup/"; a name ending in "/" is a folder
    std::string expected;
  } cases[] = {
      {"free", {}, "P_X/"},
      {"a folder of that name", {"P_X/"}, "P_X_2/"},
      {"an archive of that name", {"P_X.ZIP"}, "P_X_2/"},
      {"both taken in turn", {"P_X/", "P_X_2.ZIP", "P_X_3/"}, "P_X_4/"},
      {"another program's", {"Q_X/", "P_X.PIZ"}, "P_X/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const std::string data = folder / "data/";
    const std::string name = BackupFolderName(data, "P", 1700000000);
    // The last path component minus the two characters "P_" leaves the time stamp that
    // BackupFolderName builds.
    const std::string stamp = fs::path(name.substr(0, name.size() - 1)).filename().string().substr(2);
    // Each X in a case's path is replaced by that stamp, so the cases can be written without
    // knowing it.
    const auto real = [&](std::string relative) {
      for (std::size_t at; (at = relative.find('X')) != std::string::npos;) relative.replace(at, 1, stamp);
      return data + "Backup/" + relative;
    };
    for (const auto& p : c.present) {
      if (p.back() == '/')
        fs::create_directories(real(p));
      else
        WriteFile(real(p), "taken");
    }
    // Only a folder or a .ZIP with the same stem takes a name. P_X.PIZ and another program's
    // folder do not. In "both taken in turn", P_X, P_X_2 and P_X_3 are taken, so P_X_4 is created.
    EXPECT_EQ(CreateBackupFolder(data, "P", 1700000000), real(c.expected));
    EXPECT_TRUE(fs::is_directory(real(c.expected)));
  }
}

TEST(BackupLoadTest, DownloadRetries) {
  struct Case {
    const char* what;
    bool interactive;
    // The number of times each of the two files is refused. With 1, only the first attempt fails.
    int refusals;  // -1: every time
    std::deque<PromptAnswer> answers;
    bool archived;
    int attempts;  // downloads of the card
  };
  // One automatic retry comes before anything is asked. "Fail once" takes 2 attempts, and the
  // command line gives 1 plus 3 retries = 4. Interactively, No to repeating and Yes to the
  // incomplete backup stays at 2. Yes, No, No adds one more attempt, making 3.
  const std::vector<Case> cases = {
      {"two files fail once", false, 1, {}, true, 2},
      {"command line, files keep failing", false, -1, {}, false, 4},
      {"interactive No, then Yes to the incomplete backup",
       true,
       -1,
       {PromptAnswer::No, PromptAnswer::Yes},
       true,
       2},
      {"interactive Yes, then No and No",
       true,
       -1,
       {PromptAnswer::Yes, PromptAnswer::No, PromptAnswer::No},
       false,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same two card files are refused in every case, as the controller names them with a
    // leading "//".
    OperationBench bench("series-k.json", [&](plcsim::ControllerConfig& cfg) {
      cfg.faults.refuseOpen = {plcsim::OpenRefusal{"//LOG/A.LOG", c.refusals},
                               plcsim::OpenRefusal{"//B.TXT", c.refusals}};
    });
    bench.FillCard({"LOG/A.LOG", "B.TXT", "C.TXT"});
    bench.prompts.answers = c.answers;
    auto entry = BackupOperation(bench.ctx, &bench.device, Access{c.interactive, {}});
    EXPECT_EQ(static_cast<bool>(entry), c.archived) << bench.Dump();
    EXPECT_TRUE(bench.Logged("DOWNLOADING OF 2 FILES FAILED!"));
    EXPECT_TRUE(bench.Logged("TRYING AGAIN...")) << bench.Dump();
    EXPECT_EQ(bench.CountLogged("Creating transfer thread..."), c.attempts) << "download attempts";
    if (c.interactive) {
      EXPECT_TRUE(bench.Logged("2 FILES CANNOT BE STILL DOWNLOADED!"));
      EXPECT_TRUE(bench.Logged("CONTINUE? NO"));
      ASSERT_FALSE(bench.prompts.asked.empty());
      EXPECT_EQ(
          bench.prompts.asked.front().text,
          "2 FILES CANNOT BE STILL DOWNLOADED!\n\nDo you want to repeat the download of these files again?");
      // Enter tries again, but never archives a backup that lacks files.
      for (const auto& question : bench.prompts.asked)
        EXPECT_EQ(question.defaultAnswer,
                  question.text == kIncompleteBackupQuestion ? PromptAnswer::No : PromptAnswer::Yes)
            << question.text;
    }
    // The Backup folder is checked first, because recursive_directory_iterator throws on a path
    // that does not exist.
    const auto backups = fs::exists(bench.ctx.dataFolder + "Backup") ? Tree(bench.ctx.dataFolder + "Backup")
                                                                     : decltype(Tree("")){};
    bool zip = false;
    // The check succeeds if any entry name ends in .ZIP.
    for (const auto& [name, _] : backups) zip |= name.ends_with(".ZIP");
    EXPECT_EQ(zip, c.archived);
    // A backup that failed leaves nothing that looks like one.
    if (!c.archived) {
      // gtest builds the message only when the expectation fails, so begin() is only reached when
      // backups is not empty.
      EXPECT_TRUE(backups.empty()) << backups.begin()->first;
    }
    if (c.archived) {
      EXPECT_EQ(bench.runner.State(), psDone);
    } else {
      EXPECT_TRUE(bench.Logged(kErrorOccurred));
      // After a failed backup, the device no longer counts as connectable.
      EXPECT_FALSE(bench.device.Connectable());
    }
  }
}

TEST(BackupLoadTest, DismissedCredentialsEndWithNothingDownloaded) {
  OperationBench bench("series-l-password.json");
  // A nullopt answer dismisses the credentials dialog.
  bench.prompts.credentials.push_back(std::nullopt);
  EXPECT_FALSE(BackupOperation(bench.ctx, &bench.device, Access::Asking()));
  EXPECT_TRUE(bench.Logged(kNothingDownloaded));
  EXPECT_EQ(bench.runner.State(), psDone);
  // The Backup folder is either absent or empty.
  EXPECT_FALSE(fs::exists(bench.ctx.dataFolder + "Backup") && !fs::is_empty(bench.ctx.dataFolder + "Backup"));
}

// A project folder made by hand: program files of the example's series and the rest.
TKeloProject MakeProject(OperationBench& source, const std::string& folder) {
  fs::create_directories(folder);
  StringList failed;
  TransferEngine engine(source.ctx);
  EXPECT_EQ(engine.DownloadContent("127.0.0.1", source.settings.port, 300, folder, TransferMode::Slow, true,
                                   true, true, false, failed),
            0);
  TKeloProject project(source.ctx.dataFolder);
  project.SetFileName(folder + "PUMPSTAT.70K");
  return project;
}

TEST(BackupLoadTest, ProgramFileChoice) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  // AAA.70K sorts before PUMPSTAT.70K, so the project has two program files and AAA is first.
  fs::copy_file(folder + "PUMPSTAT.70K", folder + "AAA.70K");
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive);
    OperationBench target("series-k.json");
    target.prompts.selections.push_back(std::nullopt);  // closed with nothing selected: the first line
    ASSERT_TRUE(LoadOperation(target.ctx, &project, &target.device, Access{interactive, {}}))
        << target.Dump();
    // The file list is offered only interactively. Unattended, the first file is taken directly.
    EXPECT_EQ(target.prompts.offeredFiles.size(), interactive ? 1u : 0u);
    EXPECT_TRUE(target.Logged("SELECTED SOURCE CODE FILE: " + folder + "AAA.70K")) << target.Dump();
    EXPECT_TRUE(target.Logged("2 SOURCE CODE FILES FOUND."));
  }
}

TEST(BackupLoadTest, ProgramOfAnotherSeriesStopsBeforeTheHaltUnlessDataAloneIsMeant) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  // After the rename, the only program file belongs to another series.
  fs::rename(folder + "PUMPSTAT.70K", folder + "PUMPSTAT.70L");
  project.SetFileName(folder + "PUMPSTAT.70L");
  // The data-only project holds just PUMPSTAT.REM, the remanent registers.
  const std::string noProgramFolder = source.scratch / "data-only/";
  fs::create_directories(noProgramFolder);
  fs::copy_file(folder + "PUMPSTAT.REM", noProgramFolder + "PUMPSTAT.REM");
  TKeloProject noProgram(source.ctx.dataFolder);
  noProgram.SetFolder(noProgramFolder);

  const struct Case {
    const char* what;
    const TKeloProject* project;
    bool interactive;
    bool dataOnly;
    std::optional<PromptAnswer> answer;
    const char* question;  // nullptr: none asked
    bool loaded;
    const char* outcome;  // the last outcome message of a load that did not happen
  } cases[] = {
      {"unattended", &project, false, false, std::nullopt, nullptr, false, kProgramDoesNotFit},
      {"unattended, data alone meant", &project, false, true, std::nullopt, nullptr, true, ""},
      {"asked, No", &project, true, false, PromptAnswer::No, kNoCompatibleFileQuestion, false,
       kOperationCanceled},
      {"asked, closed", &project, true, false, std::nullopt, kNoCompatibleFileQuestion, false,
       kOperationCanceled},
      {"asked, Yes", &project, true, false, PromptAnswer::Yes, kNoCompatibleFileQuestion, true, ""},
      {"no program file, unattended", &noProgram, false, false, std::nullopt, nullptr, true, ""},
      {"no program file, asked", &noProgram, true, false, PromptAnswer::Yes, kNoCompatibleFileQuestion, true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench target("series-k.json");
    // The header taken before the load shows afterwards that no program was sent.
    const std::vector<uint8_t> header = target.plc().ProgramHeader();
    target.ctx.loadDataOnly = c.dataOnly;
    // A case with no answer queues nothing, so a question in that case is closed without an
    // answer.
    if (c.answer) target.prompts.answers.push_back(*c.answer);
    EXPECT_EQ(LoadOperation(target.ctx, c.project, &target.device, Access{c.interactive, {}}).loaded,
              c.loaded)
        << target.Dump();
    ASSERT_EQ(target.prompts.asked.size(), c.question ? 1u : 0u) << target.Dump();
    if (c.question) {
      EXPECT_EQ(target.prompts.asked[0].text, c.question);
      EXPECT_EQ(target.prompts.asked[0].icon, PromptIcon::Error);
      EXPECT_EQ(target.prompts.asked[0].defaultAnswer, PromptAnswer::No);
    }
    EXPECT_FALSE(target.Logged("PLC PROGRAM:")) << "the program is never sent";
    EXPECT_EQ(target.plc().ProgramHeader(), header);
    if (c.loaded) {
      // A load that happens sends the halt and no other command.
      EXPECT_EQ(target.plc().Commands(), (std::vector<uint16_t>{kCommandHalt}));
      // The first byte of area 3 equals the first byte of PUMPSTAT.REM, so the registers were
      // loaded from the project.
      EXPECT_EQ(Area(target.plc(), 3).at(0), static_cast<uint8_t>(ReadWhole(folder + "PUMPSTAT.REM").at(0)));
    } else {
      EXPECT_EQ(target.runner.LastOutcomeMessage(), c.outcome);
      EXPECT_TRUE(target.plc().Commands().empty()) << "nothing reached the controller";
      // A load that stops sends no command, and the controller keeps running.
      EXPECT_TRUE(target.plc().Running());
    }
  }
}

// Unattended, the first program file is the project's program: another one of the controller's series
// is not taken in its place, and the load stops before the halt.
TEST(BackupLoadTest, UnattendedLoadStopsWhenTheFirstProgramDoesNotFit) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  // The test checks that AAA.70L is selected and PUMPSTAT.70K is not.
  fs::copy_file(folder + "PUMPSTAT.70K", folder + "AAA.70L");  // first in the list, of another series
  OperationBench target("series-k.json");
  const std::vector<uint8_t> header = target.plc().ProgramHeader();
  EXPECT_FALSE(LoadOperation(target.ctx, &project, &target.device, Access{})) << target.Dump();
  EXPECT_TRUE(target.Logged("SELECTED SOURCE CODE FILE: " + folder + "AAA.70L")) << target.Dump();
  EXPECT_FALSE(target.Logged("SELECTED SOURCE CODE FILE: " + folder + "PUMPSTAT.70K")) << target.Dump();
  EXPECT_EQ(target.runner.LastOutcomeMessage(), kProgramDoesNotFit);
  EXPECT_TRUE(target.plc().Commands().empty()) << "nothing reached the controller";
  EXPECT_EQ(target.plc().ProgramHeader(), header);
}

TEST(BackupLoadTest, ACardWithoutRoomSaysSo) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  // 900 bytes appear as 1 kB in the outcome message of the first case.
  const std::string card(900, 'c');
  WriteFile(folder + "SENDROOT/A.TXT", card);
  const struct Case {
    const char* what;
    std::function<void(plcsim::ControllerConfig&)> adjust;
    bool onTheCard;  // the card holds a file of that name already
    bool loaded;
    bool halted;
    std::string outcome;
  } cases[] = {
      {"no room before the load", [](plcsim::ControllerConfig& c) { c.faults.cardFull = true; }, false, false,
       false, std::string(kControllerCardFull) + ": the project's card files need 1 kB, 0 kB are free"},
      {"full while writing",
       [](plcsim::ControllerConfig& c) {
         c.faults.failWrite.push_back(plcsim::TransferFailure{"", 0, -1, 28});
       },
       false, false, true, kControllerCardFull},
      {"the file it replaces makes room", [](plcsim::ControllerConfig& c) { c.cardTotalKB = 1; }, true, true,
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench target("series-k.json", c.adjust);
    // A 950-byte A.TXT on a 1 kB card leaves room for the 900-byte file only once that file is
    // replaced.
    if (c.onTheCard) WriteFile(target.CardPath("A.TXT"), std::string(950, 'o'));
    EXPECT_EQ(LoadOperation(target.ctx, &project, &target.device, Access{}).loaded, c.loaded)
        << target.Dump();
    // The commands list is empty exactly when no halt was sent. A card that was full before the
    // load stops before the halt.
    EXPECT_EQ(target.plc().Commands().empty(), !c.halted) << target.Dump();
    if (c.loaded) {
      EXPECT_EQ(ReadWhole(target.CardPath("A.TXT")), card);
    } else {
      EXPECT_EQ(target.runner.LastOutcomeMessage(), c.outcome);
    }
    // A write that fails after the halt is reported on the file's upload line with the card-full
    // text.
    if (c.halted && !c.loaded) {
      EXPECT_TRUE(target.LoggedStartingWith("UPLOADING FILE: " + folder +
                                            "SENDROOT/A.TXT... Failed: " + kControllerCardFull))
          << target.Dump();
    }
  }
}

TEST(BackupLoadTest, InvalidCardNameStopsBeforeTheHalt) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  // A card file with this name stops the load before anything reaches the controller.
  WriteFile(folder + "SENDROOT/TOOLONGNAME.TXT", "x");
  OperationBench target("series-k.json");
  EXPECT_FALSE(LoadOperation(target.ctx, &project, &target.device, Access{}));
  EXPECT_TRUE(target.Logged(std::string(kInvalidDiskFileName) + folder + "SENDROOT/TOOLONGNAME.TXT"))
      << target.Dump();
  EXPECT_TRUE(target.plc().Commands().empty()) << "no halt reached the controller";
  EXPECT_TRUE(target.plc().Running());
}

TEST(BackupLoadTest, FileListSetsTimesAndSkipsTheBiasSteps) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  WriteFile(folder + "SENDROOT/MAIN.TXT", "main");
  WriteFile(folder + "SENDROOT/OTHER.TXT", "other");
  WriteFile(folder + "outside.txt", "must keep its time");
  SetMtime(folder + "outside.txt", 1000000000);
  // The file-list lines use name, field, time. The first is lower-case, uses backslashes and ends
  // in CRLF, yet must match SENDROOT/MAIN.TXT. The second points outside the project, and the
  // third has no valid time. The line after "~" is never acted on.
  WriteFile(folder + "filelist.txt",
            "sendroot\\main.txt,x,DT#2021-3-7-14:5:0\r\n"
            "..\\proj\\outside.txt,x,DT#2020-1-1-0:0:0\n"
            "SENDROOT/OTHER.TXT,x,not a time\n"
            "~\n"
            "SENDROOT/OTHER.TXT,x,DT#2019-1-1-0:0:0\n");
  OperationBench target("series-k.json");
  target.ctx.localBias = [](int& b) {
    b = 0;
    return true;
  };
  ASSERT_TRUE(LoadOperation(target.ctx, &project, &target.device, Access{})) << target.Dump();
  EXPECT_EQ(Mtime(folder + "SENDROOT/MAIN.TXT"), 1615125900);  // 2021-03-07 14:05:00 UTC
  // The file outside the project keeps its time, even though its line names it.
  EXPECT_EQ(Mtime(folder + "outside.txt"), 1000000000);
  EXPECT_TRUE(target.Logged("SETTING FILETIME OF 'sendroot\\main.txt' TO 'DT#2021-3-7-14:5:0'...Ok"))
      << target.Dump();
  EXPECT_TRUE(target.Logged("SETTING FILETIME OF '..\\proj\\outside.txt' TO 'DT#2020-1-1-0:0:0'...Failed"));
  EXPECT_TRUE(target.Logged("SETTING FILETIME OF 'SENDROOT/OTHER.TXT' TO 'not a time'...Failed"));
  EXPECT_FALSE(target.LoggedStartingWith("SETTING FILETIME OF 'SENDROOT/OTHER.TXT' TO 'DT#2019"));
  // With a file list, the bias check is not run.
  EXPECT_FALSE(target.Logged("CHECKING LOCAL UTC BIAS..."));
  // The card file gets the time from the file list.
  EXPECT_EQ(Mtime(target.CardPath("MAIN.TXT")), 1615125900);
}

TEST(BackupLoadTest, ProjectBiasShiftsTheSentTimes) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  WriteFile(folder + "SENDROOT/A.TXT", "a");
  SetMtime(folder + "SENDROOT/A.TXT", 1651410309);
  // With a project bias of -60 minutes and a local bias of 0, the sent time moves back by 3600 s,
  // to 1651406709.
  WriteFile(folder + "PUMPSTAT.UTC", "bias=-60");
  OperationBench target("series-k.json");
  target.ctx.localBias = [](int& b) {
    b = 0;
    return true;
  };
  ASSERT_TRUE(LoadOperation(target.ctx, &project, &target.device, Access{})) << target.Dump();
  EXPECT_TRUE(target.Logged("PROJECT UTC BIAS: -60 MINUTES"));
  EXPECT_EQ(Mtime(target.CardPath("A.TXT")), 1651410309 - 3600);
}

TEST(BackupLoadTest, CardFilesFailingOnceAreRetriedBeforeTheRestIsSent) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  for (const char* f : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) WriteFile(folder + "SENDROOT/" + f, f);
  OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) {
    // A, B and C are each refused once, so the first upload fails for three files and the retry
    // succeeds.
    for (const char* p : {"//A.TXT", "//B.TXT", "//C.TXT"})
      c.faults.refuseOpen.push_back(plcsim::OpenRefusal{p, 1});
  });
  target.ctx.verifyAfterLoad = false;  // the order of the upload's own requests is what counts here
  ASSERT_TRUE(LoadOperation(target.ctx, &project, &target.device, Access{})) << target.Dump();
  EXPECT_TRUE(target.Logged("UPLOADING OF 3 FILES FAILED!"));
  EXPECT_TRUE(target.Logged("TRYING AGAIN..."));
  // Databox and program are each sent once, after the card retry.
  EXPECT_EQ(target.CountLogged("DATABOX CONTENT:"), 1);
  EXPECT_EQ(target.CountLogged("PLC PROGRAM:"), 1);
  // Every card file was written before the first databox request.
  const auto requests = target.sim->Requests();
  // firstDatabox starts at requests.size(), so a log with no service 12 request leaves it past
  // every index.
  std::size_t lastCard = 0, firstDatabox = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].service == 40 && requests[i].outcome == "reply") lastCard = i;
    if (requests[i].service == 12 && firstDatabox == requests.size()) firstDatabox = i;
  }
  EXPECT_LT(lastCard, firstDatabox);
  for (const char* f : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) EXPECT_EQ(ReadWhole(target.CardPath(f)), f);
}

TEST(BackupLoadTest, CardFilesThatKeepFailingFailTheLoad) {
  struct Case {
    const char* what;
    bool interactive;
    std::deque<PromptAnswer> answers;
    int attempts;  // uploads of the card
  };
  // Interactive: 1 upload plus the automatic retry, then Yes adds one, making 3. The command line
  // makes 1 plus 3 retries = 4.
  const Case cases[] = {
      {"interactive Yes, then No", true, {PromptAnswer::Yes, PromptAnswer::No}, 3},
      {"command line: three retries", false, {}, 4},
  };
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  for (const char* f : {"A.TXT", "B.TXT"}) WriteFile(folder + "SENDROOT/" + f, f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench target("series-k.json", [](plcsim::ControllerConfig& cfg) {
      // Refusing A.TXT every time makes the upload fail whatever is answered.
      cfg.faults.refuseOpen = {plcsim::OpenRefusal{"//A.TXT", -1}};
    });
    target.prompts.answers = c.answers;
    EXPECT_FALSE(LoadOperation(target.ctx, &project, &target.device, Access{c.interactive, {}}))
        << target.Dump();
    EXPECT_TRUE(target.Logged("UPLOADING OF 1 FILES FAILED!"));
    EXPECT_TRUE(target.Logged("1 FILES CANNOT BE STILL UPLOADED!"));
    // "DISK CONTENT:" is logged once per upload attempt.
    EXPECT_EQ(target.CountLogged("DISK CONTENT:"), c.attempts) << "upload attempts";
    // The program is never sent after a failed card upload.
    EXPECT_EQ(target.CountLogged("PLC PROGRAM:"), 0);
    EXPECT_TRUE(target.Logged(kErrorOccurred));
    EXPECT_FALSE(target.device.Connectable());
    if (c.interactive) {
      EXPECT_TRUE(target.Logged("CONTINUE? YES"));
      EXPECT_TRUE(target.Logged("CONTINUE? NO"));
      ASSERT_EQ(target.prompts.asked.size(), 2u);
      EXPECT_EQ(
          target.prompts.asked[1].text,
          "1 FILES CANNOT BE STILL UPLOADED!\n\nDo you want to repeat the upload of these files again?");
    }
  }
}

TEST(BackupLoadTest, CancelDuringTheUploadLeavesTheControllerHalted) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  // Twenty 3000-byte files and a 1 ms delay per request keep the upload running long enough for
  // the cancel to land during it.
  for (int i = 0; i < 20; ++i)
    WriteFile(folder + "SENDROOT/F" + std::to_string(i) + ".TXT", std::string(3000, 'x'));
  OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) { c.faults.delayMs = 1; });
  // onLine sees every log line. The first upload line asks for a cancel.
  target.hooks.onLine = [&](const std::string& line) {
    if (line.find("UPLOADING FILE: ") != std::string::npos) target.runner.OnProgressCancel();
  };
  EXPECT_FALSE(LoadOperation(target.ctx, &project, &target.device, Access{}));
  EXPECT_TRUE(target.Logged(kOperationCanceled)) << target.Dump();
  EXPECT_EQ(target.runner.State(), psCanceled);
  // The cancel has been taken up, so none is left pending.
  EXPECT_FALSE(target.runner.CancelPending());
  // The halt that came before the upload is not undone.
  EXPECT_FALSE(target.plc().Running());
  EXPECT_FALSE(target.Logged("PLC PROGRAM:"));
}

TEST(BackupLoadTest, LoadCommandWithEnabledEepromFlashesWithoutAsking) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "proj/";
  TKeloProject project = MakeProject(source, folder);
  OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) { c.eepromEnabled = true; });
  // The three answers are used up by the three questions the command asks, and none is left for an
  // EEPROM question.
  target.prompts.answers = {PromptAnswer::No, PromptAnswer::Yes, PromptAnswer::Yes};  // no backup; sure; halt
  RestartChoice restart;
  int reconnects = 0;
  // The second member counts reconnects after the load.
  ToolbarTarget toolbar{&target.device, [&](DeviceModel&) { ++reconnects; }, nullptr};
  ASSERT_TRUE(LoadProjectToolButtonClick(target.ctx, toolbar, &project, restart, nullptr)) << target.Dump();
  EXPECT_EQ(target.prompts.asked.size(), 3u) << "nothing asked about the EEPROM";
  EXPECT_TRUE(target.Logged("EEPROM IS ENABLED"));
  EXPECT_EQ(target.plc().EepromProgrammings(), 1);
  EXPECT_EQ(restart.Kind(), kRestartHot) << "the project has remanent registers";
  EXPECT_EQ(reconnects, 1);
}

TEST(BackupLoadTest, LoadCommandStopsEarly) {
  struct Case {
    const char* what;
    std::deque<PromptAnswer> answers;
    std::size_t questions;
  };
  // Each answer sequence stops the command at a different question.
  const std::vector<Case> cases = {
      {"Abort", {PromptAnswer::Abort}, 1},
      {"No, then No", {PromptAnswer::No, PromptAnswer::No}, 2},
      {"No, Yes, then No to the halt", {PromptAnswer::No, PromptAnswer::Yes, PromptAnswer::No}, 3},
  };
  OperationBench source("series-k.json");
  TKeloProject project = MakeProject(source, source.scratch / "proj/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench target("series-k.json");
    target.prompts.answers = c.answers;
    RestartChoice restart;
    ToolbarTarget toolbar{&target.device, nullptr, nullptr};
    EXPECT_FALSE(LoadProjectToolButtonClick(target.ctx, toolbar, &project, restart, nullptr));
    EXPECT_EQ(target.prompts.asked.size(), c.questions);
    // A stop at any of these questions leaves no log line and sends no request.
    EXPECT_TRUE(target.Lines().empty());
    EXPECT_TRUE(target.sim->Requests().empty());
  }
}

TEST(BackupLoadTest, Latin1CardNameBacksUpUnderItsUtf8Name) {
  OperationBench bench("series-k.json");
  WriteFile(bench.CardPath("\xC4"
                           "RGER.TXT"),
            "latin");
  auto entry = BackupOperation(bench.ctx, &bench.device, Access{});
  ASSERT_TRUE(entry) << bench.Dump();
  auto tree = ArchiveTree(*entry, bench.scratch / "x/");
  ASSERT_TRUE(
      tree.count("SendRoot/\xC3\x84"
                 "RGER.TXT"))
      << bench.Dump();
  EXPECT_EQ(tree["SendRoot/\xC3\x84"
                 "RGER.TXT"]
                .first,
            "latin");
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

TEST(BackupLoadTest, FailedArchivingKeepsTheDownloadedFilesAndSaysWhere) {
  OperationBench bench("series-k.json");
  bench.FillCard({"A.TXT"});
  bench.ctx.now = [] { return std::time_t{1700000000}; };
  TPlcInfoStruct info;
  // The program name is set by hand instead of being read from the controller.
  info.programName = "PUMPSTATION";
  bench.device.SetProgramInfo(info);
  const std::string folder = BackupFolderName(bench.ctx.dataFolder, "PUMPSTATION", 1700000000);
  // Something takes the archive's name while the backup runs.
  bench.hooks.onLine = [&](const std::string& line) {
    // Creating a directory at the archive's path as soon as archiving is logged makes the
    // archiving fail.
    if (line.find("ARCHIVING BACKUP") != std::string::npos) fs::create_directories(ArchivePathFor(folder));
  };
  EXPECT_FALSE(BackupOperation(bench.ctx, &bench.device, Access{}));
  EXPECT_EQ(bench.runner.State(), psFailed);
  // The log gives the folder where the downloaded files were left.
  EXPECT_TRUE(bench.Logged("THE DOWNLOADED FILES ARE KEPT IN \"" + folder + "\"")) << bench.Dump();
  EXPECT_EQ(ReadWhole(folder + "SendRoot/A.TXT"), "content of A.TXT");
  EXPECT_TRUE(fs::exists(folder + "PUMPSTAT.70K"));
  // The kept folder is no leftover: no later job sweeps it away.
  EXPECT_FALSE(BackupOperation(bench.ctx, &bench.device, Access{}) == nullptr) << bench.Dump();
  EXPECT_EQ(ReadWhole(folder + "SendRoot/A.TXT"), "content of A.TXT");
}

TEST(BackupLoadTest, CanceledBackupLeavesNoFolder) {
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) { c.faults.delayMs = 1; });
  // Twenty files and a 1 ms delay per request keep the download running when the cancel arrives.
  for (int i = 0; i < 20; ++i)
    WriteFile(bench.CardPath(std::string("F").append(std::to_string(i)).append(".TXT")),
              std::string(3000, 'x'));
  bench.hooks.onLine = [&](const std::string& line) {
    if (line.find("DOWNLOADING FILE: ") != std::string::npos) bench.runner.OnProgressCancel();
  };
  EXPECT_FALSE(BackupOperation(bench.ctx, &bench.device, Access{}));
  EXPECT_TRUE(bench.Logged(kOperationCanceled)) << bench.Dump();
  // The Backup folder exists but is empty.
  EXPECT_TRUE(fs::is_empty(bench.ctx.dataFolder + "Backup")) << "the partial folder is gone";
  // No scratch folder is left in the data folder either.
  EXPECT_FALSE(fs::exists(bench.ctx.dataFolder + kScratchSubfolder));
}

}  // namespace
}  // namespace corvane::test
