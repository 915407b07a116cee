// Names that only letter case tells apart. The controller's file names are case-blind: two such
// files of one project land on one file there, the second replacing the first.
#pragma once

#include <optional>
#include <string>

#include "base/StringList.h"

namespace corvane {

// The `what` of the messages below.
inline constexpr const char* kCaseDuplicateEntries = "Archive entries";
inline constexpr const char* kCaseDuplicateDiskFiles = "The project's card files";

struct CaseDuplicate {
  std::string first, second;  // as the list spells them, in list order; the same text for one name twice
};

// The first name of the list that equals an earlier one without regard to letter case (or
// exactly), with that earlier one. Folder names (ending with "/") are left out: only files collide.
std::optional<CaseDuplicate> FirstCaseDuplicate(const StringList& names);

// Of an archive's entry names: the first one that stands twice, or else the first pair of card files
// (below SendRoot/) that only letter case tells apart. Other files may differ in letter case alone:
// they are two files on the PC and never become files on the controller.
std::optional<CaseDuplicate> FirstArchiveNameClash(const StringList& entries);

// "<what> differ only in letter case, which the controller's file names do not tell apart: A and B",
// or, for one name twice, "<what> hold the name A twice: one would replace the other".
std::string CaseDuplicateMessage(const std::string& what, const CaseDuplicate& duplicate);

}  // namespace corvane
