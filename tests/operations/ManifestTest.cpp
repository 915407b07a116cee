// The manifest of a backup archive: it describes every entry as sha256sum sees it, and a load refuses
// an archive whose entries no longer match it before the controller is halted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "BackupFixture.h"
#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/ArchiveManifest.h"
#include "operations/BackupOperation.h"
#include "operations/LoadOperation.h"
#include "operations/LoadVerification.h"
#include "projects/KeloProject.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// sha256sum's digest of a file, the way a technician would check it by hand.
std::string Sha256Sum(const std::string& path) {
  // The path is wrapped in single quotes for the shell. Only the first 64 characters of output,
  // the hex digest, are kept. A failed `popen` gives an empty string.
  std::string command = "sha256sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  // One byte more than needed, but the result is built from the `got` count, so it does not rely
  // on a terminator.
  char digest[65] = {};
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

TEST(ManifestTest, BackupManifestDescribesEveryEntryAsSha256sumDoes) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  const std::string folder = b.bench->scratch / "x/";
  ASSERT_TRUE(b.archive->ExtractTo(folder, nullptr));
  std::ifstream in(folder + kManifestName);
  // `parse` throws on malformed JSON, which fails the test.
  const auto manifest = nlohmann::json::parse(in);
  EXPECT_EQ(manifest["format"], kManifestFormat);
  EXPECT_EQ(manifest["controller"]["address"], "127.0.0.1");
  EXPECT_EQ(manifest["controller"]["series"], "K");
  EXPECT_EQ(manifest["program"]["name"], b.bench->device.ProgramInfo().programName);
  EXPECT_EQ(manifest["transferMode"], TransferModeName(b.bench->ctx.transferMode));
  EXPECT_TRUE(manifest["createdUtc"].get<std::string>().ends_with("Z"));
  std::set<std::string> names;
  for (const auto& entry : manifest["entries"]) {
    const std::string name = entry["name"];
    names.insert(name);
    EXPECT_EQ(entry["sha256"], Sha256Sum(folder + name)) << name;
    EXPECT_EQ(entry["size"], fs::file_size(folder + name)) << name;
  }
  // Regular files below the folder as relative, '/'-separated names. With the manifest taken out,
  // they must equal the entries exactly.
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).generic_string());
  files.erase(kManifestName);
  EXPECT_EQ(names, files);
  // A nested entry proves the manifest reaches into subfolders.
  EXPECT_EQ(files.count("SendRoot/LOG/B.LOG"), 1u);
}

TEST(ManifestTest, ArchiveThatNoLongerMatchesStopsBeforeTheHalt) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"one changed byte",
       [](const std::string& f) {
         std::fstream file(f + "SendRoot/A.TXT", std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites the byte at offset 3 in place, so the size stays and only the digest can
         // tell the change.
         file.seekp(3);
         file.put('X');
       },
       "SendRoot/A.TXT does not match its size and SHA-256 in MANIFEST.JSON"},
      {"an entry removed", [](const std::string& f) { fs::remove(f + "SendRoot/LOG/B.LOG"); },
       "SendRoot/LOG/B.LOG is listed in MANIFEST.JSON but missing from the archive"},
      {"an entry added", [](const std::string& f) { WriteFile(f + "SendRoot/NEW.TXT", "new"); },
       "SendRoot/NEW.TXT is not listed in MANIFEST.JSON"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto changed = Repacked(*b.archive, b.bench->scratch / ("changed" + std::to_string(n++) + "/"), c.change);
    OperationBench target("series-k.json");
    EXPECT_FALSE(LoadOperation(target.ctx, changed.get(), &target.device, Access{}));
    // The whole line is `kManifestMismatch`, the case's problem, "; " and `ResealAdvice` for the
    // archive's path.
    EXPECT_TRUE(target.Logged(kManifestMismatch + c.problem + "; " + ResealAdvice(changed->FullPath())))
        << target.Dump();
    EXPECT_EQ(target.runner.State(), psFailed);
    EXPECT_TRUE(target.plc().Commands().empty()) << "no halt reached the controller";
    EXPECT_TRUE(target.plc().Running());
  }
}

TEST(ManifestTest, ArchivesWithAndWithoutManifestLoad) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  auto without = Repacked(*b.archive, b.bench->scratch / "plain/",
                          [](const std::string& f) { fs::remove(f + kManifestName); });
  for (const TKeloProject* project : {b.archive.get(), without.get()}) {
    SCOPED_TRACE(project->FullPath());
    // The adjustment resets the controller config's `program` before the simulator starts.
    OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) { c.program.reset(); });
    ASSERT_TRUE(LoadOperation(target.ctx, project, &target.device, Access{})) << target.Dump();
    // The match line appears only for the archive that carries a manifest; the one without still
    // loads and is verified.
    EXPECT_EQ(target.Logged(std::string("EVERY ENTRY MATCHES ") + kManifestName), project == b.archive.get());
    EXPECT_TRUE(target.Logged(kVerifyingTitle));
    EXPECT_EQ(target.runner.State(), psDone);
    EXPECT_FALSE(fs::exists(target.CardPath(kManifestName))) << "the manifest is no content";
  }
}

TEST(ManifestTest, APizOfABackupLoadsLikeTheBackup) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  // `ConvertArchive` writes the PIZ form into the given folder, and it must report `pkPiz`.
  const auto piz = b.archive->ConvertArchive(b.bench->scratch / "piz/");
  ASSERT_EQ(piz->Kind(), TProjectKind::pkPiz);
  OperationBench target("series-k.json", [](plcsim::ControllerConfig& c) { c.program.reset(); });
  ASSERT_TRUE(LoadOperation(target.ctx, piz.get(), &target.device, Access{})) << target.Dump();
  EXPECT_TRUE(target.Logged(std::string("EVERY ENTRY MATCHES ") + kManifestName)) << target.Dump();
  EXPECT_EQ(target.runner.State(), psDone);
  EXPECT_EQ(ReadWhole(target.CardPath("LOG/B.LOG")), "content of LOG/B.LOG");
  // Walks the whole data folder, so a ZIP form written anywhere in it fails the test.
  for (const auto& e : fs::recursive_directory_iterator(target.ctx.dataFolder))
    EXPECT_NE(e.path().extension(), ".ZIP") << e.path() << ": no ZIP form of the PIZ is written";
}

TEST(ManifestTest, AResealedEditLoads) {
  Backed b = MakeBackup();
  ASSERT_TRUE(b.archive);
  const auto edited = Repacked(*b.archive, b.bench->scratch / "edited/",
                               [](const std::string& f) { WriteFile(f + "SendRoot/RECIPE.TXT", "recipe"); });
  {
    OperationBench target("series-k.json");
    // Before resealing, the added RECIPE.TXT makes the load stop with the mismatch message.
    EXPECT_FALSE(LoadOperation(target.ctx, edited.get(), &target.device, Access{}));
    EXPECT_TRUE(target.LoggedStartingWith(kManifestMismatch)) << target.Dump();
  }
  // What corvane-archive reseal does: the manifest written anew for the entries as they are, and put
  // into the archive in place of the old one.
  const std::string folder = b.bench->scratch / "reseal/";
  ASSERT_TRUE(edited->ExtractTo(folder, nullptr));
  ManifestChanges changes;
  std::string error;
  // `changes` reports the one added entry, with none changed or removed.
  ASSERT_TRUE(ResealManifest(folder, 1700000000, changes, error)) << error;
  EXPECT_EQ(changes.added, std::vector<std::string>{"SendRoot/RECIPE.TXT"});
  EXPECT_TRUE(changes.changed.empty() && changes.removed.empty());
  // Only the manifest entry in the archive is swapped; the other entries stay as they were.
  edited->ReplaceEntry(kManifestName, folder + kManifestName);

  OperationBench target("series-k.json");
  ASSERT_TRUE(LoadOperation(target.ctx, edited.get(), &target.device, Access{})) << target.Dump();
  EXPECT_TRUE(target.Logged(std::string("EVERY ENTRY MATCHES ") + kManifestName));
  EXPECT_EQ(ReadWhole(target.CardPath("RECIPE.TXT")), "recipe");
}

}  // namespace
}  // namespace corvane::test
