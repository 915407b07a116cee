// Directories of the memory card: making sure one exists, making a whole path, and the recursive
// listing of every file below a directory.
#include <cstdlib>
#include <memory>

#include "protocol/ErrorCodes.h"
#include "protocol/PlcListing.h"
#include "protocol/SynPlcCom.h"

namespace corvane {
namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Leaves the walk's level when a listing level ends, whichever way it ends.
struct WalkLevel {
  ListingWalk& walk;
  ~WalkLevel() { walk.Leave(); }
};

}  // namespace

bool TSynPlcCom::EnsurePlcDirectory(std::string_view plcPath) {
  const std::string path = NormalizePlcPath(plcPath);
  if (!IsSendablePlcPath(path)) {
    LastError = err::PlcDirectoryFailed;
    return false;
  }
  // A refusal at the transport (3001 above all) keeps its code; the service's own failures become 3024.
  auto fail = [this](uint32_t serviceCode) {
    if (LastError == serviceCode) LastError = err::PlcDirectoryFailed;
    return false;
  };
  FileInfo info;
  if (!QueryPlcFile(path, info)) return fail(err::PlcFileInfoFailed);
  if (info.handle >= 0) {
    if (info.attributes & kPlcAttributeDirectory) return true;
    LastError = err::PlcDirectoryFailed;
    return false;
  }
  if (OpenPlcFile(path, info)) return ClosePlcFile(info.handle) || fail(err::PlcFileCloseFailed);
  if (LastError != err::PlcFileOpenForReadFailed) return false;

  bool answered = false;
  if (!OpenExchange(kPlcOpenCreate, 0, path, info, answered)) return false;
  if (!answered || info.handle < 0) {
    LastError = err::PlcDirectoryFailed;
    return false;
  }
  return ClosePlcFile(info.handle) || fail(err::PlcFileCloseFailed);
}

bool TSynPlcCom::MakePlcPath(std::string_view plcPath) {
  const std::string path = NormalizePlcPath(plcPath);
  if (!IsSendablePlcPath(path)) {
    LastError = err::PlcDirectoryFailed;
    return false;
  }
  // "//" is the root and always there; every later "/" ends one directory level.
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (path[i] == '/' && !EnsurePlcDirectory(std::string_view(path).substr(0, i + 1))) return false;
  }
  return true;
}

bool TSynPlcCom::ListPlcDirectory(std::string_view plcPath, std::string& list) {
  return ListPlcDirectory(plcPath, list, nullptr);
}

bool TSynPlcCom::ListPlcDirectory(std::string_view plcPath, std::string& list, std::string* emptyFolders) {
  list.clear();
  if (emptyFolders != nullptr) emptyFolders->clear();
  ListingWalk walk;
  return ListPlcLevel(NormalizePlcPath(plcPath), list, walk, emptyFolders);
}

bool TSynPlcCom::ListPlcLevel(const std::string& path, std::string& list, ListingWalk& walk,
                              std::string* emptyFolders) {
  if (!IsSendablePlcPath(path)) {
    LastError = err::PlcFileOpenForReadFailed;
    LastErrorText = "Cannot open dir " + path;
    return false;
  }
  switch (walk.Visit(path)) {
    case ListingWalk::Step::Enter:
      break;
    case ListingWalk::Step::Repeated:
      LastError = err::PlcListingFailed;
      LastErrorText = "Cannot list dir " + path + ": the listing leads back into a directory already listed";
      return false;
    case ListingWalk::Step::TooDeep:
      LastError = err::PlcListingFailed;
      LastErrorText = "Cannot list dir " + path + ": directories nested more than " +
                      std::to_string(ListingWalk::kMaxDepth) + " levels deep";
      return false;
  }
  const WalkLevel level{walk};

  FileInfo info;
  if (!OpenPlcFile(path, info)) {
    LastErrorText = "Cannot open dir " + path;
    return false;
  }
  const PlcTimeStamp zero;
  if (info.status != 0) {
    LastError = err::PlcFileOpenForReadFailed;
    LastErrorText = "Cannot open dir " + path;
    CloseAfterFailure(info.handle, zero, zero, kPlcAttributeDirectory);
    return false;
  }
  // calloc leaves the pages of a large buffer untouched until the listing arrives, so a size the
  // controller merely claims costs nothing; a size that cannot be had fails the listing.
  std::unique_ptr<uint8_t, FreeDeleter> buffer(
      static_cast<uint8_t*>(std::calloc(std::size_t{info.size} + 1, 1)));
  if (!buffer || !ReadPlcBytes(info, std::span<uint8_t>(buffer.get(), std::size_t{info.size} + 1))) {
    if (!buffer) LastError = err::PlcListingFailed;
    LastErrorText = "Cannot list dir " + path;
    CloseAfterFailure(info.handle, zero, zero, kPlcAttributeDirectory);
    return false;
  }
  const std::vector<std::string> lines =
      ListingLines(std::string_view(reinterpret_cast<const char*>(buffer.get()), info.size));
  buffer.reset();
  // A folder below the listed one that holds nothing has no file line to name it.
  if (lines.empty() && emptyFolders != nullptr && walk.Depth() > 1)
    *emptyFolders += path + (path.back() == '/' ? "\n" : "/\n");

  bool canceled = false;
  for (const std::string& line : lines) {
    if (Canceled()) {
      canceled = true;
      break;
    }
    if (IsDirectoryLine(line)) {
      if (!ListPlcLevel(line, list, walk, emptyFolders)) {
        CloseAfterFailure(info.handle, zero, zero, kPlcAttributeDirectory);
        return false;
      }
    } else {
      list += line;
      list += '\n';
    }
  }
  if (!ClosePlcFile(info.handle)) {
    LastErrorText = "Cannot close dir " + path;
    return false;
  }
  if (canceled) {
    LastError = err::Canceled;
    LastErrorText = "Listing of " + path + " canceled";
    return false;
  }
  return true;
}

}  // namespace corvane
