#pragma once
#include <string>

namespace plcsim {

// The current UTC time as "2024-03-14T09:05:00.123Z", for the request log.
std::string UtcTimeText();

}  // namespace plcsim
