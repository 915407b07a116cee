// Whether a text names a controller's host.
#pragma once

#include <string>

namespace corvane {

// A dotted IPv4 address other than 0.0.0.0, or a name that resolves.
bool IsHostValid(const std::string& host);

}  // namespace corvane
