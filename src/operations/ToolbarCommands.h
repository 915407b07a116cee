#pragma once
// The toolbar's Flash, restart and Set RTC commands without their widgets: which operation runs on
// the selected tile, the questions before it, and the restart drop-down's choice.
#include <functional>

#include "operations/OperationContext.h"

namespace corvane {

class DeviceModel;

enum class ToolbarButton { Flash, Restart, SetRtc, Backup, Load };

// What the main window gives the commands: the selected tile (none: the button is disabled), and the
// tile refresh that follows each command.
struct ToolbarTarget {
  DeviceModel* selected = nullptr;
  std::function<void(DeviceModel&)> reconnectDevice;
  std::function<void(ToolbarButton)> disableButton;
};

inline constexpr const char* kFlashQuestion =
    "During EEPROM flashing the PLC will be set to HALT state. Make sure that this state will not cause "
    "error in the operation of your system!\n\nContinue?";

// Returns whether the operation ran and succeeded.
bool FireFlashButtonClick(OperationContext& ctx, const ToolbarTarget& target);
bool RestartButtonClick(OperationContext& ctx, const ToolbarTarget& target, int kind);
bool SetRtcToolButtonClick(OperationContext& ctx, const ToolbarTarget& target);

// The restart drop-down button: its caption, picture and the restart its click runs. The menu only
// changes the choice; nothing is restarted by it.
class RestartChoice {
 public:
  void ColdRestartMenuItemClick() { Set(kRestartColdKind, "COLD restart", 8); }
  void HotRestartMenuItemClick() { Set(kRestartHotKind, "HOT restart", 9); }
  void RunOnlyMenuItemClick() { Set(kRestartRunKind, "RUN only", 10); }
  int Kind() const { return kind_; }
  const char* Caption() const { return caption_; }
  int ImageIndex() const { return image_; }

 private:
  static constexpr int kRestartHotKind = 0;
  static constexpr int kRestartColdKind = 1;
  static constexpr int kRestartRunKind = 2;
  void Set(int kind, const char* caption, int image) {
    kind_ = kind;
    caption_ = caption;
    image_ = image;
  }
  int kind_ = kRestartColdKind;
  const char* caption_ = "COLD restart";
  int image_ = 8;
};

}  // namespace corvane
