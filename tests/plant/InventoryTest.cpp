// The inventory through its library: how a controller is resolved to its row, a job's state and
// index row written together, names, retirement and the fingerprint.
#include <gtest/gtest.h>

#include "PlantTestSupport.h"
#include "plant/Fingerprint.h"
#include "plant/PlantError.h"
#include "plant/PlantStatus.h"

namespace corvane::plant {
namespace {

using corvane::test::ScratchFolder;
using test::Backup;
using test::Controller;

using test::kNow;

// Runs the call and returns the kind of the PlantError it throws, copying the error text into
// message when one is given. Any other exception passes through. If nothing is thrown, the test is
// marked failed and Io is returned, so the caller's comparison is still evaluated.
PlantErrorKind KindOf(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const PlantError& error) {
    if (message != nullptr) *message = error.what();
    return error.Kind();
  }
  ADD_FAILURE() << "no PlantError raised";
  return PlantErrorKind::Io;
}

TEST(PlantResolve, AControllerMetByAddressIsNamedOnceAndNeverRenamedByAnotherFile) {
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  // The text carries its own port, 40001, so the default 61682 passed here is not used.
  const ControllerReach reach = ParseReach("127.0.0.1:40001", 61682);

  // A console job meets it first: the row is its address, not yet a name.
  const ControllerRow first = inventory.ResolveByReach(reach, kNow);
  // A row created from an address alone takes the address and port as its name and stays unnamed.
  EXPECT_EQ(first.name, "127.0.0.1:40001");
  EXPECT_FALSE(first.named);
  EXPECT_EQ(inventory.ResolveByReach(reach, kNow + 1).id, first.id);
  // This job gives the row some state to carry over. Backup(kNow) leaves a last backup of kNow +
  // 5, which is checked after the name arrives.
  inventory.RecordJob(first.id, Backup(kNow));

  // The first real name replaces the address, keeping the row and its state.
  const ControllerRow named = inventory.ResolveByName("Press 1", "", reach, kNow + 2);
  EXPECT_EQ(named.id, first.id);
  EXPECT_EQ(named.name, "Press 1");
  EXPECT_TRUE(named.named);
  EXPECT_EQ(named.lastBackup, kNow + 5);

  // Another real name for the same controller is refused, naming both, and changes nothing.
  std::string message;
  EXPECT_EQ(KindOf([&] { inventory.ResolveByName("Press 2", "", reach, kNow + 3); }, &message),
            PlantErrorKind::Conflict);
  EXPECT_NE(message.find("Press 1"), std::string::npos) << message;
  EXPECT_NE(message.find("Press 2"), std::string::npos) << message;
  EXPECT_FALSE(inventory.FindByName("Press 2"));
  ASSERT_EQ(inventory.List().size(), 1u);
  EXPECT_EQ(inventory.List()[0].name, "Press 1");

  // The same name again resolves to the row; console jobs at the address find it too.
  EXPECT_EQ(inventory.ResolveByName("Press 1", "", reach, kNow + 4).id, first.id);
  EXPECT_EQ(inventory.ResolveByReach(reach, kNow + 5).name, "Press 1");
}

TEST(PlantResolve, ANamedRowFollowsItsNewAddressUnlessAnotherRowHasIt) {
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  const ControllerRow press = inventory.Add(Controller("Press 1", "10.0.0.1:40001"), kNow);
  inventory.Add(Controller("Press 2", "10.0.0.2:40001"), kNow);

  // Resolving a named row at a new, free address moves the row there. A lookup by that address
  // then finds the same row.
  const ControllerRow moved = inventory.ResolveByName("Press 1", "", ParseReach("10.0.0.9:40001", 0), kNow);
  EXPECT_EQ(moved.id, press.id);
  EXPECT_EQ(moved.reach.address, "10.0.0.9");
  EXPECT_EQ(inventory.ResolveByReach(ParseReach("10.0.0.9:40001", 0), kNow).id, press.id);

  EXPECT_EQ(KindOf([&] { inventory.ResolveByName("Press 1", "", ParseReach("10.0.0.2:40001", 0), kNow); }),
            PlantErrorKind::Conflict);
  EXPECT_EQ(inventory.FindByName("Press 1")->reach.address, "10.0.0.9");
  // A port is part of the way it is reached: another port is another controller.
  EXPECT_NE(inventory.ResolveByReach(ParseReach("10.0.0.2:40002", 0), kNow).id,
            inventory.FindByName("Press 2")->id);
}

TEST(PlantRows, NamesAreUniquePerSiteAndRenameRetireKeepTheRow) {
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  // Tags are stored sorted, so {"line1", "hot"} comes back as {"hot", "line1"}. An address given
  // without a port gets 61682.
  const ControllerRow north =
      inventory.Add(Controller("Press 1", "10.0.0.1", "North", {"line1", "hot"}), kNow);
  // The same name at another site is a separate row, not a conflict.
  inventory.Add(Controller("Press 1", "10.0.0.2", "South"), kNow);
  EXPECT_EQ(north.tags, (std::vector<std::string>{"hot", "line1"}));
  EXPECT_EQ(north.reach.port, 61682);

  EXPECT_EQ(KindOf([&] { inventory.Add(Controller("Press 1", "10.0.0.3", "North"), kNow); }),
            PlantErrorKind::Conflict);
  // Without a site, a name two sites share is refused as unclear.
  EXPECT_EQ(KindOf([&] { inventory.Rename("Press 1", "Press 9"); }), PlantErrorKind::Conflict);
  inventory.Rename("Press 1", "Press 9", "North");
  EXPECT_EQ(inventory.FindByName("Press 9", "North")->id, north.id);
  // After the rename there is no Press 9 at South. The site is part of the lookup, so nothing is
  // found.
  EXPECT_EQ(KindOf([&] { inventory.Rename("Press 9", "Press 1", "South"); }), PlantErrorKind::NotFound);
  EXPECT_EQ(KindOf([&] { inventory.Rename("Nothing", "Else"); }), PlantErrorKind::NotFound);

  inventory.RecordJob(north.id, Backup(kNow));
  inventory.Retire("Press 9", "North");
  // Retiring hides the row from the site listing and from the plain List, which now shows only
  // South's row. The retired row's jobs stay.
  EXPECT_EQ(inventory.List({.site = "North", .tag = ""}).size(), 0u);
  EXPECT_EQ(inventory.List().size(), 1u);
  EXPECT_EQ(inventory.JobsOf(north.id, 10).size(), 1u) << "a retired row keeps its records";
  // Its address is free again, and adding its name brings the row back with its records.
  EXPECT_NE(inventory.ResolveByReach(ParseReach("10.0.0.1:61682", 0), kNow).id, north.id);
  EXPECT_EQ(KindOf([&] { inventory.Add(Controller("Press 9", "10.0.0.1", "North"), kNow); }),
            PlantErrorKind::Conflict);
  // At a free address, the retired name at the same site brings back the original row id.
  EXPECT_EQ(inventory.Add(Controller("Press 9", "10.0.0.7", "North"), kNow).id, north.id);

  EXPECT_EQ(inventory.List({.site = std::nullopt, .tag = "hot"}).size(), 0u)
      << "tags are those given when it came back";
}

// Each case breaks one field, and the error text must contain the why word. Port 0 and port 70000
// are both refused, a host name is not four decimal numbers, and a variable name may not start
// with a digit or contain '-'.
TEST(PlantRows, RefusedTextsSayWhy) {
  const struct {
    const char* name;
    const char* reach;
    const char* tag;
    const char* variable;
    const char* why;
  } cases[] = {
      {"", "10.0.0.1", "t", "", "empty"},
      {"Line\nbreak", "10.0.0.1", "t", "", "line break"},
      {" Padded", "10.0.0.1", "t", "", "space"},
      {"Press", "10.0.0", "t", "", "four decimal numbers"},
      {"Press", "10.0.0.1:0", "t", "", "port"},
      {"Press", "10.0.0.1:70000", "t", "", "port"},
      {"Press", "plc.local", "t", "", "four decimal numbers"},
      {"Press", "10.0.0.1", "a;b", "", "separates tags"},
      {"Press", "10.0.0.1", "t", "1PW", "environment variable"},
      {"Press", "10.0.0.1", "t", "PW-X", "environment variable"},
  };
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(KindOf(
                  [&] {
                    NewController controller = Controller(c.name, c.reach, "", {c.tag});
                    controller.passwordEnv = c.variable;
                    inventory.Add(controller, kNow);
                  },
                  &message),
              PlantErrorKind::BadInput)
        << c.name << " " << c.reach;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
  }
  // No refused case leaves a row behind.
  EXPECT_TRUE(inventory.List().empty());
  // The address is read as the connection reads it, and kept in its plain form.
  EXPECT_EQ(ParseReach("010.000.0.1:40001", 61682).address, "10.0.0.1");
}

TEST(PlantJobs, AJobsStateAndItsIndexRowAreWrittenTogetherOrNotAtAll) {
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  const ControllerRow row = inventory.Add(Controller("Press 1", "10.0.0.1"), kNow);

  JobEntry good = Backup(kNow);
  good.programChanged = true;
  // Offset 0 is the start of the record file. It is checked at the end as the oldest job's offset.
  good.recordOffset = 0;
  inventory.RecordJob(row.id, good);

  // The index row is refused (no such origin) after the row's update ran: neither stays.
  JobEntry bad = Backup(kNow + 100, "failed");
  bad.origin = "elsewhere";
  bad.message = "must not stay";
  EXPECT_EQ(KindOf([&] { inventory.RecordJob(row.id, bad); }), PlantErrorKind::Conflict);
  // The row still shows the good job: succeeded, no message, last attempt kNow, and one job in the
  // index. The row update was therefore undone along with the refused insert.
  const ControllerRow after = *inventory.FindById(row.id);
  EXPECT_EQ(after.lastResult, "succeeded");
  EXPECT_EQ(after.lastMessage, "");
  EXPECT_EQ(after.lastAttempt, kNow);
  EXPECT_EQ(inventory.JobCount(), 1);

  // A failure after it keeps the last backup and success, and is the last result.
  inventory.RecordJob(row.id, Backup(kNow + 200, "failed"));
  // A job that started earlier but ended later does not take the last result back.
  JobEntry late = Backup(kNow + 50);
  late.ended = kNow + 300;
  late.cardsChanged = true;
  // Last result and attempt follow the latest start, and kNow + 200 beats kNow + 50. Last backup
  // and card change instead take this job's end, kNow + 300, because it ended after every other
  // backup.
  inventory.RecordJob(row.id, late);
  const ControllerRow last = *inventory.FindById(row.id);
  EXPECT_EQ(last.lastResult, "failed");
  EXPECT_EQ(last.lastAttempt, kNow + 200);
  EXPECT_EQ(last.lastBackup, kNow + 300);
  EXPECT_EQ(last.lastBackupArchive, late.archive);
  // The program change is still the first job's end, kNow + 5. No job flagged data, so
  // lastDataChange stays empty.
  EXPECT_EQ(last.lastProgramChange, kNow + 5);
  EXPECT_EQ(last.lastCardChange, kNow + 300);
  EXPECT_FALSE(last.lastDataChange);
  const std::vector<JobIndexRow> jobs = inventory.JobsOf(row.id, 10);
  ASSERT_EQ(jobs.size(), 3u);
  // Jobs are listed newest start first: kNow + 200, then kNow + 50, then kNow, whose offset is 0.
  // The second argument caps how many are returned.
  EXPECT_EQ(jobs[0].job.started, kNow + 200);
  EXPECT_EQ(jobs[2].job.recordOffset, 0);
  EXPECT_EQ(inventory.JobsOf(row.id, 2).size(), 2u);
}

TEST(PlantJobs, AnotherDeviceIsRecordedAndKeptUntilAccepted) {
  ScratchFolder data("corvane-plant");
  Inventory inventory(data.Path());
  const ControllerRow row = inventory.Add(Controller("Press 1", "10.0.0.1"), kNow);
  const Fingerprint k64{"CPU-K64", "K", "3.10", "eth0"};
  const Fingerprint l128{"CPU-L128", "L", "4.00", "eth0"};

  JobEntry job = Backup(kNow);
  job.seen = k64;
  // With no known fingerprint the verdict is Unknown, and the seen fingerprint is kept, so the
  // next record is compared against CPU-K64.
  EXPECT_EQ(inventory.RecordJob(row.id, job).fingerprint, FingerprintVerdict::Unknown);
  job.seen = Fingerprint{"CPU-K64", "K", "3.12", "eth0"};
  // Only the firmware changed, so the verdict is Updated and the stored firmware becomes 3.12.
  EXPECT_EQ(inventory.RecordJob(row.id, job).fingerprint, FingerprintVerdict::Updated);
  EXPECT_EQ(inventory.FindById(row.id)->fingerprint.firmware, "3.12");

  job.seen = l128;
  const RecordedJob swapped = inventory.RecordJob(row.id, job);
  EXPECT_EQ(swapped.fingerprint, FingerprintVerdict::OtherDevice);
  EXPECT_EQ(swapped.fingerprintChange, "was CPU-K64 (series K), now CPU-L128 (series L)");
  // The accepted device stays, so that the next job is still told.
  const ControllerRow marked = *inventory.FindById(row.id);
  EXPECT_EQ(marked.fingerprint.cpuType, "CPU-K64");
  EXPECT_EQ(marked.fingerprintChange, swapped.fingerprintChange);
  // StatusOf reports the pending change too. The 8 is the same threshold used in the status test
  // below.
  EXPECT_TRUE(StatusOf(marked, 8, kNow).fingerprintChanged);
  // The stored fingerprint has not changed, so the next job showing the same device is told again.
  EXPECT_EQ(inventory.RecordJob(row.id, job).fingerprint, FingerprintVerdict::OtherDevice);

  inventory.AcceptDevice(row.id, l128);
  // Once the device is accepted it becomes the known one, the verdict is Same, and the change text
  // is cleared.
  EXPECT_EQ(inventory.RecordJob(row.id, job).fingerprint, FingerprintVerdict::Same);
  EXPECT_TRUE(inventory.FindById(row.id)->fingerprintChange.empty());
}

// Only CPU type and series decide that a device is another one. A change in firmware or in the
// fourth field is Updated, and so is a series seen as empty. An empty known fingerprint gives
// Unknown.
TEST(PlantJobs, FingerprintsCompareByTypeAndSeries) {
  const Fingerprint k64{"CPU-K64", "K", "3.10", "eth0"};
  const struct {
    Fingerprint known;
    Fingerprint seen;
    FingerprintVerdict verdict;
  } cases[] = {
      {{}, k64, FingerprintVerdict::Unknown},
      {k64, k64, FingerprintVerdict::Same},
      {k64, {"CPU-K64", "K", "3.12", "eth0"}, FingerprintVerdict::Updated},
      {k64, {"CPU-K64", "K", "3.10", "eth0,usb"}, FingerprintVerdict::Updated},
      {k64, {"CPU-K64", "", "3.10", "eth0"}, FingerprintVerdict::Updated},
      {k64, {"CPU-K32", "K", "3.10", "eth0"}, FingerprintVerdict::OtherDevice},
      {k64, {"CPU-K64", "L", "3.10", "eth0"}, FingerprintVerdict::OtherDevice},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareFingerprints(c.known, c.seen), c.verdict) << c.seen.cpuType << " " << c.seen.series;
}

// With a threshold of 8, a backup 9 days old is stale while 8 or 2 days old is not, and a row
// never backed up is both stale and never. Only "failed" and "device not found" count as failed;
// "differs" and "skipped" do not.
TEST(PlantStatus, StaleNeverFailedAndFresh) {
  // One row is reused for every case. Each case sets both fields that StatusOf reads here, so
  // nothing carries over between cases.
  ControllerRow row;
  const struct {
    std::optional<std::int64_t> lastBackup;
    const char* lastResult;
    bool stale, never, failed;
  } cases[] = {
      {std::nullopt, "", true, true, false},
      {kNow - 2 * 86400, "succeeded", false, false, false},
      {kNow - 9 * 86400, "succeeded", true, false, false},
      {kNow - 8 * 86400, "differs", false, false, false},
      {kNow - 86400, "failed", false, false, true},
      {kNow - 86400, "device not found", false, false, true},
      {kNow - 86400, "skipped", false, false, false},
  };
  for (const auto& c : cases) {
    row.lastBackup = c.lastBackup;
    row.lastResult = c.lastResult;
    const ControllerStatus status = StatusOf(row, 8, kNow);
    EXPECT_EQ(status.stale, c.stale) << c.lastResult;
    EXPECT_EQ(status.neverBackedUp, c.never) << c.lastResult;
    EXPECT_EQ(status.failed, c.failed) << c.lastResult;
    EXPECT_EQ(status.Fresh(), !c.stale && !c.failed);
  }
}

}  // namespace
}  // namespace corvane::plant
