#pragma once
// The inside of a Controller: state shared by the request pipeline (Controller.cpp) and the service
// handlers (Services.cpp). Every member is guarded by `mutex`.
#include <chrono>
#include <mutex>

#include "ConfigMemory.h"
#include "FileService.h"
#include "FrameCodec.h"
#include "Login.h"
#include "MemoryMap.h"
#include "Scratchpad.h"
#include "plcsim/Controller.h"

namespace plcsim {

struct ServiceResult {
  enum Kind { Data, Ack, ShortPositive, Rejected, Refused } kind = Data;
  Bytes data;
  std::string note;
};

struct Controller::Impl {
  ControllerConfig config;
  mutable std::mutex mutex;
  MemoryMap memory;
  Scratchpad scratchpad;
  ConfigMemory configMemory;
  FileService files;
  LoginState login;
  Faults faults;

  bool running = false;
  bool error = false;
  std::vector<uint16_t> commands;

  // Clock: the time a client set, advanced by the time passed since.
  bool clockSet = false;
  time_t clockValue = 0;
  int clockWeekday = 0;
  std::chrono::steady_clock::time_point clockSetAt;

  // EEPROM programming.
  bool eepromStarted = false;  // status word bit 8, latched until the next run command
  bool eepromBusy = false;
  std::chrono::steady_clock::time_point eepromStart;
  uint32_t eepromTotal = 0;
  uint16_t eepromUnits = 0;
  int eepromProgrammings = 0;

  // Request bookkeeping for the faults.
  uint64_t requestCount = 0;
  bool havePrevious = false;
  uint8_t previousLow = 0, previousHigh = 0;

  std::string Build();  // from config; empty text on success

  ServiceResult Execute(const DecodedRequest& request, const std::string& peer);
  Bytes IdentTextsReply() const;
  void RefreshDynamicBlocks();
  void UpdateEeprom();
  uint16_t StatusWord();
  std::array<uint8_t, 12> StatusBlock();
  bool ProgramValid() const;
  uint32_t ProgramSize() const;

 private:
  ServiceResult ReadMemory(const Bytes& d);
  ServiceResult WriteMemory(const Bytes& d);
  ServiceResult SetClock(const Bytes& d);
  ServiceResult Command(const Bytes& d);
  ServiceResult ReadScratchpad(const Bytes& d);
  ServiceResult WriteScratchpad(const Bytes& d);
  // The write-corruption fault, applied after a write was stored.
  void CorruptMemoryWrite(uint32_t address, size_t count);
  void CorruptScratchpadWrite(uint8_t areaByte, uint16_t address, size_t count);
  ServiceResult StoreConfig(const Bytes& d);
  ServiceResult ReadConfig(const Bytes& d);
  ServiceResult Login(const Bytes& d, const std::string& peer);
  ServiceResult Ack() const;
};

}  // namespace plcsim
