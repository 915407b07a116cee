/*
 * Splits and rebuilds path texts at their last "/" and ".", and tests for files and folders with
 * stat and lstat. CreateFolders makes the missing parents first, recursing on the text before the
 * last "/" and then calling mkdir.
 */
#include "base/FsPaths.h"

#include <sys/stat.h>

#include <cerrno>

namespace corvane::fs_paths {

std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ChangeExtension(const std::string& path, const std::string& extension) {
  // For "x/a.txt" and ".csv", the four characters of ".txt" are cut and "x/a.csv" results.
  return path.substr(0, path.size() - Extension(path).size()) + extension;
}

std::string WithTrailingSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string WithoutTrailingSlash(const std::string& folder) {
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PathEntryExists(const std::string& path) {
  struct stat info {};
  // The slash is dropped because lstat on "link/" would follow the link.
  return !path.empty() && lstat(WithoutTrailingSlash(path).c_str(), &info) == 0;
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateFolders(const std::string& folder) {
  const std::string path = WithoutTrailingSlash(folder);
  // An empty text gives false; a folder that already exists gives true without any mkdir.
  if (path.empty() || FolderExists(path)) return !path.empty();
  const auto slash = path.rfind('/');
  // `slash > 0` stops at the root: "/a" has no parent left to create.
  if (slash != std::string::npos && slash > 0 && !CreateFolders(path.substr(0, slash))) return false;
  // EEXIST with a folder now present means another process created it between the check and the
  // mkdir.
  return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && FolderExists(path));
}

}  // namespace corvane::fs_paths
