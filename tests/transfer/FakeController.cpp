/*
 * Answers each datagram the peer receives: probes get a plain acknowledgement, other requests are
 * recorded, offered to the test's hook and otherwise answered by Default. Default computes memory
 * and scratchpad data from the address and passes file-service requests to FileService.
 * FileService models the card as a path-keyed map of entries plus a map of open handles. A written
 * file becomes an entry only when its handle is closed. One mutex guards the records, the hook and
 * the card.
 */
#include "FakeController.h"

#include "protocol/ByteOrder.h"

namespace corvane::test {
namespace {

using wire::Le32;
using wire::PutLe32;

void AppendLe32(Bytes& b, uint32_t v) {
  uint8_t p[4];
  PutLe32(p, v);
  b.insert(b.end(), p, p + 4);
}

void AppendStamp(Bytes& b, const PlcTimeStamp& s) {
  uint8_t p[6];
  PutTimeStamp(p, s);
  b.insert(b.end(), p, p + 6);
}

bool IsProbe(const Bytes& d) {
  return d.size() >= 10 && d[6] == 0x10;
}

// The data start at byte 14 and are byte 7 less four bytes long: 10 at byte 7 gives bytes 14 to
// 19. A datagram too short for that keeps its service with empty data, and any other byte 6 leaves
// service at -1.
Request DecodeRequest(const Bytes& d) {
  Request r;
  if (d.size() < 14 || d[6] != 0x68) return r;
  const std::size_t n = d[7] - 4u;
  r.service = d[13];
  if (d.size() >= 14 + n) r.data.assign(d.begin() + 14, d.begin() + 14 + static_cast<std::ptrdiff_t>(n));
  return r;
}

Bytes Frame(const Answer& a) {
  switch (a.kind) {
    case Answer::Data:
      return RawPeer::LongReply(a.data);
    case Answer::AccessRefused:
      return {0x10, 0x7D, 0x00, 0x04, 0x81, 0x16};
    default:
      return RawPeer::Ack();
  }
}

}  // namespace

// Field offsets depend on the sub-request. An open has mode at 1, size at 2 and a zero-ended path
// from 6. A close has handle at 2, stamps at 6 and 12 and attributes at 18. Reads and writes have
// handle, offset and count at 1, 5 and 9. A request too short for its layout keeps the defaults.
FileRequest DecodeFileRequest(const Bytes& d) {
  FileRequest f;
  if (d.empty()) return f;
  f.sub = d[0];
  switch (f.sub) {
    case 2:
      if (d.size() >= 7) {
        f.mode = d[1];
        f.size = Le32(d.data() + 2);
        f.path.assign(reinterpret_cast<const char*>(d.data() + 6));
      }
      break;
    case 3:
      if (d.size() >= 22) {
        f.handle = static_cast<int32_t>(Le32(d.data() + 2));
        f.created = GetTimeStamp(d.data() + 6);
        f.modified = GetTimeStamp(d.data() + 12);
        f.attributes = Le32(d.data() + 18);
      }
      break;
    case 4:
    case 5:
      if (d.size() >= 13) {
        f.handle = static_cast<int32_t>(Le32(d.data() + 1));
        f.offset = Le32(d.data() + 5);
        f.count = Le32(d.data() + 9);
        // Write data are kept only when all count bytes are present.
        if (f.sub == 5 && d.size() >= 13 + std::size_t{f.count})
          f.data.assign(d.begin() + 13, d.begin() + 13 + f.count);
      }
      break;
    default:
      break;
  }
  return f;
}

// Builds 28 bytes: status, handle, size, both stamps and attributes. Without an entry the stamps
// and attributes are zero, and a directory reports 0x10 whatever its attributes field holds.
Bytes FileInfoReply(uint32_t status, int32_t handle, uint32_t size, const CardEntry* entry) {
  Bytes b;
  AppendLe32(b, status);
  AppendLe32(b, static_cast<uint32_t>(handle));
  AppendLe32(b, size);
  AppendStamp(b, entry ? entry->created : PlcTimeStamp{});
  AppendStamp(b, entry ? entry->modified : PlcTimeStamp{});
  AppendLe32(b, entry ? (entry->directory ? 0x10 : entry->attributes) : 0);
  return b;
}

// Builds 16 bytes of status, a zero word, offset and count, then the data.
Bytes TransferReply(uint32_t status, uint32_t offset, uint32_t count, const Bytes& data) {
  Bytes b;
  AppendLe32(b, status);
  AppendLe32(b, 0);
  AppendLe32(b, offset);
  AppendLe32(b, count);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

FakeController::FakeController() {
  // The root exists from the start so that "//" can be listed on an empty card. The peer is made
  // last, once the state its callback uses is ready.
  entries_["//"] = CardEntry{true, {}, std::nullopt, {}, {}, 0x10, std::nullopt};
  peer_ = std::make_unique<RawPeer>([this](const Bytes& d) { return Respond(d); });
}

FakeController::~FakeController() {
  // The peer's callback points back into this object, so the peer is released first.
  peer_.reset();
}

std::vector<Bytes> FakeController::Respond(const Bytes& datagram) {
  if (IsProbe(datagram)) return {RawPeer::Datagram(datagram, RawPeer::Ack())};
  const Request request = DecodeRequest(datagram);
  std::function<std::optional<Answer>(const Request&)> hook;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(request);
    // The hook is copied under the lock and called outside it, so a hook may call AddEntry or
    // Intercept without locking the mutex twice.
    hook = hook_;
  }
  std::optional<Answer> answer;
  if (hook) answer = hook(request);
  if (!answer) answer = Default(request);
  if (answer->kind == Answer::Silent) return {};
  return {RawPeer::Datagram(datagram, Frame(*answer))};
}

Answer FakeController::Default(const Request& r) {
  const Bytes& d = r.data;
  switch (r.service) {
    case 2:
    case 11: {
      // Memory reads return a pattern of the address, scratchpad reads of area byte and address.
      const std::size_t count = r.service == 2 ? (d.empty() ? 0 : d[0]) : (d.size() >= 4 ? d[3] : 0);
      const uint32_t address = r.service == 2
                                   ? (d.size() >= 5 ? wire::Be32(d.data() + 1) : 0)
                                   : (d.size() >= 3 ? (uint32_t{d[0]} << 16) | wire::Le16(d.data() + 1) : 0);
      Bytes out(count);
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((address + i) * 7);
      return Answer::With(out);
    }
    case 40: {
      // FileService and ListingOf take no lock themselves, so this lock covers the whole file
      // request.
      std::lock_guard<std::mutex> guard(mutex_);
      return FileService(DecodeFileRequest(d));
    }
    default:
      return Answer{};
  }
}

// Lists only the entries directly inside dir: under "//", "//A.TXT" and "//LOG/" qualify but
// "//LOG/D.TXT" does not, and dir itself is skipped. The map keeps the lines sorted.
std::string FakeController::ListingOf(const std::string& dir) const {
  std::string text;
  for (const auto& [path, entry] : entries_) {
    if (path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) continue;
    const std::string rest = path.substr(dir.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos || slash == rest.size() - 1) text += path + "\n";
  }
  return text;
}

Answer FakeController::FileService(const FileRequest& f) {
  switch (f.sub) {
    case 1: {
      // DecodeDiskStatus reads this as 65536 KB total and 1000 KB free; the reply is padded to 224
      // bytes.
      Bytes b;
      AppendLe32(b, 0);
      AppendLe32(b, 65536);
      AppendLe32(b, 1000);
      b.resize(224, 0);
      return Answer::With(b);
    }
    case 2: {
      auto it = entries_.find(f.path);
      if (f.mode == 4) {
        if (it == entries_.end()) return Answer::With(FileInfoReply(2, -1, 0));
        return Answer::With(
            FileInfoReply(0, 0, static_cast<uint32_t>(it->second.content.size()), &it->second));
      }
      if (f.mode == 1) {
        if (it == entries_.end()) return Answer::With(FileInfoReply(2, -1, 0));
        Open open{f.path, it->second.content, false};
        if (it->second.directory) {
          const std::string listing = it->second.listing ? *it->second.listing : ListingOf(f.path);
          open.content.assign(listing.begin(), listing.end());
        }
        const int32_t handle = nextHandle_++;
        // announcedSize lets an open report a size other than what reads will deliver.
        const auto size = it->second.announcedSize.value_or(static_cast<uint32_t>(open.content.size()));
        handles_[handle] = std::move(open);
        return Answer::With(FileInfoReply(0, handle, size, &it->second));
      }
      if (f.mode == 6) {
        // A trailing '/' means a directory, and opening an existing entry as the other kind gets
        // status 5.
        const bool directory = !f.path.empty() && f.path.back() == '/';
        if (it != entries_.end() && it->second.directory != directory)
          return Answer::With(FileInfoReply(5, -1, 0));
        if (directory && it == entries_.end())
          entries_[f.path] = CardEntry{true, {}, std::nullopt, {}, {}, 0x10, std::nullopt};
        const int32_t handle = nextHandle_++;
        // The buffer has the size given at open and never grows. A directory handle is not
        // writing, so writes to it fail and closing it stores nothing.
        handles_[handle] = Open{f.path, Bytes(f.size, 0), !directory};
        return Answer::With(FileInfoReply(0, handle, f.size));
      }
      return Answer::With(FileInfoReply(22, -1, 0));
    }
    case 3: {
      auto it = handles_.find(f.handle);
      Bytes status;
      AppendLe32(status, it == handles_.end() ? 9 : 0);
      if (it != handles_.end()) {
        // The stored entry replaces any earlier one and keeps only the content and the close
        // request's stamps; attributes fall back to the default.
        if (it->second.writing) {
          CardEntry entry;
          entry.content = it->second.content;
          entry.created = f.created;
          entry.modified = f.modified;
          entries_[it->second.path] = entry;
        }
        handles_.erase(it);
      }
      return Answer::With(status);
    }
    case 4: {
      auto it = handles_.find(f.handle);
      if (it == handles_.end()) return Answer::With(TransferReply(9, f.offset, 0));
      const Bytes& c = it->second.content;
      // An offset past the end reads nothing, and 220 bytes at offset 4840 of a 5000-byte file
      // give the last 160.
      const std::size_t from = f.offset < c.size() ? f.offset : c.size();
      const std::size_t n = std::min<std::size_t>(f.count, c.size() - from);
      return Answer::With(TransferReply(0, f.offset, static_cast<uint32_t>(n),
                                        Bytes(c.begin() + static_cast<std::ptrdiff_t>(from),
                                              c.begin() + static_cast<std::ptrdiff_t>(from + n))));
    }
    case 5: {
      auto it = handles_.find(f.handle);
      // Unknown or read-only handles and writes past the size set at open get status 9.
      if (it == handles_.end() || !it->second.writing ||
          f.offset + std::size_t{f.count} > it->second.content.size())
        return Answer::With(TransferReply(9, f.offset, f.count));
      std::copy(f.data.begin(), f.data.end(), it->second.content.begin() + f.offset);
      return Answer::With(TransferReply(0, f.offset, f.count));
    }
    default:
      return Answer::With({});
  }
}

std::vector<Request> FakeController::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

std::vector<FileRequest> FakeController::FileRequests() const {
  std::vector<FileRequest> files;
  for (const Request& r : Requests())
    if (r.service == 40) files.push_back(DecodeFileRequest(r.data));
  return files;
}

void FakeController::ClearRecords() {
  // Card entries and open handles are left as they are.
  std::lock_guard<std::mutex> guard(mutex_);
  requests_.clear();
}

void FakeController::Intercept(std::function<std::optional<Answer>(const Request&)> hook) {
  std::lock_guard<std::mutex> guard(mutex_);
  hook_ = std::move(hook);
}

void FakeController::AddEntry(const std::string& path, CardEntry entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  entries_[path] = std::move(entry);
}

std::optional<CardEntry> FakeController::Entry(const std::string& path) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeController::OpenHandles() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return handles_.size();
}

}  // namespace corvane::test
