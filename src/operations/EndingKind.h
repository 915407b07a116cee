#pragma once
// What kind of ending an operation came to. The operation that ends says which, at the place it
// ends; whoever reads the ending afterwards (a job's exit status, its record, the window) reads this
// kind and never the message, so a message may be reworded freely.
#include <cstdint>

namespace corvane {

enum class EndingKind : uint8_t {
  Done,              // it ran to its end
  DoneWithWarnings,  // it ran to its end, and the log session reported warnings
  Canceled,          // stopped by the user (a Cancel, a dismissed dialog, a signal)
  AccessRefused,     // password protection without credentials, or a refused login
  NoDevice,          // no controller to work on was selected
  NoSpace,           // the disk or the controller's card has no room for what was to be written
  Failed,            // anything else that went wrong
  Differs,           // a comparison ran to its end and found a difference
};

}  // namespace corvane
