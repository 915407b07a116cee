/*
 * Serves the file service from a host folder that stands for the memory card. Handle dispatches on
 * the first request byte to disk info, open, close, read and write. Open checks the path and
 * faults and registers an OpenFile under a handle; read and write use that handle with offsets,
 * and close releases it and applies the stamps it carries. Used bytes are kept up to date by
 * truncation and writes and recounted at each disk info, and free space is derived from them and
 * the configured total. Faults are consumed as they match, through their times counters.
 */
#include "FileService.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

#include "WriteCorruption.h"

namespace plcsim {
namespace {

// When all 32 handles are taken, idle ones are expired before an open is refused.
constexpr size_t kMaxOpenHandles = 32;
constexpr auto kIdleHandleLifetime = std::chrono::seconds(60);
constexpr size_t kMaxReadCount = 234;  // 16-byte reply head + data within the client's 250-byte reply area
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

enum OpenMode : uint8_t { kModeRead = 1, kModeInfo = 4, kModeCreate = 6 };

// The year byte counts years since 1900, clamped to 0 to 255, so 2024 gives 124. If gmtime_r
// fails, six zero bytes are returned.
Bytes Stamp(const timespec& t) {
  Bytes s(6, 0);
  std::tm tm{};
  const time_t seconds = t.tv_sec;
  if (gmtime_r(&seconds, &tm) == nullptr) return s;
  s[0] = static_cast<uint8_t>(std::clamp(tm.tm_year, 0, 255));
  s[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  s[2] = static_cast<uint8_t>(tm.tm_mday);
  s[3] = static_cast<uint8_t>(tm.tm_hour);
  s[4] = static_cast<uint8_t>(tm.tm_min);
  s[5] = static_cast<uint8_t>(tm.tm_sec);
  return s;
}

// A usable 6-byte UTC stamp as seconds; false for zero or impossible stamps.
bool StampTime(const uint8_t* s, time_t& out) {
  // The year byte counts from 1900 like Stamp's. Second 60 admits a leap second, and month 0
  // rejects an all-zero stamp.
  if (s[1] < 1 || s[1] > 12 || s[2] < 1 || s[2] > 31 || s[3] > 23 || s[4] > 59 || s[5] > 60) return false;
  std::tm tm{};
  tm.tm_year = s[0];
  tm.tm_mon = s[1] - 1;
  tm.tm_mday = s[2];
  tm.tm_hour = s[3];
  tm.tm_min = s[4];
  tm.tm_sec = s[5];
  // timegm normalizes days past the month's end, so 31 February is accepted as a March date.
  out = timegm(&tm);
  return out != static_cast<time_t>(-1);
}

bool SamePath(const std::string& a, const std::string& b) {
  // Paths match without regard to case, so a fault given for "/A.TXT" hits "/a.txt".
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Consumes one use of the first matching fault; returns it or nullptr.
template <class Fault, class Match>
Fault* Take(std::vector<Fault>& list, Match match) {
  // times 0 means the fault is used up, a negative value never runs out, and a positive value
  // counts down, so times 2 matches twice.
  for (Fault& f : list) {
    if (f.times != 0 && match(f)) {
      if (f.times > 0) --f.times;
      return &f;
    }
  }
  return nullptr;
}

// Four little-endian 32-bit words: status, handle, offset, count. This is the 16-byte head that
// kMaxReadCount allows for.
Bytes TransferReply(uint32_t status, int32_t handle, uint32_t offset, uint32_t count) {
  Bytes r;
  AppendU32LE(r, status);
  AppendU32LE(r, static_cast<uint32_t>(handle));
  AppendU32LE(r, offset);
  AppendU32LE(r, count);
  return r;
}

FileServiceResult Reject(std::string note) {
  return FileServiceResult{true, {}, std::move(note)};
}

}  // namespace

FileService::FileService() = default;
FileService::~FileService() {
  CloseAll();
}

// Open handles are closed and the card dropped before reconfiguring. Without a folder there is no
// card and CardProblem reports kFsNoCard. Used bytes are counted only when the folder opened
// without error.
std::string FileService::Configure(const std::optional<std::string>& folder, uint32_t totalKB) {
  CloseAll();
  card_.reset();
  totalKB_ = totalKB;
  if (!folder) return {};
  card_ = std::make_unique<CardFolder>();
  std::string error = card_->Open(*folder);
  if (error.empty()) CountUsedBytes();
  return error;
}

void FileService::CountUsedBytes() {
  usedBytes_ = card_->UsedBytes();
}

std::optional<std::string> FileService::Folder() const {
  if (!card_) return std::nullopt;
  return card_->Root();
}

void FileService::CloseAll() {
  for (auto& [handle, file] : handles_) {
    if (file.fd >= 0) close(file.fd);
  }
  handles_.clear();
}

uint32_t FileService::CardProblem(const Faults& faults) const {
  // A missing or unopened card, or the noCard fault, gives kFsNoCard. Otherwise the cardStatus
  // fault is passed through, and callers treat any nonzero value as a problem.
  if (!card_ || !card_->IsOpen() || faults.noCard) return kFsNoCard;
  return faults.cardStatus;
}

uint64_t FileService::FreeBytes(const Faults& faults) const {
  if (faults.cardFull) return 0;
  const uint64_t total = uint64_t{totalKB_} * 1024;
  // Saturates at zero: a 10 KB total with 12000 bytes used gives 0.
  return usedBytes_ >= total ? 0 : total - usedBytes_;
}

FileServiceResult FileService::Handle(const uint8_t* data, size_t n, Faults& faults) {
  // The sub-command in the first byte selects 1 disk info, 2 open, 3 close, 4 read or 5 write.
  if (n < 1) return Reject("file service request without sub-command");
  switch (data[0]) {
    case 1:
      return DiskInfo(faults);
    case 2:
      return Open(data, n, faults);
    case 3:
      return Close(data, n);
    case 4:
      return Read(data, n, faults);
    case 5:
      return Write(data, n, faults);
    default:
      return Reject("unknown file service sub-command");
  }
}

FileServiceResult FileService::DiskInfo(const Faults& faults) {
  FileServiceResult r;
  // The 224-byte reply holds the status at 0, the total KB at 4 and the free KB at 8; the rest
  // stays zero.
  r.reply.assign(224, 0);
  const uint32_t problem = CardProblem(faults);
  if (problem != 0) {
    PutU32LE(r.reply.data(), problem);
    // With no card even the total stays zero; any other card status still reports it.
    if (problem != kFsNoCard) {
      PutU32LE(r.reply.data() + 4, totalKB_);
    }
    return r;
  }
  // Counted afresh here (once per job, not per file), so that files put into the folder from outside
  // while the simulator runs show in the figure.
  CountUsedBytes();
  PutU32LE(r.reply.data() + 4, totalKB_);
  // Free space is rounded down to whole KB, so 1500 free bytes show as 1.
  PutU32LE(r.reply.data() + 8, static_cast<uint32_t>(FreeBytes(faults) / 1024));
  return r;
}

// The info is 28 bytes: status, handle, size capped at 0xFFFFFFFF, created stamp at 12, modified
// stamp at 18 and attributes at 24. An entry that does not exist gets zero stamps and zero
// attributes.
Bytes FileService::FileInfo(uint32_t status, int32_t handle, const EntryInfo& entry) const {
  Bytes r;
  AppendU32LE(r, status);
  AppendU32LE(r, static_cast<uint32_t>(handle));
  AppendU32LE(r, static_cast<uint32_t>(std::min<uint64_t>(entry.size, 0xFFFFFFFFu)));
  Bytes created(6, 0), modified(6, 0);
  uint32_t attributes = 0;
  if (entry.exists) {
    created = Stamp(entry.created);
    modified = Stamp(entry.modified);
    attributes = entry.directory ? kAttrDirectory : kAttrArchive;
    // A creation time given at close is kept as long as nobody changed the file since.
    const auto it = creationTimes_.find(entry.inode);
    // The remembered creation time is used only while the file's modification time matches to the
    // nanosecond.
    if (it != creationTimes_.end() && it->second.modified.tv_sec == entry.modified.tv_sec &&
        it->second.modified.tv_nsec == entry.modified.tv_nsec) {
      created = it->second.created;
    }
  }
  r.insert(r.end(), created.begin(), created.end());
  r.insert(r.end(), modified.begin(), modified.end());
  AppendU32LE(r, attributes);
  return r;
}

FileServiceResult FileService::Open(const uint8_t* data, size_t n, Faults& faults) {
  // The shortest open has the sub-command, the mode, a 4-byte size and at least one path byte.
  if (n < 7) return Reject("open request too short");
  const uint8_t mode = data[1];
  const uint32_t size = GetU32LE(data + 2);
  const uint8_t* text = data + 6;
  const size_t room = n - 6;
  // The path must end with a zero inside the datagram; strnlen returning the full room means no
  // zero was found.
  const size_t length = strnlen(reinterpret_cast<const char*>(text), room);
  FileServiceResult r;
  const EntryInfo none;
  // Every failure answers in the full info layout, with handle -1 and an empty entry.
  auto fail = [&](uint32_t status, std::string note) {
    r.reply = FileInfo(status, -1, none);
    r.note = std::move(note);
    return r;
  };
  if (length == room) return fail(kFsBadPath, "path without terminating zero");
  const std::string pathText(reinterpret_cast<const char*>(text), length);
  r.note = pathText;
  if (mode != kModeRead && mode != kModeInfo && mode != kModeCreate)
    return fail(kFsBadRequest, "unknown open mode");
  if (const uint32_t problem = CardProblem(faults)) return fail(problem, "no usable card");
  ControllerPath path;
  if (std::string problem = ParseControllerPath(pathText, path); !problem.empty())
    return fail(kFsBadPath, problem);
  // Info mode neither consumes refusal faults nor needs a free handle.
  if (mode != kModeInfo) {
    if (const OpenRefusal* f =
            Take(faults.refuseOpen, [&](const OpenRefusal& o) { return SamePath(o.path, pathText); })) {
      return fail(f->status, "open refused by fault");
    }
    if (handles_.size() >= kMaxOpenHandles) ExpireIdleHandles();
    if (handles_.size() >= kMaxOpenHandles) return fail(kFsTooManyOpen, "too many open files");
  }

  std::string leaf;
  uint32_t status = kFsOk;
  // OpenParent returns the parent folder's descriptor and the leaf name. FdCloser closes that
  // descriptor on every return after it.
  const int dirFd = card_->OpenParent(path, leaf, status);
  if (dirFd < 0) return fail(status, "parent folder missing");
  EntryInfo entry = card_->Stat(dirFd, leaf);
  struct FdCloser {
    int fd;
    ~FdCloser() { close(fd); }
  } parentCloser{dirFd};

  // announceSize changes only the size reported, for reads always and for info only when
  // information is set. Reads still stop at the file's real end.
  if (mode != kModeCreate && entry.exists && !entry.directory)
    for (const SizeAnnouncement& a : faults.announceSize)
      if (SamePath(a.path, pathText) && (mode == kModeRead || a.information)) entry.size = a.size;
  bool undated = false;
  if (mode != kModeCreate && entry.exists && !entry.directory)
    for (const std::string& undatedPath : faults.undatedFiles)
      undated = undated || SamePath(undatedPath, pathText);
  auto answer = [&](int32_t handle) {
    r.reply = FileInfo(kFsOk, handle, entry);
    // Bytes 13 and 19 are the months of the created and modified stamps, which start at 12 and 18.
    if (undated) r.reply[12 + 1] = r.reply[18 + 1] = 0;  // the month of both stamps
    return r;
  };

  if (mode == kModeInfo) {
    if (!entry.exists) return fail(kFsNoEntry, "no such entry");
    // Info mode answers with handle 0.
    return answer(0);  // information only: no handle is opened
  }

  OpenFile file;
  file.path = pathText;
  if (mode == kModeRead) {
    if (!entry.exists) return fail(kFsNoEntry, "no such entry");
    if (path.directory && !entry.directory) return fail(kFsNoEntry, "not a directory");
    file.directory = entry.directory;
    if (entry.directory) {
      std::string prefix = pathText;
      if (prefix.back() != '/') prefix += '/';
      // An empty leaf means the path names the parent folder itself, so dirFd is listed. The extra
      // root lines are added only when the path text, after the slash is added, equals "//".
      if (leaf.empty()) {
        file.listing = card_->Listing(dirFd, prefix);
        if (prefix == "//")
          for (const std::string& line : faults.extraRootListing) file.listing += line + "\n";
      } else {
        // O_NOFOLLOW keeps a symbolic link in the leaf from being followed.
        const int sub = openat(dirFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return fail(kFsFailed, "cannot open directory");
        file.listing = card_->Listing(sub, prefix);
        close(sub);
      }
      // A directory's reported size is the length of its listing, which Read serves from memory.
      entry.size = file.listing.size();
    } else {
      file.fd = openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (file.fd < 0) return fail(kFsFailed, "cannot open file");
    }
  } else {  // create
    if (path.directory) {
      // Creating a directory that already exists succeeds, while an existing file of that name is
      // refused. Such handles have no descriptor, so Write refuses them.
      if (!leaf.empty() && !entry.exists && mkdirat(dirFd, leaf.c_str(), 0755) != 0) {
        return fail(kFsFailed, "cannot create directory");
      }
      if (entry.exists && !entry.directory) return fail(kFsRefused, "a file of that name exists");
      file.directory = true;
      file.writing = true;
    } else {
      if (entry.exists && entry.directory) return fail(kFsRefused, "a directory of that name exists");
      // The old file's bytes count as room because the open truncates them: 1000 bytes free and an
      // existing 500-byte file allow a declared size of up to 1500.
      const uint64_t room = FreeBytes(faults) + (entry.exists ? entry.size : 0);
      if (size > room) return fail(kFsCardFull, "not enough free space");
      file.fd = openat(dirFd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (file.fd < 0) return fail(kFsFailed, "cannot create file");
      // Used bytes drop by the old size, kept from going below zero.
      if (entry.exists) usedBytes_ -= std::min(usedBytes_, entry.size);  // truncated
      file.writing = true;
      file.declaredSize = size;
    }
    // A fresh stat gives the new or truncated file's inode, and any creation time remembered for
    // that inode is forgotten, so only the next close can set one.
    entry = card_->Stat(dirFd, leaf);
    if (entry.exists) creationTimes_.erase(entry.inode);
  }

  // The search starts at nextHandle_, skips handles in use and wraps from INT32_MAX to 1.
  int32_t handle = nextHandle_;
  while (handles_.count(handle) != 0) handle = handle == INT32_MAX ? 1 : handle + 1;
  nextHandle_ = handle == INT32_MAX ? 1 : handle + 1;
  file.lastUse = std::chrono::steady_clock::now();
  handles_.emplace(handle, std::move(file));
  return answer(handle);
}

void FileService::ExpireIdleHandles() {
  // Handles a vanished client left open would otherwise block the card until the simulator restarts.
  const auto now = std::chrono::steady_clock::now();
  // Handles last used 60 seconds ago or more are closed and removed.
  for (auto it = handles_.begin(); it != handles_.end();) {
    if (now - it->second.lastUse >= kIdleHandleLifetime) {
      if (it->second.fd >= 0) close(it->second.fd);
      it = handles_.erase(it);
    } else {
      ++it;
    }
  }
}

FileServiceResult FileService::Close(const uint8_t* data, size_t n) {
  // A close holds the handle at 2, the creation stamp at 6 and the modification stamp at 12, in 22
  // bytes.
  if (n < 22) return Reject("close request too short");
  const int32_t handle = static_cast<int32_t>(GetU32LE(data + 2));
  FileServiceResult r;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    AppendU32LE(r.reply, kFsBadHandle);
    r.note = "unknown handle";
    return r;
  }
  OpenFile& file = it->second;
  r.note = file.path;
  uint32_t status = kFsOk;
  if (file.fd >= 0 && file.writing) {
    // Only the modification time can be set on this file system; the creation time is remembered.
    time_t modified = 0, created = 0;
    // Only a usable stamp sets the modification time, and UTIME_OMIT leaves the access time as it
    // was.
    if (StampTime(data + 12, modified)) {
      timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
      if (futimens(file.fd, times) != 0) status = kFsFailed;
    }
    struct stat st {};
    if (StampTime(data + 6, created) && fstat(file.fd, &st) == 0) {
      // The creation stamp is kept by inode together with the modification time after futimens, so
      // FileInfo shows it until the file changes.
      creationTimes_[st.st_ino] = Remembered{Bytes(data + 6, data + 12), st.st_mtim};
    }
  }
  // The handle is removed even when closing fails; the failure shows only in the status.
  if (file.fd >= 0 && close(file.fd) != 0) status = kFsFailed;
  handles_.erase(it);
  AppendU32LE(r.reply, status);
  return r;
}

FileServiceResult FileService::Read(const uint8_t* data, size_t n, Faults& faults) {
  if (n < 13) return Reject("read request too short");
  // A read holds the handle at 1, the offset at 5 and the count at 9.
  const int32_t handle = static_cast<int32_t>(GetU32LE(data + 1));
  const uint32_t offset = GetU32LE(data + 5);
  const uint32_t asked = GetU32LE(data + 9);
  FileServiceResult r;
  const auto it = handles_.find(handle);
  // A handle opened for writing cannot be read.
  if (it == handles_.end() || it->second.writing) {
    r.reply = TransferReply(kFsBadHandle, handle, offset, 0);
    r.note = "unknown handle";
    return r;
  }
  OpenFile& file = it->second;
  file.lastUse = std::chrono::steady_clock::now();
  r.note = file.path;
  // The fault window runs from offset for asked bytes, with at least one byte: offset 100 with 50
  // asked matches fault offsets 100 to 149, and a zero-byte read still matches offset 100.
  const uint64_t end = uint64_t{offset} + std::max<uint32_t>(asked, 1);
  if (const TransferFailure* f = Take(faults.failRead, [&](const TransferFailure& t) {
        return (t.path.empty() || SamePath(t.path, file.path)) && t.offset >= offset && t.offset < end;
      })) {
    r.reply = TransferReply(f->status, handle, offset, 0);
    r.note += " (read failed by fault)";
    return r;
  }
  // Each read returns at most 234 bytes, whatever count is asked.
  const uint32_t count = std::min<uint32_t>(asked, kMaxReadCount);
  Bytes chunk(count, 0);
  size_t got = 0;
  if (file.directory) {
    // Directory reads come from the listing; an offset at or past its end gives zero bytes.
    if (offset < file.listing.size()) got = std::min<size_t>(count, file.listing.size() - offset);
    if (got > 0) std::memcpy(chunk.data(), file.listing.data() + offset, got);
  } else if (count > 0) {
    // pread may return fewer bytes near the end of the file, and the reply count gives the bytes
    // actually read.
    const ssize_t k = pread(file.fd, chunk.data(), count, offset);
    if (k < 0) {
      r.reply = TransferReply(kFsFailed, handle, offset, 0);
      return r;
    }
    got = static_cast<size_t>(k);
  }
  r.reply = TransferReply(kFsOk, handle, offset, static_cast<uint32_t>(got));
  r.reply.insert(r.reply.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  return r;
}

FileServiceResult FileService::Write(const uint8_t* data, size_t n, Faults& faults) {
  if (n < 13) return Reject("write request too short");
  const int32_t handle = static_cast<int32_t>(GetU32LE(data + 1));
  const uint32_t offset = GetU32LE(data + 5);
  const uint32_t count = GetU32LE(data + 9);
  // The data must hold count bytes after the 13-byte head. The sum is taken in 64 bits so that a
  // huge count cannot wrap.
  if (n < 13 + uint64_t{count}) return Reject("write request shorter than its count");
  FileServiceResult r;
  const auto it = handles_.find(handle);
  // Only handles from a file create have a descriptor and the writing flag; read handles and
  // directory handles are refused.
  if (it == handles_.end() || !it->second.writing || it->second.fd < 0) {
    r.reply = TransferReply(kFsBadHandle, handle, offset, count);
    r.note = "unknown handle";
    return r;
  }
  OpenFile& file = it->second;
  file.lastUse = std::chrono::steady_clock::now();
  r.note = file.path;
  const uint64_t end = uint64_t{offset} + std::max<uint32_t>(count, 1);
  if (const TransferFailure* f = Take(faults.failWrite, [&](const TransferFailure& t) {
        return (t.path.empty() || SamePath(t.path, file.path)) && t.offset >= offset && t.offset < end;
      })) {
    r.reply = TransferReply(f->status, handle, offset, count);
    r.note += " (write failed by fault)";
    return r;
  }
  // Writes must stay within the size declared at open: with 100 declared, offset 90 and count 20
  // are refused.
  if (uint64_t{offset} + count > file.declaredSize) {
    r.reply = TransferReply(kFsBadRequest, handle, offset, count);
    r.note += " (write beyond the size given at open)";
    return r;
  }
  Bytes stored(data + 13, data + 13 + count);
  // TakeCorruption returns a position inside this chunk or a negative value. The flipped byte is
  // stored while the reply still reports success.
  const int64_t at = TakeCorruption(
      faults.corruptWrite, [&](const std::string& t) { return SamePath(t, file.path); }, offset, count);
  if (at >= 0) stored[static_cast<size_t>(at)] ^= 0xFF;
  if (count > 0 && pwrite(file.fd, stored.data(), count, offset) != static_cast<ssize_t>(count)) {
    r.reply = TransferReply(kFsFailed, handle, offset, count);
    return r;
  }
  // Used bytes grow only when the file extends past its highest written end; rewriting earlier
  // bytes leaves them as they were.
  if (const uint64_t written = uint64_t{offset} + count; written > file.size) {
    usedBytes_ += written - file.size;
    file.size = written;
  }
  r.reply = TransferReply(kFsOk, handle, offset, count);
  return r;
}

}  // namespace plcsim
