#include "projects/PlcPath.h"

namespace corvane {
namespace {

constexpr std::size_t kMaxPathLength = 65;
constexpr std::size_t kMaxLevelLength = 8;
constexpr std::size_t kMaxExtensionLength = 3;

bool IsAllowed(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// Checks the level that ends at `end` (exclusive) and returns where its "/" stands, or npos
// when the level reaches the start of the text. Sets `ok` to false on a rule break.
std::size_t CheckLevel(const std::string& path, std::size_t end, bool& ok) {
  std::size_t length = 0;
  std::size_t i = end;
  while (i > 0) {
    const char c = path[i - 1];
    if (c == '/') return i - 1;
    if (!IsAllowed(c) || ++length > kMaxLevelLength) {
      ok = false;
      return std::string::npos;
    }
    --i;
  }
  return std::string::npos;
}

}  // namespace

bool IsPlcPathValid(const std::string& path) {
  if (path.size() > kMaxPathLength) return false;

  // Extension: a "." among the last four characters, not beyond a "/".
  std::size_t end = path.size();
  for (std::size_t back = 1; back <= kMaxExtensionLength + 1 && back <= path.size(); ++back) {
    const char c = path[path.size() - back];
    if (c == '/') break;
    if (c == '.') {
      for (std::size_t i = path.size() - back + 1; i < path.size(); ++i) {
        if (!IsAllowed(path[i])) return false;
      }
      end = path.size() - back;
      break;
    }
  }

  // The name must have a "/" before it.
  bool ok = true;
  std::size_t slash = CheckLevel(path, end, ok);
  if (!ok || slash == std::string::npos) return false;

  // Folder levels; empty ones are accepted and the first needs no "/".
  while (slash != std::string::npos) {
    slash = CheckLevel(path, slash, ok);
    if (!ok) return false;
  }
  return true;
}

std::size_t FirstInvalidPlcPath(const StringList& paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!IsPlcPathValid(paths[i])) return i + 1;
  }
  return 0;
}

}  // namespace corvane
