// The main window's project list: filled from the model, selection rules, add, remove, rename,
// refresh, convert and the list's context menu.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/desktop/CorvaneForm.h"
#include "app/desktop/GuardedHandler.h"
#include "app/desktop/GuiThread.h"
#include "app/desktop/Pictures.h"
#include "app/desktop/ProjectDetails.h"
#include "app/desktop/ProjectListWidget.h"
#include "app/desktop/QtText.h"
#include "base/RenameNoReplace.h"
#include "projects/ConvertCommand.h"

namespace corvane {
namespace {

// Whether a folder holds anything at all (files or folders).
bool HoldsAnything(const std::string& folder) {
  // Hidden and system entries count, so a folder holding only hidden files counts as not empty.
  // "." and ".." are left out, so an empty folder and a folder that does not exist both list
  // nothing and give false.
  return !QDir(Text(folder))
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
              .isEmpty();
}

}  // namespace

QTreeWidget* TCorvaneForm::ProjectList() const {
  return projectList_;
}

// The selected paths are read before clear(), because clear() deletes the items. Rows are matched
// back by path rather than by position, so a selection survives a sort that moves rows.
void TCorvaneForm::RebuildProjectList() {
  // The list is redrawn from the model; the selection follows the paths.
  QStringList selected;
  for (const QTreeWidgetItem* item : projectList_->selectedItems())
    selected << item->data(kNameColumn, kFullPathRole).toString();
  // Setting items' text and selection emits the list's signals. While this flag is true,
  // ProjectSelectionChanged and ProjectListViewEdited ignore them, so half-built rows never
  // trigger enabling or a rename.
  rebuildingList_ = true;
  // Sorting is off while rows are added, so no new row is placed by a sort. Turning it back on
  // sorts once by the header's current column.
  projectList_->setSortingEnabled(false);
  projectList_->clear();
  for (std::size_t i = 0; i < projects_.Count(); ++i) {
    const TKeloProject& entry = projects_.At(i);
    const ProjectDetails details = DetailsOf(entry);
    auto* item = new ProjectItem(projectList_);
    item->setIcon(kNameColumn, QIcon(ProjectPicture(projects_.Picture(i))));
    item->setText(kNameColumn, Text(entry.FileName()));
    item->setToolTip(kNameColumn, Text(entry.FullPath()));
    item->setData(kNameColumn, kFullPathRole, Text(entry.FullPath()));
    item->setText(kKindColumn, details.kind);
    item->setText(kProgramColumn, details.program);
    // A missing file leaves the date and size cells empty and without kSortRole. ProjectItem then
    // compares their text, and an empty text sorts before any other.
    if (details.modified.isValid()) {
      item->setText(kDateColumn, QLocale().toString(details.modified, QLocale::ShortFormat));
      item->setData(kDateColumn, kSortRole, details.modified.toSecsSinceEpoch());
    }
    if (details.size >= 0) {
      item->setText(kSizeColumn, QLocale().formattedDataSize(details.size));
      item->setData(kSizeColumn, kSortRole, details.size);
      item->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    if (selected.contains(Text(entry.FullPath()))) item->setSelected(true);
  }
  projectList_->setSortingEnabled(true);
  rebuildingList_ = false;
  // This is called once, after the flag is cleared, so the allowed commands match the restored
  // selection.
  ProjectSelectionChanged();
}

// Each selected row is mapped back to its model index through its stored path. Rows whose path is
// no longer in the model are skipped. The order is that of selectedItems(), not of the model.
std::vector<std::size_t> TCorvaneForm::SelectedProjectIndexes() const {
  std::vector<std::size_t> indexes;
  for (const QTreeWidgetItem* item : projectList_->selectedItems())
    if (const auto index = projects_.IndexOf(item->data(kNameColumn, kFullPathRole).toString().toStdString()))
      indexes.push_back(*index);
  return indexes;
}

const TKeloProject* TCorvaneForm::SelectedProject() const {
  const auto indexes = SelectedProjectIndexes();
  // With several rows selected, this is the first of SelectedProjectIndexes, not the row that is
  // first on screen.
  return indexes.empty() ? nullptr : &projects_.At(indexes.front());
}

void TCorvaneForm::ProjectSelectionChanged() {
  if (rebuildingList_) return;
  const auto indexes = SelectedProjectIndexes();
  allowed_[Command::RemoveProject] = !indexes.empty();
  // Convert needs exactly one selection, and that one must be an archive. With two archives
  // selected it is disabled.
  allowed_[Command::Convert] = indexes.size() == 1 && projects_.At(indexes.front()).IsArchive();
  // As EnableAfterSelection: several tiles load as a fleet run, whichever was selected first.
  allowed_[Command::Load] =
      indexes.size() == 1 && (SelectedDevice() != nullptr || SelectedTiles().size() > 1);
  ApplyEnabling();
}

void TCorvaneForm::ProjectListViewEdited(QTreeWidgetItem* item, int column) {
  // Other columns are never renamed. During a rebuild, setText emits item changes that are not
  // user edits.
  if (rebuildingList_ || column != kNameColumn) return;
  // The list is rebuilt after a rename, which must not happen inside the item's own change signal.
  const QString path = item->data(kNameColumn, kFullPathRole).toString();
  const QString newName = item->text(kNameColumn);
  // The path and the new name are copied into the lambda because the item may already be deleted
  // by a rebuild when the timer fires.
  QTimer::singleShot(0, this, Guarded(this, [this, path, newName] { RenameProject(path, newName); }));
}

void TCorvaneForm::RenameProject(const QString& path, const QString& newName) {
  const auto index = projects_.IndexOf(path.toStdString());
  if (!index) return;
  const TKeloProject& entry = projects_.At(*index);
  const QString oldName = Text(entry.FileName());
  // An edit that leaves the name as it was does nothing, not even a prompt.
  if (newName == oldName) return;
  const QString folder = Text(entry.Folder());
  const bool confirmed =
      prompts_.Ask(
          ("Do you really want to rename file\n\n" + folder + oldName + "\n\nto\n\n" + folder + newName)
              .toStdString(),
          "Confirm", PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::Yes) == PromptAnswer::Yes;
  // Another project of that name is never replaced.
  if (confirmed && RenameNoReplace((folder + oldName).toStdString(), (folder + newName).toStdString()) == 0) {
    // A fresh entry is built from the old data folder and the new path. entry refers into
    // projects_, so it must not be used after Replace.
    auto renamed = std::make_unique<TKeloProject>(entry.DataFolder());
    renamed->SetFileName((folder + newName).toStdString());
    const int picture = KindPicture(renamed->Kind());
    const int oldPicture = projects_.Picture(*index);
    projects_.Replace(*index, std::move(renamed));
    // KindPicture gives a negative value when the new name's kind has no picture, and the old
    // picture is kept in that case. On success the method returns without calling
    // RebuildProjectList itself.
    projects_.SetPicture(*index, picture >= 0 ? picture : oldPicture);
    return;
  }
  // A No shows nothing. Both a No and a failed rename reach the rebuild, which puts the file's
  // real name back into the edited caption.
  if (confirmed) prompts_.ShowMessage("Could not rename the file!", "Error", PromptIcon::Error);
  // The caption returns to the file's name.
  RebuildProjectList();
}

void TCorvaneForm::AddProjectToolButtonClick() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, "Add project", QString(),
      "All usable files (*.zip *.piz *.70*);;Orvex code (*.70*);;ZIP archive (*.zip);;PIZ archive (*.piz)");
  // A cancelled dialog gives an empty list and changes nothing, not even the selection.
  if (files.isEmpty()) return;
  // The selection is cleared first so that after the loop only the newly added files are selected.
  projectList_->clearSelection();
  for (const QString& file : files) {
    auto entry = std::make_unique<TKeloProject>(startUp_.dataFolder);
    entry->SetFileName(file.toStdString());
    const std::string path = entry->FullPath();
    AddProjectItem(projects_, std::move(entry));
    ScanProjectFolders(projects_, folders_, false, false);
    // After each add and rescan the rows are searched by full path. If a path is not in the list
    // after the scan, nothing is selected for it.
    for (int i = 0; i < projectList_->topLevelItemCount(); ++i)
      if (projectList_->topLevelItem(i)->data(kNameColumn, kFullPathRole).toString().toStdString() == path)
        projectList_->topLevelItem(i)->setSelected(true);
  }
}

void TCorvaneForm::RemoveProjectToolButtonClick() {
  auto indexes = SelectedProjectIndexes();
  // Indexes are removed from the highest down, so each removal leaves the remaining indexes valid.
  // With 1 and 4 selected, removing 4 first leaves 1 in place. Removing 1 first would move the old
  // 4 to 3.
  std::sort(indexes.rbegin(), indexes.rend());
  for (const std::size_t index : indexes) projects_.Remove(index);
  // The top row in the current sort order is then selected, if any row is left.
  if (projectList_->topLevelItemCount() > 0) projectList_->topLevelItem(0)->setSelected(true);
}

void TCorvaneForm::RemoveProjectsAsked() {
  const auto indexes = SelectedProjectIndexes();
  if (indexes.empty()) return;
  const std::string what = indexes.size() == 1 ? "\"" + projects_.At(indexes.front()).FileName() + "\""
                                               : std::to_string(indexes.size()) + " projects";
  // No is the default answer, so Enter does not remove anything.
  if (prompts_.Ask("Remove " + what +
                       " from the project list?\n\nThe file stays on disk; Refresh or Add project "
                       "lists it again.",
                   "Confirm", PromptIcon::Question, PromptButtons::YesNo,
                   PromptAnswer::No) == PromptAnswer::Yes)
    RemoveProjectToolButtonClick();
}

void TCorvaneForm::OpenFolderOf(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  // openUrl_ returning false is the only failure reported. The folder is the path's parent, taken
  // as an absolute path.
  if (!openUrl_(QUrl::fromLocalFile(folder)))
    prompts_.ShowMessage("The folder " + folder.toStdString() + " could not be opened.", "Error",
                         PromptIcon::Error);
}

void TCorvaneForm::ProjectContextMenu(const QPoint& at) {
  QTreeWidgetItem* clicked = projectList_->itemAt(at);
  // Right-clicking a row outside the selection makes that row the only selection. Right-clicking
  // inside the selection keeps all of it for the menu. Empty space keeps the selection unchanged.
  if (clicked != nullptr && !clicked->isSelected()) {
    projectList_->clearSelection();
    clicked->setSelected(true);
  }
  // exec blocks until the menu closes. The returned unique_ptr then deletes the menu at the end of
  // this statement.
  ProjectMenu(clicked)->exec(projectList_->viewport()->mapToGlobal(at));
}

// All enabled states are computed once, when the menu opens, from the selection, the tile
// selection and whether the host is busy.
std::unique_ptr<QMenu> TCorvaneForm::ProjectMenu(QTreeWidgetItem* clicked) {
  const auto indexes = SelectedProjectIndexes();
  const bool one = indexes.size() == 1;
  const bool idle = !host_->Busy();
  const bool tile = SelectedDevice() != nullptr;
  auto owned = std::make_unique<QMenu>(this);
  QMenu& menu = *owned;
  QAction* load = menu.addAction(QIcon(ToolbarPicture(6)), "Load into selected", this,
                                 [this] { LoadProjectToolButtonClick(); });
  load->setEnabled(one && tile && idle);
  QAction* compare = menu.addAction(QIcon(ToolbarPicture(13)), "Compare with controller", this, [this] {
    if (const TKeloProject* project = SelectedProject()) StartCompare(SelectedDevice(), project->FullPath());
  });
  compare->setEnabled(one && tile && idle);
  QAction* another =
      menu.addAction("Compare with another project...", this, [this] { CompareWithAnotherProject(); });
  // There must be another project to compare with, so a list of one project disables this.
  another->setEnabled(one && projects_.Count() > 1 && idle);
  menu.addSeparator();
  QAction* open = menu.addAction(
      "Open folder", this, [this, path = one ? Text(projects_.At(indexes.front()).FullPath()) : QString()] {
        OpenFolderOf(path);
      });
  open->setEnabled(one);
  QAction* rename =
      menu.addAction("Rename", this, [this, clicked] { projectList_->editItem(clicked, kNameColumn); });
  // editItem needs the row under the pointer, so a click on empty space disables Rename even with
  // one row selected.
  rename->setEnabled(one && idle && clicked != nullptr);
  QAction* remove = menu.addAction(QIcon(ToolbarPicture(3)), "Remove from list...", this,
                                   [this] { RemoveProjectsAsked(); });
  // Remove has no idle check; any non-empty selection enables it.
  remove->setEnabled(!indexes.empty());
  return owned;
}

void TCorvaneForm::RefreshProjectListButtonClick() {
  // The plain scan always runs. The Backup and ToLoad passes below run only when their folder has
  // content and the user answers Yes, whose default is No.
  ScanProjectFolders(projects_, folders_, false, false);
  const auto ask = [this](const char* text) {
    return prompts_.Ask(text, "Confirm", PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::No) ==
           PromptAnswer::Yes;
  };
  // dataFolder is joined to the subfolder directly, so it must already end with a separator.
  if (HoldsAnything(startUp_.dataFolder + "Backup/") &&
      ask("Some content found in 'Backup' folder.\nDo you want to load all backups to the project list?"))
    ScanProjectFolders(projects_, folders_, true, false);
  if (HoldsAnything(startUp_.dataFolder + "ToLoad/") &&
      ask("Some content found in 'ToLoad' folder.\nDo you want to load all projects from this folder to the "
          "project list?"))
    ScanProjectFolders(projects_, folders_, false, true);
}

void TCorvaneForm::ConvertArchiveToolButtonClick() {
  // A conversion error reaches the button's guard, which shows its text.
  const auto indexes = SelectedProjectIndexes();
  // Only a single selection is passed on; zero or several selected give nullopt. The callback
  // rescans the folders after a conversion.
  corvane::ConvertArchiveToolButtonClick(
      projects_, indexes.size() == 1 ? std::optional(indexes.front()) : std::nullopt, prompts_,
      [this] { ScanProjectFolders(projects_, folders_, false, false); });
}

// The entry is held by a shared_ptr so the queued lambda can carry it. Only its data folder and
// path are read. The entry that is added is newly built on the GUI thread.
void TCorvaneForm::AddProjectFromOperation(std::unique_ptr<TKeloProject> entry) {
  std::shared_ptr<TKeloProject> shared(std::move(entry));
  RunOnGui(this, [this, shared] {
    auto owned = std::make_unique<TKeloProject>(shared->DataFolder());
    owned->SetFileName(shared->FullPath());
    AddProjectItem(projects_, std::move(owned));
    ScanProjectFolders(projects_, folders_, false, false);
  });
}

}  // namespace corvane
