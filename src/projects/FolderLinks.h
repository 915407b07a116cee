#pragma once
// Symbolic links in a project folder. A file taken through a link may lie anywhere the user can
// read (a key, another project), so a folder with a link is refused as a whole, as an archive that
// holds a link is.
#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* kFolderEntryIsLink = "Project folder entry is a symbolic link: ";

// The first symbolic link at any depth below `folder` (links to folders are not entered); nothing
// when there is none or the folder is missing.
std::optional<std::string> FirstSymbolicLink(const std::string& folder);

// Throws KeloError (kFolderEntryIsLink and the path) when the folder holds a symbolic link.
void RefuseFolderLinks(const std::string& folder);

}  // namespace corvane
