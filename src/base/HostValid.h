// Whether a text names a controller's host.
#pragma once

#include <string>

namespace corvane {

// A dotted IPv4 address (four decimal numbers, DottedAddress.h), or a name that resolves. A number in
// any other form ("010.0.0.1" read as octal, "0x0a.1") is neither.
bool IsHostValid(const std::string& host);

}  // namespace corvane
