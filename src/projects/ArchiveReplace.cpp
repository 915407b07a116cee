// One entry of an existing archive replaced: the archive is rewritten beside itself and takes the
// old one's place only once it is complete, so a failure leaves the old archive as it was.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "base/UniqueFd.h"
#include "projects/ArchiveMessages.h"
#include "projects/KeloProject.h"
#include "projects/PizConvert.h"
#include "projects/ZipExtendedTime.h"
#include "projects/ZipHandle.h"

namespace corvane {
namespace {

using namespace archive_messages;

// A new empty file named after `path` with a unique suffix, in the same folder (so that a rename
// onto `path` stays on one file system).
std::string TemporaryBeside(const std::string& path, UniqueFd& fd) {
  std::vector<char> name(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  fd = UniqueFd(mkstemp(name.data()));
  if (fd.get() < 0) throw KeloError(kCannotWriteArchive + path + ": " + std::strerror(errno));
  return name.data();
}

// Removes the file when it goes out of scope, unless kept.
struct RemoveUnlessKept {
  std::string path;
  bool keep = false;
  ~RemoveUnlessKept() {
    if (!keep && !path.empty()) unlink(path.c_str());
  }
};

void ReplaceInZip(const std::string& zipPath, const std::string& entryName, const std::string& sourcePath) {
  struct stat info {};
  if (stat(sourcePath.c_str(), &info) != 0) throw KeloError(kCannotWriteArchive + sourcePath);
  int error = 0;
  ZipHandle archive(zip_open(zipPath.c_str(), 0, &error));
  if (!archive) throw KeloError(kNoFilesOrBadArchive);
  const zip_int64_t old = zip_name_locate(archive.get(), entryName.c_str(), ZIP_FL_ENC_GUESS);
  // Deleted and added afresh rather than overwritten, so that no field of the old entry (its
  // time above all) stays with the new content.
  if (old >= 0 && zip_delete(archive.get(), static_cast<zip_uint64_t>(old)) != 0)
    throw KeloError(std::string(kCannotWriteArchive) + zip_strerror(archive.get()));
  zip_source_t* source = zip_source_file(archive.get(), sourcePath.c_str(), 0, -1);
  if (source == nullptr) throw KeloError(kCannotWriteArchive + sourcePath);
  const zip_int64_t index = zip_file_add(archive.get(), entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw KeloError(std::string(kCannotWriteArchive) + zip_strerror(archive.get()));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 9) != 0 ||
      !SetZipExtendedTime(archive.get(), at, info.st_mtime))
    throw KeloError(std::string(kCannotWriteArchive) + zip_strerror(archive.get()));
  // libzip writes the whole archive into a file of its own beside it and renames that into place.
  if (zip_close(archive.get()) != 0)
    throw KeloError(std::string(kCannotWriteArchive) + zip_strerror(archive.get()));
  archive.release();  // closed
}

// Copies `from` into the open `to`, combined with `mask` byte by byte.
void MaskedCopy(const std::string& from, int to, std::uint8_t mask, const std::string& target) {
  const UniqueFd in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (in.get() < 0 || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw KeloError(kCannotOpenStream);
  switch (PizCopy(in.get(), to, static_cast<std::uint64_t>(info.st_size), mask)) {
    case PizCopyResult::Ok:
      return;
    case PizCopyResult::ShortRead:
      throw KeloError(kConversionReadFailed);
    case PizCopyResult::ShortWrite:
      throw KeloError(kConversionWriteFailed + std::string(": ") + target);
  }
}

}  // namespace

void TKeloProject::ReplaceEntry(const std::string& entryName, const std::string& sourcePath) const {
  if (!IsArchive()) throw KeloError(kNotArchive);
  if (!fs_paths::FileExists(FullPath())) throw KeloError(kArchiveNotFound);
  if (kind_ == TProjectKind::pkZip) {
    ReplaceInZip(FullPath(), entryName, sourcePath);
    return;
  }
  // A PIZ: its ZIP form beside it, changed there, masked again beside it, then moved into place.
  std::uint8_t mask = kPizMaskByte;
  struct stat original {};
  {
    const UniqueFd in(open(FullPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0 || fstat(in.get(), &original) != 0) throw KeloError(kCannotOpenStream);
    std::uint8_t head[4] = {};
    const ssize_t got = pread(in.get(), head, sizeof head, 0);
    mask = PizMaskOf(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  UniqueFd zipFd;
  RemoveUnlessKept zipForm{TemporaryBeside(FullPath(), zipFd)};
  MaskedCopy(FullPath(), zipFd.get(), mask, zipForm.path);
  if (!zipFd.Reset()) throw KeloError(kConversionWriteFailed + std::string(": ") + zipForm.path);
  ReplaceInZip(zipForm.path, entryName, sourcePath);

  UniqueFd pizFd;
  RemoveUnlessKept piz{TemporaryBeside(FullPath(), pizFd)};
  MaskedCopy(zipForm.path, pizFd.get(), kPizMaskByte, piz.path);
  // The new file keeps the old one's permissions (mkstemp made it private).
  if (fchmod(pizFd.get(), original.st_mode & 07777) != 0 || !pizFd.Reset())
    throw KeloError(kConversionWriteFailed + std::string(": ") + piz.path);
  if (rename(piz.path.c_str(), FullPath().c_str()) != 0)
    throw KeloError(kCannotReplaceArchive + std::string(": ") + std::strerror(errno));
  piz.keep = true;
}

}  // namespace corvane
