/*
 * Writes and checks the manifest an archive folder carries: every other file by name, size and
 * SHA-256, beside who made it, on which controller and from which program. WriteManifest hashes
 * the folder's files and saves the document. CheckManifest reads the document back within a size
 * bound and compares it both ways with the files present. ResealManifest keeps the document but
 * lists the files as they are now, and says what changed. The manifest is left out of its own
 * listing, so writing it never changes what it lists.
 */
#include "operations/ArchiveManifest.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/BoundedJson.h"
#include "base/BoundedRead.h"
#include "base/KeloError.h"
#include "route/Sha256.h"

#ifndef CORVANE_VERSION
// Here it only fills the manifest's "corvane" field.
#define CORVANE_VERSION "0.0.0"
#endif

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool Digest(const fs::path& path, FileSum& sum) {
  return FileDigest(path.string(), sum.size, sum.sha256);
}

// Every file below `folder` but the manifest, by its entry name ("/" between levels).
std::vector<std::pair<std::string, fs::path>> Files(const std::string& folder) {
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (!it->is_regular_file(ignored)) continue;
    // Names are relative and generic, so a file in folder/sub is named "sub/a.txt" on every
    // platform; only the manifest at the folder's top is skipped.
    const std::string name = fs::relative(it->path(), folder, ignored).generic_string();
    if (name == kManifestName) continue;
    files.emplace_back(name, it->path());
  }
  return files;
}

std::string UtcText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  // For example, 0 seconds gives "1970-01-01T00:00:00Z".
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json TextOrNull(const std::string& text) {
  // Facts that are not known are written as null, not as an empty text.
  return text.empty() ? json(nullptr) : json(text);
}

// The entry of every file below `folder` by name, sorted; false with `error` when one cannot be read.
bool EntriesOf(const std::string& folder, json& entries, std::string& error) {
  entries = json::array();
  auto files = Files(folder);
  // Sorted by name, so the same files always give the same array; the first file that cannot be
  // hashed stops the listing.
  std::sort(files.begin(), files.end());
  for (const auto& [name, path] : files) {
    FileSum sum;
    if (!Digest(path, sum)) {
      error = "Cannot read " + path.string() + " for the manifest";
      return false;
    }
    entries.push_back({{"name", name}, {"size", sum.size}, {"sha256", sum.sha256}});
  }
  return true;
}

bool SaveManifest(const std::string& folder, const json& manifest, std::string& error) {
  std::ofstream out(folder + kManifestName, std::ios::binary | std::ios::trunc);
  // Controller texts are 8-bit; anything that is not UTF-8 is replaced rather than refused.
  out << manifest.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  // Closed before the check, so a failure to flush the last bytes also counts.
  out.close();
  if (!out) {
    error = "ERROR WHILE SAVING " + std::string(kManifestName);
    return false;
  }
  return true;
}

// The manifest document: Matches when it was read, Absent, or Unreadable with `problem` set. It
// comes from an archive of any origin: its size and nesting are bounded before it is used.
ManifestCheck ReadManifestText(const std::string& folder, std::string& text, std::string& problem) {
  const std::string path = folder + kManifestName;
  std::error_code ignored;
  // symlink_status means a link that leads nowhere still counts as present; it then fails to read
  // (Unreadable) instead of passing as Absent. Matches here means only that the text was read.
  if (!fs::exists(fs::symlink_status(path, ignored))) return ManifestCheck::Absent;
  const BoundedReadResult read = ReadWholeFileCapped(path, kWholeFileLimit, text);
  if (read != BoundedReadResult::Ok) {
    problem = BoundedReadMessage(read, kManifestName, kWholeFileLimit);
    return ManifestCheck::Unreadable;
  }
  return ManifestCheck::Matches;
}

bool ParseManifestDocument(std::string_view text, json& manifest, std::string& problem) {
  // The bound is checked again for text a caller hands in directly (ParseManifestEntries).
  if (text.size() > kWholeFileLimit) {
    problem = BoundedReadMessage(BoundedReadResult::TooLarge, kManifestName, kWholeFileLimit);
    return false;
  }
  try {
    manifest = ParseJsonBounded(std::string(text), kManifestName);
  } catch (const KeloError& e) {
    problem = e.what();
    return false;
  }
  return true;
}

ManifestCheck ReadManifest(const std::string& folder, json& manifest, std::string& problem) {
  std::string text;
  if (const ManifestCheck read = ReadManifestText(folder, text, problem); read != ManifestCheck::Matches)
    return read;
  return ParseManifestDocument(text, manifest, problem) ? ManifestCheck::Matches : ManifestCheck::Unreadable;
}

// The listed entries by name; false with `problem` set when the document does not have their shape.
bool ListedEntries(const json& manifest, std::map<std::string, FileSum>& listed, std::string& problem) {
  try {
    // at() throws on a missing key or a wrong type, which lands in the catch; a name listed twice
    // keeps its last entry.
    for (const json& entry : manifest.at("entries"))
      listed[entry.at("name").get<std::string>()] = {entry.at("size").get<uint64_t>(),
                                                     entry.at("sha256").get<std::string>()};
  } catch (const json::exception& e) {
    problem = std::string(kManifestName) + " cannot be read: " + e.what();
    return false;
  }
  return true;
}

}  // namespace

bool FileDigest(const std::string& path, uint64_t& size, std::string& sha256) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Sha256 hash;
  char buffer[65536];
  size = 0;
  // Reads 64 KiB at a time; the end of the file ends the loop, and only a read error (bad) fails.
  // An empty file gives size 0 and the SHA-256 of no bytes.
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    hash.Update(reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(got));
    size += static_cast<uint64_t>(got);
  }
  if (in.bad()) return false;
  sha256 = HexText(hash.Finish());
  return true;
}

std::optional<FileSum> ReadFileSum(const std::string& path) {
  FileSum sum;
  if (!FileDigest(path, sum.size, sum.sha256)) return std::nullopt;
  return sum;
}

std::string HostName() {
  char name[256] = {};
  // The size is one byte short of the buffer, so the zeroed last byte still ends the text if the
  // name is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UserName() {
  // The reentrant form: backups of several controllers may write their manifests at the same time.
  passwd entry{};
  passwd* found = nullptr;
  // No entry for the user, or a failure, gives an empty name, which the manifest writes as null.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr)
    return found->pw_name;
  return {};
}

bool WriteManifest(const std::string& folder, const ManifestIdentity& id, std::string& error) {
  json entries;
  if (!EntriesOf(folder, entries, error)) return false;
  // Only the fields that may be unknown go through TextOrNull; series 0 becomes null and any other
  // value a one-character text. `entries` is written as EntriesOf built it.
  const json manifest = {
      {"format", kManifestFormat},
      {"corvane", CORVANE_VERSION},
      {"createdUtc", UtcText(id.utcSeconds)},
      {"pcBiasMinutes", id.biasMinutes},
      {"host", TextOrNull(id.host)},
      {"user", TextOrNull(id.user)},
      {"controller",
       {{"address", id.address},
        {"cpu", id.cpu},
        {"firmware", id.firmware},
        {"serial", TextOrNull(id.serial)},
        {"series", id.series == 0 ? json(nullptr) : json(std::string(1, id.series))}}},
      {"program",
       {{"name", TextOrNull(id.programName)},
        {"version", TextOrNull(id.programVersion)},
        {"compiler", TextOrNull(id.compiler)},
        {"compileDate", TextOrNull(id.compileDate)},
        {"compileTime", TextOrNull(id.compileTime)}}},
      {"transferMode", id.transferMode},
      {"warnings", id.warnings},
      {"entries", entries},
  };
  return SaveManifest(folder, manifest, error);
}

bool ParseManifestEntries(std::string_view text, std::map<std::string, FileSum>& entries,
                          std::string& problem) {
  json manifest;
  return ParseManifestDocument(text, manifest, problem) && ListedEntries(manifest, entries, problem);
}

ManifestCheck CheckManifest(const std::string& folder, std::string& problem) {
  std::string text;
  std::map<std::string, FileSum> listed;
  if (const ManifestCheck read = ReadManifestText(folder, text, problem); read != ManifestCheck::Matches)
    return read;
  // Problems are checked in this order, and the first one is returned: a listed file that is
  // missing, unreadable, or of another size or hash, then a file present but not listed. An
  // archive whose listed files match but that holds an extra notes.txt gives Mismatch with
  // "notes.txt is not listed".
  if (!ParseManifestEntries(text, listed, problem)) return ManifestCheck::Unreadable;
  std::map<std::string, fs::path> present;
  for (auto& [name, file] : Files(folder)) present[name] = file;
  for (const auto& [name, expected] : listed) {
    const auto it = present.find(name);
    if (it == present.end()) {
      problem = name + " is listed in " + kManifestName + " but missing from the archive";
      return ManifestCheck::Mismatch;
    }
    FileSum sum;
    if (!Digest(it->second, sum)) {
      problem = name + " cannot be read";
      return ManifestCheck::Mismatch;
    }
    if (sum.size != expected.size || sum.sha256 != expected.sha256) {
      problem = name + " does not match its size and SHA-256 in " + kManifestName;
      return ManifestCheck::Mismatch;
    }
  }
  for (const auto& [name, file] : present) {
    if (!listed.count(name)) {
      problem = name + " is not listed in " + kManifestName;
      return ManifestCheck::Mismatch;
    }
  }
  return ManifestCheck::Matches;
}

std::string ResealAdvice(const std::string& archivePath) {
  return "if the change is intended, run: corvane-archive reseal \"" + archivePath + "\"";
}

bool ResealManifest(const std::string& folder, int64_t utcSeconds, ManifestChanges& changes,
                    std::string& error) {
  changes = {};
  json manifest;
  std::map<std::string, FileSum> listed;
  // Only an absent or unreadable document stops; the old listing is not checked against the files
  // first, only compared afterwards to report what changed.
  switch (ReadManifest(folder, manifest, error)) {
    case ManifestCheck::Absent:
      error = std::string("There is no ") + kManifestName + " to reseal: the archive loads without a check";
      return false;
    case ManifestCheck::Unreadable:
      return false;
    case ManifestCheck::Matches:
    case ManifestCheck::Mismatch:
      break;
  }
  if (!ListedEntries(manifest, listed, error)) return false;
  json entries;
  // For example, if a and b are listed and b (with new contents) and c are present, then c is
  // added, b changed and a removed.
  if (!EntriesOf(folder, entries, error)) return false;
  std::set<std::string> now;
  for (const json& entry : entries) {
    const std::string name = entry.at("name").get<std::string>();
    now.insert(name);
    const auto old = listed.find(name);
    if (old == listed.end())
      changes.added.push_back(name);
    else if (old->second.size != entry.at("size").get<uint64_t>() ||
             old->second.sha256 != entry.at("sha256").get<std::string>())
      changes.changed.push_back(name);
  }
  for (const auto& [name, sum] : listed)
    if (!now.count(name)) changes.removed.push_back(name);
  // Every other field stays as written, the identity included; only the entries change, and
  // resealedUtc is added or replaced.
  manifest["entries"] = std::move(entries);
  manifest["resealedUtc"] = UtcText(utcSeconds);
  return SaveManifest(folder, manifest, error);
}

}  // namespace corvane
