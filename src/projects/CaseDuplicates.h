// Names that only letter case tells apart. The controller's file names are case-blind: two such
// files of one project land on one file there, the second replacing the first.
#pragma once

#include <optional>
#include <string>

#include "projects/StringList.h"

namespace corvane {

// The `what` of the messages below.
inline constexpr const char* kCaseDuplicateEntries = "Archive entries";
inline constexpr const char* kCaseDuplicateDiskFiles = "The project's card files";

struct CaseDuplicate {
  std::string first, second;  // as the list spells them, in list order
};

// The first name of the list that equals an earlier one without regard to letter case (or
// exactly), with that earlier one. Folder names (ending with "/") are left out: only files collide.
std::optional<CaseDuplicate> FirstCaseDuplicate(const StringList& names);

// "<what> differ only in letter case, which the controller's file names do not tell apart: A and B"
std::string CaseDuplicateMessage(const std::string& what, const CaseDuplicate& duplicate);

}  // namespace corvane
