// The compare verb: the controller against a project, through the same operation as corvane's
// /COMPARE (the controller is only read). The log goes to standard output, or to standard error
// when --json keeps standard output for the report.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProbeContext.h"
#include "base/KeloError.h"
#include "base/TemporaryFolder.h"
#include "discovery/DeviceModel.h"
#include "discovery/DeviceTileData.h"
#include "discovery/QueryAddress.h"
#include "operations/CompareOperation.h"
#include "operations/ComparisonRender.h"
#include "operations/OperationContext.h"
#include "operations/OperationRunner.h"
#include "operations/UserPrompts.h"

namespace corvane::probe {
namespace {

// Log lines as they are completed: a line is printed when the next one starts, so that what a
// transfer appends to it ("... Ok") is part of it.
class LogPrinter : public ProgressSink {
 public:
  explicit LogPrinter(std::FILE* out) : out_(out) {}
  ~LogPrinter() override { Flush(); }
  void LogLineAdded(int, const std::string& line) override {
    Flush();
    pending_ = line;
    held_ = true;
  }
  void LogLineExtended(int, const std::string& line, const std::string&) override {
    pending_ = line;
    held_ = true;
  }
  void CurrentMessageChanged(const std::string&) override {}
  void StateChanged(ProgressState, bool) override {}
  void ProgressMaxChanged(int) override {}
  void ProgressPositionChanged(int) override {}
  void Flush() {
    if (held_) std::fprintf(out_, "%s\n", pending_.c_str());
    held_ = false;
  }

 private:
  std::FILE* out_;
  std::string pending_;
  bool held_ = false;
};

// The probe never asks: every question stays unanswered and the credentials come from the options.
class NoPrompts : public UserPrompts {
 public:
  PromptAnswer Ask(const std::string&, const std::string&, PromptIcon, PromptButtons, PromptAnswer) override {
    return PromptAnswer::Closed;
  }
  bool AskCredentials(const DeviceModel*, std::string&, std::string&) override { return false; }
  std::optional<std::size_t> SelectFile(const std::string&, const std::vector<std::string>&) override {
    return std::nullopt;
  }
  std::optional<std::string> AskSaveBackup(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  ConversionChoice AskConversionOutcome(const std::string&, const std::string&) override {
    return ConversionChoice::DoNothing;
  }
};

struct ProbeSettings : ConnectionSettings {
  explicit ProbeSettings(const ProbeOptions& options) : options(options) {}
  uint16_t Port() const override { return options.port; }
  int TimeoutMs() const override { return options.timeoutMs; }
  const ProbeOptions& options;
};

}  // namespace

int RunCompare(const ProbeOptions& options, TSynZebLinkL3& com) {
  if (options.channel != ProbeChannel::Udp) {
    std::fprintf(stderr, "error: compare reads the controller as a backup does, over UDP only\n");
    return kExitUsage;
  }
  std::error_code ignored;
  const std::string projectPath =
      std::filesystem::absolute(options.arguments[0], ignored).lexically_normal().string();
  // A project that is not there is told before the controller is asked anything.
  if (::access(projectPath.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "error: cannot read the project %s: %s\n", projectPath.c_str(),
                 std::strerror(errno));
    return kExitNoInput;
  }
  Access access;
  access.credentials.user = options.user;
  if (!options.user.empty()) {
    const char* value = PasswordFrom(options.passwordVariable, "--user with --password-env");
    if (value == nullptr) return kExitUsage;
    access.credentials.password = value;
  }
  // The operation's data folder: private to this run, removed at its end.
  std::optional<TemporaryFolder> made;
  try {
    made.emplace("corvane-probe.");
  } catch (const KeloError& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return kExitCannotCreate;
  }
  const TemporaryFolder& data = *made;

  LogPrinter log(options.json ? stderr : stdout);
  OperationRunner runner(&log);
  runner.SetPause([](int) {});
  runner.SetLogFilePath(data.Path() + kLogFileName);
  NoPrompts prompts;
  const ProbeSettings settings(options);
  OperationContext ctx(com, runner, prompts, settings);
  ctx.dataFolder = data.Path();

  TDiscoveredPLC answer;
  const int found = QueryAddress(options.address, options.port, answer, options.timeoutMs, {});
  if (found < kQueryFound) {
    std::fprintf(stderr, "error: no controller answered at %s:%u (%d)\n", options.address.c_str(),
                 unsigned{options.port}, found);
    return kExitDeviceNotFound;
  }
  DeviceModel device;
  FillDeviceModel(device, answer, com, options.port, options.timeoutMs);

  TKeloProject project(data.Path());
  project.SetFileName(projectPath);
  CompareOptions compare;
  compare.data = options.compareData;
  const auto report = CompareOperation(ctx, &project, &device, access, compare);
  log.Flush();
  if (!report) {
    const std::string message = runner.LastOutcomeMessage();
    std::fprintf(stderr, "error: the comparison ended: %s\n", message.empty() ? "failed" : message.c_str());
    if (runner.LastEndingKind() == EndingKind::AccessRefused) return kExitAccess;
    return kExitOperationFailed;
  }
  if (options.json) std::fputs(ComparisonJson(*report).c_str(), stdout);
  return report->Differs() ? kExitDiffers : kExitSuccess;
}

}  // namespace corvane::probe
