#pragma once
// TBlockSerial: the serial port as the serial channel uses it, over POSIX termios. A thin platform
// layer: every call reports success or a count, the reason stays in LastError (an errno value).
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// The line as last configured. Some terminals do not show every setting back (a pseudo-terminal
// drops the parity bit), so the port keeps what it was asked for.
struct LineSettings {
  uint32_t baud = 0;
  int dataBits = 0;
  char parity = 'N';
  int stopBits = 0;
  bool softFlow = false;
  bool hardFlow = false;
};

class TBlockSerial {
 public:
  TBlockSerial() = default;
  ~TBlockSerial() { CloseSocket(); }
  TBlockSerial(const TBlockSerial&) = delete;
  TBlockSerial& operator=(const TBlockSerial&) = delete;

  // Asks for RTS to follow sending. termios has no such switch; the kernel's RS-485 mode (RTS on
  // send) gives it where the driver offers it, and the port works without it everywhere else.
  void EnableRTSToggle(bool on) { rtsToggle_ = on; }
  // True once RS-485 mode was switched on for the open port.
  bool RtsToggleActive() const { return rtsToggleActive_; }

  bool Connect(const std::string& device);
  // Raw 8-bit transfer: `parity` 'N', 'E' or 'O'; stopBits 1 or 2.
  bool Config(uint32_t baud, int dataBits, char parity, int stopBits, bool softFlow, bool hardFlow);
  bool Purge();  // drops what is waiting in both directions
  bool CanWrite(int timeoutMs);
  bool CanRead(int timeoutMs);
  std::size_t SendBuffer(const uint8_t* data, std::size_t length);
  int WaitingData();  // bytes ready to be read, 0 on failure
  // Reads exactly `length` bytes unless `timeoutMs` passes between two of them; returns the count.
  std::size_t RecvBuffer(uint8_t* data, std::size_t length, int timeoutMs);
  void CloseSocket();

  bool IsOpen() const { return fd_ >= 0; }
  const LineSettings& Settings() const { return settings_; }
  int LastError = 0;

 private:
  bool Wait(short events, int timeoutMs);

  int fd_ = -1;
  LineSettings settings_;
  bool rtsToggle_ = false;
  bool rtsToggleActive_ = false;
};

}  // namespace corvane
