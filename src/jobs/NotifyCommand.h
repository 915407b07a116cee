// The notify command: a program the site names (setting Notify_Command, a fleet's "notify") that is
// run once per event, never through a shell. Its arguments are split as a command line is, with
// quotes and backslashes and nothing expanded; the event comes on its standard input and in its
// environment. Whatever the command does, the job that called it ends as it would have without it.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// How long a command may run before it (and every process it started) is killed.
inline constexpr std::chrono::seconds kNotifyTimeout{30};
// Seconds that replace kNotifyTimeout (for the tests of a command that hangs); ignored unless a
// positive number.
inline constexpr const char* kNotifyTimeoutVariable = "CORVANE_NOTIFY_TIMEOUT";

// `text` split into words: blanks separate them; '...' keeps everything; "..." keeps all but \" and
// \\, which stand for the character; a backslash outside quotes takes the next character as it is.
// False with `error` for an unterminated quote or a backslash at the end.
bool SplitCommandWords(const std::string& text, std::vector<std::string>& words, std::string& error);

// The environment the command gets: this process's, without the variables whose names hold
// "PASSWORD" (CORVANE_PASSWORD, CORVANE_ROUTE_PASSWORD, ...) or are in `secretNames` (the job file's
// passwordEnv variables), with `added` set over it.
std::vector<std::string> NotifyEnvironment(const std::vector<std::string>& secretNames,
                                           const std::map<std::string, std::string>& added);

struct NotifyRun {
  bool ok = false;      // started, ended by itself in time with exit status 0
  std::string problem;  // otherwise what went wrong, in one line (with the end of its output)
};

// Runs `words` (the program searched in PATH when it has no "/") with `input` on its standard
// input and `environment` as its whole environment; its standard output and error are kept for the
// problem's text. Ends it and its process group after `timeout`.
NotifyRun RunNotifyCommand(const std::vector<std::string>& words, const std::string& input,
                           const std::vector<std::string>& environment, std::chrono::milliseconds timeout);

// kNotifyTimeout, or the seconds kNotifyTimeoutVariable gives.
std::chrono::milliseconds NotifyTimeout();

}  // namespace corvane
