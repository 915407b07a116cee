/*
 * Builds the confirmation dialog for a fleet run. It shows a read-only plan table with one row per
 * controller, then the option widgets whose choices ApplyTo copies into a FleetJob once the caller
 * has the dialog's result. The constructor creates the backup check box only when the action asks
 * for a backup first, and the verification-failure box only for the load step, so both may stay
 * null and every reader tests them. ShowSteps rewrites the last column of every row from the
 * current choices; the constructor calls it once and the signals of those two widgets call it
 * again. The dialog keeps a reference to the job, which must outlive it.
 */
#include "app/desktop/FleetStartDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "jobs/JobSteps.h"

namespace corvane {
namespace {

// Returns the text after the last slash; with no slash, rfind gives npos, npos + 1 wraps to 0 and
// the whole string is returned.
QString FileName(const std::string& path) {
  return QString::fromStdString(path.substr(path.rfind('/') + 1));
}

}  // namespace

FleetStartDialog::FleetStartDialog(QWidget* parent, const FleetJob& job, const std::string& question)
    : QDialog(parent), job_(job) {
  setObjectName("FleetStartDialog");
  setWindowTitle(
      QString("%1 on %2 controllers").arg(FleetActionName(job.action)).arg(job.controllers.size()));
  auto* layout = new QVBoxLayout(this);

  auto* text = new QLabel(QString::fromStdString(question), this);
  text->setObjectName("FleetStartQuestion");
  text->setWordWrap(true);
  layout->addWidget(text);

  plan_ = new QTreeWidget(this);
  plan_->setObjectName("FleetPlanTable");
  plan_->setColumnCount(kColumns);
  plan_->setHeaderLabels({"Controller", "Address", "Project", "What is done"});
  plan_->setRootIsDecorated(false);
  plan_->setSelectionMode(QAbstractItemView::NoSelection);
  plan_->header()->setStretchLastSection(true);
  for (const FleetController& c : job.controllers) {
    auto* item = new QTreeWidgetItem(plan_);
    item->setText(kController, QString::fromStdString(c.name));
    item->setText(kAddress, QString::fromStdString(c.Key()));
    // A controller without a project shows a dash; the full path stays in the tooltip.
    item->setText(kProject, c.project.empty() ? QString("-") : FileName(c.project));
    item->setToolTip(kProject, QString::fromStdString(c.project));
  }
  // Only the columns before the steps column are fitted to their text; the steps column stretches
  // as the header's last section.
  for (int column = 0; column < kSteps; ++column) plan_->resizeColumnToContents(column);
  plan_->setMinimumWidth(560);
  plan_->setFocusPolicy(Qt::NoFocus);
  // As tall as its rows, up to ten; more scroll.
  const int rows = static_cast<int>(std::min<std::size_t>(job.controllers.size(), 10));
  // Example: 3 controllers, a 24-pixel header, 20-pixel rows and a 1-pixel frame give 24 + 60 + 2
  // + 2 = 88 pixels; the max keeps a negative row hint from shrinking the table.
  plan_->setFixedHeight(plan_->header()->sizeHint().height() + rows * std::max(plan_->sizeHintForRow(0), 1) +
                        2 * plan_->frameWidth() + 2);
  layout->addWidget(plan_);

  auto* form = new QFormLayout;
  // The action's backupFirst flag decides whether the option exists at all; when it does, it
  // starts checked.
  if (job.action->backupFirst) {
    backup_ = new QCheckBox("Back up each controller before its halt", this);
    backup_->setObjectName("FleetBackupFirstCheck");
    backup_->setToolTip(
        "An ordinary backup (archive, history version, record); a controller whose backup "
        "fails is not halted");
    backup_->setChecked(true);
    form->addRow(backup_);
  }
  // Compared by identity with the load step, so only that action offers the choice; index 1 is the
  // restore entry that ShowSteps and ApplyTo read.
  if (job.action == FindStep(kStepLoad)) {
    verifyFailure_ = new QComboBox(this);
    verifyFailure_->setObjectName("FleetVerifyFailureBox");
    verifyFailure_->addItem("Stop: the controller stays halted");
    verifyFailure_->addItem("Restore the pre-load backup, verify it and restart");
    form->addRow("If the verification fails:", verifyFailure_);
  }
  const int count = static_cast<int>(job.controllers.size());
  canary_ = new QSpinBox(this);
  canary_->setObjectName("FleetCanarySpin");
  // At its minimum a spin box shows its special text, so 0 reads "none" here and "all at once" for
  // the batch size.
  canary_->setRange(0, count);
  canary_->setSpecialValueText("none");
  canary_->setToolTip("The first controllers run alone first; if one of them fails, no other starts");
  canary_->setMaximumWidth(160);
  form->addRow("Canary controllers:", canary_);
  batch_ = new QSpinBox(this);
  batch_->setObjectName("FleetBatchSpin");
  batch_->setRange(0, count);
  batch_->setSpecialValueText("all at once");
  batch_->setToolTip("The others in batches, one after the other");
  batch_->setMaximumWidth(160);
  form->addRow("Batch size:", batch_);
  maxFailures_ = new QSpinBox(this);
  maxFailures_->setObjectName("FleetMaxFailuresSpin");
  // -1 is the minimum and reads "no limit"; ApplyTo turns it into an empty optional.
  maxFailures_->setRange(-1, count);
  maxFailures_->setSpecialValueText("no limit");
  maxFailures_->setValue(-1);
  maxFailures_->setToolTip("Once more controllers have failed, no other starts");
  maxFailures_->setMaximumWidth(160);
  form->addRow("Most failures allowed:", maxFailures_);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  yes_ = buttons->addButton(QDialogButtonBox::Yes);
  no_ = buttons->addButton(QDialogButtonBox::No);
  // Several controllers are not changed on a key pressed by chance.
  no_->setDefault(true);
  connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
  connect(no_, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (backup_) {
    // Unchecking the backup forces the failure choice back to Stop and disables it, then the steps
    // column is refreshed.
    connect(backup_, &QCheckBox::toggled, this, [this](bool on) {
      // A restore loads the backup made first.
      if (verifyFailure_) {
        if (!on) verifyFailure_->setCurrentIndex(0);
        verifyFailure_->setEnabled(on);
      }
      ShowSteps();
    });
  }
  if (verifyFailure_)
    connect(verifyFailure_, &QComboBox::currentIndexChanged, this, [this](int) { ShowSteps(); });
  // Fills the steps column for the initial choices.
  ShowSteps();
}

// Composes one text for every row: with a backup and a restart it is "back up, then " + action
// name + ", restart " + restart word. When the action is itself the restart step, the word follows
// the name directly, so the restart is not named twice.
void FleetStartDialog::ShowSteps() {
  const bool backup = backup_ && backup_->isChecked();
  const bool restore = verifyFailure_ && verifyFailure_->currentIndex() == 1;
  QString steps = backup ? "back up, then " : "";
  steps += FleetActionName(job_.action);
  if (job_.restart && job_.action != FindStep(kStepRestart))
    steps += QString(", restart %1").arg(RestartKindWord(job_.restartKind));
  else if (job_.restart)
    steps += QString(" %1").arg(RestartKindWord(job_.restartKind));
  if (restore) steps += "; a failed check restores the backup";
  for (int i = 0; i < plan_->topLevelItemCount(); ++i) plan_->topLevelItem(i)->setText(kSteps, steps);
}

void FleetStartDialog::ApplyTo(FleetJob& job) const {
  job.backupFirst = backup_ && backup_->isChecked();
  // Restore also needs backupFirst, so it is never chosen without the backup it would load,
  // whatever the combo box shows.
  job.onVerifyFailure = verifyFailure_ && verifyFailure_->currentIndex() == 1 && job.backupFirst
                            ? VerifyFailure::Restore
                            : VerifyFailure::Stop;
  job.canary = canary_->value();
  job.batchSize = batch_->value();
  // -1 clears the optional; any other value becomes the limit.
  if (maxFailures_->value() >= 0)
    job.maxFailures = maxFailures_->value();
  else
    job.maxFailures.reset();
}

}  // namespace corvane
