// Helpers of the project tests: the scratch folder, small file writers and a way to run the
// independent archive tools.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace corvane::test {

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

struct CommandResult {
  int status;
  std::string output;  // standard output and standard error together
};

// Runs a shell command; `status` is the exit status, or -1 when it did not exit normally.
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen(("( " + command + " ) 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int raw = pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// Single quotes for the shell.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Joins pieces of a command line (appending avoids a false -Wrestrict of GCC 12 on "text" + string).
inline std::string Join(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const auto& part : parts) joined += part;
  return joined;
}

// Runs a Python script given as text, with the arguments after it.
inline CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
  std::string command = "python3 -c ";
  command += Quote(script);
  for (const auto& arg : args) {
    command += ' ';
    command += Quote(arg);
  }
  return RunCommand(command);
}

// A deterministic byte pattern that deflate cannot shrink much.
inline std::string NoisyBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1u;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Lower-case hexadecimal digits of the bytes, two for each.
inline std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

struct ZipEntrySpec {
  std::string name;
  std::string content;
  bool symbolicLink = false;  // the content is then the link's target
};

// Writes a ZIP with Python's zipfile, names exactly as given (backslashes, "..", a leading "/").
inline CommandResult MakeZipWithPython(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
  static const char* const kScript =
      "import sys, zipfile, warnings\n"
      "warnings.simplefilter('ignore')\n"
      "a = sys.argv[2:]\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for i in range(0, len(a), 3):\n"
      "        info = zipfile.ZipInfo(a[i], date_time=(2021, 3, 4, 5, 6, 8))\n"
      "        info.compress_type = zipfile.ZIP_DEFLATED\n"
      "        if a[i + 2] == 'link':\n"
      "            info.create_system = 3\n"
      "            info.external_attr = 0o120777 << 16\n"
      "        z.writestr(info, bytes.fromhex(a[i + 1]))\n";
  std::vector<std::string> args = {path};
  for (const auto& entry : entries) {
    args.push_back(entry.name);
    args.push_back(Hex(entry.content));
    args.push_back(entry.symbolicLink ? "link" : "file");
  }
  return RunPython(kScript, args);
}

}  // namespace corvane::test
