#include "operations/FileTransferThread.h"

#include <filesystem>
#include <system_error>

#include "discovery/ControllerRequests.h"
#include "operations/AccessStep.h"
#include "operations/OperationRunner.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

bool MakePcFolderFor(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (parent.empty()) return true;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  return !error && std::filesystem::is_directory(parent, error);
}

bool MoveOneFile(FileTransThreadParams& p, const std::string& source, const std::string& destination) {
  TSynZebLinkL3& com = *p.com;
  com.LastError = 0;
  if (p.direction == kDirectionDownload) {
    if (!MakePcFolderFor(destination)) {
      com.LastError = err::PcFileCreateFailed;
      return false;
    }
    return com.DownloadPlcFile(source, destination);
  }
  if (!com.MakePlcPath(destination)) return false;
  return com.UploadPlcFile(destination, source, p.utcBiasDifference);
}

// An extra connection logs in with the operation's credentials before it takes a file. False when
// the login did not run or was refused: the connection then takes no files.
bool LogInExtraConnection(FileTransThreadParams& p) {
  if (!p.extraConnection || p.login == nullptr || !p.login->Known()) return true;
  bool granted = false;
  const int result =
      LoginToPlc(*p.com, p.address, p.port, p.timeoutMs, p.login->user, p.login->password, granted);
  return result == kRequestOk && granted;
}

}  // namespace

int FileTransferThread(FileTransThreadParams* params) {
  if (params == nullptr) return kThreadNoRecord;
  FileTransThreadParams& p = *params;
  if (p.sources == nullptr || p.destinations == nullptr || p.lock == nullptr) return kThreadBadLists;
  {
    // The other threads may already be taking files.
    std::lock_guard lock(*p.lock);
    if (p.destinations->size() < p.sources->size()) return kThreadBadLists;
  }

  const int opened = OpenPlcChannel(*p.com, p.address, p.port, p.timeoutMs);
  if (opened == 1) return kThreadBadLists;
  if (opened != 0) return kThreadOpenFailed;
  p.com->CancelFlag = p.cancelFlag;

  if (!LogInExtraConnection(p)) {
    std::lock_guard lock(*p.lock);
    if (p.progress)
      p.progress->AddLogLine("TRANSFER CONNECTION " + std::to_string(p.connectionNumber) +
                             ": LOGIN REFUSED, ITS SHARE GOES TO THE OTHER CONNECTIONS");
    return kThreadAllDone;
  }

  auto canceled = [&p] { return p.cancelFlag != nullptr && p.cancelFlag->load() != 0; };
  const char* verb = p.direction == kDirectionDownload ? "DOWNLOADING FILE: " : "UPLOADING FILE: ";
  int result = kThreadAllDone;
  std::unique_lock lock(*p.lock);
  if (p.progress) p.progress->SetProgressMax(static_cast<int>(p.sources->size()));
  for (;;) {
    if (canceled()) return kThreadCanceled;
    if (p.sources->empty()) return result;
    const std::string source = p.sources->front();
    const std::string destination = p.destinations->front();
    p.sources->pop_front();
    p.destinations->pop_front();
    if (p.direction != kDirectionDownload && p.direction != kDirectionUpload) return kThreadBadDirection;
    const int line = p.progress ? p.progress->AddLogLine(verb + source + "...", true) : -1;
    lock.unlock();

    const bool moved = MoveOneFile(p, source, destination);
    const uint32_t code = p.com->LastError;

    lock.lock();
    auto mark = [&](const char* text) {
      if (p.progress) p.progress->AddLogLine(text, false, line);
    };
    if (moved) {
      mark(" Ok");
    } else if (code == err::AccessRefused && p.extraConnection && p.handedBack != nullptr) {
      // Refused on this connection only: the first connection, which holds the login, takes it.
      mark(" Protected");
      p.handedBack->emplace_back(source, destination);
      if (p.progress)
        p.progress->AddLogLine("TRANSFER CONNECTION " + std::to_string(p.connectionNumber) +
                               " REFUSED: ITS FILES GO TO THE FIRST CONNECTION");
      return result;
    } else if (code == err::AccessRefused) {
      mark(" Protected");
      return kThreadAccessDenied;
    } else if (code == err::Canceled) {
      mark(" Canceled");
      return kThreadCanceled;
    } else {
      mark(" Failed");
      if (p.failed) p.failed->push_back(destination + "=" + source);
      result = kThreadSomeFailed;
    }
    if (p.progress) p.progress->SetProgressPosition(p.progress->ProgressMax() - static_cast<int>(p.sources->size()));
  }
}

}  // namespace corvane
