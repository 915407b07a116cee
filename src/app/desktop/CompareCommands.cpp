// The main window's comparisons: a controller with a project or with its latest backup (read on the
// operation worker with the progress window, as the other controller commands), and one project
// with another (the archive diff). The report shows in its own window.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/desktop/CompareReportWindow.h"
#include "app/desktop/CorvaneForm.h"
#include "app/desktop/DeviceTile.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/HistoryPage.h"
#include "app/desktop/QtText.h"
#include "jobs/JobHistory.h"
#include "jobs/JobPlantRow.h"
#include "jobs/JobRecord.h"
#include "jobs/WindowJob.h"
#include "jobs/WindowStep.h"
#include "operations/CompareOperation.h"
#include "operations/ComparisonRender.h"
#include "operations/JobScratch.h"
#include "operations/ProjectComparison.h"

namespace corvane {
namespace {

// The newest archive in the Backup folder named after the controller's program
// ("PROGRAM_yyyymmdd_hhnnss.zip"), for backups made before the job records kept them.
std::optional<std::string> NewestBackupByName(const ProjectListModel& projects, const std::string& folder,
                                              const std::string& program) {
  std::optional<std::string> newest;
  QDateTime newestTime;
  // With no program name the prefix would be just "_", which would match unrelated archives, so
  // nothing is searched.
  if (program.empty()) return newest;
  for (std::size_t i = 0; i < projects.Count(); ++i) {
    const TKeloProject& entry = projects.At(i);
    // rfind at position 0 is a starts-with test on the file name, limited to archives directly in
    // the given folder.
    if (entry.Folder() != folder || !entry.IsArchive() || entry.FileName().rfind(program + "_", 0) != 0)
      continue;
    const QDateTime modified = QFileInfo(Text(entry.FullPath())).lastModified();
    // The newest is chosen by the file's modification time, not by the date in its name; the first
    // match is always taken because newest starts empty.
    if (!newest || modified > newestTime) {
      newest = entry.FullPath();
      newestTime = modified;
    }
  }
  return newest;
}

}  // namespace

void TCorvaneForm::CompareToolButtonClick() {
  // Several selected tiles go to the fleet run; otherwise only the first highlighted tile is
  // compared.
  if (RunFleetOnSelection(kStepCompare)) return;
  for (TDevice* tile : Tiles())
    if (tile->Model().Highlighted()) return CompareWithController(tile);
}

void TCorvaneForm::CompareWithController(TDevice* tile) {
  // Nothing starts while another operation holds the host.
  if (tile == nullptr || host_->Busy()) return;
  DeviceModel& model = tile->Model();
  // The controller's own: its row's last backup, never another port's controller at that address.
  std::optional<std::string> latest =
      LatestBackupOfController(startUp_.dataFolder, model.AddressText(), ctx_.settings.Port());
  // Without a recorded backup for this address and port, the newest archive named after the
  // controller's program is used.
  if (!latest)
    latest = NewestBackupByName(projects_, startUp_.dataFolder + "Backup/", model.ProgramInfo().programName);

  QDialog dialog(this);
  dialog.setObjectName("CompareChoiceDialog");
  dialog.setWindowTitle("Compare with the controller");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(
      QString("Compare %1 (%2) with:").arg(Text(model.CpuType()), Text(model.AddressText())), &dialog));
  auto* fromList = new QRadioButton("a project from the list:", &dialog);
  fromList->setObjectName("CompareWithProject");
  auto* projects = new QComboBox(&dialog);
  projects->setObjectName("CompareProjectChoice");
  projects->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  for (std::size_t i = 0; i < projects_.Count(); ++i)
    projects->addItem(Text(projects_.At(i).FileName()), Text(projects_.At(i).FullPath()));
  auto* backup = new QRadioButton(
      latest ? "its latest backup: " + QFileInfo(Text(*latest)).fileName() : "its latest backup (none found)",
      &dialog);
  backup->setObjectName("CompareWithLatestBackup");
  backup->setEnabled(latest.has_value());
  if (latest) backup->setToolTip(Text(*latest));
  layout->addWidget(fromList);
  layout->addWidget(projects);
  layout->addWidget(backup);
  auto* countData = new QCheckBox("Count registers and databox in the verdict", &dialog);
  countData->setObjectName("CompareCountsData");
  countData->setToolTip(
      "Registers and databox change while the controller runs; unchecked, they are shown but do not decide "
      "the verdict");
  layout->addWidget(countData);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // A selected project is preselected; otherwise the backup when one exists; otherwise the list,
  // which may be empty.
  if (const TKeloProject* selected = SelectedProject()) {
    projects->setCurrentIndex(projects->findData(Text(selected->FullPath())));
    fromList->setChecked(true);
  } else if (latest) {
    backup->setChecked(true);
  } else {
    fromList->setChecked(true);
  }
  // OK needs at least one source: a project in the list or a latest backup.
  fromList->setEnabled(projects->count() > 0);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(projects->count() > 0 || latest.has_value());
  // Picking from the combo also switches the radio choice to the list.
  connect(projects, &QComboBox::activated, fromList, [fromList] { fromList->setChecked(true); });
  if (prompts_.Exec(dialog) != QDialog::Accepted) return;
  // When the combo is empty its current data is an empty string, which the next line turns into no
  // comparison.
  const std::string project =
      backup->isChecked() && latest ? *latest : projects->currentData().toString().toStdString();
  if (project.empty()) return;
  StartCompare(&model, project, CompareOptions{countData->isChecked()});
}

void TCorvaneForm::StartCompare(DeviceModel* model, const std::string& path, CompareOptions options) {
  if (model == nullptr) return;
  // The comparison talks to the controller at the port its tile was found on.
  UsePortOf(model);
  StartOperation([this, model, path, options] {
    // The project object lives on the worker's stack for the whole step; run.project points at it.
    TKeloProject project(startUp_.dataFolder);
    project.SetFileName(path);
    WindowStep run;
    run.target.selected = model;
    run.value = path;
    run.project = &project;
    run.compare = options;
    JobResult result;
    // The report is copied into the GUI lambda, since result goes out of scope when the work ends.
    if (RecordedStep(kStepCompare, run, &result) && result.comparison)
      PostToGui(this, [this, report = *result.comparison] {
        // The progress window ends with the verdict, not with a bare "Done.".
        progress_->ShowOutcome(Text(VerdictLine(report)));
        ShowCompareReport(report, false);
      });
  });
}

void TCorvaneForm::CompareWithAnotherProject() {
  const TKeloProject* first = SelectedProject();
  if (first == nullptr || host_->Busy()) return;
  const std::string firstPath = first->FullPath();
  QDialog dialog(this);
  dialog.setObjectName("CompareProjectsDialog");
  dialog.setWindowTitle("Compare two projects");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("Compare " + Text(first->FileName()) + " (A) with (B):", &dialog));
  auto* others = new QComboBox(&dialog);
  others->setObjectName("CompareOtherProject");
  others->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // Project A itself is left out of the choices for B.
  for (std::size_t i = 0; i < projects_.Count(); ++i)
    if (projects_.At(i).FullPath() != firstPath)
      others->addItem(Text(projects_.At(i).FileName()), Text(projects_.At(i).FullPath()));
  layout->addWidget(others);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // With no other project the dialog is not shown at all.
  if (others->count() == 0 || prompts_.Exec(dialog) != QDialog::Accepted) return;
  const std::string second = others->currentData().toString().toStdString();
  // Extracting two archives takes a while: the worker does it, and no controller is touched.
  StartOperation([this, firstPath, second] {
    QStringList notes;
    const JobScratch scratch(startUp_.dataFolder,
                             [this](const std::string& line) { runner_.AddLogLine(line); });
    const ComparisonReport report =
        CompareProjects(firstPath, second, scratch.Path(), CompareOptions{},
                        [&notes](const std::string& text) { notes << Text(text); });
    PostToGui(this, [this, report, notes] { ShowCompareReport(report, true, notes); });
  });
}

void TCorvaneForm::ShowCompareReport(const ComparisonReport& report, bool twoProjects,
                                     const QStringList& notes) {
  // The report window is created once and reused; each report replaces the previous one.
  if (compareReport_ == nullptr) compareReport_ = new CompareReportWindow(prompts_, this);
  compareReport_->SetReport(report, twoProjects, notes);
  compareReport_->show();
  compareReport_->raise();
}

void TCorvaneForm::RecordWindowJob(WindowJob& job, JobPlantRow* row) {
  // A job that did not run writes no record and does not refresh the history.
  if (!job.Ran()) return;
  std::string error;
  // The plant row is updated only after the job record was written and only when the row was
  // found; each failure is logged as an error line.
  if (!job.Write(startUp_.dataFolder, error))
    runner_.AddLogLine("THE JOB RECORD WAS NOT WRITTEN: " + error, true);
  else if (row != nullptr && row->Found())
    if (const std::string problem = row->Record(job.PlantEntry()); !problem.empty())
      runner_.AddLogLine(problem, true);
  // The history page is refreshed on the GUI thread even when writing failed.
  PostToGui(this, [this] { historyPage_->Refresh(); });
  // The warning about a controller possibly left halted is shown in the progress window after the
  // record.
  if (const ControllerLeft left = job.Result().controllerLeft; MayBeLeftHalted(left))
    PostToGui(this, [this, left] { progress_->ShowControllerLeft(left, false); });
}

}  // namespace corvane
