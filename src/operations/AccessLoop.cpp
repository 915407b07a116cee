/*
 * Sends a request, and on each refusal logs in and sends it again. `logins` counts granted logins:
 * with kMaxLoginsPerStep at 3, the request goes at most four times, and a fourth refusal comes
 * back as Answered after StillRefused.
 */
#include "operations/AccessLoop.h"

#include "discovery/ControllerRequests.h"

namespace corvane {

AccessEnd AccessLoop::Send(const std::function<int()>& request, int& result,
                           const std::function<void()>& afterLogin) {
  for (int logins = 0;; ++logins) {
    result = request();
    if (result != kRequestAccessDenied) return AccessEnd::Answered;
    // A controller that grants every login and still refuses the request would keep us here forever.
    if (logins == kMaxLoginsPerStep) {
      desk_.StillRefused();
      return AccessEnd::Answered;
    }
    LoginCredentials use = access_.credentials;
    // Without both credentials, a window asks for them; with nobody to ask, a partial login is
    // tried only when the desk allows it and something was given.
    if (!use.Complete()) {
      if (access_.interactive) {
        if (!desk_.AskCredentials(use)) return AccessEnd::Dismissed;
      } else if (!desk_.LogsInWithPartCredentials() || !use.Known()) {
        desk_.NoCredentials();
        return AccessEnd::Ended;
      }
    }
    bool granted = false;
    if (desk_.LogIn(use, granted) != kRequestOk) {
      desk_.LoginFailed();
      return AccessEnd::Ended;
    }
    if (!granted) {
      desk_.Denied(access_.interactive);
      return AccessEnd::Ended;
    }
    if (!desk_.Granted()) return AccessEnd::Ended;
    granted_ = std::move(use);
    if (afterLogin) afterLogin();
  }
}

}  // namespace corvane
