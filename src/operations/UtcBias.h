#pragma once
// The PC's time-zone bias: minutes to add to local time to get UTC (standard time), so a PC one
// hour east of UTC has -60.
namespace corvane {

bool ReadLocalUtcBias(int& biasMinutes);

}  // namespace corvane
