// Kind C: frames on a serial line, PC station 126, 8 data bits, even parity, one stop bit. The
// exchange tries once and reads the reply in passes until the count of waiting bytes settles.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "protocol/BlockSerial.h"
#include "protocol/ErrorCodes.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The whole text as a decimal number; false for anything else.
bool Decimal(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

// "COM3" gives 3; a text that starts with digits gives those.
long PortNumber(std::string_view kind) {
  const std::string text(kind);
  const long leading = std::atol(text.c_str());
  if (leading != 0) return leading;
  return text.size() > 3 ? std::atol(text.c_str() + 3) : 0;
}

uint32_t BaudFromText(const std::string& text) {
  long value = 0;
  if (!Decimal(text, value) || value < 0) return 0;
  switch (value / 100) {
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 192: return 19200;
    case 384: return 38400;
    case 576: return 57600;
    case 1152: return 115200;
    default: return 0;
  }
}

constexpr int kPasses = 100;

}  // namespace

int TSynPlcCom::OpenSerialChannel(std::string_view kind, const ConnectParams& params) {
  CloseChannel();
  TimeoutMs = params.timeoutMs;
  Retries = params.retries;
  if (!params.station) return 5;
  if (!params.address) return 3;
  const long port = PortNumber(kind);
  if (port < 1 || port > 6) return 2;
  const uint32_t baud = BaudFromText(*params.address);
  if (baud == 0) return 3;
  long station = 0;
  // 121 to 127 are kept for the PC side and broadcast; above 250 is no station.
  if (!Decimal(*params.station, station) || station < 0 || (station >= 121 && station <= 127) || station > 250)
    return 5;
  ComPort = static_cast<uint8_t>(port);
  BaudRate = baud;
  OwnAddress = 126;
  PlcAddress = static_cast<uint8_t>(station);
  ChannelKind = 'C';

  SerialPort = std::make_unique<TBlockSerial>();
  SerialPort->EnableRTSToggle(true);
  const std::string& device = SerialDevices[ComPort - 1];
  if (!SerialPort->Connect(device) ||
      !SerialPort->Config(BaudRate, 8, EvenParity != 0 ? 'E' : 'N', 1, false, false)) {
    // A port that cannot be had is a failed open, not an open channel that never answers.
    LastErrorText = "serial port " + device + ": " + std::strerror(SerialPort->LastError);
    CloseChannel();
    return 1;
  }
  // No probe: a serial controller is only asked when there is something to ask.
  Connected = 1;
  return 0;
}

bool TSynPlcCom::SerialExchange() {
  if (!SerialPort || !SerialPort->IsOpen()) {
    LastError = err::ChannelNotOpen;
    return false;
  }
  SerialPort->Purge();
  if (!SerialPort->CanWrite(100)) Pause(100);
  const std::size_t frameLength = BuildFrame(service_, requestArea_, requestLength_, serialSend_);
  const bool sent = frameLength > 0 && SerialPort->SendBuffer(serialSend_, frameLength) == frameLength;
  Pause(5);
  if (!sent) {
    LastError = err::SerialSendFailed;
    return false;
  }
  // A broadcast is not answered, on the line as over IP.
  if (PlcAddress == kBroadcastStation) {
    replyLength_ = 0;
    return true;
  }

  Pause(100);
  std::memset(serialReceive_, 0, sizeof serialReceive_);
  std::size_t have = 0;
  int previous = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (!SerialPort->CanRead(100)) {
      Pause(5);
      continue;
    }
    const int waiting = SerialPort->WaitingData();
    if (waiting == 0 || waiting != previous) {
      // Still arriving: take the bytes once their count holds still for one pass.
      previous = waiting;
      Pause(5);
      continue;
    }
    previous = 0;
    const std::size_t room = sizeof serialReceive_ - have;
    if (room == 0) {
      // More than any frame: the line carries something else.
      LastError = err::SerialInvalidReply;
      return false;
    }
    const std::size_t want = static_cast<std::size_t>(waiting) < room ? static_cast<std::size_t>(waiting) : room;
    if (SerialPort->RecvBuffer(serialReceive_ + have, want, 100) != want) {
      LastError = err::SerialReceiveFailed;
      return false;
    }
    have += want;
    const int verdict = ParseReply(serialReceive_, have, OwnAddress, PlcAddress);
    if (verdict >= 0) {
      std::memcpy(replyArea_, serialReceive_ + 7, static_cast<std::size_t>(verdict));
      replyLength_ = verdict;
      return true;
    }
    LastError = verdict == kReplyAccessRefused   ? err::AccessRefused
                : verdict == kReplyRefusedCode3 ? err::RefusedCode3
                                                 : err::SerialInvalidReply;
    // The frame may not be complete yet: more bytes keep the passes going.
    Pause(100);
    if (SerialPort->WaitingData() == 0) return false;
  }
  LastError = err::SerialReceiveFailed;
  return false;
}

void TSynPlcCom::CloseSerialPort() {
  if (!SerialPort) return;
  SerialPort->CloseSocket();
  SerialPort.reset();
}

}  // namespace corvane
