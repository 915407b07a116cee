#pragma once
// A scripted controller for request-level tests of the transfers: it records every request, answers
// memory, scratchpad and file-service requests from a small in-memory model, and lets a test take
// over any single answer (refuse it, drop it, lie in it).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackParams.h"
#include "RawPeer.h"
#include "protocol/FileService.h"
#include "protocol/SynPlcCom.h"

namespace corvane::test {

struct Request {
  int service = -1;
  Bytes data;  // the data bytes after the service code
};

// One decoded file-service request.
struct FileRequest {
  int sub = 0;
  uint8_t mode = 0;
  uint32_t size = 0;
  std::string path;
  int32_t handle = 0;
  uint32_t offset = 0;
  uint32_t count = 0;
  Bytes data;
  PlcTimeStamp created, modified;
  uint32_t attributes = 0;
};
FileRequest DecodeFileRequest(const Bytes& data);

struct Answer {
  enum Kind { Data, Ack, AccessRefused, Silent } kind = Ack;
  Bytes data;
  static Answer With(Bytes bytes) { return {Data, std::move(bytes)}; }
};

struct CardEntry {
  bool directory = false;
  Bytes content;
  std::optional<std::string> listing;  // a directory's listing text; default: built from the entries
  PlcTimeStamp created{122, 3, 4, 5, 6, 7};
  PlcTimeStamp modified{122, 3, 4, 5, 6, 8};
  uint32_t attributes = 0x20;
  std::optional<uint32_t> announcedSize;  // what an open for reading reports instead of the size
};

Bytes FileInfoReply(uint32_t status, int32_t handle, uint32_t size, const CardEntry* entry = nullptr);
Bytes TransferReply(uint32_t status, uint32_t offset, uint32_t count, const Bytes& data = {});

class FakeController {
 public:
  FakeController();
  ~FakeController();

  uint16_t Port() const { return peer_->Port(); }
  // A connected object of the given protocol class.
  template <class T>
  std::unique_ptr<T> Connect(uint16_t retries = 0) {
    auto com = std::make_unique<T>();
    if (com->OpenChannel("E", LoopbackParams(Port(), 2000, retries)) != 0) return nullptr;
    com->RetryPauseMs = 0;
    return com;
  }

  // Requests seen so far, link probes left out.
  std::vector<Request> Requests() const;
  std::vector<FileRequest> FileRequests() const;
  void ClearRecords();

  // Takes over the answer to a request when it returns one.
  void Intercept(std::function<std::optional<Answer>(const Request&)> hook);

  // The card: entries by exact controller path ("//LOG/" for a directory).
  void AddEntry(const std::string& path, CardEntry entry);
  std::optional<CardEntry> Entry(const std::string& path) const;
  std::size_t OpenHandles() const;

 private:
  std::vector<Bytes> Respond(const Bytes& datagram);
  Answer Default(const Request& request);
  Answer FileService(const FileRequest& request);
  std::string ListingOf(const std::string& directory) const;

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::function<std::optional<Answer>(const Request&)> hook_;
  std::map<std::string, CardEntry> entries_;
  struct Open {
    std::string path;
    Bytes content;
    bool writing = false;
  };
  std::map<int32_t, Open> handles_;
  int32_t nextHandle_ = 7;
  std::unique_ptr<RawPeer> peer_;
};

// Every (operation, phase, value, name) event of an object.
struct Event {
  int operation, phase;
  uint32_t value;
  std::string name;
  friend bool operator==(const Event&, const Event&) = default;
};
inline void RecordProgress(TSynPlcCom& com, std::vector<Event>& events) {
  com.OnProgress = [&events](int op, int phase, uint32_t value, const char* name) {
    events.push_back({op, phase, value, name});
  };
}

}  // namespace corvane::test
