// The exit statuses of the whole family of tools: corvane's console jobs and fleet runs,
// corvane-archive, corvane-probe and plcsim. Each number means the same in every tool (the
// numbers from 64 on are sysexits' own), so that a script reads them alike. Scripts rely on these
// numbers; never reuse one for another meaning. (The desktop path sets no exit status.)
// Header only: the tools include it without linking the jobs.
#pragma once

namespace corvane {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitOperationFailed = 1;  // backup, load, EEPROM check, flash, clock or restart failed
inline constexpr int kExitDiffers = 3;          // a comparison ran to its end and found a difference
inline constexpr int kExitSomeFailed = 4;       // a fleet run: at least one controller's job did not succeed
inline constexpr int kExitUsage = 64;           // as sysexits' EX_USAGE: wrong options or arguments
inline constexpr int kExitDataError = 65;       // as EX_DATAERR: an input that cannot be used (an archive)
inline constexpr int kExitNoInput = 66;  // as EX_NOINPUT: an input file or folder is missing or unreadable
inline constexpr int kExitDeviceNotFound = 69;  // as EX_UNAVAILABLE: nothing answered at the /IP address
inline constexpr int kExitCannotCreate =
    73;                                    // as EX_CANTCREAT: an output cannot be made (or its name is taken)
inline constexpr int kExitIoError = 74;    // as EX_IOERR: reading or writing failed on the way
inline constexpr int kExitAccess = 77;     // as EX_NOPERM: password protection or access refused
inline constexpr int kExitHangUp = 129;    // canceled by SIGHUP (128 + 1, as a shell reports a signal)
inline constexpr int kExitCanceled = 130;  // as a shell reports a program ended by Ctrl+C
inline constexpr int kExitTerminated = 143;  // canceled by SIGTERM (128 + 15)

struct ExitCodeMeaning {
  int code;
  const char* meaning;
};

// corvane's own statuses, as its help text lists them.
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitSuccess, "every requested step succeeded"},
    {kExitOperationFailed, "a backup, load, EEPROM check, flash, clock setting or restart failed"},
    {kExitDiffers, "the comparison found the controller different from the project"},
    {kExitSomeFailed, "a fleet run in which the job of at least one controller did not succeed"},
    {kExitUsage, "wrong options, or a job this build cannot run"},
    {kExitNoInput, "a project file the job names is not there or cannot be read (nothing was sent)"},
    {kExitDeviceNotFound, "no controller answered at the /IP address, or its name does not resolve"},
    {kExitAccess,
     "access refused: password protection, a wrong user name or password, every request refused"},
    {kExitHangUp, "canceled by SIGHUP (the terminal or ssh session closed)"},
    {kExitCanceled, "canceled (Ctrl+C or SIGINT)"},
    {kExitTerminated, "canceled by SIGTERM (as timeout and systemd send it)"},
};

}  // namespace corvane
