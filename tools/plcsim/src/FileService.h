#pragma once
// Service 40: disk information, open, close, read and write on the memory card folder.
// Every number on this service is little-endian.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Bytes.h"
#include "CardFolder.h"
#include "plcsim/Faults.h"

namespace plcsim {

// Status values this controller reports in file-service replies.
enum FileStatus : uint32_t {
  kFsOk = 0,
  kFsFailed = 1,
  kFsNoEntry = 2,
  kFsRefused = 5,
  kFsBadHandle = 9,
  kFsBadPath = 12,
  kFsBadRequest = 22,
  kFsTooManyOpen = 23,
  kFsNoCard = 24,
  kFsCardFull = 28,
};

struct FileServiceResult {
  bool rejected = false;  // malformed request: the controller answers with refusal code 3
  Bytes reply;
  std::string note;
};

class FileService {
 public:
  FileService();
  ~FileService();
  // No folder: the controller has no card. Empty text on success.
  std::string Configure(const std::optional<std::string>& folder, uint32_t totalKB);

  FileServiceResult Handle(const uint8_t* data, size_t n, Faults& faults);

  size_t OpenHandles() const { return handles_.size(); }
  std::optional<std::string> Folder() const;
  void CloseAll();

 private:
  struct OpenFile {
    int fd = -1;
    bool directory = false;
    bool writing = false;
    uint32_t declaredSize = 0;
    uint64_t size = 0;  // bytes written so far (a created file starts empty)
    std::string path;   // the controller path, for faults and notes
    std::string listing;
    std::chrono::steady_clock::time_point lastUse;
  };
  struct Remembered {
    Bytes created;  // 6-byte stamp given at close
    timespec modified{};
  };

  FileServiceResult DiskInfo(const Faults& faults);
  FileServiceResult Open(const uint8_t* data, size_t n, Faults& faults);
  FileServiceResult Close(const uint8_t* data, size_t n);
  FileServiceResult Read(const uint8_t* data, size_t n, Faults& faults);
  FileServiceResult Write(const uint8_t* data, size_t n, Faults& faults);

  void ExpireIdleHandles();
  uint32_t CardProblem(const Faults& faults) const;  // non-zero status when the card cannot be used
  uint64_t FreeBytes(const Faults& faults) const;
  // The card's used bytes, counted once by a walk of the folder and then kept up to date by every
  // create and write, so that a create costs no walk however many files the card holds.
  void CountUsedBytes();
  Bytes FileInfo(uint32_t status, int32_t handle, const EntryInfo& entry) const;

  std::unique_ptr<CardFolder> card_;
  uint32_t totalKB_ = 0;
  uint64_t usedBytes_ = 0;
  std::map<int32_t, OpenFile> handles_;
  int32_t nextHandle_ = 1;
  std::map<ino_t, Remembered> creationTimes_;
};

}  // namespace plcsim
