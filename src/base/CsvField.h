// One field of a CSV line (RFC 4180): quoted, with its quotes doubled, only when it must be.
#pragma once

#include <string>

namespace corvane {

std::string CsvField(const std::string& text);

}  // namespace corvane
