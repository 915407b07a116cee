// Matching names against the masks users give ("*.REM", "SendRoot/*").
#pragma once

#include <string>

namespace corvane {

// Whole-text file-spec match: letters compare without regard to case, "*" matches any run
// (also empty, also "/"), "?" exactly one character. The mask "*.*" matches every text.
bool MatchesFileSpec(const std::string& text, const std::string& mask);

}  // namespace corvane
