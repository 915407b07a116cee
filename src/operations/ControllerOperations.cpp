/*
 * Runs the short controller operations against one device, each request going through
 * RunControllerStep with the operation's access, and records in ctx.controllerLeft the run state
 * each one leaves behind. A flash first runs the halt phase, then enables and programs the EEPROM
 * and polls the controller's progress until it stops being busy. Nothing in the flash sets the
 * controller running again, so a flash that ends after the halt, done or failed, leaves the state
 * Halted. A restart sets Running only when confirmed, and Halted or Unknown on failure, judged by
 * its last request result; setting the clock touches no run state.
 */
#include "operations/ControllerOperations.h"

#include <chrono>
#include <cstdio>

#include "discovery/ControllerRequests.h"
#include "discovery/DeviceModel.h"
#include "operations/AccessStep.h"

namespace corvane {
namespace {

// Progress counts arrive as uint32_t but the runner takes int; anything above INT32_MAX is pinned
// there instead of wrapping negative, e.g. 3000000000 becomes 2147483647.
int Clamp(uint32_t value) {
  return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

// Whether a halt or restart that failed with `result` may still have reached the controller: the
// channel was open and the command went out, but its effect was never confirmed. (The restart's
// unknown kind, which sends nothing, never gets here: the operation refuses it first.)
bool SentUnconfirmed(int result) {
  // Every code not named here counts as possibly delivered, so any other result code leads to
  // Unknown rather than leaving the state as it was.
  return result != kRequestOk && result != kRequestAccessDenied && result != kRequestCanceled &&
         result != kRequestOpenNoAnswer && result != kRequestOpenFailed;
}

}  // namespace

bool HaltPhase(OperationContext& ctx, DeviceModel& device, const Access& access) {
  OperationRunner& runner = ctx.runner;
  runner.SetState(psHalting);
  runner.LogTitle("SETTING PLC TO HALT STATE - ", device);
  runner.SetProgressMax(1);
  runner.SetProgressPosition(0);
  // Starts as kRequestOk so that a step ending before HaltPlc is called leaves controllerLeft as
  // it was; otherwise it holds the last HaltPlc result.
  int last = kRequestOk;
  const bool halted = RunControllerStep(ctx, device, access, [&] {
    last = HaltPlc(ctx.com, device.AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                   ctx.requestWait);
    return last;
  });
  if (!halted) {
    // A halt that went out unconfirmed may have stopped the controller all the same.
    if (SentUnconfirmed(last) && ctx.controllerLeft != ControllerLeft::Halted)
      ctx.controllerLeft = ControllerLeft::Unknown;
    return false;
  }
  ctx.controllerLeft = ControllerLeft::Halted;
  runner.FinishStep("PLC HALTED.", psIdle);
  return true;
}

bool FlashOperation(OperationContext& ctx, DeviceModel* device, const Access& access) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  if (!runner.StartOperation(device)) return false;
  if (!HaltPhase(ctx, *device, access)) return false;

  runner.SetState(psFlashing);
  runner.LogTitle("FLASHING  - ", *device);
  runner.AddLogLine("ENABLING EEPROM...", true);
  auto step = [&](const std::function<int()>& request) {
    return RunControllerStep(ctx, *device, access, request);
  };
  if (!step([&] {
        return SetEepromState(ctx.com, device->AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                              true, ctx.requestWait);
      }))
    return false;
  runner.AddLogLine("PROGRAMMING EEPROM...", true);
  if (!step([&] {
        return ProgramEeprom(ctx.com, device->AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                             ctx.requestWait);
      }))
    return false;

  using Clock = std::chrono::steady_clock;
  uint32_t lastPosition = 0;
  auto lastMove = Clock::now();
  for (;;) {
    FlashProgress progress;
    if (!step([&] {
          return ReadFlashProgress(ctx.com, device->AddressText(), ctx.settings.Port(),
                                   ctx.settings.TimeoutMs(), progress);
        }))
      return false;
    runner.SetProgressMax(Clamp(progress.total));
    runner.SetProgressPosition(Clamp(progress.position));
    if (!progress.busy) break;
    // A stall is timed from the last change of position, not from the start of the flash;
    // lastPosition starts at 0 and lastMove just before the first poll, so a controller that stays
    // busy at 0 for more than kFlashStallSeconds (120 s) also counts as stalled.
    if (progress.position != lastPosition) {
      lastPosition = progress.position;
      lastMove = Clock::now();
    } else if (Clock::now() - lastMove > std::chrono::seconds(kFlashStallSeconds)) {
      runner.AddLogLine("EEPROM PROGRAMMING MAKES NO PROGRESS!", true);
      EndWithError(ctx, *device);
      return false;
    }
  }
  runner.SetState(psDone);
  runner.FinishProcess();
  return true;
}

bool RestartOperation(OperationContext& ctx, DeviceModel* device, int kind, const Access& access) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  if (!runner.StartOperation(device)) return false;
  const char* prefix = nullptr;
  switch (kind) {
    case kRestartCold:
      runner.SetState(psColdRestarting);
      prefix = "COLD RESTARTING PLC - ";
      break;
    case kRestartHot:
      runner.SetState(psHotRestarting);
      prefix = "HOT RESTARTING PLC - ";
      break;
    case kRestartRunOnly:
      runner.SetState(psRunRestarting);
      prefix = "SETTING PLC TO RUN STATE - ";
      break;
    // An unknown kind is refused before any request goes out, so it never changes controllerLeft
    // and never reaches SentUnconfirmed.
    default:
      runner.ReportOutcome(psFailed, kUnknownRestartRequest);
      return false;
  }
  runner.LogTitle(prefix, *device);
  runner.SetProgressMax(1);
  runner.SetProgressPosition(0);
  // Same role as in HaltPhase: it stays kRequestOk until RestartPlc runs, so a step that fails
  // before sending leaves controllerLeft unchanged.
  int last = kRequestOk;
  if (!RunControllerStep(ctx, *device, access, [&] {
        last = RestartPlc(ctx.com, device->AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(), kind,
                          ctx.requestWait);
        // The ending's message is the generic one; the cause goes just before it.
        if (last == kRestartNotRunning)
          runner.AddLogLine(
              device->ProgramInfo().programName == kNoProgramName
                  ? "THE PLC DID NOT RUN AFTER THE RESTART: IT HOLDS NO PROGRAM"
                  : "THE PLC DID NOT RUN AFTER THE RESTART: IT REPORTS AN ERROR OR NO RUN STATE",
              true);
        return last;
      })) {
    // A controller that answered "not running" stays halted; one that did not answer may be either.
    if (last == kRestartNotRunning)
      ctx.controllerLeft = ControllerLeft::Halted;
    else if (SentUnconfirmed(last))
      ctx.controllerLeft = ControllerLeft::Unknown;
    return false;
  }
  // Only a confirmed restart sets Running, and it replaces any Halted or Unknown left by an
  // earlier phase of the job.
  ctx.controllerLeft = ControllerLeft::Running;
  runner.FinishStep(kind == kRestartRunOnly ? "PLC RUN." : "PLC RESTARTED.", psDone);
  return true;
}

bool SetRtcOperation(OperationContext& ctx, DeviceModel* device, const Access& access) {
  OperationRunner& runner = ctx.runner;
  const OperationScope scope(ctx);
  if (!runner.StartOperation(device)) return false;
  runner.SetState(psRtcSetting);
  runner.LogTitle("SETTING RTC - ", *device);
  runner.SetProgressMax(1);
  runner.SetProgressPosition(0);
  // Filled by SetPlcClock with the date and time it sent, which the finishing message then
  // reports.
  ClockSent sent;
  if (!RunControllerStep(ctx, *device, access, [&] {
        return SetPlcClock(ctx.com, device->AddressText(), ctx.settings.Port(), ctx.settings.TimeoutMs(),
                           sent);
      }))
    return false;
  // snprintf cuts a message longer than the buffer short instead of writing past it.
  char text[96];
  std::snprintf(text, sizeof text, "PLC CLOCK SET TO: %d.%d.%d %02d:%02d:%02d", sent.day, sent.month,
                static_cast<int>(sent.year), sent.time[1], sent.time[0], sent.time[3]);
  runner.FinishStep(text, psDone);
  return true;
}

}  // namespace corvane
