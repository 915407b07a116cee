/*
 * Runs a backup for the toolbar's selected device, then offers to save the new archive elsewhere
 * and finally hands the project entry to `addProject`. MoveFileAnywhere moves the archive by
 * renaming it and falls back to copying across file systems.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "discovery/DeviceModel.h"
#include "operations/BackupOperation.h"
#include "operations/LoadCommand.h"

namespace corvane {

bool MoveFileAnywhere(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  // Any failure other than crossing a file system ends the move with nothing copied.
  if (errno != EXDEV) return false;
  // Another file system (a USB stick): a rename cannot cross it, so copy, check, then remove.
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  const auto source = std::filesystem::file_size(from, error);
  const auto copy = error ? 0 : std::filesystem::file_size(to, error);
  // Sizes are compared as the check that the copy is whole; a short copy is deleted so no partial
  // archive stays at the destination.
  if (error || source != copy) {
    std::filesystem::remove(to, error);
    return false;
  }
  // True only when the source was removed as well.
  return std::filesystem::remove(from, error) && !error;
}

bool BackupToolButtonClick(OperationContext& ctx, const ToolbarTarget& target,
                           const AddProjectFunction& addProject) {
  DeviceModel* device = target.selected;
  if (device == nullptr) {
    if (target.disableButton) target.disableButton(ToolbarButton::Backup);
    return false;
  }
  // No entry means the backup failed or was canceled; the device's tile is then reconnected.
  auto entry = BackupOperation(ctx, device, Access::Asking());
  if (!entry) {
    if (target.reconnectDevice) target.reconnectDevice(*device);
    return false;
  }
  // Repeats until the user cancels, picks the archive's own file, or a move succeeds; a failed
  // move shows an error and asks again.
  for (;;) {
    const auto chosen = ctx.prompts.AskSaveBackup(entry->FileName(), entry->Folder());
    if (!chosen) break;  // the archive stays in Backup/
    std::error_code same;
    if (std::filesystem::equivalent(entry->FullPath(), *chosen, same)) break;  // kept where it is
    if (MoveFileAnywhere(entry->FullPath(), *chosen)) {
      entry->SetFileName(*chosen);
      break;
    }
    ctx.prompts.ShowMessage(kUnableToSaveBackup, "Error", PromptIcon::Error);
  }
  // The entry is added whether or not it was moved.
  if (addProject) addProject(std::move(entry));
  return true;
}

}  // namespace corvane
