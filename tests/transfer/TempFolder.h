/*
 * Gives each test a folder of its own, made with mkdtemp below the gtest temporary folder and
 * joined to file names with operator/, plus helpers that write, read and test whole files and make
 * a seeded byte pattern.
 */
#pragma once
// A scratch folder for PC files, removed with everything in it at the end of the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane::test {

class TempFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
  // NUL-terminated buffer; a failure throws before the object exists.
  TempFolder() {
    std::string pattern = testing::TempDir();
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "corvane-transfer-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The trailing "/" lets operator/ join a relative name by plain concatenation.
    path_ = std::string(buffer.data()) + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }  // ends with "/"
  std::string operator/(const std::string& relative) const { return path_ + relative; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Missing parent folders are made first, so a nested name can be written; trunc leaves no tail
  // of a longer old file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status counts a dangling link as existing; an error counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The same size and seed always give the same bytes: each byte is the low 8 bits of a state
// stepped by shifts and XORs.
inline std::vector<uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  unsigned state = seed * 2654435761u + 1u;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state);
  }
  return bytes;
}

}  // namespace corvane::test
