/*
 * Maps a PC file below root + "SENDROOT/" to its controller path, ignoring letter case: root "/p/"
 * and "/p/sendroot/A.TXT" give "//A.TXT".
 */
#include "ControllerPath.h"

#include <strings.h>

namespace corvane::archive_tool {

std::optional<std::string> ControllerPathOf(const std::string& root, const std::string& pcPath) {
  const std::string prefix = root + "SENDROOT/";
  if (pcPath.size() < prefix.size() || strncasecmp(pcPath.c_str(), prefix.c_str(), prefix.size()) != 0)
    return std::nullopt;
  return "//" + pcPath.substr(prefix.size());
}

}  // namespace corvane::archive_tool
