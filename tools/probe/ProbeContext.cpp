#include "ProbeContext.h"

#include <cstdlib>

#include "protocol/ErrorCodes.h"

namespace corvane::probe {
namespace {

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
  return com.LastError == err::AccessRefused ? 3 : 2;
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
  if (opened != 0)
    return ReportFailure(com,
                         "the channel to " + what + " did not open (result " + std::to_string(opened) + ")");

  if (!options.user.empty()) {
    const char* password =
        options.passwordVariable.empty() ? nullptr : std::getenv(options.passwordVariable.c_str());
    if (password == nullptr) {
      std::fprintf(stderr, "error: --user needs --password-env naming a set environment variable\n");
      return 2;
    }
    LoginInfo info;
    if (!com.ReadLoginInfo(info)) return ReportFailure(com, "reading the login information failed");
    if (info.loginRequired != 0) {
      uint8_t result = 0;
      if (!com.SendLogin(options.user, password, info.challenge, result))
        return ReportFailure(com, "the controller refused the login");
    }
  }

  if (!com.Identify(255)) {
    if (com.LastError == err::AccessRefused)
      return ReportFailure(com, "the controller asks for a login (give --user and --password-env)");
    return ReportFailure(com, "identification failed");
  }
  return 0;
}

}  // namespace corvane::probe
