// The text of "corvane /?" and "corvane --help".
#pragma once

#include <string>

namespace corvane {

std::string HelpText();

}  // namespace corvane
