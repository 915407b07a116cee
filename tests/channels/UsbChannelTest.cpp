// Kind U through the fake D2XX library, loaded by the channel with dlopen like the real one; plcsim
// answers the frames the simulated converters receive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeD2xx.h"
#include "SimSupport.h"
#include "protocol/D2xxLibrary.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {
namespace {

// The responder the fake library calls for each write that is not a probe. The controller handles
// the frame as if it came over "usb", and its datagram is copied back, cut to the capacity the
// fake offers (512 bytes).
std::size_t AnswerWithController(void* context, const uint8_t* frame, std::size_t length, uint8_t* reply,
                                 std::size_t capacity) {
  auto* controller = static_cast<plcsim::Controller*>(context);
  const plcsim::Response response = controller->HandleFrame(frame, length, "usb");
  const std::size_t n = std::min(capacity, response.datagram.size());
  if (n > 0) std::memcpy(reply, response.datagram.data(), n);
  return n;
}

// A USB open takes only a station; there is no address or baud.
ConnectParams Usb(std::optional<std::string> station) {
  ConnectParams p;
  p.station = std::move(station);
  return p;
}

class UsbChannel : public testing::Test {
 protected:
  void SetUp() override {
    // Makes the channel load the fake library, built for the tests, instead of the real one.
    d2xx::SetLibraryPath(FAKE_D2XX_LIBRARY);
    sim_ = StartExampleSimulator("series-k.json");
    ASSERT_TRUE(sim_);
    // The first controller is the responder's context; it lives in sim_ until TearDown clears the
    // responder.
    FakeD2xx_SetResponder(AnswerWithController, &sim_->controller(0));
  }
  // Without this, a later test's write could call into a destroyed simulator.
  void TearDown() override { FakeD2xx_SetResponder(nullptr, nullptr); }

  std::unique_ptr<plcsim::Simulator> sim_;
};

TEST_F(UsbChannel, DeviceWithAShortProbeAnswerIsClosedAndTheNextOneTaken) {
  FakeD2xx_Reset(2);
  // Device 0 answers the probe with 5 bytes instead of 6, so the channel closes it once and keeps
  // device 1.
  FakeD2xx_SetProbeBytes(0, 5);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("U", Usb("0")), 0) << com.LastErrorText;
  EXPECT_EQ(com.ChannelKind, 'U');
  EXPECT_EQ(com.OwnAddress, 124);
  EXPECT_EQ(FakeD2xx_Closes(0), 1);
  EXPECT_EQ(FakeD2xx_IsOpen(0), 0);
  EXPECT_EQ(FakeD2xx_IsOpen(1), 1);
  // The device that was kept must hold the rate, latency and line format the channel set.
  EXPECT_EQ(FakeD2xx_BaudRate(1), 921600u);
  EXPECT_EQ(FakeD2xx_Latency(1), 3);
  EXPECT_EQ(FakeD2xx_Characteristics(1), 800 + 0 + 2);  // 8 bits, one stop bit, even parity

  // Real services over the converter.
  ASSERT_TRUE(com.Identify(255));
  EXPECT_EQ(com.SeriesLetter(), 'K');
  const auto& controller = sim_->controller(0);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(controller.PeekMemory(controller.config().memory.programBase + 42, 300, expected));
  std::vector<uint8_t> read(300);
  ASSERT_TRUE(com.ReadMemoryBlock(controller.config().memory.programBase + 42, 300, read.data()));
  EXPECT_EQ(read, expected);
  std::string listing;
  ASSERT_TRUE(com.ListPlcDirectory("//", listing));
  EXPECT_NE(listing.find("//CONFIG.INI\n"), std::string::npos) << listing;

  com.CloseChannel();
  EXPECT_EQ(FakeD2xx_IsOpen(1), 0);
  // After the close, the handle reads -1.
  EXPECT_EQ(com.UsbHandle(), -1);
}

TEST_F(UsbChannel, NoDeviceAnsweringOrNoDeviceGives3012) {
  // With zero devices there is nothing to open. With one device that answers the probe with no
  // bytes, the device is opened and closed once; both cases fail with UsbNotAvailable.
  for (int devices : {0, 1}) {
    FakeD2xx_Reset(devices);
    if (devices > 0) FakeD2xx_SetProbeBytes(0, 0);
    TSynZebLinkL3 com;
    EXPECT_EQ(com.OpenChannel("U", Usb("0")), 1) << devices;
    EXPECT_EQ(com.LastError, err::UsbNotAvailable) << devices;
    EXPECT_EQ(com.Connected, 0);
    if (devices > 0) {
      EXPECT_EQ(FakeD2xx_Closes(0), 1);
    }
  }
}

TEST_F(UsbChannel, MissingLibraryGives3012) {
  // Loading then fails and the error text names the path; a missing station still gives 5, even
  // without the library.
  d2xx::SetLibraryPath("/nonexistent/libftd2xx.so");
  TSynZebLinkL3 com;
  EXPECT_EQ(com.OpenChannel("U", Usb("0")), 1);
  EXPECT_EQ(com.LastError, err::UsbNotAvailable);
  EXPECT_NE(com.LastErrorText.find("/nonexistent/libftd2xx.so"), std::string::npos);
  EXPECT_EQ(com.OpenChannel("U", Usb(std::nullopt)), 5);
}

TEST_F(UsbChannel, SilentOrRefusingControllerGivesItsCode) {
  FakeD2xx_Reset(1);
  TSynZebLinkL3 com;
  ASSERT_EQ(com.OpenChannel("U", Usb("0")), 0);
  // A refusal gives AccessRefused; below, a dropped request gives UsbNoReply.
  sim_->controller(0).UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  uint16_t word = 0;
  EXPECT_FALSE(com.ReadStatusWord(word));
  EXPECT_EQ(com.LastError, err::AccessRefused);
  sim_->controller(0).UpdateFaults([](plcsim::Faults& f) {
    f.refuseAccess = false;
    f.dropEveryNth = 1;
  });
  EXPECT_FALSE(com.Ping());
  EXPECT_EQ(com.LastError, err::UsbNoReply);
}

TEST_F(UsbChannel, TwoObjectsShareTheLibraryUntilTheLastCloses) {
  FakeD2xx_Reset(2);
  TSynZebLinkL3 first, second;
  ASSERT_EQ(first.OpenChannel("U", Usb("0")), 0);
  // Device 0 is still open under the first object, so FT_Open refuses it and the second object
  // takes device 1.
  ASSERT_EQ(second.OpenChannel("U", Usb("0")), 0);  // device 0 is taken: the second gets device 1
  first.CloseChannel();
  // The second object's entry points stay valid after the first let go.
  EXPECT_TRUE(second.Ping());
}

}  // namespace
}  // namespace corvane::test
