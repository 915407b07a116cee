#pragma once
// Controller time stamps (UTC, whole seconds) and the PC's seconds since 1970.
#include <cstdint>

#include "protocol/FileService.h"

namespace corvane {

// False (and a zero stamp) when the time lies outside the years 1900 to 2155 a stamp can carry.
bool StampFromUnix(int64_t seconds, PlcTimeStamp& stamp);
// False when the stamp names no real time (month 0, day 0, hour 24, ...), a zero stamp included.
bool UnixFromStamp(const PlcTimeStamp& stamp, int64_t& seconds);
// The PC's current time as a stamp.
PlcTimeStamp CurrentUtcStamp();

}  // namespace corvane
