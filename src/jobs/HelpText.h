// The text of "corvane /?", "corvane --help" and "corvane -h".
#pragma once

#include <string>

namespace corvane {

std::string HelpText();
// The steps' options as a job names them: "/BACKUP, /COMPARE PROJECT, ..., /RESTART KIND".
std::string ActionOptionsText();

}  // namespace corvane
