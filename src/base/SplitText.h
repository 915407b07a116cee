// Cutting a text at a delimiter, as option values and lists in files are written.
#pragma once

#include <string>

#include "base/StringList.h"

namespace corvane {

// Pieces between delimiters; empty pieces are kept except one after a final delimiter.
StringList SplitText(const std::string& text, char delimiter);

}  // namespace corvane
