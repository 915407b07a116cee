// Text from outside (a controller's program or file names, a job file's controller names) on its way
// to a terminal or a log: a newline there would forge a line of its own, an escape sequence would
// move the cursor or recolour the screen. Such characters are shown escaped instead ("\n", "\x1b").
// Files with a quoting of their own (CSV, JSON) take the text as it is.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// C0 controls and DEL as "\n", "\r", "\t" or "\xNN"; C1 controls the same, byte by byte, whether
// they stand alone or UTF-8 encoded (U+0080 to U+009F), since some terminals obey either. Every
// other byte, UTF-8 or the system's 8-bit code page, is kept. A backslash is kept as it is.
std::string PrintableText(std::string_view text);

// The same, but a line feed stays a line feed: for messages whose own text breaks lines (message
// boxes shown on a console) and that therefore must not hold a name with a line feed unescaped.
std::string PrintableLines(std::string_view text);

}  // namespace corvane
