// File, folder and name utilities shared by the project, operation and command-line code.
// Folder texts use "/" between levels and end with "/".
#pragma once

#include <string>
#include <vector>

#include "projects/KeloError.h"

namespace corvane {

using StringList = std::vector<std::string>;

// Whole-text file-spec match: letters compare without regard to case, "*" matches any run
// (also empty, also "/"), "?" exactly one character. The mask "*.*" matches every text.
bool MatchesFileSpec(const std::string& text, const std::string& mask);

// Appends folder + name of every non-folder entry that matches one of the ";"-separated masks
// (once per matching mask). With recursion the subfolders are searched first. Within a folder
// names come in case-insensitive order. Symbolic links to folders are not followed.
// A missing folder, or an empty folder text, adds nothing.
void FindFiles(const std::string& folder, const std::string& masks, bool recursive, StringList& list);
StringList FindFiles(const std::string& folder, const std::string& masks, bool recursive);

// Removes the folder with everything below it, without following symbolic links (a link is
// removed, never its target). 0 on success or when the folder does not exist, -1 for an empty
// text, else the errno of the first failure.
int DeleteFolder(const std::string& folder);

// The controller file system's naming rules: at most 65 characters, 8.3 names, levels of at
// most 8 characters from [0-9A-Za-z_-], separated by "/".
bool IsPlcPathValid(const std::string& path);
// 1-based position of the first path that breaks the rules, 0 when all pass.
std::size_t FirstInvalidPlcPath(const StringList& paths);

// A dotted IPv4 address other than 0.0.0.0, or a name that resolves.
bool IsHostValid(const std::string& host);

// Pieces between delimiters; empty pieces are kept except one after a final delimiter.
StringList SplitText(const std::string& text, char delimiter);

}  // namespace corvane
