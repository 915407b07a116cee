#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/DeleteFolder.h"
#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "base/RenameNoReplace.h"
#include "base/SyncToDisk.h"
#include "base/UniqueFd.h"
#include "projects/ArchiveMessages.h"
#include "projects/EmptyFolders.h"
#include "projects/FolderLinks.h"
#include "projects/KeloProject.h"
#include "projects/ZipExtendedTime.h"
#include "projects/ZipHandle.h"

namespace corvane {
namespace {

using namespace archive_messages;

// Reports reads of one source file as progress events while libzip writes the archive. Errors
// of the caller's handler cannot pass through libzip's C code: they are kept and raised later.
struct FileSource {
  std::string path;
  std::string name;
  std::int64_t size = 0;
  time_t mtime = 0;
  int fd = -1;
  const ProgressHandler* handler = nullptr;
  std::exception_ptr* handlerError = nullptr;
  zip_error_t error{};

  bool Notify(ArchiveEvent type, std::int64_t value) {
    if (*handler == nullptr) return true;
    try {
      (*handler)(type, name, value);
      return true;
    } catch (...) {
      *handlerError = std::current_exception();
      zip_error_set(&error, ZIP_ER_CANCELLED, 0);
      return false;
    }
  }
};

zip_int64_t FileSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<FileSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->fd = open(source->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (source->fd < 0) {
        zip_error_set(&source->error, ZIP_ER_OPEN, errno);
        return -1;
      }
      return source->Notify(ArchiveEvent::FileBegins, source->size) ? 0 : -1;
    case ZIP_SOURCE_READ: {
      ssize_t got;
      do {
        got = read(source->fd, data, length);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        zip_error_set(&source->error, ZIP_ER_READ, errno);
        return -1;
      }
      if (got > 0 && !source->Notify(ArchiveEvent::Bytes, got)) return -1;
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      if (source->fd >= 0) close(source->fd);
      source->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&source->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = static_cast<zip_uint64_t>(source->size);
      stat->mtime = source->mtime;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      if (source->fd >= 0) close(source->fd);
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// libzip writes no file for an archive without entries; an empty folder still gets its archive.
bool WriteEmptyArchive(const std::string& path) {
  static const unsigned char kEndRecord[22] = {'P', 'K', 5, 6};
  UniqueFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) return false;
  const bool written =
      write(out.get(), kEndRecord, sizeof kEndRecord) == static_cast<ssize_t>(sizeof kEndRecord) &&
      SyncFd(out.get()) == 0;
  if (out.Reset() && written && SyncFolderOf(path) == 0) return true;
  unlink(path.c_str());
  return false;
}

// Names on this system are UTF-8; the flag tells every reader so, where an unflagged name with
// bytes of 0x80 and above may be taken as CP437. libzip refuses the flag for a name that is no
// valid UTF-8: such a file is still packed, under its bytes unflagged, as before, rather than
// being left out of a backup for its name.
zip_int64_t AddEntry(zip_t* archive, const std::string& name, zip_source_t* source) {
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index >= 0 || zip_error_code_zip(zip_get_error(archive)) != ZIP_ER_INVAL) return index;
  zip_error_clear(archive);
  return zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
}

bool LiesInside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const auto inner = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) return false;
  const auto outer = fs_paths::WithTrailingSlash(std::filesystem::weakly_canonical(folder, ec).string());
  return !ec && inner.compare(0, outer.size(), outer) == 0;
}

// A new archive opened under a hidden name beside `target` (".NAME.part-PID-N", the form of every
// unfinished file of this program), so that nothing ever shows under the final name before the
// archive is complete. libzip writes its own temporary file beside that one while it closes.
// `beforeUnfinished` hears of each name before libzip may write anything under it.
ZipHandle OpenBeside(const std::string& target, std::string& openedPath,
                     const TKeloProject::UnfinishedHandler& beforeUnfinished) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = fs_paths::FolderPart(target);
  const std::string name = fs_paths::NamePart(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "." + name + ".part-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    if (beforeUnfinished) beforeUnfinished(candidate);
    int openError = 0;
    ZipHandle archive(zip_open(candidate.c_str(), ZIP_CREATE | ZIP_EXCL, &openError));
    if (archive) {
      openedPath = candidate;
      return archive;
    }
    if (openError != ZIP_ER_EXISTS) break;
  }
  throw KeloError(kCannotCreateArchive);
}

// The finished archive at `path` takes its final name, unless something took that name meanwhile.
// Its data reach the disk before the name does, and the name before the caller hears of success:
// after a power cut there is the whole archive under its name or none.
void MoveIntoPlace(const std::string& path, const std::string& target) {
  int error = SyncFile(path);
  if (error == 0) error = RenameNoReplace(path, target);
  if (error == 0) {
    if (const int synced = SyncFolderOf(target); synced != 0)
      throw KeloError(kCannotWriteArchive + target + ": " + std::strerror(synced));
    return;
  }
  unlink(path.c_str());
  if (error == EEXIST) throw KeloError(kArchiveExists + target);
  throw KeloError(kCannotWriteArchive + target + ": " + std::strerror(error));
}

}  // namespace

bool TKeloProject::ArchiveFolder(const std::string& archivePath, const ProgressHandler& handler,
                                 const UnfinishedHandler& beforeUnfinished) {
  // Packing an archive entry, or into the folder that is removed afterwards, would lose data.
  if (IsArchive() || archivePath.empty()) throw KeloError(kCannotCreateArchive);
  if (!folder_.empty() && LiesInside(archivePath, folder_)) throw KeloError(kCannotCreateArchive);
  RefuseFolderLinks(folder_);

  // An archive is never replaced: another backup's archive may have the name.
  if (fs_paths::PathEntryExists(archivePath)) throw KeloError(kArchiveExists + archivePath);
  const std::string archiveFolder = fs_paths::FolderPart(archivePath);
  if (!archiveFolder.empty() && !fs_paths::CreateFolders(archiveFolder))
    throw KeloError(kCannotCreateArchive);

  const StringList files = FileList("*.*");
  // An empty folder has no file to carry it; it goes in as a folder entry of its own.
  const StringList emptyFolders = folder_.empty() ? StringList() : EmptyFoldersBelow(folder_);
  std::exception_ptr handlerError;
  std::int64_t totalBytes = 0;

  if (files.empty() && emptyFolders.empty()) {
    if (!WriteEmptyArchive(archivePath)) throw KeloError(kCannotCreateArchive);
  } else {
    std::string unfinished;
    ZipHandle archive = OpenBeside(archivePath, unfinished, beforeUnfinished);
    for (const auto& file : files) {
      struct stat info {};
      if (stat(file.c_str(), &info) != 0) throw KeloError(kCannotWriteArchive + file);
      auto* source = new FileSource;
      source->path = file;
      source->name = file.substr(folder_.size());
      source->size = info.st_size;
      source->mtime = info.st_mtime;
      source->handler = &handler;
      source->handlerError = &handlerError;
      zip_error_init(&source->error);
      zip_source_t* zipSource = zip_source_function_create(FileSourceCallback, source, nullptr);
      if (zipSource == nullptr) {
        zip_error_fini(&source->error);
        delete source;
        throw KeloError(kCannotWriteArchive + file);
      }
      const zip_int64_t index = AddEntry(archive.get(), source->name, zipSource);
      if (index < 0) {
        zip_source_free(zipSource);
        throw KeloError(kCannotWriteArchive + file);
      }
      zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
      if (!SetZipExtendedTime(archive.get(), static_cast<zip_uint64_t>(index), info.st_mtime))
        throw KeloError(kCannotWriteArchive + file);
      totalBytes += info.st_size;
    }
    for (const auto& empty : emptyFolders) {
      const std::string name = empty.substr(folder_.size());
      if (zip_dir_add(archive.get(), name.c_str(), ZIP_FL_ENC_UTF_8) < 0 &&
          zip_dir_add(archive.get(), name.c_str(), ZIP_FL_ENC_GUESS) < 0)
        throw KeloError(kCannotWriteArchive + empty);
    }
    if (handler) {
      handler(ArchiveEvent::FileCount, std::string(), static_cast<std::int64_t>(files.size()));
      handler(ArchiveEvent::TotalBytes, std::string(), totalBytes);
    }
    // The sources stay untouched until the archive is complete on disk.
    if (zip_close(archive.get()) != 0) {
      const std::string reason = zip_strerror(archive.get());
      archive.reset();  // discards the unfinished archive
      if (handlerError) std::rethrow_exception(handlerError);
      throw KeloError(kCannotWriteArchive + reason);
    }
    archive.release();  // closed
    MoveIntoPlace(unfinished, archivePath);
  }
  if (handler) handler(ArchiveEvent::BatchEnd, std::string(), 0);

  for (const auto& file : files) unlink(file.c_str());
  if (!folder_.empty()) DeleteFolder(folder_);
  SetFileName(archivePath);
  return true;
}

}  // namespace corvane
