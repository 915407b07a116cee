// What a controller reports about itself, kept on its row: the protocol gives no serial number, so
// another device answering at a known address shows only as another CPU type or series.
#pragma once

#include <string>

namespace corvane::plant {

struct Fingerprint {
  std::string cpuType;       // "CPU-K64"
  std::string series;        // "K"
  std::string firmware;      // "3.12"
  std::string interfaces;    // the configured interfaces, as one text
  std::string program = {};  // the program's name as the controller reports it: names the device in a message

  bool Empty() const {
    return cpuType.empty() && series.empty() && firmware.empty() && interfaces.empty() && program.empty();
  }
  bool operator==(const Fingerprint&) const = default;
};

enum class FingerprintVerdict {
  Unknown,  // nothing was known before: the first one is taken
  Same,
  Updated,      // the same kind of device with other firmware, interfaces or program
  OtherDevice,  // another CPU type or series answers: a swapped controller or a changed forwarding
};

FingerprintVerdict CompareFingerprints(const Fingerprint& known, const Fingerprint& seen);

// "CPU-K64 PUMPSTATION" (the CPU type and the program, as the controller reports them), or
// "CPU-K64 (series K)" when it reported no program: the device in a message.
std::string DescribeDevice(const Fingerprint& fingerprint);

}  // namespace corvane::plant
