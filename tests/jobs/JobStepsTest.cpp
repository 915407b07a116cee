/*
 * Checks the step table that drives the command line, the help text, fleet actions and the job
 * record. Each row is checked on its own for completeness and unique names. Each row is then fed
 * through ParseCommandLine, searched for in HelpText and written by JobRecordJson, so a new row is
 * tested without a new test. Restart words and fleet action lookup are checked against the same
 * table, and a mixed command line shows that the record lists steps in run order, not in typed
 * order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "jobs/CommandLine.h"
#include "jobs/HelpText.h"
#include "jobs/JobRecord.h"
#include "jobs/JobSteps.h"

namespace corvane {
namespace {

// The value an option of this kind takes on a command line.
std::string ValueFor(StepValue kind) {
  // Gives each value kind a sample value that the parser accepts. None gives an empty string, so
  // the caller pushes no value argument, and the expected steps map then holds "" for that step.
  switch (kind) {
    case StepValue::None:
      return "";
    case StepValue::Project:
      return "Site/P.ZIP";
    case StepValue::RestartKind:
      return "HOT";
  }
  // Reached only if the kind holds a value outside the listed enumerators.
  return "";
}

// FindStep must return the row's own address, not a copy. Each help text must start with two
// spaces and the option, and end with a newline, so the texts can be joined into the help.
TEST(JobSteps, EveryRowIsCompleteAndNamesItsOwnStep) {
  std::set<std::string> names, options, words;
  for (const JobStep& step : JobSteps()) {
    ASSERT_TRUE(step.name && step.option && step.does && step.help && step.run && step.plan && step.window)
        << "a row of " << step.name;
    EXPECT_TRUE(names.insert(step.name).second) << step.name << " twice";
    EXPECT_TRUE(options.insert(step.option).second) << step.option << " twice";
    if (step.fleetAction) {
      EXPECT_TRUE(words.insert(step.fleetAction).second) << step.fleetAction << " twice";
    }
    EXPECT_EQ(FindStep(step.name), &step);
    const std::string help = step.help;
    EXPECT_EQ(help.rfind(std::string("  ") + step.option, 0), 0u)
        << "the help begins with the option: " << help;
    EXPECT_EQ(help.back(), '\n') << step.name;
  }
  // A name that is in no row gives nullptr.
  EXPECT_EQ(FindStep("erase"), nullptr);
}

// Lookup uses the job file's action word, compared in any letter case, and never the step's name.
// An empty word matches nothing.
TEST(JobSteps, FleetActionWordsInAnyLetterCase) {
  EXPECT_EQ(FindFleetAction("setClock"), FindStep("clock"));
  EXPECT_EQ(FindFleetAction("SETCLOCK"), FindStep("clock"));
  EXPECT_EQ(FindFleetAction("clock"), nullptr) << "the job file's word, not the record's name";
  EXPECT_EQ(FindFleetAction(""), nullptr);
}

// Only the exact upper-case words parse, and every kind's word parses back to that same kind.
TEST(JobSteps, RestartWords) {
  EXPECT_EQ(RestartKindFromWord("COLD"), kRestartCold);
  EXPECT_EQ(RestartKindFromWord("HOT"), kRestartHot);
  EXPECT_EQ(RestartKindFromWord("RUN"), kRestartRunOnly);
  EXPECT_EQ(RestartKindFromWord("Cold"), std::nullopt) << "exactly the upper-case words";
  for (const int kind : {kRestartCold, kRestartHot, kRestartRunOnly})
    EXPECT_EQ(RestartKindFromWord(RestartKindWord(kind)), kind);
}

// What every row gets from the table alone: its option is parsed, the help shows it, and the job
// record names it with its value.
TEST(JobSteps, EachStepReachesTheCommandLineTheHelpAndTheRecord) {
  const std::string help = HelpText();
  // The summary and the action words are wrapped into the text's lines.
  std::string flowing;
  // Collapses each run of whitespace into one space, so text wrapped across lines reads as one
  // line; "a\n   b" becomes "a b".
  for (const char c : help)
    if (!(std::isspace(static_cast<unsigned char>(c)) && !flowing.empty() && flowing.back() == ' '))
      flowing += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  const std::size_t list = flowing.find("(actions:");
  ASSERT_NE(list, std::string::npos);
  // Skips the 9 characters of "(actions:" and stops at the next ")". A trailing "," is added so
  // every word, the last included, is found as " word,"; "(actions: backup, setClock)" gives "
  // backup, setClock,".
  const std::string actions = flowing.substr(list + 9, flowing.find(')', list) - list - 9) + ",";
  for (const JobStep& step : JobSteps()) {
    std::vector<std::string> arguments = {"/IP", "10.0.0.1", step.option};
    const std::string value = ValueFor(step.value);
    if (!value.empty()) arguments.push_back(value);
    // Each option alone, with its value if it takes one, must parse with no usage errors into
    // exactly one step, keyed by the step's name.
    const JobSettings job = ParseCommandLine(arguments, std::nullopt);
    EXPECT_TRUE(job.usageErrors.empty()) << step.option;
    EXPECT_EQ(job.steps, (std::map<std::string, std::string>{{step.name, value}})) << step.option;
    EXPECT_TRUE(job.ActionRequested()) << step.option;

    EXPECT_NE(help.find(step.help), std::string::npos) << step.option;
    EXPECT_NE(flowing.find(step.does), std::string::npos) << step.option;
    if (step.fleetAction) {
      EXPECT_NE(actions.find(std::string(" ") + step.fleetAction + ","), std::string::npos);
    }

    const DeviceModel device;
    // An empty result and a default device are enough: requested.steps holds just this step, and a
    // row with a recordKey also stores its value under that key.
    const auto record = JobRecordJson(job, JobResult{}, device, 0, std::time_t{0}, std::time_t{0});
    EXPECT_EQ(record["requested"]["steps"], nlohmann::json::array({step.name})) << step.option;
    if (step.recordKey) {
      EXPECT_EQ(record["requested"][step.recordKey], value) << step.option;
    }
  }
}

// The options are typed in an order unlike the run order; the record must still list the steps in
// the order they run.
TEST(JobSteps, TheRecordListsTheStepsInTheOrderTheyRun) {
  const JobSettings job = ParseCommandLine(
      {"/RESTART", "RUN", "/SETRTC", "/LOAD", "p.zip", "/BACKUP", "/COMPARE", "q.zip", "/EEPROM"},
      std::nullopt);
  const DeviceModel device;
  const auto record = JobRecordJson(job, JobResult{}, device, 0, std::time_t{0}, std::time_t{0});
  EXPECT_EQ(record["requested"]["steps"],
            nlohmann::json::array({"backup", "compare", "load", "flash", "clock", "restart"}));
}

}  // namespace
}  // namespace corvane
