/*
 * Moves a controller's content between it and a PC folder over ctx_.com. DownloadContent reads the
 * program, remanent and databox files, then the card. UploadContent writes the card first, then
 * the databox, remanent and program. Card files go through RunThreads, which shares one queue of
 * paired paths among one worker or kFastThreads FileTransferThread workers and retries files that
 * extra connections were refused. Results are int codes. Classify maps the connection's LastError
 * to access-denied, canceled or no-space codes, so each step clears LastError before its request.
 * Failed files come back in `failed` as "destination=source", and a later call given a non-empty
 * list moves only those.
 */
#include "operations/TransferEngine.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/FileSpecMatch.h"
#include "discovery/ControllerRequests.h"
#include "operations/AutoMode.h"
#include "operations/ControllerPaths.h"
#include "operations/MadeFolders.h"
#include "protocol/Blocks.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

const char* ModeText(TransferMode mode, bool download) {
  switch (mode) {
    case TransferMode::Auto:
      return download ? "Downloading with AUTO mode..." : "Uploading with AUTO mode...";
    case TransferMode::Fast:
      return download ? "Downloading with FAST mode..." : "Uploading with FAST mode...";
    // Slow and any other mode share the SLOW text.
    default:
      return download ? "Downloading with SLOW mode..." : "Uploading with SLOW mode...";
  }
}

// "destination=source" split where the source begins: for a download the source is the controller
// path (it starts with "//", while the PC path before it may hold "="); for an upload the destination
// is the controller path, which holds no "=".
bool SplitFailedEntry(const std::string& entry, bool download, std::string& destination,
                      std::string& source) {
  // Download example: "/home/x=y/F.TXT=//F.TXT" splits at "=//", giving the PC path
  // "/home/x=y/F.TXT" and the source "//F.TXT".
  const std::size_t at = download ? entry.find("=//") : entry.find('=');
  if (at == std::string::npos) return false;
  destination = entry.substr(0, at);
  source = entry.substr(at + 1);
  return true;
}

// An upload's source is the PC file; one that cannot be read counts as empty (its transfer says why).
uint64_t PcFileSize(const std::string& source, const std::string&) {
  std::error_code error;
  const auto size = std::filesystem::file_size(source, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

bool CardMissing(const DiskStatus& status) {
  // Status 24, or status 0 with a capacity under 1 KB, counts as no card. totalKB is read as
  // signed, so a value with its top bit set also counts.
  return status.status == 24 || (status.status == 0 && static_cast<int32_t>(status.totalKB) < 1);
}

}  // namespace

int TransferEngine::Classify(int other) {
  // Access refused and canceled are checked before space, so they win over a no-space reason.
  if (ctx_.com.LastError == err::AccessRefused) return kContentAccessDenied;
  if (ctx_.com.LastError == err::Canceled) return kContentCanceled;
  if (const std::string reason = corvane::NoSpaceReason(ctx_.com.LastError, ctx_.com.LastErrorText);
      !reason.empty()) {
    // The reason is kept for the caller and the connection's text is cleared, so the next step
    // starts without it.
    noSpaceReason_ = reason;
    ctx_.com.LastErrorText.clear();
    return ctx_.com.LastError == err::PcDiskFull ? kDownloadNoSpace : kUploadNoSpace;
  }
  return other;
}

void TransferEngine::InstallProgress() {
  // The handler captures this, so it must be removed with RemoveProgress before the engine goes
  // away.
  ctx_.com.OnProgress = [this](int operation, int phase, uint32_t value, const char* name) {
    plcProgress_.OnPlcProgress(operation, phase, value, name);
  };
}

void TransferEngine::RemoveProgress() {
  ctx_.com.OnProgress = nullptr;
}

int TransferEngine::Connect(const std::string& address, uint16_t port, int timeoutMs) {
  // An open failure is returned as it is; only the identify request's error is classified, which
  // is why LastError is reset between the two.
  if (OpenPlcChannel(ctx_.com, address, port, timeoutMs) != 0) return kContentOpenFailed;
  ctx_.com.LastError = 0;
  if (!ctx_.com.Identify(255)) return Classify(kContentOpenFailed);
  return kContentDone;
}

int TransferEngine::ResolveMode(TransferMode& mode, const std::string& address, uint16_t port, int timeoutMs,
                                int failure) {
  // Only Auto asks ChooseAutoMode, which writes the chosen mode back through `mode`. Access-denied
  // and canceled codes pass through, and any other failure becomes the caller's `failure` code.
  if (mode != TransferMode::Auto) return kContentDone;
  const int chosen = ChooseAutoMode(ctx_.com, address, port, timeoutMs, mode);
  if (chosen == kRequestAccessDenied || chosen == kRequestCanceled) return chosen;
  return chosen == kRequestOk ? kContentDone : failure;
}

int TransferEngine::DownloadContent(const std::string& address, uint16_t port, int timeoutMs,
                                    const std::string& folder, TransferMode mode, bool program, bool remanent,
                                    bool databox, bool disk, StringList& failed) {
  OperationRunner& runner = ctx_.runner;
  TSynZebLinkL3& com = ctx_.com;
  if (const int r = Connect(address, port, timeoutMs); r != kContentDone) return r;
  const InstalledProgress progress(*this);

  uint8_t programInfo[kProgramInfoLength] = {};
  com.LastError = 0;
  com.Layer2Error = 0;
  bool hasProgram = true;
  // A layer-2 NoProgram answer means the controller holds no program. The program, remanent and
  // databox steps are then skipped, but the card is still read; any other error stops the
  // download.
  if (!com.ReadProgramInfo(programInfo)) {
    if (com.LastError == err::AccessRefused || com.LastError == err::Canceled) return Classify(0);
    if (com.Layer2Error != err::NoProgram) return kDownloadProgramNameFailed;
    hasProgram = false;
  }
  if (hasProgram) {
    // Named by the first 8 characters of the program name, converted for the PC after the cut.
    const std::string name = PcNamePart(DecodeProgramInfo(programInfo).name.substr(0, 8));
    const std::string base = folder + name;
    if (program) {
      runner.AddLogLine("PLC PROGRAM:", true);
      com.LastError = 0;
      // The program file's extension is ".70" followed by the connection's series letter.
      if (!com.DownloadProgram(base + ".70" + std::string(1, com.SeriesLetter())))
        return Classify(kDownloadProgramFailed);
    }
    if (remanent) {
      uint32_t size = 0;
      com.LastError = 0;
      if (!com.ReadRemanentSize(size)) return Classify(kDownloadRemanentFailed);
      runner.AddLogLine("REMANENT REGISTERS:");
      if (size == 0) {
        runner.AddLogLine("NO REMANENT REGISTERS FOUND.");
      } else {
        com.LastError = 0;
        if (!com.DownloadRemanent(base + ".REM")) return Classify(kDownloadRemanentFailed);
      }
    }
    if (databox) {
      runner.AddLogLine("DATABOX CONTENT:");
      com.LastError = 0;
      if (!com.DownloadDatabox(base + ".DBX")) return Classify(kDownloadDataboxFailed);
    }
  }
  // Without disk, the download ends here with success.
  if (!disk) return kContentDone;

  runner.AddLogLine("DISK CONTENT:");
  runner.AddLogLine(ModeText(mode, true));
  if (const int r = ResolveMode(mode, address, port, timeoutMs, kDownloadDiskFailed); r != kContentDone)
    return r;
  runner.AddLogLine("Checking disc existence...");
  DiskStatus status;
  com.LastError = 0;
  const bool checked = com.DiskInfo(status);
  if (!checked && (com.LastError == err::AccessRefused || com.LastError == err::Canceled)) return Classify(0);
  // A check that fails, unanswered or answered with a card fault, is not a controller without a
  // card: the card's files would silently be missing from a backup that reports itself complete.
  if (!checked) {
    runner.AddLogLine("DISC CHECK FAILED!");
    runner.AddLogLine(err::IsChannelFailure(com.LastError)
                          ? "Error: the controller did not answer the disc check"
                          : "Error: the disc check failed with code " + std::to_string(com.LastError));
    return kDownloadDiskFailed;
  }
  // Any status other than 0 or 24 is a card fault; 24 goes on to CardMissing.
  if (status.status != 0 && status.status != 24) {
    runner.AddLogLine("DISC CHECK FAILED!");
    runner.AddLogLine("Error: the card reports status " + std::to_string(status.status));
    return kDownloadDiskFailed;
  }
  // No card is a success: there is nothing on the card to back up.
  if (CardMissing(status)) {
    runner.AddLogLine("MISSING DISC");
    return kContentDone;
  }
  runner.AddLogLine("Disc detected");

  // Controller paths paired with their PC paths; a path that would lead outside the folder is
  // refused here and counts as a failed file.
  FileQueue sources;
  FileQueue destinations;
  StringList unsafe;
  // sources and destinations stay paired by index. A refused path is recorded as "=" + path, which
  // SplitFailedEntry splits at "=//" on a retry, so the destination is worked out again then.
  auto take = [&](const std::string& plcPath) {
    std::string why;
    const auto pcPath = PcPathForControllerPath(folder, Latin1ToUtf8(plcPath), &why);
    if (!pcPath) {
      unsafe.push_back(plcPath + " (" + why + ")");
      failed.push_back("=" + plcPath);
      return;
    }
    sources.push_back(plcPath);
    destinations.push_back(*pcPath);
  };
  if (!failed.empty()) {
    runner.AddLogLine("Formatting file list to transfer...");
    // The list is emptied so that it collects only this run's failures.
    const StringList entries = std::move(failed);
    failed.clear();
    for (const std::string& entry : entries) {
      std::string destination;
      std::string source;
      // The destination is worked out again from the source, never taken from the list.
      take(SplitFailedEntry(entry, true, destination, source) ? source : entry);
    }
  } else {
    runner.AddLogLine("Creating disc content list...");
    std::string listing;
    std::string emptyFolders;
    com.LastError = 0;
    if (!com.ListPlcDirectory("//", listing, &emptyFolders)) {
      runner.AddLogLine("Error: " + com.LastErrorText);
      com.LastErrorText.clear();
      return Classify(kDownloadDiskFailed);
    }
    // Empty folders are made before the emptiness test, so a card holding only empty folders still
    // has them recreated.
    if (!KeepEmptyFolders(folder, emptyFolders)) return kDownloadDiskFailed;
    if (listing.empty()) {
      runner.AddLogLine("NO FILES FOUND.");
      return kContentDone;
    }
    runner.AddLogLine("Formatting file list to transfer...");
    std::size_t start = 0;
    while (start < listing.size()) {
      std::size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      std::string line = listing.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Blank lines are skipped and a trailing "\r" is dropped.
      if (!line.empty()) take(line);
      start = end + 1;
    }
  }
  for (const std::string& refused : unsafe)
    runner.AddLogLine("DOWNLOADING FILE: " + refused + "... Failed: unsafe controller path, not written");

  // Each mask removes its matches from both queues at the same index, keeping them paired; i does
  // not advance after an erase.
  for (const std::string& mask : ctx_.excludeMasks) {
    for (std::size_t i = 0; i < sources.size();) {
      if (MatchesFileSpec(sources[i], mask)) {
        runner.AddLogLine("File excluded from backup due filter: " + sources[i]);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        destinations.erase(destinations.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }

  runner.AddLogLine("Creating transfer thread...");
  const int threads =
      RunThreads(mode, kDirectionDownload, 0, sources, destinations, failed, address, port, timeoutMs);
  runner.AddLogLine("All transfer threads terminated");
  if (threads == kThreadAccessDenied || threads == kThreadCanceled) return threads;
  if (threads == kThreadNoSpace) return kDownloadNoSpace;
  // A refused unsafe path fails the download even when every transferred file arrived.
  if (threads != 0 || !unsafe.empty()) return kDownloadDiskFailed;
  return kContentDone;
}

// Recreates the controller's empty folders under `folder`. It goes on after a failure, so every
// folder is tried, and returns false if any failed.
bool TransferEngine::KeepEmptyFolders(const std::string& folder, const std::string& emptyFolders) {
  OperationRunner& runner = ctx_.runner;
  bool kept = true;
  for (std::size_t start = 0; start < emptyFolders.size();) {
    std::size_t end = emptyFolders.find('\n', start);
    if (end == std::string::npos) end = emptyFolders.size();
    const std::string plcFolder = emptyFolders.substr(start, end - start);
    start = end + 1;
    // Lines shorter than four characters, an empty line included, are skipped.
    if (plcFolder.size() < 4) continue;
    if (std::any_of(ctx_.excludeMasks.begin(), ctx_.excludeMasks.end(),
                    [&](const std::string& mask) { return MatchesFileSpec(plcFolder, mask); })) {
      runner.AddLogLine("Folder excluded from backup due filter: " + plcFolder);
      continue;
    }
    // The folder's PC path, made as a file's would be, so that no name leads outside the backup.
    std::string why;
    const auto pcPath =
        PcPathForControllerPath(folder, Latin1ToUtf8(plcFolder.substr(0, plcFolder.size() - 1)), &why);
    std::error_code error;
    // The creation error is ignored; whether the directory exists afterwards decides the result.
    if (pcPath) std::filesystem::create_directories(*pcPath, error);
    if (!pcPath || !std::filesystem::is_directory(*pcPath, error)) {
      runner.AddLogLine("EMPTY FOLDER: " + plcFolder + "... Failed" + (pcPath ? "" : ": " + why));
      kept = false;
      continue;
    }
    runner.AddLogLine("EMPTY FOLDER: " + plcFolder + "... Ok");
  }
  return kept;
}

int TransferEngine::UploadContent(const std::string& address, uint16_t port, int timeoutMs,
                                  const std::string& root, TransferMode mode, int32_t utcBiasDifference,
                                  const StringList& diskFiles, const std::string& databoxFile,
                                  const std::string& remanentFile, const std::string& tableFile,
                                  const std::string& programFile, StringList& failed,
                                  const StringList& cardFolders) {
  OperationRunner& runner = ctx_.runner;
  TSynZebLinkL3& com = ctx_.com;
  if (const int r = Connect(address, port, timeoutMs); r != kContentDone) return r;
  const InstalledProgress progress(*this);
  std::string rootFolder = root;
  // The root always ends in "/" before controller paths are made from it.
  if (rootFolder.empty() || rootFolder.back() != '/') rootFolder += '/';

  // The card step runs only when there are files or folders to write.
  if (!diskFiles.empty() || !cardFolders.empty()) {
    runner.AddLogLine("DISK CONTENT:");
    runner.AddLogLine(ModeText(mode, false));
    if (const int r = ResolveMode(mode, address, port, timeoutMs, kUploadDiskFailed); r != kContentDone)
      return r;
    DiskStatus status;
    com.LastError = 0;
    if (!com.DiskInfo(status)) return Classify(kUploadDiskFailed);
    if (status.status != 0 && status.status != 24) {
      runner.AddLogLine("DISC CHECK FAILED!");
      return kUploadDiskFailed;
    }
    // On upload a missing card is only a warning: card files and folders are skipped, but the
    // databox, remanent and program steps still run.
    if (CardMissing(status)) {
      runner.AddLogLine("MISSING DISC");
      runner.AddWarning(kMissingCardWarning);
    } else {
      // Folders are made first, in list order; the first failure stops the whole upload.
      for (const std::string& plcFolder : cardFolders) {
        const int line = runner.AddLogLine("CREATING FOLDER: " + plcFolder + "...", true);
        com.LastError = 0;
        if (!com.MakePlcPath(plcFolder)) {
          runner.AddLogLine(" Failed", false, line);
          return Classify(kUploadDiskFailed);
        }
        runner.AddLogLine(" Ok", false, line);
      }
      FileQueue sources;
      FileQueue destinations;
      if (!failed.empty()) {
        const StringList entries = std::move(failed);
        failed.clear();
        for (const std::string& entry : entries) {
          std::string destination;
          std::string source;
          // Upload entries split at the first "=", and an entry without one is dropped.
          if (!SplitFailedEntry(entry, false, destination, source)) continue;
          sources.push_back(source);
          destinations.push_back(destination);
        }
      } else {
        // On a fresh upload each controller path is derived from the root and its PC file, paired
        // by index.
        const StringList plcPaths = ToControllerPaths(rootFolder, diskFiles);
        sources.assign(diskFiles.begin(), diskFiles.end());
        destinations.assign(plcPaths.begin(), plcPaths.end());
      }
      // Folders alone need no transfer connections.
      const int threads = sources.empty() && diskFiles.empty()
                              ? 0
                              : RunThreads(mode, kDirectionUpload, utcBiasDifference, sources, destinations,
                                           failed, address, port, timeoutMs, PcFileSize);
      if (threads == kThreadAccessDenied || threads == kThreadCanceled) return threads;
      if (threads == kThreadNoSpace) return kUploadNoSpace;
      if (threads != 0) return kUploadDiskFailed;
    }
  }

  // RunThreads removed the byte-level handler, so it is installed again for the remaining
  // single-file steps.
  InstallProgress();
  // Databox, remanent, then program; the first failure stops the rest.
  if (!databoxFile.empty()) {
    runner.AddLogLine("DATABOX CONTENT:");
    com.LastError = 0;
    if (!com.UploadDatabox(databoxFile)) return Classify(kUploadDataboxFailed);
  }
  if (!remanentFile.empty()) {
    runner.AddLogLine("REMANENT REGISTERS:");
    com.LastError = 0;
    if (!com.UploadRemanent(remanentFile)) return Classify(kUploadRemanentFailed);
  }
  if (!programFile.empty()) {
    runner.AddLogLine("PLC PROGRAM:");
    com.LastError = 0;
    if (!com.UploadProgram(programFile, tableFile)) return Classify(kUploadProgramFailed);
  }
  return kContentDone;
}

int TransferEngine::RunThreads(TransferMode mode, int32_t direction, int32_t bias, FileQueue& sources,
                               FileQueue& destinations, StringList& failed, const std::string& address,
                               uint16_t port, int timeoutMs, const FileSizeOf& sizeOf) {
  // Byte-level progress keeps one total for one transfer; the threads report per file instead.
  RemoveProgress();
  ctx_.runner.SetProgressPosition(0);
  // CountEnd ends the file count on every way out of this function, exceptions included.
  ctx_.runner.BeginFileCount();
  struct CountEnd {
    OperationRunner& runner;
    ~CountEnd() { runner.EndFileCount(); }
  } countEnd{ctx_.runner};
  // A line carries one connection: the connections beside it go only where the kind allows them.
  const bool sideConnections = ChannelKindOf(ctx_.com.RequestChannel.name).carriage.sideConnections;
  // Several threads run only in Fast mode, and only on a channel kind that allows side
  // connections; otherwise one thread does everything.
  const int n = mode == TransferMode::Fast && sideConnections ? kFastThreads : 1;
  // Largest files go first only with several threads and a size function; downloads pass none.
  if (n > 1 && sizeOf) OrderLargestFirst(sources, destinations, sizeOf);
  std::mutex transferLock;
  std::mutex loginLock;
  std::deque<std::pair<std::string, std::string>> handedBack;
  MadeFolders madeFolders;
  noSpaceReason_.clear();
  // `extra` owns the added connections, which copy the first one's request channel and are
  // destroyed when this function returns.
  std::vector<std::unique_ptr<TSynZebLinkL3>> extra;
  std::vector<FileTransThreadParams> records(static_cast<std::size_t>(n));
  // All records share the queues, the failed list, both locks and the folder record. Record 0 uses
  // ctx_.com; the others use their own connection, the login and the hand-back queue.
  for (int i = 0; i < n; ++i) {
    FileTransThreadParams& r = records[static_cast<std::size_t>(i)];
    r.sources = &sources;
    r.destinations = &destinations;
    r.failed = &failed;
    r.address = address;
    r.port = port;
    r.timeoutMs = timeoutMs;
    r.progress = &ctx_.runner;
    r.direction = direction;
    r.utcBiasDifference = bias;
    r.cancelFlag = &ctx_.runner.CancelRequested();
    r.lock = &transferLock;
    r.loginLock = &loginLock;
    r.connectionNumber = i + 1;
    r.noSpaceReason = &noSpaceReason_;
    r.madeFolders = &madeFolders;
    if (i == 0) {
      r.com = &ctx_.com;
    } else {
      extra.push_back(ctx_.makeConnection());
      extra.back()->RequestChannel = ctx_.com.RequestChannel;
      r.com = extra.back().get();
      r.extraConnection = true;
      r.login = login_;
      r.handedBack = &handedBack;
    }
  }
  if (n > 1 && login_ != nullptr && login_->Known())
    ctx_.runner.AddLogLine("Extra transfer connections log in with this operation's credentials");

  std::vector<int> codes(static_cast<std::size_t>(n), 0);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&records, &codes, i] {
        codes[static_cast<std::size_t>(i)] = FileTransferThread(&records[static_cast<std::size_t>(i)]);
      });
    for (auto& t : threads) t.join();
  }
  // The extra connections go with the transfer; what their requests met stays with the job's object.
  for (const auto& connection : extra) ctx_.com.RepeatedRequests += connection->RepeatedRequests.load();

  // Files an extra connection was refused: the first connection, which holds the login, takes them.
  if (!handedBack.empty()) {
    // The handed-back files are retried on a copy of record 0 with fresh queues, but only if the
    // first connection ended all done or with some files failed.
    if (codes[0] == kThreadAllDone || codes[0] == kThreadSomeFailed) {
      ctx_.runner.AddLogLine(std::to_string(handedBack.size()) +
                             " FILES GO OVER THE FIRST CONNECTION (THE CONTROLLER REFUSED THE OTHERS)");
      FileQueue againSources;
      FileQueue againDestinations;
      for (auto& [source, destination] : handedBack) {
        againSources.push_back(source);
        againDestinations.push_back(destination);
      }
      FileTransThreadParams first = records[0];
      first.sources = &againSources;
      first.destinations = &againDestinations;
      const int again = FileTransferThread(&first);
      // Example: codes[0] all done and the retry ends with some failed gives some failed. codes[0]
      // some failed and the retry some failed stays unchanged. An access-denied or canceled retry
      // always replaces it.
      if (again != kThreadAllDone &&
          (codes[0] == kThreadAllDone || again == kThreadAccessDenied || again == kThreadCanceled))
        codes[0] = again;
    } else {
      // The first connection stopped too: those files are not done.
      for (auto& [source, destination] : handedBack) failed.push_back(destination + "=" + source);
    }
  }
  // The first thread that did not finish decides; files that failed for want of space on another
  // thread say why, which a bare count of failed files would not.
  for (const int code : codes) {
    // Code 0 is skipped, so the first nonzero code is returned.
    if (code == 0) continue;
    // Example: codes {some failed, no space} return no space rather than some failed.
    if (code == kThreadSomeFailed && std::find(codes.begin(), codes.end(), kThreadNoSpace) != codes.end())
      return kThreadNoSpace;
    return code;
  }
  return 0;
}

}  // namespace corvane
