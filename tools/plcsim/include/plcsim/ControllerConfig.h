#pragma once
// Everything one simulated controller is made of, as read from its JSON description.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plcsim/Faults.h"

namespace plcsim {

// A program generated from a short description: header, program information and data descriptor
// are built with correct words and CRC; the code after them is filler.
struct ProgramDescription {
  std::string name = "DEMO";
  std::string version = "1.0";
  std::string compiler = "3.2";
  std::string target;  // default: the controller type text
  std::string date = "24-03-14";
  std::string time = "09:05:00";
  uint32_t codeSize = 4096;
  uint32_t tableSize = 0;
  uint32_t remanentSize = 0;
  uint16_t flags = 0x0001;
  uint8_t descriptorLength = 24;
};

struct ProgramSource {
  std::optional<ProgramDescription> generated;
  std::string imageFile;  // binary program image loaded at the program base
  std::string tableFile;  // binary table image loaded at the table memory
};

struct MemoryLayout {
  uint32_t programBase = 0x00100000;
  uint16_t programLength = 0xFFFF;  // identity entry 1 length
  uint32_t memorySizes = 0x00000100;
  uint32_t regionTable = 0x00000200;
  uint32_t auxRegionTable = 0x00000300;
  uint32_t statusBlock = 0x00000400;
  uint32_t tableBase = 0x00400000;  // identity entry 8; only series B and the extended series
  uint16_t tableSize = 0x4000;
};

struct NetworkInterface {
  std::string address;
  std::string mask = "255.255.255.0";
  std::string gateway = "0.0.0.0";
};

struct ControllerConfig {
  std::string name = "PLC";
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;
  uint8_t station = 0;
  char series = 'K';
  std::string identType = "CPU-K64";
  std::string identText2 = "ORVEX";
  std::string identText3 = "R1";
  std::string firmware = "6.4";
  MemoryLayout memory;
  uint32_t registerBytes = 4096;  // register area R (scratchpad area 3)
  uint32_t databoxBytes = 0;      // databox (scratchpad area 128)
  uint32_t smallAreaBytes = 256;  // areas X, Y, S
  std::string registerImage;      // optional binary contents
  std::string databoxImage;
  std::optional<ProgramSource> program;
  bool running = true;
  bool runtimeHeaderBits = true;  // set the upper bits of header byte 12 while running
  bool ackWithE5 = true;          // acknowledge writes and commands with 0xE5 (else a short frame)
  std::string user;               // empty: any user name is accepted
  std::string password;           // empty: no login needed
  bool loginPerHost = false;      // remember logins per address instead of per address and port
  std::optional<std::string> cardFolder;
  uint32_t cardTotalKB = 65536;
  int configVersion = 2;
  bool eepromEnabled = false;
  int eepromProgrammingMs = 2000;
  std::vector<NetworkInterface> interfaces;  // empty: one interface at the bind address
  Faults faults;
};

struct SimulatorConfig {
  std::string requestLog;  // JSON-lines file; empty: none
  std::vector<ControllerConfig> controllers;
};

}  // namespace plcsim
