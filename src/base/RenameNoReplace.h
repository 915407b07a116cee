// Moving a file to a new name without ever replacing what is there.
#pragma once

#include <string>

namespace corvane {

// Renames `from` to `to` unless something already exists at `to`, atomically where the file
// system can tell (renameat2 with RENAME_NOREPLACE), else by a hard link then unlink. 0 on success,
// else the errno: EEXIST when the target exists; nothing is touched then.
int RenameNoReplace(const std::string& from, const std::string& to);

// The fallback alone, for file systems that do not know the flag: link to the new name (which
// fails when it exists), then remove the old one.
int LinkThenUnlink(const std::string& from, const std::string& to);

}  // namespace corvane
