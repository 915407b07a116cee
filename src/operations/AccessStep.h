#pragma once
// The access step every operation shares: the access loop told through the operation's runner, and
// the common endings of a controller step.
#include <functional>
#include <string>

#include "operations/AccessLoop.h"
#include "operations/OperationContext.h"

namespace corvane {

class DeviceModel;

inline constexpr const char* kAccessDeniedMessage = "Access denied!\nInvalid username or password.";

// The access loop's desk for an operation: the credentials dialog, the login on the operation's
// connection, endings reported through the runner, and, after a granted login, the keep-alive and
// the program information read into the tile. Non-interactive without both credentials ends with
// "Password protection detected!"; with both given no dialog is shown.
class OperationAccess : public AccessDesk {
 public:
  OperationAccess(OperationContext& ctx, DeviceModel& device, const Access& access);

  AccessEnd Send(const std::function<int()>& request, int& result,
                 const std::function<void()>& afterLogin = nullptr) {
    return loop_.Send(request, result, afterLogin);
  }
  // Send as a step of its own: true when the request gave 0. Otherwise the operation ended with its
  // outcome reported: a dismissed dialog as canceled, any other result with the tile not connectable
  // and "An error has occurred!".
  bool Run(const std::function<int()>& request);
  const LoginCredentials& GrantedLogin() const { return loop_.GrantedLogin(); }

 protected:
  bool AskCredentials(LoginCredentials& entered) override;
  int LogIn(const LoginCredentials& use, bool& granted) override;
  void NoCredentials() override;
  void LoginFailed() override;
  void Denied(bool interactive) override;
  bool Granted() override;
  void StillRefused() override;
  // The ending of a failed login or of a failed read after it.
  virtual void EndFailed();

  OperationContext& ctx_;
  DeviceModel& device_;

 private:
  AccessLoop loop_;
};

// The one rule for a step whose credentials dialog was dismissed: its request was not performed and
// the controller's state is unknown, so the operation ends as canceled.
void EndDismissed(OperationContext& ctx);

// A controller step with the access loop around it: `request` is sent until it gives 0 (true), or the
// operation ended with its outcome reported (false). A refusal goes through the login (a granted
// login sends the request again); anything else marks the tile not connectable and ends with
// "An error has occurred!".
bool RunControllerStep(OperationContext& ctx, DeviceModel& device, const Access& access,
                       const std::function<int()>& request);

// Held while an operation runs: the keep-alive's tick stays out of the operation's exchanges.
class OperationScope {
 public:
  explicit OperationScope(OperationContext& ctx);
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  KeepAlive* keepAlive_;
};

// The common ending of a failed protocol step: tile not connectable, "An error has occurred!". After
// the job halted the controller it first asks whether the controller still answers, and says so
// when it does not (NoteSilenceAfterHalt).
void EndWithError(OperationContext& ctx, DeviceModel& device);
// When the job left the controller halted (or unsure) and it no longer answers a probe: the log
// says it stopped answering and may be left halted, and its state becomes Unknown.
void NoteSilenceAfterHalt(OperationContext& ctx, const DeviceModel& device);
// A canceled step: the stop byte cleared, "Operation canceled!".
void EndCanceled(OperationContext& ctx);

}  // namespace corvane
