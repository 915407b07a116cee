// Owning handle of an open libzip archive (internal).
#pragma once

#include <zip.h>

#include <memory>
#include <string>

namespace corvane {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// Opens an existing archive for reading; nullptr when it is missing, damaged or not a ZIP.
inline ZipHandle OpenZipForReading(const std::string& path) {
  int error = 0;
  return ZipHandle(zip_open(path.c_str(), ZIP_RDONLY, &error));
}

}  // namespace corvane
