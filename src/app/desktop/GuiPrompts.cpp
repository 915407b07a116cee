/*
 * Implements the desktop prompts with Qt dialogs, each built and run inside a lambda handed to
 * AskOnGui along with the main window. Every dialog goes through Exec, which schedules the
 * optional hook_ on the dialog once its event loop runs and calls the optional afterDialog_ after
 * it returns. The file-local helpers translate between the prompt enums and QMessageBox's icons
 * and standard buttons, with Closed standing for no button. AskSaveBackup loops until the user
 * keeps the current file, picks a free name, confirms replacing another file or cancels.
 */
#include "app/desktop/GuiPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "app/desktop/AuthenticationDialog.h"
#include "app/desktop/ConversionDialog.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/QtText.h"
#include "app/desktop/SelectFileDialog.h"

namespace corvane {
namespace {

QMessageBox::Icon BoxIcon(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::Error:
      return QMessageBox::Critical;
    case PromptIcon::Warning:
      return QMessageBox::Warning;
    case PromptIcon::Question:
      return QMessageBox::Question;
    case PromptIcon::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton BoxButton(PromptAnswer answer) {
  switch (answer) {
    case PromptAnswer::Ok:
      return QMessageBox::Ok;
    case PromptAnswer::Yes:
      return QMessageBox::Yes;
    case PromptAnswer::No:
      return QMessageBox::No;
    case PromptAnswer::Abort:
      return QMessageBox::Abort;
    // Closed has no button, so Ask sets no default.
    case PromptAnswer::Closed:
      break;
  }
  return QMessageBox::NoButton;
}

PromptAnswer Answer(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return PromptAnswer::Ok;
    case QMessageBox::Yes:
      return PromptAnswer::Yes;
    case QMessageBox::No:
      return PromptAnswer::No;
    case QMessageBox::Abort:
      return PromptAnswer::Abort;
    // Any other button, or none, reads as Closed.
    default:
      return PromptAnswer::Closed;
  }
}

}  // namespace

GuiPrompts::GuiPrompts(QWidget* window) : window_(window) {}

int GuiPrompts::Exec(QDialog& dialog) {
  if (hook_) {
    // The hook is copied, so a hook_ replaced while the dialog runs does not affect this call.
    const DialogHook hook = hook_;
    QPointer<QDialog> guarded(&dialog);
    // A zero-delay timer fires only once exec's event loop is running. The dialog is the timer's
    // context and the QPointer is tested as well, so a dialog already gone is not touched.
    QTimer::singleShot(0, &dialog, [hook, guarded] {
      if (guarded) hook(guarded);
    });
  }
  const int result = dialog.exec();
  // Runs after every dialog, whatever its result.
  if (afterDialog_) afterDialog_();
  return result;
}

PromptAnswer GuiPrompts::Ask(const std::string& text, const std::string& caption, PromptIcon icon,
                             PromptButtons buttons, PromptAnswer defaultAnswer) {
  return AskOnGui(window_.data(), [&] {
    QMessageBox box(BoxIcon(icon), Text(caption), Text(text), QMessageBox::NoButton, window_);
    switch (buttons) {
      case PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case PromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
      case PromptButtons::YesNoAbort:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort);
        break;
    }
    // BoxButton gives NoButton for Closed, and then no default button is set.
    if (const auto button = BoxButton(defaultAnswer); button != QMessageBox::NoButton)
      box.setDefaultButton(button);
    Exec(box);
    // When there is no clicked button, as when the box is closed without one, the answer is
    // Closed.
    return box.clickedButton() ? Answer(box.standardButton(box.clickedButton())) : PromptAnswer::Closed;
  });
}

bool GuiPrompts::AskCredentials(const DeviceModel* owner, std::string& user, std::string& password) {
  return AskOnGui(window_.data(), [&] {
    // The parent is the window ownerLookup_ finds for the owner, or the main window when there is
    // no lookup or it finds none; without portLookup_ the port is 0.
    QWidget* parent = ownerLookup_ ? ownerLookup_(owner) : nullptr;
    TAuthenticationForm dialog(parent ? parent : window_.data());
    if (owner) {
      const PromptTarget target = PromptTarget::Of(*owner, portLookup_ ? portLookup_(owner) : 0);
      dialog.SetTarget(Text(target.controller), Text(target.program));
    }
    dialog.SetFields(Text(user), Text(password));
    // On rejection, user and password keep their passed-in values and false is returned.
    if (Exec(dialog) != QDialog::Accepted) return false;
    user = dialog.UserName().toStdString();
    password = dialog.Password().toStdString();
    return true;
  });
}

std::optional<std::size_t> GuiPrompts::SelectFile(const std::string& title,
                                                  const std::vector<std::string>& files) {
  return AskOnGui(window_.data(), [&]() -> std::optional<std::size_t> {
    QStringList lines;
    for (const auto& file : files) lines << Text(file);
    TSelectFileForm dialog(Text(title), lines, window_);
    Exec(dialog);
    // A missing selection gives nullopt; otherwise the dialog's index is converted to size_t.
    const auto index = dialog.SelectedIndex();
    if (!index) return std::nullopt;
    return static_cast<std::size_t>(*index);
  });
}

std::optional<std::string> GuiPrompts::AskSaveBackup(const std::string& fileName, const std::string& folder) {
  return AskOnGui(window_.data(), [&]() -> std::optional<std::string> {
    // Qt's own dialog, so that it looks the same everywhere and tests can drive it.
    QFileDialog dialog(window_, "Save backup", Text(folder), "ZIP archive (*.ZIP *.zip)");
    dialog.setObjectName("SaveBackupDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Keeping the name the archive already has is no overwrite; another existing file is asked below.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension would be saved without one and vanish from the project list.
    dialog.setDefaultSuffix("zip");
    // folder and fileName are joined directly, so folder is expected to end with a separator.
    dialog.selectFile(Text(folder + fileName));
    // The note goes in a new bottom row spanning every column of the dialog's grid; with any other
    // layout no note is added.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      auto* saved = new QLabel("The backup is already saved as " + Text(fileName) + " in " +
                                   QDir::toNativeSeparators(Text(folder)) +
                                   ". Save keeps it there; another name or folder moves it.",
                               &dialog);
      saved->setObjectName("AlreadySavedLabel");
      saved->setWordWrap(true);
      grid->addWidget(saved, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const std::string current = folder + fileName;
    // Each pass reopens the same dialog, so declining a replacement lets the user pick another
    // name.
    for (;;) {
      if (Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
      const std::string chosen = dialog.selectedFiles().front().toStdString();
      // QFileInfo equality compares the files the paths refer to, so keeping the current archive
      // asks nothing, and neither does a name no file has yet.
      if (QFileInfo(Text(chosen)) == QFileInfo(Text(current)) || !QFileInfo::exists(Text(chosen)))
        return chosen;
      QMessageBox replace(QMessageBox::Warning, "Save backup",
                          Text(chosen) + " already exists.\nDo you want to replace it?",
                          QMessageBox::Yes | QMessageBox::No, &dialog);
      // No is the default, so pressing Enter does not replace the file.
      replace.setDefaultButton(QMessageBox::No);
      Exec(replace);
      if (replace.clickedButton() && replace.standardButton(replace.clickedButton()) == QMessageBox::Yes)
        return chosen;
    }
  });
}

ConversionChoice GuiPrompts::AskConversionOutcome(const std::string& headline, const std::string& question) {
  return AskOnGui(window_.data(), [&] {
    TConvDlg dialog(Text(headline), Text(question), window_);
    Exec(dialog);
    // Returns the dialog's Choice whatever exec returned.
    return dialog.Choice();
  });
}

}  // namespace corvane
