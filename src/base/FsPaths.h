// Small path helpers of the project code (internal). Folder texts end with "/".
#pragma once

#include <string>

namespace corvane::fs_paths {

// Everything up to and including the last "/", or empty.
std::string FolderPart(const std::string& path);
// Everything after the last "/".
std::string NamePart(const std::string& path);
// The text from the last "." after the last "/", dot included; empty when there is none.
std::string Extension(const std::string& path);
// The path with its extension replaced (or added when it has none).
std::string ChangeExtension(const std::string& path, const std::string& extension);
// An empty text stays empty (the current folder).
std::string WithTrailingSlash(const std::string& folder);
std::string WithoutTrailingSlash(const std::string& folder);

// Something other than a folder exists there, links followed.
bool FileExists(const std::string& path);
// Anything at all under that name, links not followed.
bool PathEntryExists(const std::string& path);
bool FolderExists(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool CreateFolders(const std::string& folder);

}  // namespace corvane::fs_paths
