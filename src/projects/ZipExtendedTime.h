// The exact modification time of an entry. A ZIP's own time field holds local time in 2-second
// steps, which would move a card file's time on the way through a backup; the widely read "UT"
// extra field (0x5455) carries the UTC seconds.
#pragma once

#include <zip.h>

#include <ctime>

namespace corvane {

// Adds the field with `mtime` to the entry at `index` (local and central header).
bool SetZipExtendedTime(zip_t* archive, zip_uint64_t index, std::time_t mtime);
// The field's modification time, when the entry has one.
bool GetZipExtendedTime(zip_t* archive, zip_uint64_t index, std::time_t& mtime);

}  // namespace corvane
