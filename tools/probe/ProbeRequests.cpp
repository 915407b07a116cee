// The verbs built on the main window's controller requests and on the scan and address search. The
// request verbs open their own channel through the request, exactly as the desktop does, and print
// the request's result as "result: N".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProbeContext.h"
#include "discovery/ControllerRequests.h"
#include "discovery/DeviceDiscovery.h"
#include "discovery/QueryAddress.h"

namespace corvane::probe {
namespace {

// Callback handed to both ScanForDevices and SearchForDevice: each reported answer becomes one
// tab-separated line on standard output with the dotted address, CPU type, identText3 and firmware
// version, in that order.
void PrintAnswer(const TDiscoveredPLC& answer) {
  std::printf("%s\t%s\t%s\t%s\n", DottedAddress(answer.ipAddress).c_str(), answer.cpuType.c_str(),
              answer.identText3.c_str(), answer.firmwareVersion.c_str());
}

// Prints the result; a failure also goes to standard error with every layer's code.
int Finish(const TSynZebLinkL3& com, const char* request, int result) {
  // The result line is printed before the check, so a failed request still shows its code on
  // standard output; only kRequestOk gives exit status 0, and any other value ends with whatever
  // ReportFailure returns.
  std::printf("result: %d\n", result);
  if (result == kRequestOk) return 0;
  return ReportFailure(com, std::string(request) + " returned " + std::to_string(result));
}

// Resolves the login password through PasswordFrom from the variable named by --password-env;
// every caller here turns a nullptr into kExitUsage before anything is sent.
const char* Password(const ProbeOptions& options) {
  return PasswordFrom(options.passwordVariable, "--user with --password-env");
}

// Logs in first when credentials were given, as the desktop does after the controller asked for them.
// Returns 0 or the exit status of the failure.
int LoginIfAsked(const ProbeOptions& options, TSynZebLinkL3& com) {
  // Without --user no login is tried, and the verb goes on with the channel as it is.
  if (options.user.empty()) return 0;
  const char* password = Password(options);
  if (password == nullptr) return kExitUsage;
  bool granted = false;
  // LoginToPlc reports two things: its return code for the exchange and granted for the
  // controller's decision. A failed exchange exits with ReportFailure's status, while a completed
  // but refused login always exits with kExitAccess, whatever ReportFailure returned.
  const int result =
      LoginToPlc(com, options.address, options.port, options.timeoutMs, options.user, password, granted);
  if (result != kRequestOk) return ReportFailure(com, "LoginToPlc returned " + std::to_string(result));
  if (!granted) {
    ReportFailure(com, "the controller refused the login");
    return kExitAccess;
  }
  return 0;
}

}  // namespace

// The channel is ignored: scan is registered with connects false, so it arrives unopened. The
// result splits three ways: negative is a failure (kExitOperationFailed), zero means nothing
// answered (kExitDeviceNotFound), and anything positive ends with 0.
int RunScan(const ProbeOptions& options, TSynZebLinkL3&) {
  std::fprintf(stderr, "warning: scan broadcasts discovery requests on every local IPv4 interface\n");
  const int result = ScanForDevices(options.port, options.timeoutMs, SleepWait, PrintAnswer);
  if (result < 0) {
    std::fprintf(stderr, "error: scanning failed (%d)\n", result);
    return kExitOperationFailed;
  }
  if (result == 0) {
    std::fprintf(stderr, "no controller answered\n");
    return kExitDeviceNotFound;
  }
  return 0;
}

int RunQuery(const ProbeOptions& options, TSynZebLinkL3&) {
  const std::string address = options.arguments.empty() ? options.address : options.arguments[0];
  if (address.empty()) {
    std::fprintf(stderr, "error: query needs an ADDRESS\n");
    return kExitUsage;
  }
  const int result = SearchForDevice(address, options.port, options.timeoutMs, {}, PrintAnswer);
  // Any result below kQueryFound counts as not found; kQueryFound and every value above it end
  // with 0.
  if (result < kQueryFound) {
    std::fprintf(stderr, "device not found at %s (%d)\n", address.c_str(), result);
    return kExitDeviceNotFound;
  }
  return 0;
}

int RunInfo(const ProbeOptions& options, TSynZebLinkL3& com) {
  if (const int status = LoginIfAsked(options, com); status != 0) return status;
  TPlcInfoStruct info;
  const int result = ReadPlcInfo(com, options.address, options.port, options.timeoutMs, info);
  // The fields are printed whatever ReadPlcInfo returned, and the result line from Finish always
  // comes last.
  PrintField("program_name", info.programName);
  PrintField("program_version", info.programVersion);
  PrintField("compiler_version", info.compilerVersion);
  PrintField("target_plc", info.targetPlc);
  PrintField("compile_date", info.compileDate);
  PrintField("compile_time", info.compileTime);
  PrintFlag("running", info.running);
  PrintFlag("program_valid", info.programValid);
  PrintFlag("card_present", info.cardPresent);
  PrintField("card_size_kb", info.cardSizeKB);
  PrintField("card_free_kb", info.cardFreeKB);
  return Finish(com, "ReadPlcInfo", result);
}

int RunNetconfig(const ProbeOptions& options, TSynZebLinkL3& com) {
  if (const int status = LoginIfAsked(options, com); status != 0) return status;
  NetworkConfig config;
  const int result = ReadNetworkConfig(com, options.address, options.port, options.timeoutMs, config);
  // A negative count prints as 0 and runs no loop. The loop stops at kMaxNetworkInterfaces as well
  // as at count, so a larger count never indexes past entries. Keys count from 1, e.g. count 2
  // prints interface_1_address through interface_2_gateway.
  PrintField("interface_count", static_cast<unsigned long long>(config.count < 0 ? 0 : config.count));
  for (std::size_t i = 0; i < kMaxNetworkInterfaces && static_cast<std::int32_t>(i) < config.count; ++i) {
    const std::string prefix = "interface_" + std::to_string(i + 1) + "_";
    PrintField((prefix + "address").c_str(), DottedAddress(config.entries[i].address));
    PrintField((prefix + "mask").c_str(), DottedAddress(config.entries[i].mask));
    PrintField((prefix + "gateway").c_str(), DottedAddress(config.entries[i].gateway));
  }
  return Finish(com, "ReadNetworkConfig", result);
}

int RunHalt(const ProbeOptions& options, TSynZebLinkL3& com) {
  if (const int status = LoginIfAsked(options, com); status != 0) return status;
  return Finish(com, "HaltPlc", HaltPlc(com, options.address, options.port, options.timeoutMs));
}

int RunRestart(const ProbeOptions& options, TSynZebLinkL3& com) {
  // Indexing without a check relies on the restart entry's argument range of 1 to 1, which main
  // enforces; the word is checked before any login, so a wrong word sends nothing.
  const std::string& which = options.arguments[0];
  int kind = 0;
  if (which == "cold") {
    kind = kRestartCold;
  } else if (which == "hot") {
    kind = kRestartHot;
  } else if (which == "run") {
    kind = kRestartRunOnly;
  } else {
    std::fprintf(stderr, "error: restart takes cold, hot or run\n");
    return kExitUsage;
  }
  if (const int status = LoginIfAsked(options, com); status != 0) return status;
  return Finish(com, "RestartPlc", RestartPlc(com, options.address, options.port, options.timeoutMs, kind));
}

int RunEeprom(const ProbeOptions& options, TSynZebLinkL3& com) {
  const std::string which = options.arguments.empty() ? "" : options.arguments[0];
  // No argument reads the current state (the last branch); the word is checked before logging in,
  // so a wrong one sends nothing.
  if (which != "" && which != "on" && which != "off" && which != "program" && which != "progress") {
    std::fprintf(stderr, "error: eeprom takes on, off, program or progress\n");
    return kExitUsage;
  }
  if (const int status = LoginIfAsked(options, com); status != 0) return status;
  if (which == "on" || which == "off") {
    return Finish(com, "SetEepromState",
                  SetEepromState(com, options.address, options.port, options.timeoutMs, which == "on"));
  }
  if (which == "program")
    return Finish(com, "ProgramEeprom", ProgramEeprom(com, options.address, options.port, options.timeoutMs));
  if (which == "progress") {
    FlashProgress progress;
    const int result = ReadFlashProgress(com, options.address, options.port, options.timeoutMs, progress);
    PrintField("total", progress.total);
    PrintField("position", progress.position);
    PrintFlag("busy", progress.busy);
    return Finish(com, "ReadFlashProgress", result);
  }
  bool enabled = false;
  const int result = ReadEepromState(com, options.address, options.port, options.timeoutMs, enabled);
  PrintFlag("eeprom_enabled", enabled);
  return Finish(com, "ReadEepromState", result);
}

int RunSetClock(const ProbeOptions& options, TSynZebLinkL3& com) {
  if (const int status = LoginIfAsked(options, com); status != 0) return status;
  ClockSent sent;
  const int result = SetPlcClock(com, options.address, options.port, options.timeoutMs, sent);
  // The sent time is shown only after a successful request. Its four time bytes print as
  // time[1]:time[0]:time[3].time[2], so time {30, 14, 5, 7} prints as 14:30:07.05.
  if (result == kRequestOk) {
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u %02u:%02u:%02u.%02u", unsigned{sent.day}, unsigned{sent.month},
                  sent.year, unsigned{sent.time[1]}, unsigned{sent.time[0]}, unsigned{sent.time[3]},
                  unsigned{sent.time[2]});
    PrintField("clock_sent", text);
  }
  return Finish(com, "SetPlcClock", result);
}

int RunLogin(const ProbeOptions& options, TSynZebLinkL3& com) {
  // Unlike the other verbs, login insists on --user, and granted is printed even when the request
  // failed.
  if (options.user.empty()) {
    std::fprintf(stderr, "error: login needs --user and --password-env\n");
    return kExitUsage;
  }
  const char* password = Password(options);
  if (password == nullptr) return kExitUsage;
  bool granted = false;
  const int result =
      LoginToPlc(com, options.address, options.port, options.timeoutMs, options.user, password, granted);
  PrintFlag("granted", granted);
  const int status = Finish(com, "LoginToPlc", result);
  // A failed request keeps Finish's status; only a completed request whose login was refused turns
  // 0 into kExitAccess.
  if (status == 0 && !granted) return kExitAccess;
  return status;
}

}  // namespace corvane::probe
