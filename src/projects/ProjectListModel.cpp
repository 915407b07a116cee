/*
 * Keeps project entries with their list pictures in two vectors of equal length, one picture per
 * entry, and reports every add, replacement, picture change and removal to the change callback
 * with the affected index. Add refuses a second entry with the same FullPath, and DropUnusable
 * filters the list with the same usability rules as the folder scan.
 */
#include "projects/ProjectListModel.h"

#include <stdexcept>

#include "base/FsPaths.h"
#include "base/KeloError.h"

namespace corvane {
namespace {

// Existence is checked first; program files pass without being opened, and only archives are read.
// A KeloError while reading counts as unusable.
bool IsUsable(const TKeloProject& entry) {
  if (!fs_paths::FileExists(entry.FullPath())) return false;
  if (entry.Kind() == TProjectKind::pkProgram) return true;
  if (!entry.IsArchive()) return false;
  try {
    return entry.IsValidProject();
  } catch (const KeloError&) {
    return false;
  }
}

}  // namespace

// Linear search with an exact, case-sensitive comparison of FullPath.
std::optional<std::size_t> ProjectListModel::IndexOf(const std::string& fullPath) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->FullPath() == fullPath) return i;
  }
  return std::nullopt;
}

std::size_t ProjectListModel::Add(std::unique_ptr<TKeloProject> entry, bool* added) {
  if (!entry) throw std::invalid_argument("ProjectListModel::Add: no entry");
  // A duplicate leaves the list and the callback untouched; the new entry is destroyed when this
  // call returns.
  if (const auto existing = IndexOf(entry->FullPath())) {
    if (added) *added = false;
    return *existing;
  }
  entries_.push_back(std::move(entry));
  // Picture 0 is pushed with the entry so that both vectors stay the same length.
  pictures_.push_back(0);
  if (added) *added = true;
  Notify(Change::Added, entries_.size() - 1);
  return entries_.size() - 1;
}

void ProjectListModel::Replace(std::size_t index, std::unique_ptr<TKeloProject> entry) {
  if (!entry) throw std::invalid_argument("ProjectListModel::Replace: no entry");
  // The picture at this index stays as it was; at() throws std::out_of_range for a bad index.
  entries_.at(index) = std::move(entry);
  Notify(Change::Replaced, index);
}

void ProjectListModel::SetPicture(std::size_t index, int picture) {
  // An unchanged picture sends no notification.
  if (pictures_.at(index) == picture) return;
  pictures_[index] = picture;
  Notify(Change::Replaced, index);
}

void ProjectListModel::Remove(std::size_t index) {
  if (index >= entries_.size()) throw std::out_of_range("ProjectListModel::Remove: no such entry");
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  pictures_.erase(pictures_.begin() + static_cast<std::ptrdiff_t>(index));
  Notify(Change::Removed, index);
}

void ProjectListModel::DropUnusable() {
  // Walking backwards means a removal never shifts an entry not yet visited, and each Removed
  // notice carries an index valid at that moment.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (!IsUsable(*entries_[i])) Remove(i);
  }
}

}  // namespace corvane
