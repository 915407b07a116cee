#pragma once
// A controller's whole content (program with tables, remanent registers, databox, memory-card files)
// between the controller and a PC folder, in one call each way. Card files move on one connection
// (SLOW) or five (FAST); the files that fail are listed for a retry of exactly those.
#include <cstdint>
#include <string>
#include <vector>

#include "operations/AccessStep.h"
#include "operations/FileTransferThread.h"
#include "operations/LargestFirst.h"
#include "operations/OperationContext.h"
#include "operations/TransferProgress.h"

namespace corvane {

// Results of both calls (0 also when there was nothing to move).
inline constexpr int kContentDone = 0;
inline constexpr int kContentAccessDenied = 1;
inline constexpr int kContentCanceled = 2;
inline constexpr int kContentOpenFailed = -1;
// DownloadContent
inline constexpr int kDownloadProgramNameFailed = -2;
inline constexpr int kDownloadDataboxFailed = -3;
inline constexpr int kDownloadRemanentFailed = -4;
inline constexpr int kDownloadProgramFailed = -5;
inline constexpr int kDownloadDiskFailed = -6;
inline constexpr int kDownloadNoSpace = -7;  // the PC's disk is full (NoSpaceReason tells)
// UploadContent
inline constexpr int kUploadDiskFailed = -2;
inline constexpr int kUploadDataboxFailed = -3;
inline constexpr int kUploadRemanentFailed = -4;
inline constexpr int kUploadProgramFailed = -5;
inline constexpr int kUploadNoSpace = -6;  // the controller's card is full (NoSpaceReason tells)

inline constexpr const char* kMissingCardWarning =
    "Some files were available to load to a memory card, but no card was found!";

// What a read-back for a verification asks for. Empty or zero fields skip that part.
struct ReadBackRequest {
  bool program = false;  // code and, where the series has table memory, the tables
  // The bytes the load sent (the project's file sizes): at least these are read back, also when the
  // controller's program header is no longer valid, so that a difference can still be placed.
  uint32_t codeBytesSent = 0, tableBytesSent = 0;
  uint64_t remanentBytes = 0;       // bytes of the register area, cut to its size as an upload does
  uint64_t databoxBytes = 0;        // bytes of the databox, cut likewise
  StringList plcPaths, pcPaths;     // card files and where their read-back copies go
  std::vector<uint64_t> cardSizes;  // the bytes each card file should hold, when known (same order)
};

// What it found. The areas hold what was read; `failed` lists "pc path=controller path" of card
// files that could not be read back.
struct ReadBackContentData {
  bool programRead = false;
  bool headerValid = false;  // the program header read back passed its check
  std::vector<uint8_t> code, tables, remanent, databox;
  bool hasTables = false;
  bool cardMissing = false;  // no card (or a failed disc check): no card file was read
  StringList failed;
};

class TransferEngine {
 public:
  // `login`: the credentials a granted login of this operation used, for the extra connections.
  explicit TransferEngine(OperationContext& ctx, const LoginCredentials* login = nullptr)
      : ctx_(ctx), login_(login), plcProgress_(ctx.runner) {}

  // `folder` ends with "/". A non-empty `failed` list ("pc path=controller path") is transferred
  // instead of the card's listing, and emptied first; files that fail are listed in it.
  int DownloadContent(const std::string& address, uint16_t port, int timeoutMs, const std::string& folder,
                      TransferMode mode, bool program, bool remanent, bool databox, bool disk,
                      StringList& failed);

  // An empty file name skips that kind; empty `diskFiles` and `cardFolders` skip the card. Card files
  // go first, the program last; a card part that fails returns before anything else is sent.
  // `cardFolders` are controller paths ("//LOG/") of folders made on the card before its files.
  int UploadContent(const std::string& address, uint16_t port, int timeoutMs, const std::string& root,
                    TransferMode mode, int32_t utcBiasDifference, const StringList& diskFiles,
                    const std::string& databoxFile, const std::string& remanentFile,
                    const std::string& tableFile, const std::string& programFile, StringList& failed,
                    const StringList& cardFolders = {});

  // Reads back, with the transfer mode given, what a load wrote: the program code and tables as a
  // download reads them, the register and databox bytes, and the card files (over the same transfer
  // threads as an upload). Results as UploadContent's: 0, 1, 2, -1; -2 the card part could not start;
  // -3, -4, -5 databox, registers or program could not be read.
  int ReadBackContent(const std::string& address, uint16_t port, int timeoutMs, TransferMode mode,
                      const ReadBackRequest& request, ReadBackContentData& out);

  // What ran out of space when a call ended with kDownloadNoSpace or kUploadNoSpace.
  const std::string& NoSpaceReason() const { return noSpaceReason_; }

 private:
  // Makes below `folder` the PC folder of each empty card folder (controller paths, one a line), the
  // exclusion masks applied; false when one could not be made (logged).
  bool KeepEmptyFolders(const std::string& folder, const std::string& emptyFolders);
  // 0, or the thread result that decides: 1 access, 2 canceled, other non-zero a failed file. With
  // `sizeOf` and more than one connection the files go largest first.
  int RunThreads(TransferMode mode, int32_t direction, int32_t bias, FileQueue& sources,
                 FileQueue& destinations, StringList& failed, const std::string& address, uint16_t port,
                 int timeoutMs, const FileSizeOf& sizeOf = {});
  // Opens and identifies: 0, or 1, 2 and -1.
  int Connect(const std::string& address, uint16_t port, int timeoutMs);
  // 1, 2, a no-space result, or `other`, after the application's object's LastError.
  int Classify(int other);
  void InstallProgress();
  void RemoveProgress();
  // Byte-level progress in the log while it lives.
  struct InstalledProgress {
    explicit InstalledProgress(TransferEngine& engine) : engine(engine) { engine.InstallProgress(); }
    ~InstalledProgress() { engine.RemoveProgress(); }
    InstalledProgress(const InstalledProgress&) = delete;
    InstalledProgress& operator=(const InstalledProgress&) = delete;
    TransferEngine& engine;
  };
  // The disk part's mode: 0 with `mode` chosen, or 1, 2, or `failure`.
  int ResolveMode(TransferMode& mode, const std::string& address, uint16_t port, int timeoutMs, int failure);

  OperationContext& ctx_;
  const LoginCredentials* login_;
  PlcProgressHandler plcProgress_;
  std::string noSpaceReason_;
};

}  // namespace corvane
