// Kind C over a pseudo-terminal pair with plcsim answering on the other end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "FileBytes.h"
#include "SimSupport.h"
#include "plcsim/LineServers.h"
#include "protocol/BlockSerial.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SerialChannel.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::test {
namespace {

// The station number given to the simulated controller, and the station string used in the tests
// that exchange frames.
constexpr uint8_t kStation = 2;

// plcsim as station 2 with a small program, answering on a pseudo-terminal.
struct SerialLab {
  // The simulator, and the server that puts its first controller on a pseudo-terminal. line stays
  // null if either one fails to start, which each test checks with ASSERT_TRUE(lab.line).
  std::unique_ptr<plcsim::Simulator> sim;
  std::unique_ptr<plcsim::SerialServer> line;

  SerialLab() {
    // The code and table sizes set here are the 1000 and 300 bytes that the download test reads
    // back from controller memory.
    sim = StartExampleSimulator("series-k.json", [](plcsim::ControllerConfig& c) {
      c.station = kStation;
      c.program->generated->codeSize = 1000;
      c.program->generated->tableSize = 300;
    });
    if (!sim) return;
    line = std::make_unique<plcsim::SerialServer>(sim->controller(0));
    std::string error;
    // A failed start records a non-fatal failure and resets line, so the test's own
    // ASSERT_TRUE(lab.line) is what stops it.
    if (!line->Start(error)) {
      ADD_FAILURE() << error;
      line.reset();
    }
  }
  // COM3 leads to the pseudo-terminal.
  void Wire(TSynPlcCom& com) const { com.SerialDevices[2] = line->DevicePath(); }
};

// Builds serial open parameters. For this channel the address field carries the baud rate as text,
// and either value may be nullopt to test the missing case.
ConnectParams Serial(std::optional<std::string> baud, std::optional<std::string> station) {
  ConnectParams p;
  p.address = std::move(baud);
  p.station = std::move(station);
  return p;
}

struct OpenCase {
  const char* kind;
  std::optional<std::string> baud;
  std::optional<std::string> station;
  int result;
};

TEST(SerialChannel, OpenResults) {
  SerialLab lab;
  ASSERT_TRUE(lab.line);
  // The table reads as follows: 2 for a port other than COM3, such as COM7 or COM0. 3 for a baud
  // that is not accepted: 19300, 1100, text, or none. 5 for a station that is missing, not
  // numeric, or 121, 127 or 251. The station values 128, 120, 250 and 0, and the lower-case
  // "com3", all open.
  const OpenCase cases[] = {
      {"COM7", "19200", "2", 2},          {"COM0", "19200", "2", 2},   {"COM3", "19300", "2", 3},
      {"COM3", "1100", "2", 3},           {"COM3", "fast", "2", 3},    {"COM3", std::nullopt, "2", 3},
      {"COM3", "19200", std::nullopt, 5}, {"COM3", "19200", "121", 5}, {"COM3", "19200", "127", 5},
      {"COM3", "19200", "251", 5},        {"COM3", "19200", "x", 5},   {"COM3", "19200", "128", 0},
      {"COM3", "19200", "120", 0},        {"COM3", "9600", "250", 0},  {"com3", "115200", "0", 0},
  };
  for (const OpenCase& c : cases) {
    // A new object for each row, so a successful open in one row cannot carry over into the next.
    TSynZebLinkL3 com;
    lab.Wire(com);
    EXPECT_EQ(com.OpenChannel(c.kind, Serial(c.baud, c.station)), c.result)
        << com.LastErrorText << " " << c.kind << " " << c.baud.value_or("-") << " "
        << c.station.value_or("-");
    // Connected is 1 exactly when the open returned 0.
    EXPECT_EQ(com.Connected, c.result == 0 ? 1 : 0);
  }
}

TEST(SerialChannel, OpensWithTheLineSettings) {
  SerialLab lab;
  ASSERT_TRUE(lab.line);
  TSynZebLinkL3 com;
  lab.Wire(com);
  ASSERT_EQ(com.OpenChannel("COM3", Serial("19200", "2")), 0);
  EXPECT_EQ(com.ChannelKind, 'C');
  ASSERT_NE(com.OpenSerialLine(), nullptr);
  EXPECT_EQ(com.OpenSerialLine()->comPort, 3);
  EXPECT_EQ(com.OpenSerialLine()->baudRate, 19200u);
  // The own address on this channel is 126, against 125 over the tunnel and 124 over USB in the
  // other channel tests; PlcAddress comes from the station string.
  EXPECT_EQ(com.OwnAddress, 126);
  EXPECT_EQ(com.PlcAddress, 2);
  // 19200 baud, 8 data bits, even parity, one stop bit, no flow control.
  const LineSettings& line = com.SerialPort()->Settings();
  EXPECT_EQ(line.baud, 19200u);
  EXPECT_EQ(line.dataBits, 8);
  EXPECT_EQ(line.parity, 'E');
  EXPECT_EQ(line.stopBits, 1);
  EXPECT_FALSE(line.softFlow);
  EXPECT_FALSE(line.hardFlow);
  // The terminal shows what it keeps of them; a pseudo-terminal drops the parity bit.
  const int fd = ::open(lab.line->DevicePath().c_str(), O_RDONLY | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
  // A pseudo-terminal has no RS-485 mode: the port runs without RTS toggling.
  EXPECT_FALSE(com.SerialPort()->RtsToggleActive());
}

TEST(SerialChannel, FramesAndAProgramDownloadCrossTheLine) {
  SerialLab lab;
  ASSERT_TRUE(lab.line);
  TSynZebLinkL3 com;
  lab.Wire(com);
  // Opens at 38400 baud rather than 19200, so this test also covers a second rate.
  ASSERT_EQ(com.OpenChannel("COM3", Serial("38400", "2")), 0);
  EXPECT_TRUE(com.Ping());
  IdentTexts texts;
  ASSERT_TRUE(com.ReadIdentTexts(texts));
  EXPECT_EQ(texts.Text(3), "6.4");
  ASSERT_TRUE(com.Identify(255));
  EXPECT_EQ(com.SeriesLetter(), 'K');

  ScratchFolder folder;
  // The download writes the code to this file and the tables to PROG.MTB beside it; both are
  // compared below with the controller's memory at the program and table bases.
  const std::string codeFile = folder / "PROG.70K";
  ASSERT_TRUE(com.DownloadProgram(codeFile)) << com.Layer3Error << " " << com.LastError;
  const auto& controller = lab.sim->controller(0);
  std::vector<uint8_t> code;
  ASSERT_TRUE(controller.PeekMemory(controller.config().memory.programBase, 1000, code));
  // The file holds byte 12 with its upper four bits cleared, so the controller's copy is masked
  // the same way before all 1000 bytes are compared.
  code[12] &= 0x0F;
  EXPECT_TRUE(ReadBytes(codeFile) == code);
  std::vector<uint8_t> tables;
  ASSERT_TRUE(controller.PeekMemory(controller.config().memory.tableBase, 300, tables));
  EXPECT_TRUE(ReadBytes(folder / "PROG.MTB") == tables);
}

TEST(SerialChannel, RefusalsAndSilenceGiveTheirCodes) {
  SerialLab lab;
  ASSERT_TRUE(lab.line);
  TSynZebLinkL3 com;
  lab.Wire(com);
  ASSERT_EQ(com.OpenChannel("COM3", Serial("19200", "2")), 0);
  // With access refused, the controller answers with a refusal, which comes back as
  // err::AccessRefused rather than as a line failure.
  lab.sim->controller(0).UpdateFaults([](plcsim::Faults& f) { f.refuseAccess = true; });
  uint16_t word = 0;
  EXPECT_FALSE(com.ReadStatusWord(word));
  EXPECT_EQ(com.LastError, err::AccessRefused);
  lab.sim->controller(0).UpdateFaults([](plcsim::Faults& f) {
    f.refuseAccess = false;
    // With dropEveryNth at 1, every request goes unanswered, so the ping below times out and gives
    // SerialReceiveFailed.
    f.dropEveryNth = 1;
  });
  lab.sim->ClearRequests();
  EXPECT_FALSE(com.Ping());
  EXPECT_EQ(com.LastError, err::SerialReceiveFailed);
}

// Needs no simulator: the device given for COM1 does not exist, so the open returns 1, the kind
// goes back to 'O', and the error text names the path.
TEST(SerialChannel, MissingDeviceFailsTheOpen) {
  TSynZebLinkL3 com;
  com.SerialDevices[0] = "/nonexistent/tty";
  EXPECT_EQ(com.OpenChannel("COM1", Serial("9600", "1")), 1);
  EXPECT_EQ(com.ChannelKind, 'O');
  EXPECT_NE(com.LastErrorText.find("/nonexistent/tty"), std::string::npos);
  uint8_t reply[250];
  int32_t length = 0;
  // After the failed open, an exchange fails with ChannelNotOpen and does not touch the line.
  EXPECT_FALSE(com.Transact(255, nullptr, 0, reply, length));
  EXPECT_EQ(com.LastError, err::ChannelNotOpen);
}

}  // namespace
}  // namespace corvane::test
