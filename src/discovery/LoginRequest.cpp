// LoginToPlc: asks whether the controller wants a login and, when it does, answers its challenge.
#include "discovery/RequestSteps.h"

namespace corvane {

int LoginToPlc(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
               const std::string& user, const std::string& password, bool& granted) {
  granted = false;
  const int opened = request_steps::Open(com, address, port, timeoutMs).result;
  if (opened != 0) return request_steps::OpenFailure(opened, kLoginOpenNoAnswer, kLoginOpenFailed);

  LoginInfo info;
  com.LastError = 0;
  if (!com.ReadLoginInfo(info)) {
    if (com.LastError == err::AccessRefused) return kLoginStateRefused;
    // A controller without the login service needs no login. (The protocol object reports every
    // failure of the login services as a refusal, so in practice this is reached only if that changes.)
    granted = true;
    return kRequestOk;
  }
  if (info.loginRequired == 0) {
    granted = true;
    return kRequestOk;
  }

  uint8_t grantByte = 0;
  com.LastError = 0;
  if (com.SendLogin(user, password, info.challenge, grantByte)) {
    granted = true;
    return kRequestOk;
  }
  // SendLogin fails both when the exchange failed and when the controller answered "not granted", and
  // leaves 3001 for either. A denied login is still a login that ran (the caller then shows "Access
  // denied!"), so ask the controller once more: if it answers, the login ran and was refused.
  LoginInfo after;
  com.LastError = 0;
  if (!com.ReadLoginInfo(after)) return kLoginExchangeFailed;
  granted = after.loginRequired == 0;
  return kRequestOk;
}

}  // namespace corvane
