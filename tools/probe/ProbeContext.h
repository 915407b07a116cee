#pragma once
// What every verb of corvane-probe shares: the options, the open protocol object and the report.
#include <cstdio>
#include <string>
#include <vector>

#include "jobs/ExitCodes.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane::probe {

// The carrier the probe reaches the controller over.
enum class ProbeChannel { Udp, Tcp, Serial, Usb, Route };

struct ProbeOptions {
  ProbeChannel channel = ProbeChannel::Udp;
  std::string address;  // UDP and TCP
  std::string device;   // serial: the terminal device
  std::string baud = "19200";
  std::string station = "0";  // serial and USB
  std::string d2xxLibrary;    // USB: where the D2XX library lies, when not on the loader's path
  std::string routeServer;    // tunnel: HOST:PORT of the routing service
  std::string routePlc;       // tunnel: the controller's name there
  std::string routeUser;
  std::string routePasswordVariable;
  std::string applicationId = "CORVANE";
  std::string serviceId = "ZEBLINK";
  bool scrambled = false;
  uint16_t port = kDefaultPlcPort;
  int timeoutMs = 2000;
  std::string user;
  std::string passwordVariable;
  bool json = false;         // compare: the report as JSON on standard output
  bool compareData = false;  // compare: registers and databox count in the verdict
  std::string verb = "ident";
  std::vector<std::string> arguments;
};

// Prints "error: <what>" and every layer's code to standard error; returns the exit status:
// kExitAccess when the controller refused access, kExitDeviceNotFound when no reply came,
// kExitOperationFailed otherwise.
int ReportFailure(const TSynZebLinkL3& com, const std::string& what);

// The password in the variable that `variable` names, or nullptr after telling on standard error
// that the option `option` needs a set one.
const char* PasswordFrom(const std::string& variable, const char* option);

void PrintField(const char* name, const std::string& value);
void PrintField(const char* name, unsigned long long value);
void PrintFlag(const char* name, bool value);

// Opens the channel the options name; returns OpenChannel's result, `what` says where it leads.
int OpenProbeChannel(const ProbeOptions& options, TSynZebLinkL3& com, std::string& what);

// Opens the channel, logs in when the controller asks and credentials were given, and identifies.
// Returns 0 or the exit status of the failure (already reported): kExitDeviceNotFound when the
// channel did not open or nothing answered.
int Connect(const ProbeOptions& options, TSynZebLinkL3& com);

int RunIdent(const ProbeOptions& options, TSynZebLinkL3& com);

// Content transfers.
int RunDisk(const ProbeOptions& options, TSynZebLinkL3& com);
int RunList(const ProbeOptions& options, TSynZebLinkL3& com);
int RunGet(const ProbeOptions& options, TSynZebLinkL3& com);
int RunPut(const ProbeOptions& options, TSynZebLinkL3& com);
int RunMkdir(const ProbeOptions& options, TSynZebLinkL3& com);
int RunDownloadProgram(const ProbeOptions& options, TSynZebLinkL3& com);
int RunUploadProgram(const ProbeOptions& options, TSynZebLinkL3& com);
int RunDownloadRegisters(const ProbeOptions& options, TSynZebLinkL3& com);
int RunUploadRegisters(const ProbeOptions& options, TSynZebLinkL3& com);
int RunDownloadDatabox(const ProbeOptions& options, TSynZebLinkL3& com);
int RunUploadDatabox(const ProbeOptions& options, TSynZebLinkL3& com);

// The controller against a project (ProbeCompare.cpp): 0 the same, kExitDiffers when different.
int RunCompare(const ProbeOptions& options, TSynZebLinkL3& com);

}  // namespace corvane::probe
