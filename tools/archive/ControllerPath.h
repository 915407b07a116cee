// Controller path of a memory-card file of a project, as the load sends it.
#pragma once

#include <optional>
#include <string>

namespace corvane::archive_tool {

// The path below root + "SENDROOT/" (letter case ignored) with "//" in front; nothing when the
// file does not lie there.
std::optional<std::string> ControllerPathOf(const std::string& root, const std::string& pcPath);

}  // namespace corvane::archive_tool
