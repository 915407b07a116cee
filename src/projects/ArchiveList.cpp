#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "projects/ArchiveEntryName.h"
#include "projects/ArchiveMessages.h"
#include "projects/KeloProject.h"
#include "projects/ZipHandle.h"

namespace corvane {

StringList TKeloProject::ArchiveEntries() const {
  using namespace archive_messages;
  if (!IsArchive()) throw KeloError(kNotArchive);
  if (!fs_paths::FileExists(FullPath())) throw KeloError(kArchiveNotFound);
  // A PIZ is read in place: a ZIP form of it written anywhere would stand among other files (a
  // load's extracted project, another job's working folder) as if it belonged there.
  const ZipHandle archive = OpenArchiveForReading(FullPath(), kind_ == TProjectKind::pkPiz);
  const zip_int64_t count = archive ? zip_get_num_entries(archive.get(), 0) : 0;
  if (count <= 0) throw KeloError(kNoFilesOrBadArchive);
  StringList names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    // Names flagged UTF-8 come as they are; unflagged ones as UTF-8 where they are valid UTF-8
    // (as older archives of this system hold them), else read as CP437 and converted.
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) throw KeloError(kNoFilesOrBadArchive);
    names.push_back(NormalizeEntryName(name));
  }
  return names;
}

}  // namespace corvane
