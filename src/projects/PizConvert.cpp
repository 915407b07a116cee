#include "projects/PizConvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "base/UniqueFd.h"
#include "projects/ArchiveMessages.h"
#include "projects/KeloProject.h"

namespace corvane {
namespace {

bool ReadFull(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFull(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::uint8_t PizMaskOf(const std::uint8_t* head, std::size_t size) {
  if (size < 4) return kPizMaskByte;
  const auto mask = static_cast<std::uint8_t>(head[0] ^ 'P');
  const auto plain = [&](std::size_t i) { return static_cast<std::uint8_t>(head[i] ^ mask); };
  const bool zipStart =
      plain(1) == 'K' && ((plain(2) == 3 && plain(3) == 4) || (plain(2) == 5 && plain(3) == 6));
  return zipStart ? mask : kPizMaskByte;
}

void XorWithPizMask(std::uint8_t* data, std::size_t size, std::uint8_t mask) {
  // Eight bytes at a time keeps the conversion close to the speed of a plain copy.
  const std::uint64_t wideMask = 0x0101010101010101ull * mask;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    word ^= wideMask;
    std::memcpy(data + i, &word, 8);
  }
  for (; i < size; ++i) data[i] ^= mask;
}

PizCopyResult PizCopy(int in, int out, std::uint64_t size, std::uint8_t mask) {
  const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, kPizBufferLimit));
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferSize > 0 ? bufferSize : 1]);
  std::uint64_t remaining = size;
  while (remaining > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, bufferSize));
    if (!ReadFull(in, buffer.get(), chunk)) return PizCopyResult::ShortRead;
    XorWithPizMask(buffer.get(), chunk, mask);
    if (!WriteFull(out, buffer.get(), chunk)) return PizCopyResult::ShortWrite;
    remaining -= chunk;
  }
  return PizCopyResult::Ok;
}

std::unique_ptr<TKeloProject> TKeloProject::ConvertArchive(const std::string& destination) const {
  using namespace archive_messages;
  if (!IsArchive()) throw KeloError(kNotArchive);
  if (!fs_paths::FileExists(FullPath())) throw KeloError(kArchiveNotFound);

  const std::string folder = fs_paths::FolderPart(destination);
  if (!folder.empty() && !fs_paths::FolderExists(folder) &&
      mkdir(fs_paths::WithoutTrailingSlash(folder).c_str(), 0777) != 0)
    throw KeloError(kCannotCreateDestination);

  const std::string target =
      folder + fs_paths::ChangeExtension(fileName_, kind_ == TProjectKind::pkZip ? ".PIZ" : ".ZIP");
  if (fs_paths::PathEntryExists(target) && unlink(target.c_str()) != 0)
    throw KeloError(kCannotReplaceArchive);

  // Non-blocking so that a pipe standing at the source path cannot hang the caller.
  UniqueFd in(open(FullPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) throw KeloError(kCannotOpenStream);
  UniqueFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) throw KeloError(kCannotOpenStream);

  // From here on a failure removes the target: a partial archive must not pass for a converted one.
  const auto fail = [&](const char* message) {
    out.Reset();
    unlink(target.c_str());
    throw KeloError(message);
  };
  const off_t size = lseek(in.get(), 0, SEEK_END);
  if (size < 0 || lseek(in.get(), 0, SEEK_SET) != 0) fail(kCannotReposition);
  // A ZIP becomes a PIZ with this system's mask; a PIZ is read with the mask it was made with.
  // A file too short or too damaged to tell falls back to the constant, which gives the same
  // result as before: an empty ZIP for an empty PIZ, a bad archive for a damaged one.
  std::uint8_t mask = kPizMaskByte;
  if (kind_ == TProjectKind::pkPiz) {
    std::uint8_t head[4] = {};
    const ssize_t got = pread(in.get(), head, sizeof head, 0);
    mask = PizMaskOf(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  switch (PizCopy(in.get(), out.get(), static_cast<std::uint64_t>(size), mask)) {
    case PizCopyResult::ShortRead:
      fail(kConversionReadFailed);
      break;
    case PizCopyResult::ShortWrite:
      fail(kConversionWriteFailed);
      break;
    case PizCopyResult::Ok:
      break;
  }
  if (!out.Reset()) fail(kConversionWriteFailed);

  auto converted = std::make_unique<TKeloProject>(dataFolder_);
  converted->SetFileName(target);
  return converted;
}

}  // namespace corvane
