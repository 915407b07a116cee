// Removing a scratch or extraction folder without ever leaving it through a link.
#pragma once

#include <string>

namespace corvane {

// Removes the folder with everything below it, without following symbolic links (a link is
// removed, never its target). 0 on success or when the folder does not exist, -1 for an empty
// text, else the errno of the first failure.
int DeleteFolder(const std::string& folder);

}  // namespace corvane
