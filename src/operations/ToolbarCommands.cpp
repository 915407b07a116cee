/*
 * Runs the toolbar's three operations on the selected tile. Each click first passes through
 * NoSelection, which disables the button and stops when no tile is selected. The operation then
 * runs with Access::Asking, and Reconnect refreshes the tile whatever the result. Only Flash asks
 * a question first, with No as the default answer.
 */
#include "operations/ToolbarCommands.h"

#include "discovery/DeviceModel.h"
#include "operations/ControllerOperations.h"

namespace corvane {
namespace {

bool NoSelection(const ToolbarTarget& target, ToolbarButton button) {
  if (target.selected != nullptr) return false;
  // disableButton is optional; without it the click just returns false.
  if (target.disableButton) target.disableButton(button);
  return true;
}

void Reconnect(const ToolbarTarget& target) {
  if (target.reconnectDevice) target.reconnectDevice(*target.selected);
}

}  // namespace

bool FireFlashButtonClick(OperationContext& ctx, const ToolbarTarget& target) {
  if (NoSelection(target, ToolbarButton::Flash)) return false;
  // Any answer but Yes returns before the operation and before any reconnect.
  if (ctx.prompts.AskAbout(PromptTarget::Of(*target.selected, ctx.settings.Port()), kFlashQuestion, "Warning",
                           PromptIcon::Warning, PromptButtons::YesNo, PromptAnswer::No) != PromptAnswer::Yes)
    return false;
  const bool done = FlashOperation(ctx, target.selected, Access::Asking());
  // The tile is refreshed even when the operation failed.
  Reconnect(target);
  return done;
}

bool RestartButtonClick(OperationContext& ctx, const ToolbarTarget& target, int kind) {
  if (NoSelection(target, ToolbarButton::Restart)) return false;
  const bool done = RestartOperation(ctx, target.selected, kind, Access::Asking());
  Reconnect(target);
  return done;
}

bool SetRtcToolButtonClick(OperationContext& ctx, const ToolbarTarget& target) {
  if (NoSelection(target, ToolbarButton::SetRtc)) return false;
  const bool done = SetRtcOperation(ctx, target.selected, Access::Asking());
  Reconnect(target);
  return done;
}

}  // namespace corvane
