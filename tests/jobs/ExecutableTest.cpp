/*
 * Runs the built corvane executable through the shell and checks its exit status and what it
 * prints: help and version on standard output, usage mistakes on standard error with the usage
 * status, and job files too deep, too large or with overlong names refused before any run folder
 * appears. The local Corvane helper strips password and display variables and captures standard
 * error through a temporary file. test::Corvane is used where a job folder is needed. Several
 * cases also check that a password given on the line or in the environment never appears in the
 * output.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "JobRun.h"
#include "ShellRun.h"
#include "jobs/ExitCodes.h"
#include "jobs/HelpText.h"
#include "operations/OperationRunner.h"

namespace corvane {
namespace {

// status is what RunShell reports, compared directly with the exit codes; out is the child's
// standard output and err its standard error.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs corvane through the shell with the given argument text and environment assignments.
RunResult Corvane(const std::string& arguments, const std::string& environment = "") {
  // The process id in the name keeps test processes running at the same time from sharing one
  // error file; the file is removed after reading.
  const std::string errFile = testing::TempDir() + "corvane-stderr-" + std::to_string(::getpid());
  // env -u drops the password variable and every display variable, so the caller's environment
  // cannot change a result; the case's own assignments follow and can set them again. Arguments go
  // in unquoted, so callers quote what the shell must not expand.
  const std::string command = "env -u CORVANE_PASSWORD -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                              environment + " '" CORVANE_EXECUTABLE "' " + arguments + " 2>'" + errFile + "'";
  const ShellRun shell = RunShell(command);
  RunResult run{shell.status, shell.out, {}};
  // Standard error is read back in 4096-byte chunks; if the file cannot be opened, err stays
  // empty.
  char buffer[4096];
  std::size_t got;
  if (FILE* err = std::fopen(errFile.c_str(), "rb")) {
    while ((got = std::fread(buffer, 1, sizeof buffer, err)) > 0) run.err.append(buffer, got);
    std::fclose(err);
  }
  std::remove(errFile.c_str());
  return run;
}

// Each spelling, even after another option, must print exactly HelpText() on standard output,
// nothing on standard error, and exit with success.
TEST(CorvaneExecutable, HelpOnBothSpellings) {
  // Quoted for the shell, which would otherwise expand "/?" to one-letter names in "/".
  for (const char* arguments : {"'/?'", "--help", "-h", "/IP 10.0.0.1 '/?'"}) {
    const RunResult run = Corvane(arguments);
    EXPECT_EQ(run.status, kExitSuccess) << arguments;
    EXPECT_EQ(run.out, HelpText()) << arguments;
    EXPECT_EQ(run.err, "") << arguments;
  }
}

TEST(CorvaneExecutable, HelpNamesEveryOptionTheExitCodesAndThePasswordVariable) {
  const std::string help = HelpText();
  for (const char* option :
       {"/IP",       "/BACKUP",  "/LOAD",           "/EEPROM",   "/SETRTC",   "/RESTART",         "/USERNAME",
        "/PASSWORD", "/PORT",    "/TIMEOUT",        "/EXCLUDE",  "/TRANSFER", "/VERIFY",          "/NOVERIFY",
        "/CONSOLE",  "/QUERIES", "/DONOTTERMINATE", "/?",        "--help",    "CORVANE_PASSWORD", "/FLEET",
        "/PARALLEL", "/PLAN",    "/RESUME",         "/NEWDEVICE"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_NE(help.find("safer way"), std::string::npos);
  // Each exit code must appear once in kExitCodeMeanings and show in the help as the number
  // between spaces. The final set pins the codes, so adding or dropping one means changing the
  // expected set too.
  std::set<int> codes;
  for (const auto& [code, meaning] : kExitCodeMeanings) {
    EXPECT_TRUE(codes.insert(code).second) << "code " << code << " twice";
    EXPECT_NE(help.find("  " + std::to_string(code) + " "), std::string::npos) << code;
  }
  EXPECT_EQ(codes, (std::set<int>{0, 1, 3, 4, 64, 66, 69, 77, 129, 130, 143}));
}

// Every case is a usage mistake, with its message on standard error and nothing on standard
// output. None of the three password strings may appear in the error text: the one on the line,
// the one in the environment, and the one put where an option's value goes.
TEST(CorvaneExecutable, UsageMistakesNeverShowThePassword) {
  // The empty case depends on the build. The display variables are removed, so a desktop build
  // finds no display, and other builds have no window at all.
  const struct {
    const char* arguments;
    const char* environment;
    const char* message;
  } cases[] = {
#if CORVANE_DESKTOP
    {"", "", "no display for the desktop window"},
#else
    {"", "", "this build has no desktop window"},
#endif
    {"/TRANSFER turbo /PASSWORD pw-on-line", "", "/TRANSFER takes AUTO, FAST or SLOW, not \"turbo\""},
    {"/TRANSFER /PASSWORD pw-like-option", "CORVANE_PASSWORD=pw-in-env", "/TRANSFER"},
    {"/FLEET plant.json /PASSWORD pw-on-line", "", "/FLEET takes the controllers"},
  };
  for (const auto& c : cases) {
    const RunResult run = Corvane(c.arguments, c.environment);
    EXPECT_EQ(run.status, kExitUsage) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.arguments;
    for (const char* secret : {"pw-on-line", "pw-in-env", "pw-like-option"})
      EXPECT_EQ(run.err.find(secret), std::string::npos) << c.arguments << ": " << run.err;
  }
}

// Also where a display is: the version never opens a window.
TEST(CorvaneExecutable, VersionWithoutAWindow) {
  // DISPLAY=:99 gives each spelling a display; the output must still be just the two version
  // lines, with success and nothing on standard error.
  for (const char* arguments : {"--version", "-V", "/IP 10.0.0.1 --version"})
    for (const char* environment : {"", "DISPLAY=:99"}) {
      const RunResult run = Corvane(arguments, environment);
      EXPECT_EQ(run.status, kExitSuccess) << arguments << " " << environment;
      EXPECT_EQ(run.out, std::string("corvane ") + CORVANE_VERSION +
                             "\nLicensed under the Apache License, Version 2.0.\n")
          << arguments;
      EXPECT_EQ(run.err, "") << arguments;
    }
}

// Each mistake must stop the job with the usage status, its message and the hint to run /? on
// standard error, and nothing on standard output.
TEST(CorvaneExecutable, MistakesOfAJobWithoutAWindowStopItBeforeItBegins) {
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"/CONSOLE",
       "a console job needs an action (/BACKUP, /COMPARE PROJECT, /LOAD PROJECT, /EEPROM, /SETRTC, "
       "/RESTART KIND) or /FLEET FILE"},
      {"/CONSOLE /IP 10.0.0.1 /USERNAME x", "a console job needs an action"},
      {"--verbose /CONSOLE /BACKUP", "unknown option \"--verbose\""},
      {"/CONSOLE /IP 127.0.0.1111 /BACKUP", "/IP: \"127.0.0.1111\" is not a valid address"},
      {"/CONSOLE /IP 127.0.0.1 /RESTART cold", "/RESTART takes COLD, HOT or RUN (in capitals), not \"cold\""},
      {"/CONSOLE /IP 127.0.0.1 /PORT 0x10 /BACKUP", "/PORT takes a port number from 1 to 65535"},
      {"/FLEET plant.json /TIMEOUT soon", "/TIMEOUT takes a time in milliseconds"},
  };
  for (const auto& c : cases) {
    const RunResult run = Corvane(c.arguments);
    EXPECT_EQ(run.status, kExitUsage) << c.arguments;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find("Run 'corvane /?' for the options"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.arguments;
  }
}

TEST(CorvaneExecutable, IgnoredArgumentsAreToldByPositionOnly) {
  // Argument 2 counts /CONSOLE as 1. The ignored word is named only by its position, so a mistyped
  // secret is never echoed. Lowercase cold alone already gives the usage status, as in the test
  // above.
  const RunResult run = Corvane("/CONSOLE mistyped-secret /IP 10.0.0.1 /RESTART cold");
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_NE(run.err.find("corvane: argument 2 is not an option and is ignored\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("mistyped-secret"), std::string::npos) << run.err;
}

// A job file built to hurt is refused as a wrong option is, naming the file and why, and
// nothing is run.
TEST(CorvaneExecutable, HostileJobFilesAreRefusedAsUsageMistakes) {
  // Puts 30,000 nested objects in the comment field, each closed by one of the 30,000 braces, then
  // adds the outer object's brace. The result is valid JSON far deeper than the 64-level limit.
  std::string nested = R"({"action": "backup", "controllers": [{"address": "127.0.0.1"}], "comment": )";
  for (int i = 0; i < 30000; ++i) nested += "{\"a\": ";
  nested += "1" + std::string(30000, '}') + "}";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"30,000 objects deep in a comment", nested, "is nested deeper than 64 levels: refused"},
      {"larger than any job file",
       R"({"action": "backup", "comment": ")" + std::string(5 * 1024 * 1024, 'x') + "\"}",
       "is larger than 4 MiB, more than such a file ever holds: refused"},
  };
  // Each case is written to a fresh folder's hostile.json. The refusal must name the full path and
  // the cause, and no Fleet folder may appear under the data folder.
  for (const auto& c : cases) {
    test::JobFolder folder;
    const std::string job = folder.path() + "/hostile.json";
    std::FILE* file = std::fopen(job.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(c.text.data(), 1, c.text.size(), file);
    std::fclose(file);
    const test::JobRun run = test::Corvane(folder, {"/FLEET", job});
    EXPECT_EQ(run.status, kExitUsage) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("the job file " + job + " " + c.message), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.Data() + "Fleet")) << c.what << ": no run begins";
  }
}

// A name longer than a file name can be would fail every controller's job at run time; the file is
// refused as it is read, before a run folder exists.
TEST(CorvaneExecutable, AControllerNameOf300CharactersIsRefusedWhenTheFileIsRead) {
  test::JobFolder folder;
  const std::string job = folder.path() + "/long-name.json";
  // The name is 300 bytes against a 64-byte limit; the error counts controllers from 1.
  std::ofstream(job) << R"({"action": "backup", "controllers": [{"name": ")" << std::string(300, 'P')
                     << R"(", "address": "127.0.0.1"}]})";
  const test::JobRun run = test::Corvane(folder, {"/FLEET", job});
  EXPECT_EQ(run.status, kExitUsage) << run.err;
  EXPECT_NE(run.err.find("\"name\" of controller 1 is 300 bytes long; at most 64 are taken"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(folder.Data() + "Fleet")) << "no run begins";
}

#if !CORVANE_DESKTOP
// Without the window, a job runs on the console even where a display is.
TEST(CorvaneExecutable, ABuildWithoutTheWindowRunsEveryJobOnTheConsole) {
  // With no /IP, /SETRTC ends with no device selected, even with DISPLAY set: the message goes to
  // standard output, the exit status is the usage status, and standard error says where the job
  // ended.
  const test::JobFolder folder;
  const test::JobRun run = test::Corvane(folder, {"/SETRTC"}, {"DISPLAY=:99"});
  EXPECT_EQ(run.status, kExitUsage) << run.err;
  EXPECT_NE(run.out.find(kNoDeviceSelected), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("the job ended at the clock"), std::string::npos) << run.err;
}
#endif

}  // namespace
}  // namespace corvane
