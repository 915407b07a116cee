#include "jobs/CommandLine.h"

#include <netinet/in.h>

#include <cctype>

#include "base/DottedAddress.h"
#include "base/SplitText.h"
#include "jobs/FieldRules.h"
#include "jobs/JobSteps.h"

namespace corvane {
namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsOptionName(const std::string& upper) {
  // The steps' options come from their table.
  static const char* const kOptions[] = {
      "/PORT",        "/TIMEOUT",  "/QUERIES",   "/DONOTTERMINATE", "/EXCLUDE", "/IP",
      "/USERNAME",    "/PASSWORD", "/CONSOLE",   "/TRANSFER",       "/VERIFY",  "/NOVERIFY",
      "/COMPAREDATA", "/DATAONLY", "/FLEET",     "/PARALLEL",       "/PLAN",    "/RESUME",
      "/METRICS",     "/CHANNEL",  "/COM",       "/BAUD",           "/STATION", "/ROUTE",
      "/ROUTEUSER",   "/ROUTEPLC", "/NEWDEVICE", "/NOBACKUP",       "/OUT",     "/APPROVED",
      "/APPROVER",    "/?"};
  for (const char* option : kOptions)
    if (upper == option) return true;
  for (const JobStep& step : JobSteps())
    if (upper == step.option) return true;
  return false;
}

// Which arguments some pass took, as an option or as an option's value; the rest is ignored.
using TakenArguments = std::vector<bool>;

class ArgumentPass {
 public:
  ArgumentPass(const std::vector<std::string>& arguments, TakenArguments& taken)
      : arguments_(arguments), taken_(taken) {}

  // Moves to the next argument; false at the end.
  bool Next() { return ++index_ < arguments_.size(); }
  std::string Option() const { return UpperCase(arguments_[index_]); }
  // The current argument is an option of this pass.
  void Take() { taken_[index_] = true; }
  // Where the current argument (or the value just taken) stands, from 0.
  std::size_t Index() const { return index_; }

  // The value following the current option, skipped when taken.
  std::optional<std::string> TakeValue(bool mayBeginWithSlash = false) {
    const std::size_t next = index_ + 1;
    if (next >= arguments_.size()) return std::nullopt;
    const std::string& value = arguments_[next];
    if (value.empty() || (!mayBeginWithSlash && value.front() == '/')) return std::nullopt;
    index_ = next;
    taken_[index_] = true;
    return value;
  }

  // A file path: here an absolute path begins with "/", so such a value is taken unless it is one
  // of the options.
  std::optional<std::string> TakePath() {
    const std::size_t next = index_ + 1;
    if (next >= arguments_.size()) return std::nullopt;
    const std::string& value = arguments_[next];
    if (value.empty() || IsOptionName(UpperCase(value))) return std::nullopt;
    index_ = next;
    taken_[index_] = true;
    return value;
  }

 private:
  const std::vector<std::string>& arguments_;
  TakenArguments& taken_;
  std::size_t index_ = static_cast<std::size_t>(-1);
};

std::optional<int> ParseParallel(const std::string& text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const int count = std::stoi(text);
  if (count < 1 || count > kMaxParallel) return std::nullopt;
  return count;
}

std::optional<TransferMode> ParseTransferMode(const std::string& text) {
  TransferMode mode = TransferMode::Slow;
  if (!TransferModeFromText(text, mode)) return std::nullopt;
  return mode;
}

// A port the requests can use; the window's field keeps whatever is typed.
bool IsPortNumber(const std::string& text) {
  const auto number = ParseFieldNumber(text);
  return number && *number >= 1 && *number <= 65535;
}

bool IsTimeoutNumber(const std::string& text) {
  const auto number = ParseFieldNumber(text);
  return number && *number >= 1;
}

// Meant as an IPv4 address (digits and dots, or a number the C library would read), so it must be
// one, read in decimal as the connection reads it. Other texts are host names, which the search resolves.
bool IsBrokenDottedAddress(const std::string& text) {
  if (!MeantAsNumericAddress(text)) return false;
  const auto address = ParseDottedAddress(text);
  return !address || *address == INADDR_ANY;
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The options of the channel, each with its value. Mistakes are usage errors: a job that goes out
// another way than asked could reach another controller.
bool TakeChannelOption(ArgumentPass& pass, const std::string& option, JobSettings& job) {
  static const struct {
    const char* option;
    const char* needs;
    std::string ChannelSettings::*field;
  } kValues[] = {
      {"/COM", "COM1 to COM6 or the path of a serial device", &ChannelSettings::com},
      {"/BAUD", "the baud rate", &ChannelSettings::baud},
      {"/STATION", "the controller's station", &ChannelSettings::station},
      {"/ROUTE", "HOST:PORT of the routing service", &ChannelSettings::routeServer},
      {"/ROUTEUSER", "the routing service's user", &ChannelSettings::routeUser},
      {"/ROUTEPLC", "the controller's name at the routing service", &ChannelSettings::routePlc},
  };
  if (option == "/CHANNEL") {
    const auto value = pass.TakeValue();
    const auto name = value ? ChannelNameFromWord(*value) : std::nullopt;
    if (name)
      job.channel.name = *name;
    else
      job.usageErrors.push_back(value ? std::string("/CHANNEL takes ") + ChannelWords() + ", not " +
                                            Quoted(*value)
                                      : std::string("/CHANNEL needs ") + ChannelWords());
    return true;
  }
  for (const auto& entry : kValues) {
    if (option != entry.option) continue;
    // A device's path begins with "/", so a value is taken unless it is one of the options.
    if (auto value = pass.TakePath())
      job.channel.*entry.field = std::move(*value);
    else
      job.usageErrors.push_back(std::string(entry.option) + " needs " + entry.needs);
    return true;
  }
  return false;
}

// The channel's options belong to their kind, and the kind's settings must be whole before anything
// is sent. A fleet run's controllers name their channels in the job file.
void CheckChannelOptions(const std::vector<std::string>& arguments, JobSettings& job) {
  static const struct {
    const char* option;
    ChannelName kinds[2];
  } kBelongs[] = {
      {"/COM", {ChannelName::Serial, ChannelName::Serial}},
      {"/BAUD", {ChannelName::Serial, ChannelName::Serial}},
      {"/STATION", {ChannelName::Serial, ChannelName::Usb}},
      {"/ROUTE", {ChannelName::Route, ChannelName::Route}},
      {"/ROUTEUSER", {ChannelName::Route, ChannelName::Route}},
      {"/ROUTEPLC", {ChannelName::Route, ChannelName::Route}},
  };
  bool named = false;
  for (const auto& argument : arguments) {
    const std::string upper = UpperCase(argument);
    named = named || upper == "/CHANNEL";
    for (const auto& entry : kBelongs)
      if (upper == entry.option && job.channel.name != entry.kinds[0] && job.channel.name != entry.kinds[1])
        job.usageErrors.push_back(
            std::string(entry.option) + " belongs to /CHANNEL " + ChannelKindOf(entry.kinds[0]).word +
            (entry.kinds[1] != entry.kinds[0] ? std::string(" or ") + ChannelKindOf(entry.kinds[1]).word
                                              : std::string()));
  }
  if (job.fleetFile) {
    if (named)
      job.usageErrors.push_back(
          "/CHANNEL of a fleet run stands in its job file: \"channel\" of each controller");
    return;
  }
  if (const std::string problem = ChannelSettingsProblem(job.channel); !problem.empty())
    job.usageErrors.push_back(problem);
  if (job.channel.name == ChannelName::Route && job.channel.routePassword.empty())
    job.usageErrors.push_back(std::string("/CHANNEL ROUTE takes the routing service's password from ") +
                              kRoutePasswordVariable);
  if (!job.channel.Addressed() && !job.addresses.empty())
    job.usageErrors.push_back(std::string("/IP names a controller on UDP or TCP; /CHANNEL ") +
                              ChannelKindOf(job.channel.name).word + " reaches the one on its line");
}

void FirstPass(const std::vector<std::string>& arguments, TakenArguments& taken, JobSettings& job) {
  ArgumentPass pass(arguments, taken);
  while (pass.Next()) {
    const std::string option = pass.Option();
    if (IsOptionName(option)) pass.Take();
    if (option == "/PORT") {
      if (auto value = pass.TakeValue()) {
        if (!IsPortNumber(*value))
          job.valueErrors.push_back("/PORT takes a port number from 1 to 65535, not " + Quoted(*value));
        job.portText = std::move(*value);
      }
    } else if (option == "/TIMEOUT") {
      if (auto value = pass.TakeValue()) {
        if (!IsTimeoutNumber(*value))
          job.valueErrors.push_back("/TIMEOUT takes a time in milliseconds, not " + Quoted(*value));
        job.timeoutText = std::move(*value);
      }
    } else if (option == "/QUERIES") {
      job.access.interactive = true;
    } else if (option == "/DONOTTERMINATE") {
      job.terminateAtEnd = false;
    } else if (option == "/EXCLUDE") {
      if (const auto value = pass.TakeValue(true)) job.excludeMasks = SplitText(*value, ';');
    } else if (option == "/CONSOLE") {
      job.console = true;
    } else if (option == "/TRANSFER") {
      const auto value = pass.TakeValue();
      const auto mode = value ? ParseTransferMode(*value) : std::nullopt;
      if (mode)
        job.transferMode = mode;
      else
        job.usageErrors.push_back(value ? "/TRANSFER takes AUTO, FAST or SLOW, not \"" + *value + "\""
                                        : "/TRANSFER needs AUTO, FAST or SLOW");
    } else if (option == "/VERIFY") {
      job.verifyAfterLoad = true;
    } else if (option == "/NOVERIFY") {
      job.verifyAfterLoad = false;
    } else if (option == "/COMPAREDATA") {
      job.compareData = true;
    } else if (option == "/DATAONLY") {
      job.dataOnly = true;
    } else if (option == "/NEWDEVICE") {
      job.newDevice = true;
    } else if (TakeChannelOption(pass, option, job)) {
    } else if (option == "/FLEET") {
      if (auto value = pass.TakePath())
        job.fleetFile = std::move(*value);
      else
        job.usageErrors.push_back("/FLEET needs the path of a job file");
    } else if (option == "/PARALLEL") {
      const auto value = pass.TakeValue();
      const auto count = value ? ParseParallel(*value) : std::nullopt;
      if (count)
        job.parallel = *count;
      else
        job.usageErrors.push_back("/PARALLEL takes a number from 1 to " + std::to_string(kMaxParallel));
    } else if (option == "/PLAN") {
      job.plan = true;
    } else if (option == "/RESUME") {
      if (auto value = pass.TakePath())
        job.resumeResults = std::move(*value);
      else
        job.usageErrors.push_back("/RESUME needs the path of a former run's results.jsonl, or last");
    } else if (option == "/NOBACKUP") {
      job.noBackup = true;
    } else if (option == "/OUT") {
      if (auto value = pass.TakePath())
        job.planOut = std::move(*value);
      else
        job.usageErrors.push_back("/OUT needs the path of the plan file to write");
    } else if (option == "/APPROVED") {
      if (auto value = pass.TakePath())
        job.approvedPlan = std::move(*value);
      else
        job.usageErrors.push_back("/APPROVED needs the path of the approved plan file");
    } else if (option == "/APPROVER") {
      if (auto value = pass.TakeValue(); value && !value->empty())
        job.approver = std::move(*value);
      else
        job.usageErrors.push_back("/APPROVER needs the name of whoever approved the plan");
    } else if (option == "/METRICS") {
      if (auto value = pass.TakePath())
        job.metricsFile = std::move(*value);
      else
        job.usageErrors.push_back("/METRICS needs the path of the monitoring file");
    } else if (option == "/?" || option == "--HELP" || option == "-H") {
      pass.Take();
      job.helpRequested = true;
    } else if (option == "--VERSION" || option == "-V") {
      pass.Take();
      job.versionRequested = true;
    }
  }
}

// The options of a fleet run belong together: its companions need /FLEET, and what a single job
// takes from the command line (controller, action, credentials, questions) a fleet run takes from
// its job file alone, so that nothing on the command line silently applies to every controller.
void CheckFleetOptions(const std::vector<std::string>& arguments, JobSettings& job) {
  if (!job.fleetFile) {
    bool companion = job.plan || job.resumeResults.has_value();
    for (const auto& argument : arguments) companion = companion || UpperCase(argument) == "/PARALLEL";
    if (companion)
      job.usageErrors.push_back("/PARALLEL, /PLAN and /RESUME belong to a fleet run (/FLEET FILE)");
    if (job.noBackup || job.planOut || job.approvedPlan || job.approver)
      job.usageErrors.push_back(
          "/NOBACKUP, /OUT, /APPROVED and /APPROVER belong to a fleet run (/FLEET FILE)");
    return;
  }
  if (job.planOut && !job.plan)
    job.usageErrors.push_back("/OUT writes the plan of /PLAN; give /PLAN as well");
  if (job.approvedPlan && job.plan)
    job.usageErrors.push_back("/APPROVED runs an approved plan; /PLAN only makes one");
  if (job.approver && !job.approvedPlan)
    job.usageErrors.push_back("/APPROVER names who approved the plan of /APPROVED; give /APPROVED as well");
  if (job.dataOnly)
    job.usageErrors.push_back("/DATAONLY of a fleet run stands in its job file: \"dataOnly\": true");
  if (job.newDevice)
    job.usageErrors.push_back("/NEWDEVICE of a fleet run stands in its job file: \"newDevice\": true");
  if (!job.addresses.empty() || job.ActionRequested() || job.access.credentials.Known() ||
      job.access.interactive) {
    std::string options = "/IP, ";
    for (const JobStep& step : JobSteps()) options += std::string(step.option) + ", ";
    job.usageErrors.push_back(
        "/FLEET takes the controllers, the action and the credentials from its job file; leave out " +
        options + "/USERNAME, /PASSWORD and /QUERIES");
  }
}

// A step's option with its value, if it takes one. An option without its value does nothing in the
// window, and a /RESTART word other than the three switches its restart off there; either stops a
// console job before it begins.
void TakeStep(ArgumentPass& pass, const JobStep& step, JobSettings& job) {
  switch (step.value) {
    case StepValue::None:
      job.steps[step.name];
      break;
    case StepValue::Project:
      if (auto value = pass.TakePath())
        job.steps[step.name] = std::move(*value);
      else
        job.valueErrors.push_back(std::string(step.option) + " needs the path of a project file");
      break;
    case StepValue::RestartKind:
      if (auto value = pass.TakeValue()) {
        if (RestartKindFromWord(*value)) {
          job.steps[step.name] = std::move(*value);
        } else {
          job.valueErrors.push_back(std::string(step.option) + " takes COLD, HOT or RUN (in capitals), not " +
                                    Quoted(*value));
          job.steps.erase(step.name);
        }
      } else {
        job.valueErrors.push_back(std::string(step.option) +
                                  " needs a value: COLD, HOT or RUN (in capitals)");
      }
      break;
  }
}

void SecondPass(const std::vector<std::string>& arguments, TakenArguments& taken, JobSettings& job) {
  ArgumentPass pass(arguments, taken);
  while (pass.Next()) {
    const std::string option = pass.Option();
    if (option == "/IP") {
      if (auto value = pass.TakeValue()) {
        if (IsBrokenDottedAddress(*value))
          job.valueErrors.push_back("/IP: " + Quoted(*value) + " is not a valid address");
        job.addresses.push_back(std::move(*value));
      }
    } else if (option == "/USERNAME") {
      if (auto value = pass.TakeValue()) job.access.credentials.user = std::move(*value);
    } else if (option == "/PASSWORD") {
      if (auto value = pass.TakeValue()) {
        job.access.credentials.password = std::move(*value);
        job.passwordArguments.push_back(pass.Index());
      }
    } else {
      for (const JobStep& step : JobSteps())
        if (option == step.option) TakeStep(pass, step, job);
    }
  }
}

}  // namespace

JobSettings ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::optional<std::string>& passwordFromEnvironment,
                             const std::optional<std::string>& routePasswordFromEnvironment) {
  JobSettings job;
  if (routePasswordFromEnvironment) job.channel.routePassword = *routePasswordFromEnvironment;
  TakenArguments taken(arguments.size(), false);
  FirstPass(arguments, taken, job);
  SecondPass(arguments, taken, job);
  CheckFleetOptions(arguments, job);
  CheckChannelOptions(arguments, job);
  // What neither pass took is ignored. Its text is never repeated, since it may be a password
  // given to a mistyped option; only an argument that looks like a long option is named.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (taken[i]) continue;
    if (arguments[i].rfind("--", 0) == 0)
      job.usageErrors.push_back("unknown option " + Quoted(arguments[i]));
    else
      job.ignoredArguments.push_back(i + 1);
  }
  if (passwordFromEnvironment && !passwordFromEnvironment->empty())
    job.access.credentials.password = *passwordFromEnvironment;
  return job;
}

}  // namespace corvane
