// Every request of a small backup and of a small load made to fail in turn: a single lost reply is
// absorbed by the repetition and the job ends complete and correct; a controller that goes silent
// makes the job fail with a message, never report success, and never leave an archive behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "OperationBench.h"
#include "discovery/ControllerRequests.h"
#include "operations/BackupOperation.h"
#include "operations/LoadOperation.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// A short reply timeout keeps each of the many failing runs short.
constexpr int kSweepTimeoutMs = 60;

// A small program, register area, databox and EEPROM time keep each backup and load short, so
// running one sweep per request stays affordable.
void SmallController(plcsim::ControllerConfig& c) {
  c.program->generated->codeSize = 700;
  c.program->generated->tableSize = 300;
  c.program->generated->remanentSize = 64;
  c.registerBytes = 1024;
  c.databoxBytes = 500;
  c.eepromProgrammingMs = 50;
}

// The folder is emptied first so no earlier extraction adds files; the result maps each relative
// path to its content.
std::map<std::string, std::string> Contents(const TKeloProject& archive, const std::string& into) {
  fs::remove_all(into);
  EXPECT_TRUE(archive.ExtractTo(into, nullptr));
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(into))
    if (e.is_regular_file()) tree[fs::relative(e.path(), into).string()] = ReadWhole(e.path().string());
  return tree;
}

// A missing folder counts as holding no archive; the extension test matches ".ZIP" in upper case
// only.
bool AnyZip(const std::string& folder) {
  std::error_code ignored;
  if (!fs::exists(folder, ignored)) return false;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".ZIP") return true;
  return false;
}

// Runs `one(n)` for n = 1 .. count on a few threads; each run has its own simulator and folders.
void Sweep(int count, const std::function<void(int)>& one) {
  std::atomic<int> next{1};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int n = next++; n <= count; n = next++) one(n);
    });
  for (auto& t : workers) t.join();
}

// A null `faults` builds a controller without faults; the clock is fixed and the program name is
// set so every backup has the same content to compare.
std::unique_ptr<OperationBench> BackupBench(const std::function<void(plcsim::Faults&)>& faults) {
  auto bench = std::make_unique<OperationBench>("series-k.json", [&](plcsim::ControllerConfig& c) {
    SmallController(c);
    if (faults) faults(c.faults);
  });
  bench->FillCard({"A.TXT", "LOG/B.LOG"});
  bench->settings.timeoutMs = kSweepTimeoutMs;
  bench->ctx.now = [] { return std::time_t{1700000000}; };
  TPlcInfoStruct info;
  info.programName = "PUMPSTATION";
  bench->device.SetProgramInfo(info);
  return bench;
}

TEST(FailureSweepTest, BackupSurvivesAnyOneLostReplyAndFailsCleanlyWhenTheControllerFallsSilent) {
  // A run without faults gives the expected archive contents and the number of requests to sweep
  // over.
  auto reference = BackupBench(nullptr);
  auto entry = BackupOperation(reference->ctx, &reference->device, Access{});
  ASSERT_TRUE(entry) << reference->Dump();
  const auto expected = Contents(*entry, reference->scratch / "x/");
  const int requests = static_cast<int>(reference->sim->Requests().size());
  // Too few requests would make the sweep test next to nothing.
  ASSERT_GT(requests, 20);

  Sweep(requests, [&](int n) {
    // Only reply n is lost; the repetition must absorb it and produce the same archive contents as
    // the reference.
    auto bench = BackupBench([n](plcsim::Faults& f) { f.loseReply = n; });
    auto made = BackupOperation(bench->ctx, &bench->device, Access{});
    ASSERT_TRUE(made) << "reply " << n << " lost\n" << bench->Dump();
    EXPECT_EQ(Contents(*made, bench->scratch / "x/"), expected) << "reply " << n << " lost";
  });

  Sweep(requests, [&](int n) {
    // From request n on the controller stays silent: the backup must fail, log the error and leave
    // no .ZIP anywhere under the data folder.
    auto bench = BackupBench([n](plcsim::Faults& f) { f.silentFromRequest = n; });
    EXPECT_FALSE(BackupOperation(bench->ctx, &bench->device, Access{})) << "silent from " << n;
    EXPECT_EQ(bench->runner.State(), psFailed) << "silent from " << n << "\n" << bench->Dump();
    EXPECT_TRUE(bench->Logged(kErrorOccurred)) << "silent from " << n;
    EXPECT_FALSE(AnyZip(bench->ctx.dataFolder)) << "silent from " << n;
  });
}

TEST(FailureSweepTest, LoadEitherCompletesOrFailsWithAMessage) {
  // The archive from a backup without faults is the project that every load below sends.
  auto source = BackupBench(nullptr);
  auto project = BackupOperation(source->ctx, &source->device, Access{});
  ASSERT_TRUE(project);

  auto loadInto = [&](const std::function<void(plcsim::Faults&)>& faults) {
    auto bench = std::make_unique<OperationBench>("series-k.json", [&](plcsim::ControllerConfig& c) {
      SmallController(c);
      // The target controller starts without a program, so a successful load must write one.
      c.program.reset();
      if (faults) faults(c.faults);
    });
    bench->settings.timeoutMs = kSweepTimeoutMs;
    // Each load gets its own data folder inside its scratch folder, apart from the other threads.
    bench->ctx.dataFolder = bench->scratch / "data/";
    const bool loaded = LoadOperation(bench->ctx, project.get(), &bench->device, Access{}).loaded;
    return std::make_pair(std::move(bench), loaded);
  };
  auto first = loadInto(nullptr);
  auto& reference = first.first;
  ASSERT_TRUE(first.second) << reference->Dump();
  // The program header, the request count and area 128 of the reference load are what each run
  // with a lost reply must reproduce.
  const auto header = reference->plc().ProgramHeader();
  const int requests = static_cast<int>(reference->sim->Requests().size());
  std::vector<uint8_t> databox;
  reference->plc().PeekArea(128, 0, reference->plc().AreaSize(128), databox);

  Sweep(requests, [&](int n) {
    auto [bench, ok] = loadInto([n](plcsim::Faults& f) { f.loseReply = n; });
    // With one lost reply the load must still succeed, with a valid program, the same header, the
    // same area 128 and the card file carried over from the source controller.
    ASSERT_TRUE(ok) << "reply " << n << " lost\n" << bench->Dump();
    EXPECT_TRUE(bench->plc().ProgramValid());
    EXPECT_EQ(bench->plc().ProgramHeader(), header);
    std::vector<uint8_t> got;
    bench->plc().PeekArea(128, 0, bench->plc().AreaSize(128), got);
    EXPECT_EQ(got, databox) << "reply " << n << " lost";
    EXPECT_EQ(ReadWhole(bench->CardPath("LOG/B.LOG")), "content of LOG/B.LOG");
  });

  // A controller that falls silent at any request must make the load fail without ever logging
  // "Done.".
  Sweep(requests, [&](int n) {
    auto [bench, ok] = loadInto([n](plcsim::Faults& f) { f.silentFromRequest = n; });
    EXPECT_FALSE(ok) << "silent from " << n;
    EXPECT_EQ(bench->runner.State(), psFailed) << "silent from " << n << "\n" << bench->Dump();
    EXPECT_FALSE(bench->Logged("Done."));
  });
}

}  // namespace
}  // namespace corvane::test
