// The read-back of a verification: the same connection, progress and transfer threads as the load,
// into memory for the program and the areas and into PC files for the card.
#include <algorithm>
#include <unordered_map>

#include "operations/TransferEngine.h"
#include "protocol/ErrorCodes.h"

namespace corvane {
namespace {

constexpr uint8_t kAreaRegisters = 3;
constexpr uint8_t kAreaDatabox = 128;

}  // namespace

int TransferEngine::ReadBackContent(const std::string& address, uint16_t port, int timeoutMs,
                                    TransferMode mode, const ReadBackRequest& request,
                                    ReadBackContentData& out) {
  TSynZebLinkL3& com = ctx_.com;
  if (const int r = Connect(address, port, timeoutMs); r != kContentDone) return r;
  struct Remove {
    TransferEngine* engine;
    ~Remove() { engine->RemoveProgress(); }
  } remove{this};

  if (!request.plcPaths.empty()) {
    if (const int r = ResolveMode(mode, address, port, timeoutMs, kUploadDiskFailed); r != kContentDone)
      return r;
    DiskStatus status;
    com.LastError = 0;
    if (!com.DiskInfo(status)) return Classify(kUploadDiskFailed);
    out.cardMissing = (status.status != 0) || static_cast<int32_t>(status.totalKB) < 1;
    if (!out.cardMissing) {
      FileQueue sources(request.plcPaths.begin(), request.plcPaths.end());
      FileQueue destinations(request.pcPaths.begin(), request.pcPaths.end());
      // The sizes the load sent, by read-back path: the largest files go first.
      std::unordered_map<std::string, uint64_t> sizes;
      for (std::size_t i = 0; i < request.cardSizes.size() && i < request.pcPaths.size(); ++i)
        sizes.emplace(request.pcPaths[i], request.cardSizes[i]);
      const FileSizeOf sizeOf = [&sizes](const std::string&, const std::string& destination) {
        const auto at = sizes.find(destination);
        return at == sizes.end() ? uint64_t{0} : at->second;
      };
      const int threads = RunThreads(mode, kDirectionDownload, 0, sources, destinations, out.failed, address,
                                     port, timeoutMs, sizes.empty() ? FileSizeOf{} : sizeOf);
      if (threads == kThreadAccessDenied || threads == kThreadCanceled) return threads;
    }
  }

  InstallProgress();
  auto readArea = [&](uint8_t area, uint64_t wanted, uint32_t size, std::vector<uint8_t>& data, int failure) {
    data.assign(static_cast<std::size_t>(std::min<uint64_t>(wanted, size)), 0);
    com.LastError = 0;
    if (!data.empty() && !com.ReadScratchpad(area, 0, static_cast<uint32_t>(data.size()), data.data()))
      return Classify(failure);
    return kContentDone;
  };
  if (request.databoxBytes > 0) {
    if (const int r = readArea(kAreaDatabox, request.databoxBytes, com.MemorySizes.DataboxSize(), out.databox,
                               kUploadDataboxFailed);
        r != kContentDone)
      return r;
  }
  if (request.remanentBytes > 0) {
    if (const int r = readArea(kAreaRegisters, request.remanentBytes, com.MemorySizes.RegisterAreaSize(),
                               out.remanent, kUploadRemanentFailed);
        r != kContentDone)
      return r;
  }
  if (request.program) {
    // What was sent is read back: a program file may run on beyond the sizes its header gives (up
    // to the program memory), and the upload sends it whole. Where the header now held claims more
    // than was sent, that much is read, so a program cut short shows as a difference. A header that
    // no longer passes its check gives no sizes: what was sent alone is read.
    out.headerValid = com.HeaderValid != 0;
    ProgramLayout layout = com.DownloadLayout();
    if (!out.headerValid) {
      layout.codeSize = request.codeBytesSent;
      layout.tableSize = layout.hasTables ? request.tableBytesSent : 0;
    } else {
      layout.codeSize = std::max(layout.codeSize, request.codeBytesSent);
      if (layout.hasTables) layout.tableSize = std::max(layout.tableSize, request.tableBytesSent);
    }
    out.hasTables = layout.hasTables;
    out.code.assign(layout.codeSize, 0);
    out.tables.assign(layout.tableSize, 0);
    com.LastError = 0;
    if (!com.ReadProgram(out.code.data(), layout.codeSize, out.tables.data(), layout.tableSize))
      return Classify(kUploadProgramFailed);
    out.programRead = true;
  }
  return kContentDone;
}

}  // namespace corvane
