// The list of project entries behind the project list view. Plain data with a change callback;
// the view subscribes and repaints.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "projects/KeloProject.h"

namespace corvane {

class ProjectListModel {
 public:
  enum class Change { Added, Replaced, Removed };
  using ChangeCallback = std::function<void(Change change, std::size_t index)>;

  void SetChangeCallback(ChangeCallback callback) { onChange_ = std::move(callback); }

  std::size_t Count() const { return entries_.size(); }
  const TKeloProject& At(std::size_t index) const { return *entries_.at(index); }
  // Position of the entry with exactly this FullPath.
  std::optional<std::size_t> IndexOf(const std::string& fullPath) const;

  // The list view's picture of the entry (see ProjectFolderScan.h); 0 until one is set.
  int Picture(std::size_t index) const { return pictures_.at(index); }
  // Notifies a replacement when the picture changes.
  void SetPicture(std::size_t index, int picture);

  // Adds the entry unless one with the same FullPath is listed; returns the position of the
  // listed entry either way. `added` tells which happened.
  std::size_t Add(std::unique_ptr<TKeloProject> entry, bool* added = nullptr);
  void Replace(std::size_t index, std::unique_ptr<TKeloProject> entry);
  void Remove(std::size_t index);

  // Drops entries whose file is gone, entries of other kinds than program, ZIP and PIZ, and
  // archives that are not valid projects (an archive that cannot be read counts as not valid).
  void DropUnusable();

 private:
  void Notify(Change change, std::size_t index) {
    if (onChange_) onChange_(change, index);
  }

  std::vector<std::unique_ptr<TKeloProject>> entries_;
  std::vector<int> pictures_;  // beside entries_, one per entry
  ChangeCallback onChange_;
};

}  // namespace corvane
