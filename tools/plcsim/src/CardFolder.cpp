/*
 * Maps controller paths onto a folder on disk. ParseControllerPath splits a "//"-rooted path into
 * checked levels. OpenParent then walks every level but the last from a duplicate of the root
 * descriptor. At each step Resolve finds the on-disk spelling without regard to case, and the
 * directory is opened with O_NOFOLLOW. The caller owns the returned descriptor and passes it, with
 * the leaf, to Stat or Listing; only regular files and directories are reported as existing.
 */
#include "CardFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace plcsim {
namespace {

// ParseControllerPath compares this against the whole text, including the leading "//".
constexpr size_t kMaxPathLength = 199;

bool NameUsable(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    // Control characters, DEL and both kinds of slash are refused, so a level can never carry a
    // separator of either style.
    if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return false;
  }
  return true;
}

EntryInfo FromStat(int dirFd, const char* name) {
  EntryInfo info;
  struct statx sx {};
  // AT_SYMLINK_NOFOLLOW makes a link be examined itself, so the kind check below rejects it
  // instead of following it; a failed call leaves exists false.
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return info;
  const mode_t mode = sx.stx_mode;
  if (!S_ISREG(mode) && !S_ISDIR(mode)) return info;  // links, devices and the like are not served
  info.exists = true;
  info.directory = S_ISDIR(mode);
  info.size = info.directory ? 0 : sx.stx_size;
  info.inode = sx.stx_ino;
  info.modified.tv_sec = sx.stx_mtime.tv_sec;
  info.modified.tv_nsec = sx.stx_mtime.tv_nsec;
  // Birth time is used only when the kernel reports it in stx_mask; otherwise created copies
  // modified.
  if (sx.stx_mask & STATX_BTIME) {
    info.created.tv_sec = sx.stx_btime.tv_sec;
    info.created.tv_nsec = sx.stx_btime.tv_nsec;
  } else {
    info.created = info.modified;
  }
  return info;
}

// Closes the stream on every return path; closedir also closes the descriptor the stream was built
// from.
struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) closedir(dir);
  }
};

}  // namespace

std::string ParseControllerPath(std::string_view text, ControllerPath& out) {
  out = ControllerPath{};
  out.text = std::string(text);
  if (text.size() > kMaxPathLength) return "path longer than 199 characters";
  if (text.size() < 2 || text[0] != '/' || text[1] != '/') return "path does not start with //";
  std::string_view rest = text.substr(2);
  // For example, "//a/b/" gives levels a and b with directory true, and "//" gives no levels with
  // directory true; only one trailing slash is removed.
  out.directory = rest.empty() || rest.back() == '/';
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string level(rest.substr(0, slash));
    if (!NameUsable(level)) return "path holds an unusable level";
    out.levels.push_back(level);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
    // Reached for "//a//b" or for text ending in two slashes.
    if (rest.empty()) return "path holds an empty level";
  }
  return {};
}

CardFolder::~CardFolder() {
  if (rootFd_ >= 0) close(rootFd_);
}

std::string CardFolder::Open(const std::string& root) {
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec) return "cannot create card folder " + root + ": " + ec.message();
  rootFd_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd_ < 0) return "cannot open card folder " + root;
  root_ = root;
  return {};
}

std::string CardFolder::Resolve(int dirFd, const std::string& name) const {
  struct stat st {};
  // The exact spelling is tried first, which avoids a directory scan.
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  // fdopendir takes over the descriptor it is given, so a fresh one for "." is used and the
  // caller's dirFd stays open.
  const int copy = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return {};
  DirCloser d{fdopendir(copy)};
  if (d.dir == nullptr) {
    // When fdopendir fails, the duplicate has not been taken over and must be closed here.
    close(copy);
    return {};
  }
  std::vector<std::string> matches;
  while (dirent* e = readdir(d.dir)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
  }
  if (matches.empty()) return {};
  // Several entries may differ only in case; sorting returns the byte-wise smallest, so the choice
  // is the same every time.
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

int CardFolder::OpenParent(const ControllerPath& path, std::string& leaf, uint32_t& status) const {
  leaf.clear();
  int fd = openat(rootFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    status = 1;
    return -1;
  }
  // Only the levels before the last must be directories; each step closes the previous descriptor,
  // so only the deepest one stays open.
  for (size_t i = 0; i + 1 < path.levels.size(); ++i) {
    const std::string name = Resolve(fd, path.levels[i]);
    const int next =
        name.empty() ? -1 : openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    close(fd);
    if (next < 0) {
      // A level that is a link (ELOOP) is refused like a bad path; a plain file in the way means missing.
      status = (name.empty() || error == ENOENT || error == ENOTDIR) ? 2 : 12;
      return -1;
    }
    fd = next;
  }
  if (!path.levels.empty()) {
    const std::string name = Resolve(fd, path.levels.back());
    // An absent leaf keeps the caller's spelling, so it can later be created under that name.
    leaf = name.empty() ? path.levels.back() : name;
  }
  return fd;
}

EntryInfo CardFolder::Stat(int dirFd, const std::string& leaf) const {
  // An empty leaf means the path was the root, so the directory itself is examined.
  return FromStat(dirFd, leaf.empty() ? "." : leaf.c_str());
}

std::string CardFolder::Listing(int dirFd, const std::string& prefix) const {
  const int copy = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return {};
  DirCloser d{fdopendir(copy)};
  if (d.dir == nullptr) {
    close(copy);
    return {};
  }
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = readdir(d.dir)) {
    const std::string name = e->d_name;
    // Unusable names, including "." and "..", are skipped; entries that FromStat rejects (links,
    // devices) are left out as well.
    if (!NameUsable(name)) continue;
    const EntryInfo info = FromStat(dirFd, name.c_str());
    if (info.exists) entries.emplace_back(name, info.directory);
  }
  // Sorts without regard to case, breaking ties byte-wise, so "A" always comes before "a".
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const int c = strcasecmp(a.first.c_str(), b.first.c_str());
    return c != 0 ? c < 0 : a.first < b.first;
  });
  std::string text;
  // Example: prefix "//logs/" with a directory "b" and a file "a.txt" gives
  // "//logs/a.txt\n//logs/b/\n".
  for (const auto& [name, directory] : entries) text += prefix + name + (directory ? "/\n" : "\n");
  return text;
}

uint64_t CardFolder::UsedBytes() const {
  uint64_t used = 0;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(
      root_, std::filesystem::directory_options::skip_permission_denied, ec);
  // An iteration error stops the walk and returns the sum so far; errors on single entries go to
  // e2 and are ignored.
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2) && !it->is_symlink(e2)) used += it->file_size(e2);
  }
  return used;
}

}  // namespace plcsim
