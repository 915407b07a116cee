#include "operations/FileTransferThread.h"

#include <filesystem>
#include <system_error>

#include "discovery/ControllerRequests.h"
#include "operations/AccessStep.h"
#include "operations/MadeFolders.h"
#include "operations/OperationRunner.h"
#include "protocol/ErrorCodes.h"
#include "protocol/PcFile.h"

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
  com.LastErrorText.clear();
  if (p.direction == kDirectionDownload) {
    if (!MakePcFolderFor(destination)) {
      com.LastError = err::PcFileCreateFailed;
      return false;
    }
    return com.DownloadPlcFile(source, destination);
  }
  // A file's folder must be there before it is written; each folder is made once per transfer.
  const bool folders = p.madeFolders != nullptr ? p.madeFolders->MakeFoldersOf(com, *p.lock, destination)
                                                : com.MakePlcPath(destination);
  if (!folders) return false;
  return com.UploadPlcFile(destination, source, p.utcBiasDifference);
}

// An extra connection logs in with the operation's credentials before it takes a file, unless its
// first request is granted without: a controller that keeps one login per host address has let it
// in on the first connection's login, and a challenge asked for now would end that login. Logins go
// one after another, since such a controller keeps one challenge per host. False when the login did
// not run or was refused: the connection then takes no files.
bool LogInExtraConnection(FileTransThreadParams& p) {
  if (!p.extraConnection || p.login == nullptr || !p.login->Known()) return true;
  DiskStatus status;
  p.com->LastError = 0;
  if (p.com->DiskInfo(status) || p.com->LastError != err::AccessRefused) return true;
  std::unique_lock<std::mutex> one;
  if (p.loginLock) one = std::unique_lock(*p.loginLock);
  bool granted = false;
  const int result =
      LoginToPlc(*p.com, p.address, p.port, p.timeoutMs, p.login->user, p.login->password, granted);
  return result == kRequestOk && granted;
}

}  // namespace

std::string NoSpaceReason(uint32_t code, const std::string& errorText) {
  if (code == err::PlcCardFull) return kControllerCardFull;
  if (code == err::PcDiskFull) return errorText.empty() ? std::string(kNoSpaceOnPcDisk) : errorText;
  return {};
}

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
    const std::string noSpace = moved ? std::string() : NoSpaceReason(code, p.com->LastErrorText);
    // A PC file that could not be read, or changed while it was sent, says which and how.
    const std::string unreadable =
        !moved && p.direction == kDirectionUpload && code == err::PlcFileOpenRefused ? p.com->LastErrorText
                                                                                     : std::string();
    if (!moved) p.com->LastErrorText.clear();

    lock.lock();
    auto mark = [&](const char* text) {
      if (p.progress) p.progress->AddLogLine(text, false, line);
    };
    if (moved && p.direction == kDirectionDownload) {
      // The whole file is kept; that the controller told another size, or a time that is none, is
      // worth a look.
      std::string notes;
      if (p.com->LastReadServedSize != p.com->LastReadAnnouncedSize) {
        const std::string sizes = std::to_string(p.com->LastReadAnnouncedSize) + " bytes announced, " +
                                  std::to_string(p.com->LastReadServedSize) + " bytes read";
        notes = sizes;
        if (p.progress)
          p.progress->AddWarning("The controller announced another size for " + source + ": " + sizes);
      }
      if (p.com->LastDownloadTimeUnreadable) {
        notes += std::string(notes.empty() ? "" : "; ") + "time stamp unreadable";
        if (p.progress)
          p.progress->AddWarning("The controller's time stamp of " + source +
                                 " is no valid time: the file keeps the time of the backup");
      }
      mark(notes.empty() ? " Ok" : (" Ok (" + notes + ")").c_str());
    } else if (moved) {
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
    } else if (!noSpace.empty()) {
      mark((" Failed: " + noSpace).c_str());
      if (p.failed) p.failed->push_back(destination + "=" + source);
      if (p.noSpaceReason && p.noSpaceReason->empty()) *p.noSpaceReason = noSpace;
      return kThreadNoSpace;
    } else {
      mark(unreadable.empty() ? " Failed" : (" Failed: " + unreadable).c_str());
      if (p.failed) p.failed->push_back(destination + "=" + source);
      result = kThreadSomeFailed;
    }
    if (p.progress)
      p.progress->SetProgressPosition(p.progress->ProgressMax() - static_cast<int>(p.sources->size()));
  }
}

}  // namespace corvane
