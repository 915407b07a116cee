/*
 * Converts between controller time stamps and Unix seconds, both read as UTC through the POSIX
 * gmtime_r and timegm calls. A stamp's year counts from 1900 in one byte, so only the years 1900
 * to 2155 convert. CurrentUtcStamp builds on StampFromUnix and gives a zero stamp when the current
 * time lies outside that range.
 */
#include "protocol/PlcTime.h"

#include <ctime>

namespace corvane {
namespace {

// February is listed with 29 days; UnixFromStamp swaps in 28 for non-leap years.
constexpr int kDaysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

bool StampFromUnix(int64_t seconds, PlcTimeStamp& stamp) {
  stamp = PlcTimeStamp{};
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  // tm_year counts years since 1900, so 0 to 255 is exactly what the stamp's year byte can hold;
  // 2024 gives tm_year 124.
  if (gmtime_r(&t, &tm) == nullptr || tm.tm_year < 0 || tm.tm_year > 255) return false;
  stamp = {static_cast<uint8_t>(tm.tm_year), static_cast<uint8_t>(tm.tm_mon + 1),
           static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_hour),
           static_cast<uint8_t>(tm.tm_min),  static_cast<uint8_t>(tm.tm_sec)};
  return true;
}

bool UnixFromStamp(const PlcTimeStamp& s, int64_t& seconds) {
  if (s.month < 1 || s.month > 12 || s.day < 1 || s.hour > 23 || s.minute > 59 || s.second > 59) return false;
  const int year = 1900 + s.year;
  // Stamp year 0 is 1900, which is divisible by 100 but not by 400, so February 29 of that year is
  // refused.
  const int days = s.month == 2 && !IsLeapYear(year) ? 28 : kDaysInMonth[s.month - 1];
  if (s.day > days) return false;
  std::tm tm{};
  tm.tm_year = s.year;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  // timegm reads the fields as UTC, so the result is not shifted by the PC's time zone.
  seconds = static_cast<int64_t>(timegm(&tm));
  return true;
}

PlcTimeStamp CurrentUtcStamp() {
  PlcTimeStamp stamp;
  // The result is not checked: out of range, the stamp stays the zero stamp StampFromUnix set
  // first.
  StampFromUnix(static_cast<int64_t>(std::time(nullptr)), stamp);
  return stamp;
}

}  // namespace corvane
