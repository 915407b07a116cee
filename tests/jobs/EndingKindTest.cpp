// How a step that failed ended is the kind its operation reported where it ended, never the words
// it logged: a reworded message keeps every exit status and every record's outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "jobs/CommandLineRun.h"
#include "jobs/ConnectionFields.h"
#include "jobs/ConsolePrompts.h"
#include "jobs/ExitCodes.h"
#include "operations/AccessStep.h"
#include "operations/ControllerOperations.h"
#include "operations/OperationRunner.h"

namespace corvane {
namespace {

// A context whose operations end before they send anything: no pauses, no questions.
struct Bench {
  Bench() {
    runner.SetPause([](int) {});
  }
  TSynZebLinkL3 com;
  OperationRunner runner;
  ConsolePrompts prompts{stdin, stderr, false};
  ConnectionFields fields;
  OperationContext ctx{com, runner, prompts, fields};

  // What the job makes of the last ending: its exit status and the record's outcome.
  std::pair<int, std::string> Job() const {
    JobResult result;
    result.outcome = OutcomeOfLastEnding(ctx);
    return {JobExitCode(result), JobOutcomeName(result.outcome)};
  }
};

// Every ending an operation reports that decides something beyond "failed", and the common ones,
// each as its operation reports it; `report` gets the text to log.
struct Ending {
  const char* what;
  const char* message;  // the text the operation logs today
  std::function<void(OperationRunner&, const std::string&)> report;
  int status;
  const char* outcome;
};

std::vector<Ending> Endings() {
  return {
      {"password protection without credentials", kPasswordProtectionDetected,
       [](OperationRunner& r, const std::string& t) {
         r.ReportOutcome(psFailed, t, EndingKind::AccessRefused);
       },
       kExitAccess, "access refused"},
      {"the EEPROM check's password protection", "Password protection!",
       [](OperationRunner& r, const std::string& t) {
         r.ReportOutcome(psFailed, t, EndingKind::AccessRefused);
       },
       kExitAccess, "access refused"},
      {"a refused login", kAccessDenied,
       [](OperationRunner& r, const std::string& t) {
         r.ReportOutcome(psFailed, t, EndingKind::AccessRefused);
       },
       kExitAccess, "access refused"},
      {"no device selected", kNoDeviceSelected,
       [](OperationRunner& r, const std::string& t) { r.FailBeforeTitle(t, EndingKind::NoDevice); },
       kExitUsage, "no device"},
      {"no project selected", kNoProjectSelected,
       [](OperationRunner& r, const std::string& t) { r.FailBeforeTitle(t); }, kExitOperationFailed,
       "failed"},
      {"a full disk or card", "THE PC'S DISK IS FULL",
       [](OperationRunner& r, const std::string& t) { r.ReportOutcome(psFailed, t, EndingKind::NoSpace); },
       kExitOperationFailed, "failed"},
      {"a dismissed dialog or a Cancel", kOperationCanceled,
       [](OperationRunner& r, const std::string& t) { r.ReportOutcome(psCanceled, t); }, kExitCanceled,
       "canceled"},
      {"an error", kErrorOccurred,
       [](OperationRunner& r, const std::string& t) { r.ReportOutcome(psFailed, t); }, kExitOperationFailed,
       "failed"},
  };
}

TEST(EndingKind, ARewordedEndingKeepsItsExitStatusAndRecordOutcome) {
  const std::vector<Ending> endings = Endings();
  for (const Ending& ending : endings) {
    // The words it logs today, new words, none, and every other ending's words.
    std::vector<std::string> texts = {ending.message, std::string("Reworded: ") + ending.message, "",
                                      "Something else entirely!"};
    for (const Ending& other : endings) texts.push_back(other.message);
    for (const std::string& text : texts) {
      Bench bench;
      ending.report(bench.runner, text);
      const auto [status, outcome] = bench.Job();
      EXPECT_EQ(status, ending.status) << ending.what << " logged as \"" << text << "\"";
      EXPECT_EQ(outcome, ending.outcome) << ending.what << " logged as \"" << text << "\"";
      EXPECT_EQ(bench.runner.LastOutcomeMessage(), text) << "the message is still shown as it was given";
    }
  }
}

// The operations themselves say which kind of ending they came to, at the place they end.
TEST(EndingKind, OperationsReportTheirKindWhereTheyEnd) {
  struct Case {
    const char* what;
    std::function<void(OperationContext&)> run;
    EndingKind kind;
    int status;
  };
  const std::vector<Case> cases = {
      {"an access step without credentials, asking nobody",
       [](OperationContext& ctx) {
         DeviceModel device;
         int result = 0;
         OperationAccess(ctx, device, Access{false, {}}).Send([] { return kRequestAccessDenied; }, result);
       },
       EndingKind::AccessRefused, kExitAccess},
      {"an access step with a user name alone",
       [](OperationContext& ctx) {
         DeviceModel device;
         int result = 0;
         OperationAccess(ctx, device, Access{false, {"operator", ""}})
             .Send([] { return kRequestAccessDenied; }, result);
       },
       EndingKind::AccessRefused, kExitAccess},
      {"a flash without a device", [](OperationContext& ctx) { FlashOperation(ctx, nullptr, Access{}); },
       EndingKind::NoDevice, kExitUsage},
      {"a clock setting without a device",
       [](OperationContext& ctx) { SetRtcOperation(ctx, nullptr, Access{}); }, EndingKind::NoDevice,
       kExitUsage},
      {"a dismissed dialog", [](OperationContext& ctx) { EndDismissed(ctx); }, EndingKind::Canceled,
       kExitCanceled},
  };
  for (const Case& c : cases) {
    Bench bench;
    c.run(bench.ctx);
    EXPECT_EQ(bench.runner.LastEndingKind(), c.kind) << c.what;
    EXPECT_EQ(bench.Job().first, c.status) << c.what;
  }
}

TEST(EndingKind, ADoneEndingSaysWhetherTheSessionHadWarnings) {
  Bench bench;
  bench.runner.ReportOutcome(psDone, "Done!");
  EXPECT_EQ(bench.runner.LastEndingKind(), EndingKind::Done);
  bench.runner.AddWarning("a card file was left out");
  bench.runner.ReportOutcome(psDone, "Done!");
  EXPECT_EQ(bench.runner.LastEndingKind(), EndingKind::DoneWithWarnings);
}

// The window colours the History page's rows by the outcome a record's name stands for.
TEST(EndingKind, EveryRecordedOutcomeNameReadsBackAsItsOutcome) {
  for (JobOutcome outcome :
       {JobOutcome::NothingRequested, JobOutcome::Succeeded, JobOutcome::Differs, JobOutcome::NoDevice,
        JobOutcome::DeviceNotFound, JobOutcome::AccessRefused, JobOutcome::Canceled, JobOutcome::Failed}) {
    ASSERT_TRUE(JobOutcomeNamed(JobOutcomeName(outcome)).has_value()) << JobOutcomeName(outcome);
    EXPECT_EQ(*JobOutcomeNamed(JobOutcomeName(outcome)), outcome) << JobOutcomeName(outcome);
  }
  EXPECT_EQ(JobOutcomeNamed(JobOutcomeName(JobOutcome::NoSpace)), JobOutcome::Failed);
  EXPECT_FALSE(JobOutcomeNamed("exploded").has_value());
}

}  // namespace
}  // namespace corvane
