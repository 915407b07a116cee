#pragma once
// The one access loop: a controller request sent until it is not refused, with a login between (the
// credentials given, or asked for) and the tile's refresh after it. What the loop meets is told in
// the caller's own words through its desk: an operation's runner, the fleet plan's lines.
#include <functional>

#include "operations/Access.h"

namespace corvane {

// How often one step logs in before a refusal that follows a granted login counts as an error.
inline constexpr int kMaxLoginsPerStep = 3;
inline constexpr const char* kAccessStillRefused = "ACCESS STILL REFUSED AFTER A GRANTED LOGIN!";

// Where the loop logs in, and how each of its endings is told.
class AccessDesk {
 public:
  virtual ~AccessDesk() = default;
  // The credentials question, filled with what was given; false when it was closed without OK.
  virtual bool AskCredentials(LoginCredentials& entered) = 0;
  // The login on the caller's connection; a request result, `granted` when the controller let it in.
  virtual int LogIn(const LoginCredentials& use, bool& granted) = 0;
  // Refused, nobody to ask, and not enough given to log in with.
  virtual void NoCredentials() = 0;
  // The login exchange itself failed.
  virtual void LoginFailed() = 0;
  // The controller did not take the credentials (`interactive`: someone is there to be told).
  virtual void Denied(bool interactive) = 0;
  // After a granted login, before the request goes again; false when that ended the operation.
  virtual bool Granted() = 0;
  // Refused again after kMaxLoginsPerStep granted logins; the refusal then goes back to the caller.
  virtual void StillRefused() = 0;
  // Whether, with nobody to ask, a user name or a password alone is tried (else both are needed).
  virtual bool LogsInWithPartCredentials() const { return false; }
};

enum class AccessEnd {
  Answered,   // the request's last result (not a refusal, unless StillRefused) is in `result`
  Ended,      // the desk told the ending; the operation ends
  Dismissed,  // the credentials question was closed without OK: nothing told yet
};

class AccessLoop {
 public:
  AccessLoop(AccessDesk& desk, const Access& access) : desk_(desk), access_(access) {}

  // Sends `request` until it gives anything but a refusal (1). After each granted login
  // `afterLogin` runs (what was read before the refusal may be incomplete), then the request goes
  // again.
  AccessEnd Send(const std::function<int()>& request, int& result,
                 const std::function<void()>& afterLogin = nullptr);

  // What the last granted login used, empty before one. An operation keeps it only while it runs
  // (the extra connections of a FAST transfer log in with it) and never writes it anywhere.
  const LoginCredentials& GrantedLogin() const { return granted_; }

 private:
  AccessDesk& desk_;
  const Access& access_;
  LoginCredentials granted_;
};

}  // namespace corvane
