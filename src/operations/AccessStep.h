#pragma once
// The password step every operation shares, and the loop around one controller request that uses it.
#include <functional>
#include <string>

#include "operations/OperationContext.h"

namespace corvane {

class DeviceModel;

// What a granted login used. An operation keeps it only while it runs (the extra connections of a
// FAST transfer log in with it) and never writes it anywhere.
struct Credentials {
  std::string user;
  std::string password;
  bool Known() const { return !user.empty() || !password.empty(); }
};

enum class AccessOutcome {
  Granted,    // logged in, tile refreshed: send the step's request again
  Failed,     // the outcome was reported; the operation ends
  Dismissed,  // the credentials dialog was closed without OK: nothing reported yet
};

// How often one step logs in before a refusal that follows a granted login counts as an error.
inline constexpr int kMaxLoginsPerStep = 3;
inline constexpr const char* kAccessStillRefused = "ACCESS STILL REFUSED AFTER A GRANTED LOGIN!";

inline constexpr const char* kAccessDeniedMessage = "Access denied!\nInvalid username or password.";

// Entered when a step returned 1 (access refused). Non-interactive without both credentials ends with
// "Password protection detected!". With both given no dialog is shown. A granted login starts the
// keep-alive, reads the program information into the tile and fills `granted`.
AccessOutcome ResolveAccess(OperationContext& ctx, DeviceModel& device, bool interactive,
                            const std::string& user, const std::string& password,
                            Credentials* granted = nullptr);

// The one rule for a step whose credentials dialog was dismissed: its request was not performed and
// the controller's state is unknown, so the operation ends as canceled.
void EndDismissed(OperationContext& ctx);

// A controller step with the access step around it: `request` is sent until it gives 0 (true), or the
// operation ended with its outcome reported (false). 1 goes through ResolveAccess (a granted login
// sends the request again); anything else marks the tile not connectable and ends with
// "An error has occurred!".
bool RunControllerStep(OperationContext& ctx, DeviceModel& device, bool interactive, const std::string& user,
                       const std::string& password, const std::function<int()>& request,
                       Credentials* granted = nullptr);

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
