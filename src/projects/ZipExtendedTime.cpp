/*
 * Stores and reads an entry's modification time in the UT extra field through libzip. The setter
 * writes one five-byte field into both the local and the central header. The getter looks in the
 * central header first and then in the local one, and takes the first field that carries a time.
 */
#include "projects/ZipExtendedTime.h"

#include <cstdint>
#include <initializer_list>

namespace corvane {
namespace {

constexpr zip_uint16_t kExtendedTimestamp = 0x5455;
constexpr uint8_t kHasMtime = 0x01;

}  // namespace

bool SetZipExtendedTime(zip_t* archive, zip_uint64_t index, std::time_t mtime) {
  // Flags, then the time as 32 little-endian bits, the field's only form both headers share.
  const auto t = static_cast<uint32_t>(static_cast<int64_t>(mtime));
  // Example: mtime 0x12345678 becomes the bytes 01 78 56 34 12; only the low 32 bits of the time
  // are kept.
  const zip_uint8_t data[5] = {kHasMtime, static_cast<zip_uint8_t>(t), static_cast<zip_uint8_t>(t >> 8),
                               static_cast<zip_uint8_t>(t >> 16), static_cast<zip_uint8_t>(t >> 24)};
  return zip_file_extra_field_set(archive, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW, data, sizeof data,
                                  ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
}

bool GetZipExtendedTime(zip_t* archive, zip_uint64_t index, std::time_t& mtime) {
  for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t length = 0;
    const zip_uint8_t* data =
        zip_file_extra_field_get_by_id(archive, index, kExtendedTimestamp, 0, &length, where);
    // A missing, short or time-less field in one header sends the search on to the other header.
    if (data == nullptr || length < 5 || !(data[0] & kHasMtime)) continue;
    const uint32_t t = static_cast<uint32_t>(data[1]) | (static_cast<uint32_t>(data[2]) << 8) |
                       (static_cast<uint32_t>(data[3]) << 16) | (static_cast<uint32_t>(data[4]) << 24);
    // Signed, as the field is defined: times before 1970 stay before 1970.
    mtime = static_cast<std::time_t>(static_cast<int32_t>(t));
    return true;
  }
  return false;
}

}  // namespace corvane
