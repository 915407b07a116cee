#pragma once
// What a controller tells about its loaded program, run state and memory card: the record behind a
// device tile, filled by ReadPlcInfo.

#include <cstdint>
#include <string>

namespace corvane {

inline constexpr const char* kNoProgramName = "NOPROG";
inline constexpr const char* kUnknownProgramText = "???";

struct TPlcInfoStruct {
  std::string programName;      // "NOPROG" when the controller holds none
  std::string programVersion;   // "???" when none
  std::string compilerVersion;  // "???" when none
  std::string targetPlc;        // controller type the program was built for; read, never shown
  std::string compileDate;
  std::string compileTime;
  bool running = false;       // the controller is in RUN
  bool programValid = false;  // the six texts were read from the controller
  bool cardPresent = false;
  std::uint32_t cardSizeKB = 0;
  std::uint32_t cardFreeKB = 0;

  friend bool operator==(const TPlcInfoStruct&, const TPlcInfoStruct&) = default;
};

}  // namespace corvane
