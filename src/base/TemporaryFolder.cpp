/*
 * Makes a uniquely named scratch folder with mkdtemp under a given or system base, and deletes it
 * once, either through Remove or else in the destructor.
 */
#include "base/TemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/DeleteFolder.h"
#include "base/KeloError.h"

namespace corvane {

namespace {

std::string SystemTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the base is never just "/".
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/";
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& prefix, const std::string& parent) {
  std::string below = parent.empty() ? SystemTemporaryFolder() : parent;
  // The base is never empty here, and one without a final slash gets one before the prefix is
  // appended.
  if (below.back() != '/') below += '/';
  if (!parent.empty()) {
    std::error_code made;
    std::filesystem::create_directories(below, made);
    if (made) throw KeloError("Cannot create the folder \"" + below + "\": " + made.message());
  }
  const std::string pattern = below + prefix + "XXXXXX";
  // mkdtemp rewrites the six X characters in place, so it needs a writable, terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw KeloError("Cannot create a scratch folder in \"" + below + "\": " + std::strerror(errno));
  path_ = std::string(buffer.data()) + "/";
}

TemporaryFolder::~TemporaryFolder() {
  if (!removed_) DeleteFolder(path_);
}

int TemporaryFolder::Remove() {
  if (removed_) return 0;
  // The flag is set before deleting, so the destructor does not retry a removal that failed.
  removed_ = true;
  return DeleteFolder(path_);
}

}  // namespace corvane
