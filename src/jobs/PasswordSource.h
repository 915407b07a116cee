// Where an unattended job's password comes from, so that it never stands in a command line or a
// job file: an environment variable, or a file that only its owner can read.
#pragma once

#include <string>

namespace corvane {

// Letters, digits and "_", not beginning with a digit.
bool IsVariableName(const std::string& name);

// The value of the variable `name` (letters, digits and "_", not beginning with a digit). False with
// `error` when the name is not one, or the variable is unset or empty.
bool PasswordFromVariable(const std::string& name, std::string& password, std::string& error);

// The first line of the file at `path`, without its line end. The file must be a regular file of
// this user (or root) with no permission for group or others (mode 0600 or stricter); that is
// checked on the opened file itself, so it cannot be swapped between the check and the read. False
// with `error` otherwise; no part of the file's content ever appears in `error`.
bool PasswordFromFile(const std::string& path, std::string& password, std::string& error);

}  // namespace corvane
