// Listing a project's files on the PC's disk. Folder texts use "/" between levels and end with "/".
#pragma once

#include <string>

#include "base/StringList.h"

namespace corvane {

// Appends folder + name of every non-folder entry that matches one of the ";"-separated masks
// (once per matching mask). With recursion the subfolders are searched first. Within a folder
// names come in case-insensitive order. Symbolic links to folders are not followed.
// A missing folder, or an empty folder text, adds nothing.
void FindFiles(const std::string& folder, const std::string& masks, bool recursive, StringList& list);
StringList FindFiles(const std::string& folder, const std::string& masks, bool recursive);

}  // namespace corvane
