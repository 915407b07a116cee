#pragma once
// The prefix of a new log line: "(Thread ID %05d) " + local date and time + " >> ".
#include <ctime>
#include <functional>
#include <string>

namespace corvane {

// Formats a moment as the user's short date and long time. The default takes the current C locale's
// "%x %X"; a front end may set its own (the desktop uses the system's locale formats).
using DateTimeFormatter = std::function<std::string(std::time_t)>;

std::string DefaultDateTimeText(std::time_t moment);
// The calling thread's id as the kernel numbers it.
int CurrentThreadId();
std::string LogLinePrefix(int threadId, const std::string& dateTime);

}  // namespace corvane
