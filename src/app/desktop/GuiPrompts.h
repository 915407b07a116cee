// The desktop's answers to an operation's questions. An operation calls these on its worker thread;
// each shows its dialog modally on the GUI thread and the worker waits until it is answered. Called
// on the GUI thread (the Convert command) the dialog is shown directly.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "operations/UserPrompts.h"

namespace corvane {

class GuiPrompts : public UserPrompts {
 public:
  // Every dialog, once its modal loop runs (GUI thread). Tests answer the questions through it.
  using DialogHook = std::function<void(QDialog* dialog)>;
  // The widget that owns the credentials dialog of a device (its tile); the main window otherwise.
  using OwnerLookup = std::function<QWidget*(const DeviceModel* device)>;
  // The port a device was found on, for naming it in the credentials dialog.
  using PortLookup = std::function<int(const DeviceModel* device)>;

  explicit GuiPrompts(QWidget* window);

  void SetDialogHook(DialogHook hook) { hook_ = std::move(hook); }
  void SetOwnerLookup(OwnerLookup lookup) { ownerLookup_ = std::move(lookup); }
  void SetPortLookup(PortLookup lookup) { portLookup_ = std::move(lookup); }
  // Called on the GUI thread after each dialog closed: the window an operation shows its progress in
  // comes back to the front.
  void SetAfterDialog(std::function<void()> after) { afterDialog_ = std::move(after); }

  PromptAnswer Ask(const std::string& text, const std::string& caption, PromptIcon icon,
                   PromptButtons buttons, PromptAnswer defaultAnswer) override;
  bool AskCredentials(const DeviceModel* owner, std::string& user, std::string& password) override;
  std::optional<std::size_t> SelectFile(const std::string& title,
                                        const std::vector<std::string>& files) override;
  std::optional<std::string> AskSaveBackup(const std::string& fileName, const std::string& folder) override;
  ConversionChoice AskConversionOutcome(const std::string& headline, const std::string& question) override;

  // Runs the dialog's modal loop, with the test hook called once it runs (GUI thread): the window's
  // own dialogs go through it too.
  int Exec(QDialog& dialog);

 private:
  QPointer<QWidget> window_;
  DialogHook hook_;
  OwnerLookup ownerLookup_;
  PortLookup portLookup_;
  std::function<void()> afterDialog_;
};

}  // namespace corvane
