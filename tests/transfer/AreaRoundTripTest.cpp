// Remanent registers and the databox against the simulator, the databox across its 64 KiB boundary.
#include <gtest/gtest.h>

#include "FileBytes.h"
#include "SimController.h"
#include "protocol/ErrorCodes.h"

namespace corvane::test {
namespace {

// The simulator's numbers for the register area R and the databox, as PeekArea and PokeArea take
// them.
constexpr int kAreaR = 3;
constexpr int kAreaDatabox = 128;

// Reads an area directly from the simulated controller, bypassing the protocol, so it can be
// compared with what the client moved; a failed peek fails the test.
std::vector<uint8_t> Area(plcsim::Controller& plc, int area, std::size_t count) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(plc.PeekArea(area, 0, count, out));
  return out;
}

// Builds a controller of the given series whose generated program declares the remanent size;
// registerBytes sizes the whole register area and databox the databox, 0 meaning none.
plcsim::ControllerConfig Registers(char series, uint32_t registerBytes, uint32_t remanent, uint32_t databox) {
  plcsim::ControllerConfig c = WithProgram(series, 4000, 0);
  c.registerBytes = registerBytes;
  c.program->generated->remanentSize = remanent;
  c.databoxBytes = databox;
  return c;
}

TEST(AreaRoundTripTest, RegistersBothWays) {
  struct Case {
    char series;
    uint32_t registerBytes, remanent;
  };
  // K reads a 32-bit remanent size and counts its register area in kB; A has 16 bits and bytes.
  for (const Case c : {Case{'K', 65536, 65536}, Case{'A', 4096, 1000}}) {
    SCOPED_TRACE(std::string("series ") + c.series);
    ScratchFolder folder;
    SimController sim(Registers(c.series, c.registerBytes, c.remanent, 0));
    ASSERT_TRUE(sim.Started());
    // Different pattern seeds for the controller's content (1) and the uploaded image (2) keep a
    // download from passing for an upload.
    ASSERT_TRUE(sim.Plc().PokeArea(kAreaR, 0, Pattern(c.registerBytes, 1)));
    auto com = sim.Connect();
    ASSERT_TRUE(com);
    ASSERT_TRUE(com->DownloadRemanent(folder / "P.REM")) << com->Layer3Error;
    // Only the remanent part comes down: for series A that is 1000 of the 4096 register bytes.
    EXPECT_TRUE(ReadBytes(folder / "P.REM") == Area(sim.Plc(), kAreaR, c.remanent));

    const std::vector<uint8_t> image = Pattern(c.registerBytes, 2);
    WriteBytes(folder / "NEW.REM", image);
    ASSERT_TRUE(com->UploadRemanent(folder / "NEW.REM")) << com->Layer3Error;
    // The upload fills all registerBytes, not just the remanent size.
    EXPECT_TRUE(Area(sim.Plc(), kAreaR, c.registerBytes) == image);
  }
}

TEST(AreaRoundTripTest, DataboxAcrossThe64KiBBoundary) {
  ScratchFolder folder;
  SimController sim(Registers('K', 4096, 0, 131072));
  ASSERT_TRUE(sim.Started());
  ASSERT_TRUE(sim.Plc().PokeArea(kAreaDatabox, 0, Pattern(131072, 3)));
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  // Clearing after connecting leaves only the databox transfer's requests to inspect.
  sim.Sim().ClearRequests();
  ASSERT_TRUE(com->DownloadDatabox(folder / "P.DBX")) << com->Layer3Error << " " << com->LastError;
  EXPECT_TRUE(ReadBytes(folder / "P.DBX") == Area(sim.Plc(), kAreaDatabox, 131072));
  bool crossed = false;
  for (const auto& r : sim.Sim().Requests()) {
    ASSERT_EQ(r.outcome, "reply");
    // The request after 65500 + 36 starts the second 64 KiB: area byte 0x81, address 0.
    if (r.service == 11 && r.data.size() >= 4 && r.data[0] == 0x81 && r.data[1] == 0 && r.data[2] == 0)
      crossed = true;
  }
  EXPECT_TRUE(crossed);

  const std::vector<uint8_t> image = Pattern(131072, 4);
  WriteBytes(folder / "NEW.DBX", image);
  ASSERT_TRUE(com->UploadDatabox(folder / "NEW.DBX")) << com->Layer3Error;
  EXPECT_TRUE(Area(sim.Plc(), kAreaDatabox, 131072) == image);
}

TEST(AreaRoundTripTest, SizesDecideWhatMoves) {
  ScratchFolder folder;
  SimController sim(Registers('K', 4096, 0, 0));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  sim.Sim().ClearRequests();
  // No databox and no remanent registers: nothing is read or written, and no file either.
  EXPECT_TRUE(com->UploadDatabox(folder / "does-not-exist.DBX"));
  EXPECT_TRUE(com->DownloadDatabox(folder / "P.DBX"));
  EXPECT_FALSE(Exists(folder / "P.DBX"));
  EXPECT_TRUE(com->DownloadRemanent(folder / "P.REM"));
  EXPECT_FALSE(Exists(folder / "P.REM"));
  // Service 11 is the scratchpad read; none may appear when both sizes are 0.
  for (const auto& r : sim.Sim().Requests()) EXPECT_NE(r.service, 11);

  // A file longer than the register area fills it; the rest stays out.
  const std::vector<uint8_t> image = Pattern(5000, 5);
  WriteBytes(folder / "BIG.REM", image);
  ASSERT_TRUE(com->UploadRemanent(folder / "BIG.REM"));
  // Only the first 4096 of the 5000 file bytes land in the area.
  EXPECT_TRUE(Area(sim.Plc(), kAreaR, 4096) == std::vector<uint8_t>(image.begin(), image.begin() + 4096));

  EXPECT_FALSE(com->UploadRemanent(folder / "none.REM"));
  // A file that cannot be opened fails the upload with PcFileOpenFailed in Layer3Error.
  EXPECT_EQ(com->Layer3Error, err::PcFileOpenFailed);
}

TEST(AreaRoundTripTest, RefusedScratchpadRequestsGiveTheAreaCodes) {
  ScratchFolder folder;
  SimController sim(Registers('K', 4096, 1024, 8192));
  ASSERT_TRUE(sim.Started());
  auto com = sim.Connect();
  ASSERT_TRUE(com);
  WriteBytes(folder / "X.BIN", Pattern(100, 6));
  // With every access refused, Layer3Error names the step that failed and LastError keeps the
  // controller's refusal.
  sim.Plc().UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  struct Case {
    const char* what;
    std::function<bool()> run;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"registers down", [&] { return com->DownloadRemanent(folder / "P.REM"); }, err::RemanentSizeFailed},
      {"databox down", [&] { return com->DownloadDatabox(folder / "P.DBX"); }, err::DataboxReadFailed},
      {"registers up", [&] { return com->UploadRemanent(folder / "X.BIN"); }, err::RegistersWriteFailed},
      {"databox up", [&] { return com->UploadDatabox(folder / "X.BIN"); }, err::DataboxWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(com->Layer3Error, c.code);
    EXPECT_EQ(com->LastError, err::AccessRefused);
  }
  sim.Plc().UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = false; });
  // Refused in the middle of the register read: 3329, and no file.
  com->OnProgress = [&sim](int, int phase, uint32_t, const char*) {
    // Phase 1 is the per-request event, so access is refused once the first register request has
    // gone through; the download then fails part way and leaves no partial file.
    if (phase == 1) sim.Plc().UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  };
  EXPECT_FALSE(com->DownloadRemanent(folder / "P.REM"));
  EXPECT_EQ(com->Layer3Error, err::RemanentReadFailed);
  EXPECT_FALSE(Exists(folder / "P.REM"));
}

}  // namespace
}  // namespace corvane::test
