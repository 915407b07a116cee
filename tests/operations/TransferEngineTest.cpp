// The transfer engine against the simulator: what lands on the PC and in the controller, how many
// connections carry the card files, retries of exactly the failed files, exclusion, cancel, and
// card paths that must never become PC paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/AutoMode.h"
#include "operations/ControllerPaths.h"
#include "operations/TransferEngine.h"

namespace corvane::test {
namespace {

// Ten card files across the root, LOG, DATA and DATA/SUB. FillCard gives each the content "content
// of " plus its name.
const std::vector<std::string> kCard = {
    "CONFIG.INI",  "LOG/A.LOG",       "LOG/B.LOG",       "LOG/C.LOG",       "DATA/R1.TXT",
    "DATA/R2.TXT", "DATA/SUB/R3.TXT", "DATA/SUB/R4.TXT", "DATA/SUB/R5.TXT", "DATA/SUB/R6.TXT"};

// The one program flag fills the three program-side arguments together, and the fourth stays true,
// so every call here also downloads the card. Failed files come back in failed.
int Download(OperationBench& bench, const std::string& folder, TransferMode mode, StringList& failed,
             bool program = true) {
  TransferEngine engine(bench.ctx);
  return engine.DownloadContent("127.0.0.1", bench.settings.port, bench.settings.timeoutMs, folder, mode,
                                program, program, program, true, failed);
}

TEST(TransferEngineTest, DownloadBringsProgramRegistersDataboxAndCard) {
  OperationBench bench("series-k.json");
  bench.FillCard(kCard);
  const std::string folder = bench.scratch / "backup/";
  std::filesystem::create_directories(folder);
  StringList failed;
  // Dump prints the bench's log when the assertion fails.
  ASSERT_EQ(Download(bench, folder, TransferMode::Slow, failed), kContentDone) << bench.Dump();
  EXPECT_TRUE(failed.empty());
  // "PUMPSTATION" names the files by its first 8 characters.
  EXPECT_TRUE(std::filesystem::exists(folder + "PUMPSTAT.70K"));
  EXPECT_TRUE(std::filesystem::exists(folder + "PUMPSTAT.TAB") ||
              std::filesystem::exists(folder + "PUMPSTAT.MTB"));
  // The register file is 2048 bytes in this configuration. The databox file is as large as area
  // 128 in the simulated controller.
  EXPECT_EQ(std::filesystem::file_size(folder + "PUMPSTAT.REM"), 2048u);
  EXPECT_EQ(std::filesystem::file_size(folder + "PUMPSTAT.DBX"), bench.plc().AreaSize(128));
  // Card files land under SendRoot/ with their relative folders kept.
  for (const auto& f : kCard) EXPECT_EQ(ReadWhole(folder + "SendRoot/" + f), "content of " + f) << f;
  for (const char* heading :
       {"PLC PROGRAM:", "REMANENT REGISTERS:", "DATABOX CONTENT:", "DISK CONTENT:",
        "Downloading with SLOW mode...", "Disc detected", "All transfer threads terminated"})
    EXPECT_TRUE(bench.Logged(heading)) << heading;
  EXPECT_TRUE(bench.Logged("DOWNLOADING FILE: //LOG/A.LOG... Ok")) << bench.Dump();
  // The engine installs a progress callback on the connection and must clear it when the download
  // ends.
  EXPECT_FALSE(bench.com.OnProgress) << "the progress handler is removed at the end";
  // No temporary file is left next to any downloaded one.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST(TransferEngineTest, ControllerWithoutProgramStillHasItsCardDownloaded) {
  // The controller has neither a program nor registers, so only the card part has anything to
  // download.
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) {
    c.program.reset();
    c.registerBytes = 0;
  });
  bench.FillCard({"A.TXT"});
  const std::string folder = bench.scratch / "backup/";
  StringList failed;
  ASSERT_EQ(Download(bench, folder, TransferMode::Slow, failed), kContentDone) << bench.Dump();
  EXPECT_EQ(ReadWhole(folder + "SendRoot/A.TXT"), "content of A.TXT");
  // Only directory entries may exist at the top of the folder; no program, register or databox
  // file is written.
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_TRUE(e.is_directory()) << "only SendRoot/ is written: " << e.path();
}

TEST(TransferEngineTest, FastUsesFiveConnectionsAndSlowOne) {
  for (const auto& [mode, connections] :
       {std::pair{TransferMode::Fast, 5u}, std::pair{TransferMode::Slow, 1u}}) {
    SCOPED_TRACE(TransferModeName(mode));
    // A delay per request makes parallel connections overlap, so they show up as separate peers.
    OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) { c.faults.delayMs = 2; });
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back(std::string("F").append(std::to_string(i)).append(".BIN"));
    bench.FillCard(many);
    StringList failed;
    // Program parts are off, so only the 25 card files are transferred.
    ASSERT_EQ(Download(bench, bench.scratch / "b/", mode, failed, false), kContentDone) << bench.Dump();
    // Every connection has its own source port.
    EXPECT_EQ(bench.Peers(40).size(), connections);
    for (const auto& f : many) EXPECT_TRUE(std::filesystem::exists(bench.scratch / ("b/SendRoot/" + f))) << f;
  }
}

TEST(TransferEngineTest, AutoModeChoosesByFirmwareAndConfiguredAddress) {
  struct Case {
    char series;
    const char* firmware;
    const char* configured;
    std::size_t connections;
  };
  const std::vector<Case> cases = {
      {'K', "6.4", "127.0.0.1", 1}, {'K', "6.5", "127.0.0.1", 5}, {'L', "7.0", "127.0.0.1", 5},
      {'L', "6.4", "127.0.0.1", 1}, {'K', "7.0", "10.9.9.9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.series) + " " + c.firmware + " " + c.configured);
    OperationBench bench("series-k.json", [&](plcsim::ControllerConfig& cfg) {
      cfg.series = c.series;
      cfg.firmware = c.firmware;
      cfg.interfaces = {plcsim::NetworkInterface{c.configured}};
      cfg.faults.delayMs = 2;
    });
    std::vector<std::string> many;
    for (int i = 0; i < 15; ++i) many.push_back(std::string("F").append(std::to_string(i)).append(".BIN"));
    bench.FillCard(many);
    StringList failed;
    ASSERT_EQ(Download(bench, bench.scratch / "b/", TransferMode::Auto, failed, false), kContentDone)
        << bench.Dump();
    EXPECT_TRUE(bench.Logged("Downloading with AUTO mode..."));
    EXPECT_EQ(bench.Peers(40).size(), c.connections);
  }
  // The version packs major times 256 plus minor: "6.5" gives 0x0605 and "12.10" gives 3082. Text
  // that is not a version gives 0.
  EXPECT_EQ(FirmwareVersionNumber("6.5"), 0x0605u);
  EXPECT_EQ(FirmwareVersionNumber("12.10"), 12u * 256 + 10);
  EXPECT_EQ(FirmwareVersionNumber("x"), 0u);
}

TEST(TransferEngineTest, FilesRefusedOnceAreListedAndTheRetryMovesExactlyThose) {
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) {
    // Each of the three paths is refused when opened, and the retry against the same simulator
    // succeeds.
    for (const char* p : {"//LOG/A.LOG", "//LOG/C.LOG", "//DATA/R2.TXT"})
      c.faults.refuseOpen.push_back(plcsim::OpenRefusal{p, 1});
  });
  bench.FillCard(kCard);
  const std::string folder = bench.scratch / "b/";
  StringList failed;
  // A failure in the card part gives the disk-failed result, not an error for the whole call.
  EXPECT_EQ(Download(bench, folder, TransferMode::Slow, failed, false), kDownloadDiskFailed);
  ASSERT_EQ(failed.size(), 3u);
  // A download failure entry is the PC path, then "=", then the controller path.
  EXPECT_NE(std::find(failed.begin(), failed.end(), folder + "SendRoot/LOG/A.LOG=//LOG/A.LOG"), failed.end());
  EXPECT_FALSE(std::filesystem::exists(folder + "SendRoot/LOG/A.LOG"));
  EXPECT_TRUE(bench.Logged("DOWNLOADING FILE: //LOG/A.LOG... Failed"));

  // Clearing the recorded requests makes the count below cover only the retry.
  bench.sim->ClearRequests();
  // Given a non-empty failed list, the engine transfers only those entries and empties the list
  // when they succeed.
  EXPECT_EQ(Download(bench, folder, TransferMode::Slow, failed, false), kContentDone) << bench.Dump();
  EXPECT_TRUE(failed.empty());
  for (const auto& f : kCard) EXPECT_TRUE(std::filesystem::exists(folder + "SendRoot/" + f)) << f;
  // The retry opened exactly the three files and listed nothing.
  int opens = 0;
  for (const auto& r : bench.sim->Requests())
    if (r.service == 40 && r.subCommand == 2) ++opens;
  EXPECT_EQ(opens, 3 * 2) << "one open for reading and one for the times of each file";
}

TEST(TransferEngineTest, AFileThatBreaksOffLeavesNoPartialFileBehind) {
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) {
    // Reading BIG.BIN breaks off after 3000 of its 6000 bytes.
    c.faults.failRead.push_back(plcsim::TransferFailure{"//BIG.BIN", 3000, -1});
  });
  WriteFile(bench.CardPath("BIG.BIN"), std::string(6000, 'n'));
  const std::string folder = bench.scratch / "b/";
  // A copy from an earlier backup already sits where the download would go.
  WriteFile(folder + "SendRoot/BIG.BIN", "an older copy");
  StringList failed;
  EXPECT_EQ(Download(bench, folder, TransferMode::Slow, failed, false), kDownloadDiskFailed);
  EXPECT_EQ(ReadWhole(folder + "SendRoot/BIG.BIN"), "an older copy") << "the older file stays as it was";
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST(TransferEngineTest, ExclusionMasksDropMatchingFilesWithOneLineEach) {
  OperationBench bench("series-k.json");
  bench.FillCard(kCard);
  // Card paths matching a mask are skipped and logged once each, in every mode.
  bench.ctx.excludeMasks = {"*.LOG"};
  StringList failed;
  ASSERT_EQ(Download(bench, bench.scratch / "b/", TransferMode::Slow, failed, false), kContentDone);
  for (const char* f : {"//LOG/A.LOG", "//LOG/B.LOG", "//LOG/C.LOG"})
    EXPECT_EQ(bench.CountLogged(std::string("File excluded from backup due filter: ") + f), 1) << f;
  // No folder is created when all of its files are excluded.
  EXPECT_FALSE(std::filesystem::exists(bench.scratch / "b/SendRoot/LOG"));
  EXPECT_TRUE(std::filesystem::exists(bench.scratch / "b/SendRoot/CONFIG.INI"));

  // Everything excluded: the threads find nothing to do and the call succeeds.
  OperationBench all("series-k.json");
  all.FillCard({"X.LOG"});
  all.ctx.excludeMasks = {"*"};
  // failed was left empty by the previous successful call, so this is a full download with nothing
  // to transfer.
  EXPECT_EQ(Download(all, all.scratch / "b/", TransferMode::Fast, failed, false), kContentDone);
}

TEST(TransferEngineTest, CancelDuringTheCardStopsAndReturnsCanceled) {
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) { c.faults.delayMs = 1; });
  bench.FillCard(kCard);
  bench.hooks.onLine = [&](const std::string& line) {
    // Setting the cancel flag the moment R2 starts stops the transfer before the remaining files.
    if (line.find("DOWNLOADING FILE: //DATA/R2.TXT") != std::string::npos) bench.runner.CancelRequested() = 1;
  };
  StringList failed;
  EXPECT_EQ(Download(bench, bench.scratch / "b/", TransferMode::Fast, failed, false), kContentCanceled);
  // R6 is the last card file, so it is never reached once the cancel lands.
  EXPECT_FALSE(std::filesystem::exists(bench.scratch / "b/SendRoot/DATA/SUB/R6.TXT"));
}

TEST(TransferEngineTest, ListingEntriesThatLeaveTheFolderAreNeverWritten) {
  OperationBench bench("series-k.json", [](plcsim::ControllerConfig& c) {
    // Extra root listing entries with "..", ".", an empty level and a bare "..", none of which may
    // be mapped into the folder.
    c.faults.extraRootListing = {"//../ESCAPE.TXT", "//A/./B.TXT", "//A//C.TXT", "//.."};
  });
  bench.FillCard({"GOOD.TXT"});
  const std::string folder = bench.scratch / "deep/b/";
  StringList failed;
  EXPECT_EQ(Download(bench, folder, TransferMode::Slow, failed, false), kDownloadDiskFailed);
  // Each of the four bad entries is counted as failed, while GOOD.TXT is still written.
  EXPECT_EQ(failed.size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(folder + "SendRoot/GOOD.TXT"));
  EXPECT_FALSE(std::filesystem::exists(bench.scratch / "deep/b/ESCAPE.TXT"));
  EXPECT_FALSE(std::filesystem::exists(bench.scratch / "deep/ESCAPE.TXT"));
  EXPECT_TRUE(bench.LoggedStartingWith("DOWNLOADING FILE: //../ESCAPE.TXT (it has a \".\" or \"..\" level)"))
      << bench.Dump();
  // The retry refuses them the same way and still reports the disk part failed.
  EXPECT_EQ(Download(bench, folder, TransferMode::Slow, failed, false), kDownloadDiskFailed);
  EXPECT_EQ(failed.size(), 4u);
}

TEST(TransferEngineTest, ControllerPathsBothWays) {
  // The leading "//" is dropped and the rest is placed under SendRoot/ of the given folder.
  EXPECT_EQ(*PcPathForControllerPath("/x/b/", "//LOG/A.TXT"), "/x/b/SendRoot/LOG/A.TXT");
  // Rejected: no leading "//", one slash, nothing after "//", "." or ".." levels, empty levels and
  // a trailing slash.
  for (const char* bad : {"LOG/A.TXT", "/A", "//", "//A/../B", "//./A", "//A//B", "//A/"})
    EXPECT_FALSE(PcPathForControllerPath("/x/b/", bad)) << bad;
  // The SendRoot prefix is matched regardless of case and replaced by "//".
  EXPECT_EQ(ToControllerPaths("/t/Temp/", {"/t/Temp/SendRoot/LOG/A.TXT", "/t/Temp/sendroot/B.TXT"}),
            (StringList{"//LOG/A.TXT", "//B.TXT"}));
  // A Latin-1 letter becomes its two-byte UTF-8 form, and the ASCII letter stays as is.
  EXPECT_EQ(Latin1ToUtf8("\xC4"
                         "B"),
            "\xC3\x84"
            "B");
  std::string back;
  ASSERT_TRUE(
      Utf8ToLatin1("\xC3\x84"
                   "B",
                   back));
  EXPECT_EQ(back,
            "\xC4"
            "B");
  // The conversion fails when a character has no Latin-1 byte.
  EXPECT_FALSE(Utf8ToLatin1("\xE2\x82\xAC", back)) << "the euro sign has no Latin-1 form";
}

TEST(TransferEngineTest, UploadWithoutCardWarnsAndStillSendsTheRest) {
  OperationBench source("series-k.json");
  const std::string folder = source.scratch / "p/";
  std::filesystem::create_directories(folder);
  StringList failed;
  // The download of a source controller builds the project folder whose files are then uploaded.
  ASSERT_EQ(Download(source, folder, TransferMode::Slow, failed), kContentDone);
  WriteFile(folder + "SendRoot/A.TXT", "card file");

  OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) {
    c.program.reset();
    // The target has no program and no card, so the card file cannot go anywhere.
    c.faults.noCard = true;
  });
  TransferEngine engine(target.ctx);
  const int result = engine.UploadContent(
      "127.0.0.1", target.settings.port, 300, folder, TransferMode::Slow, 0, {folder + "SendRoot/A.TXT"},
      folder + "PUMPSTAT.DBX", folder + "PUMPSTAT.REM", TSynZebLinkL3::TableFileName(folder + "PUMPSTAT.70K"),
      folder + "PUMPSTAT.70K", failed);
  EXPECT_EQ(result, kContentDone) << target.Dump();
  EXPECT_TRUE(target.Logged("MISSING DISC"));
  // The missing card is recorded as exactly one warning, and the call still succeeds.
  EXPECT_EQ(target.runner.Warnings(), std::vector<std::string>{kMissingCardWarning});
  EXPECT_TRUE(target.plc().ProgramValid());
  std::vector<uint8_t> a, b;
  source.plc().PeekArea(128, 0, source.plc().AreaSize(128), a);
  target.plc().PeekArea(128, 0, target.plc().AreaSize(128), b);
  // The target's databox area now holds the same bytes as the source's.
  EXPECT_EQ(a, b);
}

TEST(TransferEngineTest, UploadLooksAtEachCardFolderOncePerTransfer) {
  for (const TransferMode mode : {TransferMode::Slow, TransferMode::Fast}) {
    SCOPED_TRACE(TransferModeName(mode));
    OperationBench bench("series-k.json");
    const std::string root = bench.scratch / "project/";
    StringList files;
    for (const auto& f : kCard) {
      WriteFile(root + "SENDROOT/" + f, "content of " + f);
      files.push_back(root + "SENDROOT/" + f);
    }
    TransferEngine engine(bench.ctx);
    StringList failed;
    ASSERT_EQ(engine.UploadContent("127.0.0.1", bench.settings.port, bench.settings.timeoutMs, root, mode, 0,
                                   files, "", "", "", "", failed),
              kContentDone)
        << bench.Dump();
    for (const auto& f : kCard) EXPECT_EQ(ReadWhole(bench.CardPath(f)), "content of " + f) << f;
    // Opens by mode and path: every file is created once, every folder looked at once.
    std::map<std::pair<int, std::string>, int> opens;
    for (const auto& r : bench.sim->Requests())
      if (r.service == 40 && r.subCommand == 2 && r.data.size() > 6)
        ++opens[{r.data[1], std::string(reinterpret_cast<const char*>(r.data.data() + 6))}];
    const std::map<std::pair<int, std::string>, int> folders = {
        {{4, "//DATA/"}, 1}, {{4, "//DATA/SUB/"}, 1}, {{4, "//LOG/"}, 1}};
    std::map<std::pair<int, std::string>, int> folderOpens;
    for (const auto& [key, count] : opens) {
      // Mode 6 on a path without a trailing slash is a file create, and each file must be created
      // once.
      if (key.first == 6 && key.second.back() != '/') {
        EXPECT_EQ(count, 1) << key.second;
      } else if (key.first == 4) {
        folderOpens[key] = count;
      }
    }
    // Each of the three card folders is looked at once with mode 4, and the root is never opened
    // this way.
    EXPECT_EQ(folderOpens, folders);
  }
}

TEST(TransferEngineTest, FastUploadsTakeTheLargestFilesFirstAndSlowKeepsTheListedOrder) {
  // A large file listed last would otherwise run alone on one connection while the others idle.
  const std::vector<std::pair<std::string, std::size_t>> listed = {
      {"A.TXT", 10}, {"LOG/MID.BIN", 900}, {"C.TXT", 10}, {"LOG/BIG.BIN", 3000}, {"D.TXT", 10}};
  for (const auto& [mode, expected] :
       {std::pair{TransferMode::Fast,
                  std::vector<std::string>{"LOG/BIG.BIN", "LOG/MID.BIN", "A.TXT", "C.TXT", "D.TXT"}},
        std::pair{TransferMode::Slow,
                  std::vector<std::string>{"A.TXT", "LOG/MID.BIN", "C.TXT", "LOG/BIG.BIN", "D.TXT"}}}) {
    SCOPED_TRACE(TransferModeName(mode));
    OperationBench bench("series-k.json");
    const std::string root = bench.scratch / "project/";
    StringList files;
    for (const auto& [name, size] : listed) {
      WriteFile(root + "SENDROOT/" + name, std::string(size, 'x'));
      files.push_back(root + "SENDROOT/" + name);
    }
    TransferEngine engine(bench.ctx);
    StringList failed;
    ASSERT_EQ(engine.UploadContent("127.0.0.1", bench.settings.port, bench.settings.timeoutMs, root, mode, 0,
                                   files, "", "", "", "", failed),
              kContentDone)
        << bench.Dump();
    // Files are taken, and their lines written, in queue order.
    std::vector<std::string> taken;
    const std::string prefix = "UPLOADING FILE: " + root + "SENDROOT/";
    // Takes the name between the SENDROOT/ prefix and "..." from each upload line, in log order.
    for (const auto& text : bench.Texts())
      if (text.rfind(prefix, 0) == 0)
        taken.push_back(text.substr(prefix.size(), text.find("...") - prefix.size()));
    EXPECT_EQ(taken, expected) << bench.Dump();
    for (const auto& [name, size] : listed) EXPECT_EQ(ReadWhole(bench.CardPath(name)).size(), size) << name;
  }
}

TEST(TransferEngineTest, APcFileThatCannotBeReadIsNamedInItsLineAndListed) {
  OperationBench bench("series-k.json");
  const std::string root = bench.scratch / "project/";
  WriteFile(root + "SENDROOT/A.TXT", "content of A.TXT");
  // This file is listed but never written on the PC.
  const std::string gone = root + "SENDROOT/GONE.TXT";
  TransferEngine engine(bench.ctx);
  StringList failed;
  EXPECT_EQ(
      engine.UploadContent("127.0.0.1", bench.settings.port, bench.settings.timeoutMs, root,
                           TransferMode::Slow, 0, {root + "SENDROOT/A.TXT", gone}, "", "", "", "", failed),
      kUploadDiskFailed);
  // The failure line names the PC file that could not be read.
  EXPECT_TRUE(bench.Logged("UPLOADING FILE: " + gone + "... Failed: Cannot read PC file " + gone))
      << bench.Dump();
  // An upload failure entry is the controller path, then "=", then the PC path, the reverse of a
  // download entry.
  EXPECT_EQ(failed, StringList{"//GONE.TXT=" + gone});
  // The readable file is still uploaded despite the failure of the other.
  EXPECT_EQ(ReadWhole(bench.CardPath("A.TXT")), "content of A.TXT");
}

TEST(TransferEngineTest, FastAgainstAProtectedControllerNeverLoops) {
  struct Case {
    const char* what;
    bool perHost;
    bool credentials;
  };
  const std::vector<Case> cases = {{"per connection, credentials known", false, true},
                                   {"per connection, no credentials", false, false},
                                   {"per address, credentials known", true, true},
                                   {"per address, no credentials", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationBench bench("series-l-password.json", [&](plcsim::ControllerConfig& cfg) {
      // The controller's login covers either each connection or the whole address.
      cfg.loginPerHost = c.perHost;
      cfg.faults.delayMs = 1;
    });
    bench.FillCard(kCard);
    bool granted = false;
    // The bench's own connection logs in first and must be granted.
    ASSERT_EQ(LoginToPlc(bench.com, "127.0.0.1", bench.settings.port, 300, "service", "orvex", granted), 0);
    ASSERT_TRUE(granted);
    const LoginCredentials login{"service", "orvex"};
    // Without credentials, the engine gets a null pointer and cannot log in further connections
    // itself.
    TransferEngine engine(bench.ctx, c.credentials ? &login : nullptr);
    StringList failed;
    const std::string folder = bench.scratch / "b/";
    EXPECT_EQ(engine.DownloadContent("127.0.0.1", bench.settings.port, 300, folder, TransferMode::Fast, false,
                                     false, false, true, failed),
              kContentDone)
        << bench.Dump();
    EXPECT_TRUE(failed.empty());
    for (const auto& f : kCard) EXPECT_TRUE(std::filesystem::exists(folder + "SendRoot/" + f)) << f;
    // Only with a login per connection and no credentials does the engine log a line about a
    // transfer connection, yet all files still arrive.
    if (!c.perHost && !c.credentials) {
      EXPECT_TRUE(bench.LoggedStartingWith("TRANSFER CONNECTION ")) << bench.Dump();
    }
  }
}

}  // namespace
}  // namespace corvane::test
