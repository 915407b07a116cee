#pragma once
// One memory-card transfer thread: takes the next file from the shared lists under the transfer lock,
// moves it over its own connection with the lock released, and records the outcome.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "base/StringList.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

class MadeFolders;
class OperationRunner;
struct LoginCredentials;

inline constexpr int32_t kDirectionDownload = 0;
inline constexpr int32_t kDirectionUpload = 1;

// Exit codes of a transfer thread.
inline constexpr int kThreadAllDone = 0;
inline constexpr int kThreadAccessDenied = 1;
inline constexpr int kThreadCanceled = 2;
inline constexpr int kThreadSomeFailed = 3;
// The controller's card or the PC's disk is full: the files left would fail the same way.
inline constexpr int kThreadNoSpace = 4;
inline constexpr int kThreadNoRecord = -1;
inline constexpr int kThreadBadLists = -2;  // also: the connection opened but did not answer
inline constexpr int kThreadOpenFailed = -3;
inline constexpr int kThreadBadDirection = -5;

inline constexpr const char* kControllerCardFull = "The controller's memory card is full";

using FileQueue = std::deque<std::string>;

struct FileTransThreadParams {
  FileQueue* sources = nullptr;       // controller paths (download) or PC paths (upload)
  FileQueue* destinations = nullptr;  // same order as the sources
  StringList* failed = nullptr;       // "destination=source" of every file that failed
  std::string address;
  uint16_t port = 0;
  int32_t timeoutMs = 0;
  OperationRunner* progress = nullptr;
  int32_t direction = kDirectionDownload;
  int32_t utcBiasDifference = 0;  // minutes added to an uploaded file's times
  std::atomic<uint8_t>* cancelFlag = nullptr;
  TSynZebLinkL3* com = nullptr;
  std::mutex* lock = nullptr;       // the transfer lock guarding the three lists and the log
  std::mutex* loginLock = nullptr;  // one extra connection's challenge and answer at a time
  // A connection of its own beside the application's (FAST). A controller may remember logins per
  // connection: such a connection logs in with `login` when one is known and the controller refuses
  // its first request, and a file it is refused goes to `handedBack` for the first connection
  // instead of failing the transfer.
  bool extraConnection = false;
  int connectionNumber = 1;
  const LoginCredentials* login = nullptr;
  std::deque<std::pair<std::string, std::string>>* handedBack = nullptr;  // source, destination
  // What ran out of space, for the operation's message (set under the transfer lock).
  std::string* noSpaceReason = nullptr;
  // Upload: the controller folders this transfer has made, shared by its threads; each thread makes
  // the folders of every file itself when absent.
  MadeFolders* madeFolders = nullptr;
};

// The message for a file that failed for want of space ("" for any other failure): the controller's
// card full, or the PC's disk full (its text names the folder).
std::string NoSpaceReason(uint32_t code, const std::string& errorText);

int FileTransferThread(FileTransThreadParams* params);

}  // namespace corvane
