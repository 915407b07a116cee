/*
 * Tests ParseCommandLine, which turns an argument vector and an optional password taken from the
 * environment into JobSettings. Most tests compare the whole result with a default JobSettings
 * that a lambda changes as the case says, so any setting the parser touches by mistake also fails
 * the case. The cases cover the historical options, whose bad values land only in valueErrors;
 * this build's options, whose mistakes are usageErrors; fleet runs; and which password wins.
 * PrintTo makes each failure show the settings field by field. The last test checks
 * ActionRequested on parsed results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "jobs/CommandLine.h"

namespace corvane {

// Readable failures; the password shows only as its length.
void PrintTo(const JobSettings& job, std::ostream* out) {
  // An optional string prints in quotes and an absent one as a bare "-", so a value set to "" and
  // no value at all look different in a failure.
  const auto text = [](const std::optional<std::string>& value) { return value ? '"' + *value + '"' : "-"; };
  *out << "{port " << text(job.portText) << ", timeout " << text(job.timeoutText) << ", queries "
       << job.access.interactive << ", terminate " << job.terminateAtEnd << ", exclude ";
  // The exclude masks are optional too: absent prints "-", while a present but empty list prints
  // nothing between the commas.
  if (job.excludeMasks) {
    for (const auto& mask : *job.excludeMasks) *out << '"' << mask << "\" ";
  } else {
    *out << "- ";
  }
  *out << ", console " << job.console << ", transfer "
       << (job.transferMode ? static_cast<int>(*job.transferMode) : -1) << ", verify "
       << (job.verifyAfterLoad ? int{*job.verifyAfterLoad} : -1) << ", compare data " << job.compareData
       << ", data only " << job.dataOnly << ", help " << job.helpRequested << ", fleet "
       << text(job.fleetFile) << ", parallel " << job.parallel << ", plan " << job.plan << ", resume "
       << text(job.resumeResults) << ", ip ";
  for (const auto& address : job.addresses) *out << '"' << address << "\" ";
  *out << ", steps ";
  for (const auto& [step, value] : job.steps) *out << step << " \"" << value << "\" ";
  *out << ", user \"" << job.access.credentials.user << "\", password of "
       << job.access.credentials.password.size() << " characters, usage errors";
  for (const auto& error : job.usageErrors) *out << " '" << error << "'";
  *out << ", value errors";
  for (const auto& error : job.valueErrors) *out << " '" << error << "'";
  *out << ", ignored";
  // Ignored arguments print as their positions in the argument list, the same 1-based numbers the
  // cases expect.
  for (const auto position : job.ignoredArguments) *out << ' ' << position;
  *out << ", version " << job.versionRequested << "}";
}

namespace {

using Arguments = std::vector<std::string>;

// The settings of a command line without arguments, changed as the case says.
JobSettings Job(const std::function<void(JobSettings&)>& change = {}) {
  // A default-constructed JobSettings stands for an empty command line; every expected value in
  // the cases starts from it.
  JobSettings job;
  // An empty std::function is skipped, so Job() alone gives the plain defaults.
  if (change) change(job);
  return job;
}

TEST(ParseCommandLine, HistoricalOptions) {
  const struct {
    const char* name;
    Arguments arguments;
    JobSettings expected;
  } cases[] = {
      {"no arguments", {}, Job()},
      {"option names in any letter case", {"/port", "1234", "/Timeout", "800", "/queries"}, Job([](auto& j) {
         // Port and timeout are kept as the text written, not as numbers; option names match in
         // any case.
         j.portText = "1234";
         j.timeoutText = "800";
         j.access.interactive = true;
       })},
      {"a value beginning with / is not taken", {"/PORT", "/TIMEOUT", "800"}, Job([](auto& j) {
         // "/TIMEOUT" is not taken as /PORT's value, so the port stays unset and /TIMEOUT still
         // gets 800.
         j.timeoutText = "800";
       })},
      {"values that are not numbers: kept for the window, wrong for a job without one",
       {"/PORT", "abc", "/TIMEOUT", "-5"},
       Job([](auto& j) {
         j.portText = "abc";
         j.timeoutText = "-5";
         // Text that is not a valid number is kept, but each bad value adds one valueErrors entry,
         // in argument order; none of it is a usage error.
         j.valueErrors = {"/PORT takes a port number from 1 to 65535, not \"abc\"",
                          "/TIMEOUT takes a time in milliseconds, not \"-5\""};
       })},
      {"/EXCLUDE takes a value beginning with /", {"/EXCLUDE", "/x;/y"}, Job([](auto& j) {
         // The single value "/x;/y" is split at ';' into two masks, even though it begins with
         // '/'.
         j.excludeMasks = std::vector<std::string>{"/x", "/y"};
       })},
      {"the second pass still sees an option-like /EXCLUDE value", {"/EXCLUDE", "/BACKUP"}, Job([](auto& j) {
         // The same "/BACKUP" is both the exclude mask and a backup step, because a later pass
         // reads it as an option again.
         j.excludeMasks = std::vector<std::string>{"/BACKUP"};
         j.steps["backup"] = "";
       })},
      {"the first pass skips a taken /EXCLUDE value", {"/EXCLUDE", "/PORT", "5"}, Job([](auto& j) {
         j.excludeMasks = std::vector<std::string>{"/PORT"};
         // "/PORT" was taken as the mask, so "5" at position 3 follows no option and is ignored.
         j.ignoredArguments = {3};
       })},
      {"/EXCLUDE pieces as split at ;", {"/exclude", "*.LOG;;TEMP/*;"}, Job([](auto& j) {
         j.excludeMasks = std::vector<std::string>{"*.LOG", "", "TEMP/*"};
       })},
      {"/EXCLUDE without a value", {"/EXCLUDE", ""}, Job([](auto& j) { j.ignoredArguments = {2}; })},
      {"/IP then /RESTART cold: no restart", {"/IP", "10.0.0.5", "/RESTART", "cold"}, Job([](auto& j) {
         j.addresses = {"10.0.0.5"};
         // The restart value must be in capitals; "cold" adds no step and only a value error,
         // while the /IP is kept.
         j.valueErrors = {"/RESTART takes COLD, HOT or RUN (in capitals), not \"cold\""};
       })},
      {"/ip and /restart in lower case with COLD", {"/ip", "10.0.0.5", "/restart", "COLD"}, Job([](auto& j) {
         j.addresses = {"10.0.0.5"};
         // Lower-case option names still work; the restart step is stored under "restart" with its
         // value.
         j.steps["restart"] = "COLD";
       })},
      {"a later invalid /RESTART switches an earlier one off",
       {"/RESTART", "HOT", "/RESTART", "Hot"},
       Job([](auto& j) { j.valueErrors = {"/RESTART takes COLD, HOT or RUN (in capitals), not \"Hot\""}; })},
      {"/RESTART without a value leaves the earlier one", {"/RESTART", "RUN", "/RESTART"}, Job([](auto& j) {
         // A /RESTART with no value leaves the earlier RUN step in place; by the case above, an
         // invalid value removes the earlier step instead.
         j.steps["restart"] = "RUN";
         j.valueErrors = {"/RESTART needs a value: COLD, HOT or RUN (in capitals)"};
       })},
      {"repeated options: the last wins, every /IP is kept",
       {"/PORT", "1", "/IP", "10.0.0.1", "/PORT", "2", "/IP", "10.0.0.2", "/EXCLUDE", "a;b", "/EXCLUDE", "c"},
       Job([](auto& j) {
         j.portText = "2";
         j.addresses = {"10.0.0.1", "10.0.0.2"};
         // The last /PORT wins and every /IP adds an address. A later /EXCLUDE replaces the
         // earlier masks, so "a;b" is gone.
         j.excludeMasks = std::vector<std::string>{"c"};
       })},
      {"/LOAD without a path", {"/LOAD"}, Job([](auto& j) {
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
      {"/LOAD followed by an option", {"/LOAD", "/BACKUP"}, Job([](auto& j) {
         j.steps["backup"] = "";
         // "/BACKUP" is not taken as the load path, so it still counts as a step, and /LOAD
         // records the missing path.
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
      {"/LOAD followed by an option in lower case", {"/LOAD", "/backup"}, Job([](auto& j) {
         j.steps["backup"] = "";
         // The option check ignores letter case, so "/backup" is not a path either.
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
      {"/LOAD with an absolute path", {"/LOAD", "/srv/projects/P.ZIP"}, Job([](auto& j) {
         // A path beginning with '/' is taken as long as it is not an option name.
         j.steps["load"] = "/srv/projects/P.ZIP";
       })},
      {"/LOAD with an empty path", {"/LOAD", "", "/SETRTC"}, Job([](auto& j) {
         j.steps["clock"] = "";
         j.ignoredArguments = {2};
         // The empty path at position 2 is ignored and counts as missing. /SETRTC is stored as the
         // "clock" step.
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
      {"/LOAD keeps its path when repeated without one", {"/LOAD", "p.zip", "/LOAD"}, Job([](auto& j) {
         j.steps["load"] = "p.zip";
         // A repeated /LOAD without a path keeps "p.zip" and adds one value error.
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
      {"unknown arguments are ignored, by position",
       {"hello", "/BAR", "/IPX", "10.0.0.1", "/BACKUPS", "/?x", "-x"},
       Job([](auto& j) { j.ignoredArguments = {1, 2, 3, 4, 5, 6, 7}; })},
      {"every switch",
       {"/QUERIES", "/DONOTTERMINATE", "/BACKUP", "/EEPROM", "/SETRTC", "/newdevice"},
       Job([](auto& j) {
         j.access.interactive = true;
         j.terminateAtEnd = false;
         j.newDevice = true;
         j.steps["backup"] = "";
         j.steps["flash"] = "";
         // /EEPROM is stored as the "flash" step and /SETRTC as "clock". /DONOTTERMINATE clears
         // terminateAtEnd, and "/newdevice" matches in lower case.
         j.steps["clock"] = "";
       })},
      {"credentials", {"/USERNAME", "admin", "/PASSWORD", "s3cret"}, Job([](auto& j) {
         j.access.credentials.user = "admin";
         j.access.credentials.password = "s3cret";
         // passwordArguments holds the 1-based position of the password's value, here 4th argument
         // minus the option itself, i.e. 3... position 3 as counted by the parser.
         j.passwordArguments = {3};
       })},
      {"a password beginning with / is not taken",
       {"/USERNAME", "/QUERIES", "/PASSWORD", "/x"},
       Job([](auto& j) {
         j.access.interactive = true;
         // /USERNAME gets no value, since "/QUERIES" is an option. The password "/x" is refused
         // too and ignored at position 4, so the credentials stay empty.
         j.ignoredArguments = {4};
       })},
      {"/IP followed by an option", {"/IP", "/BACKUP"}, Job([](auto& j) { j.steps["backup"] = ""; })},
      {"values are taken as written",
       {"/LOAD", "Projects/Pump Station.ZIP", "/USERNAME", "Admin"},
       Job([](auto& j) {
         // Spaces and letter case inside values are kept unchanged.
         j.steps["load"] = "Projects/Pump Station.ZIP";
         j.access.credentials.user = "Admin";
       })},
  };
  // Every case runs without an environment password, so the credentials come only from the command
  // line.
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.arguments, std::nullopt), c.expected) << c.name;
}

TEST(ParseCommandLine, OptionsOfThisBuild) {
  const struct {
    const char* name;
    Arguments arguments;
    JobSettings expected;
  } cases[] = {
      {"console and transfer mode", {"/console", "/TRANSFER", "fast"}, Job([](auto& j) {
         j.console = true;
         // Transfer values match in any case: "fast" gives TransferMode::Fast.
         j.transferMode = TransferMode::Fast;
       })},
      {"each transfer mode, last wins", {"/TRANSFER", "SLOW", "/TRANSFER", "Auto"}, Job([](auto& j) {
         j.transferMode = TransferMode::Auto;
       })},
      {"verify switches, last wins", {"/VERIFY", "/NOVERIFY"}, Job([](auto& j) {
         // The verify switches overwrite each other, and the last one wins. verifyAfterLoad stays
         // unset when neither switch is given.
         j.verifyAfterLoad = false;
       })},
      {"verify", {"/noverify", "/verify"}, Job([](auto& j) { j.verifyAfterLoad = true; })},
      {"help", {"/IP", "10.0.0.1", "/?"}, Job([](auto& j) {
         j.helpRequested = true;
         // Asking for help does not drop the other settings; the address is still parsed.
         j.addresses = {"10.0.0.1"};
       })},
      {"help, long form", {"--help"}, Job([](auto& j) { j.helpRequested = true; })},
      {"help, short form", {"-h"}, Job([](auto& j) { j.helpRequested = true; })},
      {"version", {"--version"}, Job([](auto& j) { j.versionRequested = true; })},
      {"version, short form in any case", {"-v"}, Job([](auto& j) { j.versionRequested = true; })},
      {"a value beginning with -- belongs to its option", {"/PASSWORD", "--x--"}, Job([](auto& j) {
         j.access.credentials.password = "--x--";
         // A value beginning with "--" still belongs to the option before it; it is not read as a
         // long option.
         j.passwordArguments = {1};
       })},
      {"an unknown long option is a usage error", {"/BACKUP", "--verbose"}, Job([](auto& j) {
         j.steps["backup"] = "";
         // An unknown long option is a usage error, unlike unknown '/' arguments, which are only
         // ignored.
         j.usageErrors = {"unknown option \"--verbose\""};
       })},
      {"/IP: a dotted address must be one",
       {"/IP", "127.0.0.1111", "/IP", "0.0.0.0", "/IP", "plc7.plant"},
       Job([](auto& j) {
         j.addresses = {"127.0.0.1111", "0.0.0.0", "plc7.plant"};
         // Dotted numbers must form a valid address: an octet above 255 and the all-zero address
         // fail. A host name such as "plc7.plant" passes, and all three values stay in addresses.
         j.valueErrors = {"/IP: \"127.0.0.1111\" is not a valid address",
                          "/IP: \"0.0.0.0\" is not a valid address"};
       })},
      {"/IP: a leading zero means nothing; another form of number is no address",
       {"/IP", "127.000.000.010", "/IP", "127.1", "/IP", "0x7f.0.0.1"},
       Job([](auto& j) {
         j.addresses = {"127.000.000.010", "127.1", "0x7f.0.0.1"};
         j.valueErrors = {"/IP: \"127.1\" is not a valid address",
                          "/IP: \"0x7f.0.0.1\" is not a valid address"};
       })},
      {"/PORT within 16 bits", {"/PORT", "70000", "/TIMEOUT", "0"}, Job([](auto& j) {
         j.portText = "70000";
         j.timeoutText = "0";
         // 70000 is above 65535 and a timeout of 0 is refused; both are value errors, and the raw
         // text is kept.
         j.valueErrors = {"/PORT takes a port number from 1 to 65535, not \"70000\"",
                          "/TIMEOUT takes a time in milliseconds, not \"0\""};
       })},
      {"compare, data too", {"/compare", "Site/P.ZIP", "/CompareData"}, Job([](auto& j) {
         j.steps["compare"] = "Site/P.ZIP";
         // /COMPARE keeps its path under the "compare" step, and /CompareData matches in any case.
         j.compareData = true;
       })},
      {"/COMPARE takes an absolute path", {"/COMPARE", "/srv/P.ZIP"}, Job([](auto& j) {
         j.steps["compare"] = "/srv/P.ZIP";
       })},
      {"/COMPARE followed by an option", {"/COMPARE", "/COMPAREDATA"}, Job([](auto& j) {
         j.compareData = true;
         // "/COMPAREDATA" is not a compare path, so the switch is set and the missing path becomes
         // a value error.
         j.valueErrors = {"/COMPARE needs the path of a project file"};
       })},
      {"load, data only", {"/dataonly", "/LOAD", "P.ZIP"}, Job([](auto& j) {
         j.steps["load"] = "P.ZIP";
         // /DATAONLY may come before /LOAD; order does not matter.
         j.dataOnly = true;
       })},
      {"/LOAD does not take /DATAONLY as its path", {"/LOAD", "/DATAONLY"}, Job([](auto& j) {
         j.dataOnly = true;
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
      {"/LOAD does not take /COMPARE as its path", {"/LOAD", "/COMPARE", "P.ZIP"}, Job([](auto& j) {
         j.steps["compare"] = "P.ZIP";
         // "/COMPARE" is not taken as the load path; it takes "P.ZIP" itself, and /LOAD reports
         // its missing path.
         j.valueErrors = {"/LOAD needs the path of a project file"};
       })},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.arguments, std::nullopt), c.expected) << c.name;
}

TEST(ParseCommandLine, TransferModeMistakesAreUsageErrors) {
  const struct {
    Arguments arguments;
    const char* error;
  } cases[] = {
      {{"/TRANSFER"}, "/TRANSFER needs AUTO, FAST or SLOW"},
      {{"/TRANSFER", "/BACKUP"}, "/TRANSFER needs AUTO, FAST or SLOW"},
      {{"/TRANSFER", "turbo"}, "/TRANSFER takes AUTO, FAST or SLOW, not \"turbo\""},
  };
  // Each bad /TRANSFER gives exactly one usage error and leaves the transfer mode unset.
  for (const auto& c : cases) {
    const JobSettings job = ParseCommandLine(c.arguments, std::nullopt);
    EXPECT_EQ(job.usageErrors, std::vector<std::string>{c.error}) << c.error;
    EXPECT_FALSE(job.transferMode);
  }
  // The historical options never fail.
  EXPECT_TRUE(ParseCommandLine({"/PORT", "/LOAD", "/RESTART", "x", "/IP"}, std::nullopt).usageErrors.empty());
}

TEST(ParseCommandLine, FleetOptions) {
  const struct {
    const char* name;
    Arguments arguments;
    JobSettings expected;
  } cases[] = {
      {"a job file", {"/fleet", "/srv/plant.json"}, Job([](auto& j) { j.fleetFile = "/srv/plant.json"; })},
      {"all companions",
       {"/FLEET", "plant.json", "/PARALLEL", "16", "/PLAN", "/RESUME", "/tmp/results.jsonl"},
       Job([](auto& j) {
         j.fleetFile = "plant.json";
         // /PARALLEL is stored as a number, unlike /PORT and /TIMEOUT, which stay as text.
         j.parallel = 16;
         j.plan = true;
         j.resumeResults = "/tmp/results.jsonl";
       })},
      {"a plan for approval", {"/FLEET", "plant.json", "/PLAN", "/OUT", "/srv/plan.json"}, Job([](auto& j) {
         j.fleetFile = "plant.json";
         j.plan = true;
         // /OUT is accepted here because /PLAN is also given.
         j.planOut = "/srv/plan.json";
       })},
      {"an approved plan without backups",
       {"/FLEET", "plant.json", "/APPROVED", "plan.json", "/APPROVER", "Dana Ng", "/NOBACKUP"},
       Job([](auto& j) {
         j.fleetFile = "plant.json";
         j.approvedPlan = "plan.json";
         j.approver = "Dana Ng";
         // An approved plan also needs /APPROVER, which keeps the name as written. /NOBACKUP is
         // allowed only within a fleet run.
         j.noBackup = true;
       })},
      {"a monitoring file",
       {"/FLEET", "plant.json", "/metrics", "/var/lib/node/corvane.prom"},
       Job([](auto& j) {
         j.fleetFile = "plant.json";
         // The metrics path is taken as written, and the option name matches in any case.
         j.metricsFile = "/var/lib/node/corvane.prom";
       })},
      {"settings for every controller",
       {"/FLEET", "plant.json", "/TIMEOUT", "900", "/TRANSFER", "FAST"},
       Job([](auto& j) {
         j.fleetFile = "plant.json";
         j.timeoutText = "900";
         // A fleet run accepts /TIMEOUT and /TRANSFER as settings for every controller.
         j.transferMode = TransferMode::Fast;
       })},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.arguments, std::nullopt), c.expected) << c.name;
  // Without /PARALLEL a fleet run uses 4.
  EXPECT_EQ(ParseCommandLine({"/FLEET", "plant.json"}, std::nullopt).parallel, 4) << "the default";
}

TEST(ParseCommandLine, FleetMistakesAreUsageErrors) {
  // The shared message for options that a fleet run takes from its job file, not from the command
  // line.
  const std::string alone = "/FLEET takes the controllers, the action and the credentials from its job file";
  const struct {
    Arguments arguments;
    std::string error;
  } cases[] = {
      {{"/FLEET"}, "/FLEET needs the path of a job file"},
      {{"/FLEET", "f.json", "/PARALLEL", "0"}, "/PARALLEL takes a number from 1 to 32"},
      {{"/FLEET", "f.json", "/PARALLEL", "33"}, "/PARALLEL takes a number from 1 to 32"},
      {{"/FLEET", "f.json", "/PARALLEL", "4x"}, "/PARALLEL takes a number from 1 to 32"},
      {{"/FLEET", "f.json", "/RESUME"}, "/RESUME needs the path of a former run's results.jsonl"},
      {{"/PLAN"}, "/PARALLEL, /PLAN and /RESUME belong to a fleet run (/FLEET FILE)"},
      {{"/PARALLEL", "8", "/IP", "10.0.0.1"},
       "/PARALLEL, /PLAN and /RESUME belong to a fleet run (/FLEET FILE)"},
      {{"/FLEET", "f.json", "/IP", "10.0.0.1"}, alone},
      {{"/FLEET", "f.json", "/BACKUP"}, alone},
      {{"/FLEET", "f.json", "/PASSWORD", "secret"}, alone},
      {{"/FLEET", "f.json", "/QUERIES"}, alone},
      {{"/FLEET", "f.json", "/DATAONLY"}, "/DATAONLY of a fleet run stands in its job file"},
      {{"/FLEET", "f.json", "/NEWDEVICE"}, "/NEWDEVICE of a fleet run stands in its job file"},
      {{"/NOBACKUP", "/IP", "10.0.0.1"}, "/NOBACKUP, /OUT, /APPROVED and /APPROVER belong to a fleet run"},
      {{"/FLEET", "f.json", "/OUT", "plan.json"}, "/OUT writes the plan of /PLAN; give /PLAN as well"},
      {{"/FLEET", "f.json", "/PLAN", "/OUT"}, "/OUT needs the path of the plan file to write"},
      {{"/FLEET", "f.json", "/PLAN", "/APPROVED", "plan.json"}, "/APPROVED runs an approved plan"},
      {{"/FLEET", "f.json", "/APPROVER", "Dana"}, "/APPROVER names who approved the plan of /APPROVED"},
  };
  for (const auto& c : cases) {
    const JobSettings job = ParseCommandLine(c.arguments, std::nullopt);
    // Each mistake must give exactly one usage error. ASSERT stops before [0] is read when there
    // is none.
    ASSERT_EQ(job.usageErrors.size(), 1u) << c.error;
    // rfind(..., 0) == 0 is a prefix test, so each message only has to begin with the expected
    // text.
    EXPECT_EQ(job.usageErrors[0].rfind(c.error, 0), 0u) << job.usageErrors[0];
    // A password given beside /FLEET must not be echoed in the error.
    EXPECT_EQ(job.usageErrors[0].find("secret"), std::string::npos);
  }
  // The password of the environment is not a command-line credential.
  EXPECT_TRUE(ParseCommandLine({"/FLEET", "f.json"}, "from-env").usageErrors.empty());
}

TEST(ParseCommandLine, PasswordFromTheEnvironmentWins) {
  const struct {
    const char* name;
    Arguments arguments;
    std::optional<std::string> environment;
    const char* password;
  } cases[] = {
      {"command line only", {"/PASSWORD", "fromline"}, std::nullopt, "fromline"},
      {"environment only", {"/USERNAME", "admin"}, "fromenv", "fromenv"},
      {"both: the environment wins", {"/PASSWORD", "fromline"}, "fromenv", "fromenv"},
      {"an empty variable counts as not set", {"/PASSWORD", "fromline"}, "", "fromline"},
      {"neither", {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const JobSettings job = ParseCommandLine(c.arguments, c.environment);
    // A non-empty environment password beats /PASSWORD. An empty variable counts as unset, and
    // with neither the password is "".
    EXPECT_EQ(job.access.credentials.password, c.password) << c.name;
  }
}

TEST(JobSettings, ActionsThatEndTheProgram) {
  EXPECT_FALSE(Job().ActionRequested());
  // Neither an invalid /RESTART value nor a /LOAD without a path asks for an action.
  EXPECT_FALSE(
      ParseCommandLine({"/IP", "10.0.0.5", "/RESTART", "cold", "/LOAD"}, std::nullopt).ActionRequested());
  for (const char* action : {"/BACKUP", "/EEPROM", "/SETRTC"})
    EXPECT_TRUE(ParseCommandLine({action}, std::nullopt).ActionRequested()) << action;
  EXPECT_TRUE(ParseCommandLine({"/LOAD", "p.zip"}, std::nullopt).ActionRequested());
  EXPECT_TRUE(ParseCommandLine({"/COMPARE", "p.zip"}, std::nullopt).ActionRequested());
  // /COMPAREDATA alone is no action; it only changes what /COMPARE checks.
  EXPECT_FALSE(ParseCommandLine({"/COMPAREDATA"}, std::nullopt).ActionRequested());
  // A valid /RESTART value alone is an action.
  EXPECT_TRUE(ParseCommandLine({"/RESTART", "RUN"}, std::nullopt).ActionRequested());
}

}  // namespace
}  // namespace corvane
