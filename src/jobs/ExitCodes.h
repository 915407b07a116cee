// The exit status of a command-line job run by the console front end: 0 when every requested
// step succeeded, one number per kind of failure. Scripts rely on these numbers; never reuse one
// for another meaning. (The desktop path sets no exit status.)
#pragma once

namespace corvane {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitOperationFailed = 1;  // backup, load, EEPROM check, flash, clock or restart failed
inline constexpr int kExitDiffers = 3;          // a comparison ran to its end and found a difference
inline constexpr int kExitSomeFailed = 4;       // a fleet run: at least one controller's job did not succeed
inline constexpr int kExitUsage = 64;           // as sysexits' EX_USAGE, like corvane-probe
inline constexpr int kExitDeviceNotFound = 69;  // as EX_UNAVAILABLE: nothing answered at the /IP address
inline constexpr int kExitAccess = 77;          // as EX_NOPERM: password protection or access refused
inline constexpr int kExitHangUp = 129;         // canceled by SIGHUP (128 + 1, as a shell reports it)
inline constexpr int kExitCanceled = 130;       // as a shell reports a program ended by Ctrl+C
inline constexpr int kExitTerminated = 143;     // canceled by SIGTERM (128 + 15)

struct ExitCodeMeaning {
  int code;
  const char* meaning;
};

inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitSuccess, "every requested step succeeded"},
    {kExitOperationFailed, "a backup, load, EEPROM check, flash, clock setting or restart failed"},
    {kExitDiffers, "the comparison found the controller different from the project"},
    {kExitSomeFailed, "a fleet run in which the job of at least one controller did not succeed"},
    {kExitUsage, "wrong options, or a job this build cannot run"},
    {kExitDeviceNotFound, "no controller answered at the /IP address"},
    {kExitAccess,
     "access refused: password protection, a wrong user name or password, every request refused"},
    {kExitHangUp, "canceled by SIGHUP (the terminal or ssh session closed)"},
    {kExitCanceled, "canceled (Ctrl+C or SIGINT)"},
    {kExitTerminated, "canceled by SIGTERM (as timeout and systemd send it)"},
};

}  // namespace corvane
