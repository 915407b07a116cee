#pragma once
// Every question an operation may put to a person. The desktop shows dialogs (blocking the worker
// thread until answered); the console answers without asking unless it may ask.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discovery/DeviceModel.h"
#include "projects/ConvertCommand.h"

namespace corvane {

enum class PromptIcon { Error, Warning, Question, Information };
enum class PromptButtons { Ok, YesNo, YesNoAbort };
// Closed: the box went away without one of its buttons (window closed, Escape where no button
// answers it). Callers decide what that means for their question.
enum class PromptAnswer { Ok, Yes, No, Abort, Closed };

// The controller a question is about, as the person at the window knows it, so that nobody answers
// a halt or a load for the wrong one.
struct PromptTarget {
  std::string controller;  // "CPU-K64 at 192.0.2.10:61682"
  std::string program;     // "program PUMPSTATION 2.1", or "no program"

  // The controller `device`, found at `port`, with the program it holds.
  static PromptTarget Of(const DeviceModel& device, int port) {
    const TPlcInfoStruct info = device.ProgramInfo();
    const bool program = info.programValid && !info.programName.empty() && info.programName != kNoProgramName;
    return {device.CpuType() + " at " + device.AddressText() + ":" + std::to_string(port),
            program ? "program " + info.programName + " " + info.programVersion : std::string("no program")};
  }
  // "PLC: CPU-K64 at 192.0.2.10:61682, program PUMPSTATION 2.1"
  std::string Line() const { return "PLC: " + controller + ", " + program; }
};

// The Convert command's question comes through the same object (ConversionPrompt).
class UserPrompts : public ConversionPrompt {
 public:
  virtual PromptAnswer Ask(const std::string& text, const std::string& caption, PromptIcon icon,
                           PromptButtons buttons, PromptAnswer defaultAnswer) = 0;
  // The same question about one controller: the controller and its program stand above the text
  // (which stays as it is), and in the caption.
  virtual PromptAnswer AskAbout(const PromptTarget& target, const std::string& text,
                                const std::string& caption, PromptIcon icon, PromptButtons buttons,
                                PromptAnswer defaultAnswer) {
    return Ask(target.Line() + "\n\n" + text, caption + " - " + target.controller, icon, buttons,
               defaultAnswer);
  }
  // The authentication dialog owned by `owner`'s tile, filled with `user` and `password`. True when
  // it was confirmed with OK; the fields then hold what was entered.
  virtual bool AskCredentials(const DeviceModel* owner, std::string& user, std::string& password) = 0;
  // The file selection dialog, the first line selected: the line selected when it closed, however it
  // closed; nothing when no line was selected.
  virtual std::optional<std::size_t> SelectFile(const std::string& title,
                                                const std::vector<std::string>& files) = 0;
  // Where a finished backup archive goes: the chosen path, or nothing when the dialog was canceled.
  virtual std::optional<std::string> AskSaveBackup(const std::string& fileName,
                                                   const std::string& folder) = 0;

  // A message box with an OK button.
  void ShowMessage(const std::string& text, const std::string& caption, PromptIcon icon) {
    Ask(text, caption, icon, PromptButtons::Ok, PromptAnswer::Ok);
  }
};

}  // namespace corvane
