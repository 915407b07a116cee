#pragma once
// Memory-card paths between the controller ("//LOG/A.TXT") and the PC (folder + "SendRoot/LOG/A.TXT").
#include <optional>
#include <string>

#include "base/StringList.h"

namespace corvane {

// The PC path a downloaded card file goes to: `folder` (ending with "/") + "SendRoot/" + the
// controller path after its "//". Nothing when the controller path does not start with "//" or has an
// empty, "." or ".." level: such a name must never become a PC path (`why` tells which rule it broke).
std::optional<std::string> PcPathForControllerPath(const std::string& folder, const std::string& plcPath,
                                                   std::string* why = nullptr);

// Controller paths of PC files below `root` + "SENDROOT/": that prefix (letter case ignored) becomes
// "//", and every "\" a "/". A path without the prefix only gets its separators turned.
StringList ToControllerPaths(const std::string& root, const StringList& pcPaths);

}  // namespace corvane

namespace corvane {

// Controller texts are 8-bit Latin-1; PC paths and archive entry names are UTF-8.
std::string Latin1ToUtf8(const std::string& text);
// Back to Latin-1; false when the text holds a character Latin-1 lacks or is not valid UTF-8.
bool Utf8ToLatin1(const std::string& text, std::string& latin1);

// A controller text used as (part of) one PC file name: UTF-8, and no "/" that would make it a path.
std::string PcNamePart(const std::string& controllerText);

}  // namespace corvane
