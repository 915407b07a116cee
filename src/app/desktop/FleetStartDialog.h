// FleetStartDialog: the one question before a command runs on several selected controllers. It
// shows the run's plan (each controller, where it is, the project it gets and whether it is backed
// up first) with the run's choices: the backup before the halt (on by default), what a failed
// verification leads to, and the canary, the batches and the failure budget. Yes starts the run.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <string>

#include "jobs/FleetJobFile.h"

namespace corvane {

class FleetStartDialog : public QDialog {
  Q_OBJECT

 public:
  // `job`: the action and its controllers (with their projects); `question`: what Yes does.
  FleetStartDialog(QWidget* parent, const FleetJob& job, const std::string& question);

  // The choices into the job: backupFirst, onVerifyFailure, canary, batchSize, maxFailures.
  void ApplyTo(FleetJob& job) const;

  QTreeWidget* PlanTable() const { return plan_; }
  QCheckBox* BackupCheck() const { return backup_; }
  QComboBox* VerifyFailureBox() const { return verifyFailure_; }
  QSpinBox* CanarySpin() const { return canary_; }
  QSpinBox* BatchSpin() const { return batch_; }
  QSpinBox* MaxFailuresSpin() const { return maxFailures_; }
  QPushButton* YesButton() const { return yes_; }
  QPushButton* NoButton() const { return no_; }

  enum Column { kController, kAddress, kProject, kSteps, kColumns };

 private:
  void ShowSteps();

  const FleetJob& job_;
  QTreeWidget* plan_;
  QCheckBox* backup_ = nullptr;
  QComboBox* verifyFailure_ = nullptr;
  QSpinBox* canary_;
  QSpinBox* batch_;
  QSpinBox* maxFailures_;
  QPushButton* yes_;
  QPushButton* no_;
};

}  // namespace corvane
