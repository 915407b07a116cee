// Opens and lists an arbitrary file as a ZIP project archive, and checks every listed name the
// way extraction does. Any error must arrive as a KeloError.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/DeleteFolder.h"
#include "base/KeloError.h"
#include "projects/ArchiveEntryName.h"
#include "projects/KeloProject.h"
#include "projects/PizConvert.h"

namespace {

// One folder per process, removed at exit. Kept in a buffer that outlives every destructor.
const char* ScratchFolder() {
  static char folder[4096] = {};
  if (folder[0] == '\0') {
    const char* tmp = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_archive_list.XXXXXX";
    if (pattern.size() + 2 > sizeof folder) std::abort();
    std::memcpy(folder, pattern.c_str(), pattern.size() + 1);
    if (mkdtemp(folder) == nullptr) std::abort();
    std::strcat(folder, "/");
    std::atexit([] { corvane::DeleteFolder(folder); });
  }
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = std::string(ScratchFolder()) + "input.zip";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  corvane::TKeloProject entry(ScratchFolder());
  entry.SetFileName(path);
  try {
    std::vector<std::string> levels;
    for (const auto& name : entry.ArchiveEntries()) {
      if (name.find('\\') != std::string::npos) std::abort();  // listed names use "/" only
      if (corvane::SafeEntryLevels(name, levels)) {
        for (const auto& level : levels) {
          if (level.empty() || level == "." || level == ".." || level.find('/') != std::string::npos)
            std::abort();
        }
      }
    }
  } catch (const corvane::KeloError&) {
  }
  try {
    entry.IsValidProject();
  } catch (const corvane::KeloError&) {
  }

  // The same bytes as a PIZ, read in place through the unmasking source, list as the ZIP does.
  const std::string pizPath = std::string(ScratchFolder()) + "input.piz";
  std::vector<std::uint8_t> masked(data, data + size);
  corvane::XorWithPizMask(masked.data(), masked.size(), corvane::kPizMaskByte);
  file = std::fopen(pizPath.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(masked.data(), 1, size, file) != size) std::abort();
  std::fclose(file);
  corvane::TKeloProject piz(ScratchFolder());
  piz.SetFileName(pizPath);
  // Only inputs that start like a ZIP keep the mask the reader derives; others fall back to it.
  if (size >= 4 && data[0] == 'P' && data[1] == 'K') {
    std::string zipText, pizText;
    try {
      for (const auto& name : entry.ArchiveEntries()) zipText += name + "\n";
    } catch (const corvane::KeloError& e) {
      zipText = std::string("error: ") + e.what();
    }
    try {
      for (const auto& name : piz.ArchiveEntries()) pizText += name + "\n";
    } catch (const corvane::KeloError& e) {
      pizText = std::string("error: ") + e.what();
    }
    if (zipText != pizText) std::abort();
  }
  return 0;
}
