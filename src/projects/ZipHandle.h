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

// Opens a PIZ archive for reading as the ZIP it stands for, unmasking its bytes as libzip reads
// them, so that no ZIP form of it is ever written to disk; nullptr as above.
ZipHandle OpenPizForReading(const std::string& path);

// A ZIP, or with `piz` a PIZ, opened for reading as above.
inline ZipHandle OpenArchiveForReading(const std::string& path, bool piz) {
  return piz ? OpenPizForReading(path) : OpenZipForReading(path);
}

}  // namespace corvane
