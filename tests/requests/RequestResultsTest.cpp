// The result codes of the main window's requests against simulated controllers in various states.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "RequestSim.h"
#include "discovery/ControllerRequests.h"

namespace corvane {
namespace {

using test::kLoopback;
using test::kSimTimeoutMs;
using test::NoWait;
using test::SimController;

// Where a request is sent: the simulator, a port where nothing answers, or no address at all.
enum class Target { Sim, DeadPort, NoAddress };

using Request = std::function<int(TSynZebLinkL3& com, const std::string& address, uint16_t port)>;

// One table row: which example controller to start, how to alter its configuration before the
// start, how to alter its live state afterwards, where to send the request, which request to send
// and the result code it must return.
struct Case {
  const char* name;
  // Example file handed to StartExample; every row uses one of K, A or L below.
  const char* example;
  // Runs on each controller's configuration while the simulator is built, after the card folder
  // has been swapped for the scratch folder.
  std::function<void(plcsim::ControllerConfig&)> configure;
  // Runs on controller 0 of the already running simulator.
  std::function<void(plcsim::Controller&)> prepare;
  Target target;
  // Takes the protocol object, the address and the port, and returns only the request's result
  // code.
  Request request;
  int expected;
};

// NoChange and Untouched fill the configure and prepare slots. The test calls prepare
// unconditionally, so an empty std::function there would throw bad_function_call.
void NoChange(plcsim::ControllerConfig&) {}
void Untouched(plcsim::Controller&) {}
// Set in the configuration, so the fault is already present when the first request arrives.
void RefuseAccess(plcsim::ControllerConfig& c) {
  c.faults.refuseAccess = true;
}
void SpoilIdentity(plcsim::ControllerConfig& c) {
  c.faults.corruptIdentityCrc = true;
}
void EepromOn(plcsim::ControllerConfig& c) {
  c.eepromEnabled = true;
}
// With EepromOn, ProgramEeprom returns kRequestOk after this, but kProgramEepromNotStarted when
// the controller is left untouched.
void Halted(plcsim::Controller& plc) {
  plc.SetRunning(false);
}
// Each request tested with the error bit expects its own failure code, never kRequestOk;
// RestartPlc, for example, reports kRestartNotRunning.
void ErrorBit(plcsim::Controller& plc) {
  plc.SetErrorBit(true);
}

// Info and the adapters after it fit each request to the Request signature, using the shared short
// time-out. The output object is a local that is thrown away, so only the returned code is
// checked.
int Info(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  TPlcInfoStruct info;
  return ReadPlcInfo(com, a, p, kSimTimeoutMs, info);
}
int Net(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  NetworkConfig config;
  return ReadNetworkConfig(com, a, p, kSimTimeoutMs, config);
}
// Captures kind by value, so each row keeps its own kind, including the unlisted kind 3 of
// RestartUnknownKind.
Request Restart(int kind) {
  return [kind](TSynZebLinkL3& com, const std::string& a, uint16_t p) {
    // NoWait makes the settle wait return at once, so a row never sleeps on it.
    return RestartPlc(com, a, p, kSimTimeoutMs, kind, NoWait);
  };
}
int Halt(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  return HaltPlc(com, a, p, kSimTimeoutMs, NoWait);
}
int EepromState(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  bool enabled = false;
  return ReadEepromState(com, a, p, kSimTimeoutMs, enabled);
}
// Same pattern as Restart: each row captures the EEPROM mode it asks for.
Request SetEeprom(bool wanted) {
  return [wanted](TSynZebLinkL3& com, const std::string& a, uint16_t p) {
    return SetEepromState(com, a, p, kSimTimeoutMs, wanted, NoWait);
  };
}
int Program(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  return ProgramEeprom(com, a, p, kSimTimeoutMs, NoWait);
}
int Progress(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  FlashProgress progress;
  return ReadFlashProgress(com, a, p, kSimTimeoutMs, progress);
}
int Clock(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  ClockSent sent;
  return SetPlcClock(com, a, p, kSimTimeoutMs, sent);
}
// The fixed user and password go to every controller. Against K and L this still yields
// kRequestOk, so only RefuseAccess and connection faults make it fail.
int Login(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  bool granted = false;
  return LoginToPlc(com, a, p, kSimTimeoutMs, "service", "orvex", granted);
}
int Series(TSynZebLinkL3& com, const std::string& a, uint16_t p) {
  bool matches = false;
  return CheckProgramFileSeries(com, a, p, kSimTimeoutMs, "PROJECT.70K", matches);
}

// In the rows, L gives kRequestAccessDenied for every request except LoginToPlc. A rows cover the
// controller without a program: its info reads fine, but a restart gives kRestartNotRunning.
const char* const K = "series-k.json";
const char* const A = "series-a-noprog.json";
const char* const L = "series-l-password.json";

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state: every row starts its own simulator and protocol object inside the test body, so
// no case can affect another.
class RequestResultTest : public testing::TestWithParam<Case> {};

TEST_P(RequestResultTest, GivesItsResultCode) {
  const Case& c = GetParam();
  // The row's configure is applied here, before the simulator runs.
  SimController sim = test::StartExample(c.example, c.configure);
  // Stops the row when the simulator did not start; plc() below would otherwise dereference a null
  // simulator.
  ASSERT_TRUE(sim.sim);
  c.prepare(sim.plc());
  TSynZebLinkL3 com;
  // Zeroes the retry, identity and EEPROM pauses, so the 300 ms time-outs are the only waiting
  // left, even against DeadPort.
  test::MakeQuick(com);
  // NoAddress sends an empty address but keeps the simulator's port. DeadPort keeps loopback but
  // swaps in a port with no listener.
  const std::string address = c.target == Target::NoAddress ? "" : kLoopback;
  const uint16_t port = c.target == Target::DeadPort ? test::DeadPort() : sim.port;
  EXPECT_EQ(c.request(com, address, port), c.expected);
}

// The same target fault maps to different constants per request. For example, DeadPort gives
// kInfoOpenFailed for Info, kNetOpenNoAnswer for Net and kSeriesOpenFailed for Series. Case names
// become the test names, so each must be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestResultTest,
    testing::Values(
        // ReadPlcInfo
        Case{"InfoProgram", K, NoChange, Untouched, Target::Sim, Info, kRequestOk},
        Case{"InfoNoProgram", A, NoChange, Untouched, Target::Sim, Info, kRequestOk},
        Case{"InfoProtected", L, NoChange, Untouched, Target::Sim, Info, kRequestAccessDenied},
        Case{"InfoRefused", K, RefuseAccess, Untouched, Target::Sim, Info, kRequestAccessDenied},
        Case{"InfoUnreachable", K, NoChange, Untouched, Target::DeadPort, Info, kInfoOpenFailed},
        Case{"InfoBadIdentity", K, SpoilIdentity, Untouched, Target::Sim, Info, kInfoIdentifyFailed},
        // ReadNetworkConfig
        Case{"NetSound", K, NoChange, Untouched, Target::Sim, Net, kRequestOk},
        Case{"NetVersionOne", K, [](auto& c) { c.configVersion = 1; }, Untouched, Target::Sim, Net,
             kRequestOk},
        Case{"NetProtected", L, NoChange, Untouched, Target::Sim, Net, kRequestAccessDenied},
        Case{"NetUnreachable", K, NoChange, Untouched, Target::DeadPort, Net, kNetOpenNoAnswer},
        Case{"NetNoAddress", K, NoChange, Untouched, Target::NoAddress, Net, kNetOpenFailed},
        Case{"NetBadIdentity", K, SpoilIdentity, Untouched, Target::Sim, Net, kNetIdentifyFailed},
        // RestartPlc
        Case{"RestartCold", K, NoChange, Halted, Target::Sim, Restart(kRestartCold), kRequestOk},
        Case{"RestartUnknownKind", K, NoChange, Halted, Target::Sim, Restart(3), kRestartUnknownKind},
        Case{"RestartWithoutProgram", A, NoChange, Untouched, Target::Sim, Restart(kRestartCold),
             kRestartNotRunning},
        Case{"RestartErrorBit", K, NoChange, ErrorBit, Target::Sim, Restart(kRestartHot), kRestartNotRunning},
        Case{"RestartProtected", L, NoChange, Untouched, Target::Sim, Restart(kRestartHot),
             kRequestAccessDenied},
        Case{"RestartUnreachable", K, NoChange, Untouched, Target::DeadPort, Restart(kRestartHot),
             kRequestOpenNoAnswer},
        Case{"RestartNoAddress", K, NoChange, Untouched, Target::NoAddress, Restart(kRestartHot),
             kRequestOpenFailed},
        // HaltPlc
        Case{"HaltRunning", K, NoChange, Untouched, Target::Sim, Halt, kRequestOk},
        Case{"HaltErrorBit", K, NoChange, ErrorBit, Target::Sim, Halt, kHaltNotHalted},
        Case{"HaltProtected", L, NoChange, Untouched, Target::Sim, Halt, kRequestAccessDenied},
        Case{"HaltUnreachable", K, NoChange, Untouched, Target::DeadPort, Halt, kRequestOpenNoAnswer},
        // ReadEepromState
        Case{"EepromStateOk", K, NoChange, Untouched, Target::Sim, EepromState, kRequestOk},
        Case{"EepromStateErrorBit", K, NoChange, ErrorBit, Target::Sim, EepromState, kEepromStateErrorBit},
        Case{"EepromStateProtected", L, NoChange, Untouched, Target::Sim, EepromState, kRequestAccessDenied},
        // SetEepromState
        Case{"SetEepromAlreadyOff", K, NoChange, Untouched, Target::Sim, SetEeprom(false), kRequestOk},
        Case{"SetEepromOn", K, NoChange, Untouched, Target::Sim, SetEeprom(true), kRequestOk},
        Case{"SetEepromOff", K, EepromOn, Untouched, Target::Sim, SetEeprom(false), kRequestOk},
        Case{"SetEepromErrorBit", K, NoChange, ErrorBit, Target::Sim, SetEeprom(true), kSetEepromErrorBit},
        // Series A has no EEPROM switch.
        Case{"SetEepromSeriesA", A, NoChange, Untouched, Target::Sim, SetEeprom(true),
             kSetEepromChangeFailed},
        Case{"SetEepromProtected", L, NoChange, Untouched, Target::Sim, SetEeprom(false),
             kRequestAccessDenied},
        // ProgramEeprom
        Case{"ProgramEepromHalted", K, EepromOn, Halted, Target::Sim, Program, kRequestOk},
        Case{"ProgramEepromNotEnabled", K, NoChange, Halted, Target::Sim, Program, kProgramEepromNotEnabled},
        // A running controller does not start programming: bit 8 stays clear.
        Case{"ProgramEepromRunning", K, EepromOn, Untouched, Target::Sim, Program, kProgramEepromNotStarted},
        Case{"ProgramEepromErrorBit", K, EepromOn, ErrorBit, Target::Sim, Program, kProgramEepromErrorBit},
        // ReadFlashProgress
        Case{"ProgressOk", K, NoChange, Untouched, Target::Sim, Progress, kRequestOk},
        Case{"ProgressErrorBit", K, NoChange, ErrorBit, Target::Sim, Progress, kFlashProgressErrorBit},
        Case{"ProgressUnreachable", K, NoChange, Untouched, Target::DeadPort, Progress, kRequestOpenNoAnswer},
        // SetPlcClock
        Case{"ClockOk", K, NoChange, Untouched, Target::Sim, Clock, kRequestOk},
        Case{"ClockProtected", L, NoChange, Untouched, Target::Sim, Clock, kRequestAccessDenied},
        Case{"ClockUnreachable", K, NoChange, Untouched, Target::DeadPort, Clock, kRequestOpenNoAnswer},
        // LoginToPlc
        Case{"LoginNotNeeded", K, NoChange, Untouched, Target::Sim, Login, kRequestOk},
        Case{"LoginProtected", L, NoChange, Untouched, Target::Sim, Login, kRequestOk},
        Case{"LoginStateRefused", K, RefuseAccess, Untouched, Target::Sim, Login, kLoginStateRefused},
        Case{"LoginUnreachable", K, NoChange, Untouched, Target::DeadPort, Login, kLoginOpenNoAnswer},
        Case{"LoginNoAddress", K, NoChange, Untouched, Target::NoAddress, Login, kLoginOpenFailed},
        // CheckProgramFileSeries
        Case{"SeriesOk", K, NoChange, Untouched, Target::Sim, Series, kRequestOk},
        Case{"SeriesProtected", L, NoChange, Untouched, Target::Sim, Series, kRequestAccessDenied},
        Case{"SeriesUnreachable", K, NoChange, Untouched, Target::DeadPort, Series, kSeriesOpenFailed},
        Case{"SeriesBadIdentity", K, SpoilIdentity, Untouched, Target::Sim, Series, kSeriesIdentifyFailed}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
