/*
 * Holds what the probe verbs share. Connect opens the channel through OpenProbeChannel, logs in
 * when a user is given and the controller requires it, and then identifies. Every failure on the
 * way goes through ReportFailure, which prints the code of each layer and maps them to an exit
 * status. The print helpers write "name: value" lines to standard output.
 */
#include "ProbeContext.h"

#include <cstdlib>

#include "protocol/ErrorCodes.h"

namespace corvane::probe {
namespace {

// The codes of a request that got no reply over any carrier.
bool NoReply(uint32_t code) {
  return code == err::IpReplyFailed || code == err::SerialReceiveFailed || code == err::UsbNoReply ||
         code == err::UsbProbeNoAnswer || code == err::TunnelReceiveFailed;
}

void PrintCode(const char* name, uint32_t code) {
  std::fprintf(stderr, "%s: %u (%s)\n", name, code, err::Describe(code));
}

}  // namespace

int ReportFailure(const TSynZebLinkL3& com, const std::string& what) {
  std::fprintf(stderr, "error: %s\n", what.c_str());
  PrintCode("last_error", com.LastError);
  PrintCode("layer1_error", com.Layer1Error);
  PrintCode("layer2_error", com.Layer2Error);
  PrintCode("layer3_error", com.Layer3Error);
  if (!com.LastErrorText.empty()) std::fprintf(stderr, "last_error_text: %s\n", com.LastErrorText.c_str());
  // An access refusal is checked first, so it wins over a no-reply code.
  if (com.LastError == err::AccessRefused) return kExitAccess;
  // A no-reply code in either the last error or the layer 1 error counts as no controller found.
  if (NoReply(com.LastError) || NoReply(com.Layer1Error)) return kExitDeviceNotFound;
  return kExitOperationFailed;
}

const char* PasswordFrom(const std::string& variable, const char* option) {
  // An empty variable name is treated like an unset variable.
  const char* password = variable.empty() ? nullptr : std::getenv(variable.c_str());
  if (password == nullptr) std::fprintf(stderr, "error: %s needs a set environment variable\n", option);
  return password;
}

void PrintField(const char* name, const std::string& value) {
  std::printf("%s: %s\n", name, value.c_str());
}
void PrintField(const char* name, unsigned long long value) {
  std::printf("%s: %llu\n", name, value);
}
void PrintFlag(const char* name, bool value) {
  std::printf("%s: %s\n", name, value ? "yes" : "no");
}

int Connect(const ProbeOptions& options, TSynZebLinkL3& com) {
  std::string what;
  const int opened = OpenProbeChannel(options, com, what);
  if (opened != 0) {
    // The status ReportFailure returns is dropped; a channel that does not open always gives
    // kExitDeviceNotFound.
    ReportFailure(com, "the channel to " + what + " did not open (result " + std::to_string(opened) + ")");
    return kExitDeviceNotFound;
  }

  if (!options.user.empty()) {
    // The password is required only when a user is given, and it is checked before anything is
    // read.
    const char* password = PasswordFrom(options.passwordVariable, "--user with --password-env");
    if (password == nullptr) return kExitUsage;
    LoginInfo info;
    if (!com.ReadLoginInfo(info)) return ReportFailure(com, "reading the login information failed");
    // The login is sent only when the controller asks for one; otherwise the credentials go
    // unused.
    if (info.loginRequired != 0) {
      uint8_t result = 0;
      if (!com.SendLogin(options.user, password, info.challenge, result))
        return ReportFailure(com, "the controller refused the login");
    }
  }

  if (!com.Identify(255)) {
    // A refusal here names the options that supply credentials.
    if (com.LastError == err::AccessRefused)
      return ReportFailure(com, "the controller asks for a login (give --user and --password-env)");
    return ReportFailure(com, "identification failed");
  }
  return 0;
}

}  // namespace corvane::probe
