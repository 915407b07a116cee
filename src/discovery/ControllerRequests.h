#pragma once
// The small connect-and-ask requests of the main window. Each opens (or reuses) the IP channel of the
// shared protocol object to one controller, runs one to three services and condenses everything into
// one number: 0 success, 1 the controller refused access (code 3001), 2 canceled (only where stated),
// negative: the request's own failure code below. Callers treat every other value than 0, 1 and 2 as
// "not reachable or failed". No request keeps state of its own; the channel stays open in the
// protocol object between requests.
//
// Every request takes the protocol object, the controller's dotted address, the UDP port and the reply
// time-out in ms (from the settings). The requests that wait between a command and its check take a
// WaitFunction for the 500 ms (SleepWait when empty), so the desktop can keep its window alive.

#include <cstdint>
#include <string>

#include "discovery/DiscoveryWait.h"
#include "discovery/NetworkConfig.h"
#include "discovery/PlcInfo.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

inline constexpr int kRequestOk = 0;
inline constexpr int kRequestAccessDenied = 1;
inline constexpr int kRequestCanceled = 2;

// Pause between a command (or the EEPROM switch) and the status read that checks it. It is the
// controller's time: a halt, restart or EEPROM command takes effect at the end of the controller's
// cycle, and a status word read at once would still show the state before it. Every front end keeps it.
inline constexpr int kCommandSettleMs = 500;
// The retries every request opens the channel with.
inline constexpr uint16_t kRequestRetries = 3;

// The opening parameters every main-window request uses: kind "E", station "0", 3 retries, UDP.
ConnectParams PlcConnectParams(const std::string& address, uint16_t port, int timeoutMs);

// Opens (or reuses, when it is already open there) the object's request channel: UDP to this
// address and port unless the object's RequestChannel names another kind, which may not read them.
// Returns
// OpenChannel's result: 0 open, 1 opened but the controller did not answer its probe, other values
// other failures.
int OpenPlcChannel(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs);

// ---- ReadPlcInfo -------------------------------------------------------------------------------
enum ReadPlcInfoResult : int {
  kInfoOpenFailed = -1,
  kInfoIdentifyFailed = -2,
  kInfoProgramInfoFailed = -3,
  kInfoStatusBlockFailed = -4,
};
// Identification, program information, run state and memory card. A controller without a program
// gives 0 with "NOPROG" and "???" texts and reads neither the status block nor the card. A card
// request that fails for another reason than access refusal leaves "no card" and still gives 0.
// `info` is reset first.
int ReadPlcInfo(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                TPlcInfoStruct& info);

// ---- ReadNetworkConfig -------------------------------------------------------------------------
enum ReadNetworkConfigResult : int {
  kNetOpenNoAnswer = -2,
  kNetOpenFailed = -3,
  kNetIdentifyFailed = -4,
  kNetReadFailed = -5,
  kNetBlockBad = -6,
  kNetInterfacesBad = -7,
};
// Reads 240 bytes of the configuration block and decodes its interfaces (see DecodeConfigBlock).
int ReadNetworkConfig(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                      NetworkConfig& config);

// ---- Run state ---------------------------------------------------------------------------------
// The open failures of the state requests.
inline constexpr int kRequestOpenNoAnswer = -1;
inline constexpr int kRequestOpenFailed = -2;

enum RestartKind : int { kRestartHot = 0, kRestartCold = 1, kRestartRunOnly = 2 };
enum RestartPlcResult : int {
  kRestartUnknownKind = -3,  // nothing was sent
  kRestartCommandFailed = -4,
  kRestartStatusFailed = -5,
  kRestartNotRunning = -6,  // error bit set, or neither run bit (7 or 4) set
};
int RestartPlc(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs, int kind,
               const WaitFunction& wait = {});

enum HaltPlcResult : int {
  kHaltCommandFailed = -3,
  kHaltStatusFailed = -4,
  kHaltNotHalted = -5,  // still running, halt bit clear, or error bit set
};
int HaltPlc(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
            const WaitFunction& wait = {});

// ---- EEPROM ------------------------------------------------------------------------------------
enum ReadEepromStateResult : int {
  kEepromStateStatusFailed = -3,
  kEepromStateErrorBit = -4,
};
int ReadEepromState(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                    bool& enabled);

enum SetEepromStateResult : int {
  kSetEepromFirstStatusFailed = -3,
  kSetEepromErrorBit = -4,
  kSetEepromChangeFailed = -5,
  kSetEepromSecondStatusFailed = -6,
  kSetEepromNotAsWanted = -7,
};
// Nothing is changed when the EEPROM already is in the wanted mode. Before a change the controller is
// identified again unless the object identified it on this very connection (the switch depends on the
// series); a failed identification counts as a failed change.
int SetEepromState(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs, bool wanted,
                   const WaitFunction& wait = {});

enum ProgramEepromResult : int {
  kProgramEepromFirstStatusFailed = -3,
  kProgramEepromErrorBit = -4,
  kProgramEepromNotEnabled = -5,
  kProgramEepromCommandFailed = -6,
  kProgramEepromSecondStatusFailed = -7,
  kProgramEepromNotStarted = -8,  // bit 8 clear, or error bit set
};
int ProgramEeprom(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                  const WaitFunction& wait = {});

struct FlashProgress {
  uint32_t total = 0;     // bytes the controller copies into its EEPROM
  uint32_t position = 0;  // bytes copied so far
  bool busy = false;
};
// Identifies first unless the object identified this controller on this very connection (the status
// block's address and the total come from the identification); a failure there counts as a failed read.
enum ReadFlashProgressResult : int {
  kFlashProgressReadFailed = -3,
  kFlashProgressErrorBit = -4,
};
int ReadFlashProgress(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                      FlashProgress& progress);

// ---- Clock, login, program series --------------------------------------------------------------
enum SetPlcClockResult : int { kClockSetFailed = -3 };
// Sets the controller's clock from the PC's local time; `sent` receives the values exactly as sent.
int SetPlcClock(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                ClockSent& sent);

enum LoginToPlcResult : int {
  kLoginOpenNoAnswer = -2,
  kLoginOpenFailed = -3,
  kLoginStateRefused = -4,
  kLoginExchangeFailed = -5,
};
// 0 when the login ran (or none is needed), with `granted` telling whether access is open now.
int LoginToPlc(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
               const std::string& user, const std::string& password, bool& granted);

enum CheckProgramFileSeriesResult : int {
  kSeriesOpenFailed = -1,
  kSeriesIdentifyFailed = -2,
};
// Whether the file's extension is ".70" plus the controller's series letter, case included.
int CheckProgramFileSeries(TSynZebLinkL3& com, const std::string& address, uint16_t port, int timeoutMs,
                           const std::string& programFile, bool& matches);

// The extension a program file for this series must have: ".70" + the series letter.
std::string ProgramFileExtension(char seriesLetter);

}  // namespace corvane
