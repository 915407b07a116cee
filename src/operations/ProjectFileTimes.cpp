/*
 * Parses the two time texts a project carries and maps a file list name onto a real file.
 * ReadNumber and Expect are cursor helpers: each advances `at` past what it accepted and returns
 * false otherwise. ParseFileListStamp chains them to read six numbers and five separators in
 * order. ResolveProjectFile walks a name one level at a time, listing each folder to find the
 * entry with matching letters.
 */
#include "operations/ProjectFileTimes.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>

namespace corvane {
namespace {

// A signed decimal number at `at`, as %d reads it (leading blanks, optional sign), refusing overflow.
bool ReadNumber(const std::string& text, std::size_t& at, long long min, long long max, long long& value) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  const std::size_t first = at;
  long long v = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    v = v * 10 + (text[at] - '0');
    // The check runs after each digit, so v stops growing long before long long could overflow.
    // max + 1 is allowed because a negative number reaches one further: "-2147483648" gives v =
    // 2147483648 = INT_MAX + 1, and negated it is INT_MIN, inside the range.
    if (v > max + 1) return false;
    ++at;
  }
  // A bare sign, or no digit at all, is refused.
  if (at == first) return false;
  value = negative ? -v : v;
  return value >= min && value <= max;
}

bool Expect(const std::string& text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::vector<FileListLine> ParseFileList(const std::string& content) {
  std::vector<FileListLine> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is exactly "~" ends the list; later lines are not read.
    if (line == "~") break;
    FileListLine parsed;
    const std::size_t first = line.find(',');
    // Without a comma the whole line is the name and the stamp stays empty.
    parsed.name = line.substr(0, first);
    if (first != std::string::npos) {
      const std::size_t second = line.find(',', first + 1);
      // The stamp is everything after the second comma, commas included: "A.TXT,x,DT#..." gives
      // name "A.TXT" and stamp "DT#...".
      if (second != std::string::npos) parsed.stamp = line.substr(second + 1);
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

bool ParseFileListStamp(const std::string& stamp, int64_t& utcSeconds) {
  if (stamp.compare(0, 3, "DT#") != 0) return false;
  std::size_t at = 3;
  long long v[6] = {};
  // The separators sit between year-month-day-hour, hour:minute and minute:second; nothing after
  // the seconds is read.
  const char separators[5] = {'-', '-', '-', ':', ':'};
  for (int i = 0; i < 6; ++i) {
    if (!ReadNumber(stamp, at, INT_MIN, INT_MAX, v[i])) return false;
    if (i < 5 && !Expect(stamp, at, separators[i])) return false;
  }
  // The day is only checked against 31 here; a day past a shorter month's end is caught after
  // timegm.
  const bool real = v[0] >= 1601 && v[0] <= 30827 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 &&
                    v[3] >= 0 && v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59;
  if (!real) return false;
  std::tm t{};
  t.tm_year = static_cast<int>(v[0] - 1900);
  t.tm_mon = static_cast<int>(v[1] - 1);
  t.tm_mday = static_cast<int>(v[2]);
  t.tm_hour = static_cast<int>(v[3]);
  t.tm_min = static_cast<int>(v[4]);
  t.tm_sec = static_cast<int>(v[5]);
  // timegm reads t as UTC, with no local zone applied, and writes normalised fields back into t,
  // which the next check relies on.
  const std::time_t seconds = ::timegm(&t);
  // A day past the month's end (31 April) comes back normalised into the next month.
  if (t.tm_mday != v[2]) return false;
  utcSeconds = seconds;
  return true;
}

bool ParseUtcBias(const std::string& content, int& biasMinutes) {
  // The text must begin with exactly "bias="; ReadNumber then skips blanks and takes the sign, and
  // anything after the number is ignored.
  if (content.compare(0, 5, "bias=") != 0) return false;
  std::size_t at = 5;
  long long value = 0;
  if (!ReadNumber(content, at, INT_MIN, INT_MAX, value)) return false;
  biasMinutes = static_cast<int>(value);
  return true;
}

std::optional<std::string> ResolveProjectFile(const std::string& folder, const std::string& name) {
  std::string relative = name;
  // Backslashes become slashes first, so "\dir\f" is seen as absolute by the next check.
  for (char& c : relative)
    if (c == '\\') c = '/';
  if (relative.empty() || relative[0] == '/') return std::nullopt;
  if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;
  std::string path = folder;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = relative.find('/', start);
    const std::string level =
        relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty level refuses "a//b" and a trailing "/".
    if (level.empty() || level == "." || level == "..") return std::nullopt;
    // Names from projects made on Windows may differ in letter case from the extracted files.
    std::optional<std::string> found;
    // A folder that cannot be opened leaves `found` empty, and the name resolves to nothing.
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, level.c_str()) == 0) {
          found = e->d_name;
          // A case-insensitive match is kept, but the search goes on until an exact match: with
          // "A.TXT" and "a.txt" both present, "a.txt" picks "a.txt".
          if (level == e->d_name) break;
        }
      }
      ::closedir(dir);
    }
    if (!found) return std::nullopt;
    path += *found;
    if (end == std::string::npos) break;
    path += '/';
    start = end + 1;
  }
  struct stat st {};
  // lstat does not follow a link, so the final entry must itself be a regular file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
}

}  // namespace corvane
