#pragma once
// One simulated controller: its memory, state, memory card and faults, and the handling of one request
// datagram. Thread-safe: the server thread calls Handle while a test reads or changes the state.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plcsim/ControllerConfig.h"
#include "plcsim/Faults.h"
#include "plcsim/RequestRecord.h"

namespace plcsim {

struct ClockReading {
  bool set = false;  // false until a client set the clock
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // as the client sent it: 1 Monday ... 7 Sunday
};

// What the server does with one received datagram.
struct Response {
  std::vector<uint8_t> datagram;  // empty: nothing is sent
  int delayMs = 0;
  RequestRecord record;
};

class Controller {
 public:
  // Builds the controller from its description; nullptr with `error` set when the description is unusable.
  static std::unique_ptr<Controller> Create(const ControllerConfig& config, std::string& error);
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  const std::string& name() const;
  const ControllerConfig& config() const;

  // The whole exchange for one datagram from `peer` ("address:port").
  Response Handle(const uint8_t* datagram, size_t n, const std::string& peer);
  // The same for a bare frame as a serial line or a USB converter carries it; the response holds
  // the bare reply frame.
  Response HandleFrame(const uint8_t* frame, size_t n, const std::string& peer);

  // Faults, changeable at any time.
  Faults faults() const;
  void SetFaults(const Faults& faults);
  void UpdateFaults(const std::function<void(Faults&)>& change);

  // Memory as services 2 and 3 see it (false when unmapped; Poke also for read-only blocks).
  bool PeekMemory(uint32_t address, size_t count, std::vector<uint8_t>& out) const;
  bool PokeMemory(uint32_t address, const std::vector<uint8_t>& bytes);
  // Scratchpad areas by code (0 X, 1 Y, 2 S, 3 R, 128 databox) and full address.
  bool PeekArea(int area, uint32_t address, size_t count, std::vector<uint8_t>& out) const;
  bool PokeArea(int area, uint32_t address, const std::vector<uint8_t>& bytes);
  size_t AreaSize(int area) const;

  std::vector<uint8_t> IdentityBlock() const;  // 68 bytes as service 1 returns them without faults
  std::vector<uint8_t> ProgramHeader() const;  // 42 bytes as stored (no run-time bits)
  bool ProgramValid() const;
  uint32_t ProgramSize() const;  // the EEPROM programming total

  // Run state and status.
  uint16_t StatusWord() const;
  std::array<uint8_t, 12> StatusBlock() const;
  bool Running() const;
  void SetRunning(bool running);
  void SetErrorBit(bool error);
  ClockReading Clock() const;
  std::vector<uint16_t> Commands() const;  // command words received, in order

  // Configuration memory and EEPROM.
  std::vector<uint8_t> ConfigBlock() const;
  bool EepromEnabled() const;
  void SetEepromEnabled(bool enabled);
  bool EepromBusy() const;
  void CompleteEepromProgramming();
  int EepromProgrammings() const;  // completed programmings

  // Access protection.
  bool PasswordProtected() const;
  bool LoggedIn(const std::string& peer) const;
  void ForgetLogins();

  // Memory card.
  std::optional<std::string> CardFolder() const;
  size_t OpenFileHandles() const;

 private:
  Controller();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plcsim
