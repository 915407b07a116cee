// A PIZ file read in place as a ZIP: a libzip source over the file that unmasks every byte read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/UniqueFd.h"
#include "projects/PizConvert.h"
#include "projects/ZipHandle.h"

namespace corvane {
namespace {

// State of one libzip source, created by OpenPizForReading and deleted only on ZIP_SOURCE_FREE.
// size is fixed from fstat at open; offset is the read position kept by this source, not the
// descriptor's.
struct PizReader {
  UniqueFd file;
  std::uint8_t mask = kPizMaskByte;
  zip_uint64_t size = 0;
  zip_uint64_t offset = 0;
  zip_error_t error{};
};

zip_int64_t ReadMasked(PizReader& reader, std::uint8_t* data, zip_uint64_t length) {
  // Clamps the read to the bytes left: with size 100, offset 90 and length 64, wanted is 10; an
  // offset at or beyond size gives 0, which libzip takes as end of data.
  const zip_uint64_t wanted = std::min(length, reader.size - std::min(reader.offset, reader.size));
  zip_uint64_t done = 0;
  while (done < wanted) {
    // pread at offset plus done leaves the descriptor's own position unused, so seeks never touch
    // it.
    const ssize_t got = pread(reader.file.get(), data + done, static_cast<std::size_t>(wanted - done),
                              static_cast<off_t>(reader.offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      zip_error_set(&reader.error, ZIP_ER_READ, errno);
      return -1;
    }
    if (got == 0) break;  // the file shrank: libzip sees a short archive
    done += static_cast<zip_uint64_t>(got);
  }
  // Only the bytes actually read are unmasked, also after a short read.
  XorWithPizMask(data, static_cast<std::size_t>(done), reader.mask);
  reader.offset += done;
  return static_cast<zip_int64_t>(done);
}

zip_int64_t PizSourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* reader = static_cast<PizReader*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Every open restarts at the first byte.
      reader->offset = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return ReadMasked(*reader, static_cast<std::uint8_t*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      // STAT writes a whole zip_stat_t, so a smaller buffer is refused.
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&reader->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = reader->size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      // The helper checks the new position against size and fills the error on a bad request.
      const zip_int64_t offset =
          zip_source_seek_compute_offset(reader->offset, reader->size, data, length, &reader->error);
      if (offset < 0) return -1;
      reader->offset = static_cast<zip_uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(reader->offset);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&reader->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&reader->error);
      delete reader;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Commands left out of this bitmap are not sent by libzip; any that still arrive fail with
      // ZIP_ER_OPNOTSUPP.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&reader->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

ZipHandle OpenPizForReading(const std::string& path) {
  // Non-blocking so that a pipe standing at the path cannot hang the caller.
  UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  // Anything but a regular file, such as a folder or pipe, is refused, as is a failed open; the
  // caller gets a null handle.
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  auto* reader = new PizReader;
  reader->file = std::move(file);
  reader->size = static_cast<zip_uint64_t>(info.st_size);
  std::uint8_t head[4] = {};
  const ssize_t got = pread(reader->file.get(), head, sizeof head, 0);
  // Fewer than four readable bytes leave the default mask kPizMaskByte.
  reader->mask = PizMaskOf(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  zip_error_init(&reader->error);
  zip_source_t* source = zip_source_function_create(PizSourceCallback, reader, nullptr);
  // Without a source nothing owns the reader yet, so it is freed here.
  if (source == nullptr) {
    zip_error_fini(&reader->error);
    delete reader;
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, nullptr);
  if (archive == nullptr) {
    zip_source_free(source);  // frees the reader too
    return nullptr;
  }
  // On success the archive owns the source, and with it the reader.
  return ZipHandle(archive);
}

}  // namespace corvane
