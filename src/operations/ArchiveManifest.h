#pragma once
// MANIFEST.JSON at the root of a backup archive: who made it, from which controller and program, and
// the size and SHA-256 of every other entry, so that a load can refuse an archive that changed since.
// The name matches none of the project content masks, so a load never sends it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr const char* kManifestName = "MANIFEST.JSON";
inline constexpr int kManifestFormat = 1;
// A load's refusal of an archive whose manifest itself cannot be used, followed by the reason.
inline constexpr const char* kManifestUnusable = "THE ARCHIVE'S MANIFEST CANNOT BE USED: ";

// A file's size and SHA-256: a manifest's entry, or a new archive's, read once and handed to
// everything that records the archive.
struct FileSum {
  uint64_t size = 0;
  std::string sha256;
};

struct ManifestIdentity {
  int64_t utcSeconds = 0;                      // when the backup was made
  int biasMinutes = 0;                         // the PC's bias (UTC = local + bias)
  std::string host, user;                      // the PC and the operating-system user
  std::string address, cpu, firmware, serial;  // serial empty: not known
  char series = 0;
  std::string programName, programVersion, compiler, compileDate, compileTime;
  std::string transferMode;
  std::vector<std::string> warnings;
};

// Writes MANIFEST.JSON into `folder` (ending with "/") listing every other file below it. False with
// `error` set when a file cannot be read or the manifest cannot be written.
bool WriteManifest(const std::string& folder, const ManifestIdentity& identity, std::string& error);

enum class ManifestCheck {
  Absent,      // no MANIFEST.JSON: nothing to check
  Matches,     // every file is listed with its size and digest, and every listed entry is there
  Mismatch,    // `problem` names the entry and what is wrong with it
  Unreadable,  // `problem` says why MANIFEST.JSON itself cannot be used (too large, too deep, no JSON)
};

// Checks the files below `folder` against the MANIFEST.JSON at its root. The manifest is read
// within kWholeFileLimit and its nesting is bounded, as every document of outside origin.
ManifestCheck CheckManifest(const std::string& folder, std::string& problem);

// The entries that the bytes of a MANIFEST.JSON list, by entry name. False with `problem` set when
// the bytes are no usable manifest (too large, too deep, no JSON, entries without their fields).
bool ParseManifestEntries(std::string_view text, std::map<std::string, FileSum>& entries,
                          std::string& problem);

// The way out of a refused archive whose change was meant: the command that reseals it.
std::string ResealAdvice(const std::string& archivePath);

// What a reseal found against the old manifest's entries, by entry name.
struct ManifestChanges {
  std::vector<std::string> changed, added, removed;
  bool Any() const { return !changed.empty() || !added.empty() || !removed.empty(); }
};

// Writes MANIFEST.JSON in `folder` anew for the files below it now: every other field of the old
// manifest is kept, "entries" lists the files as they are, "resealedUtc" says when. `changes` tells
// what differs from the old entries. False with `error` set when there is no manifest, it cannot
// be read, a file cannot be read or the new manifest cannot be written.
bool ResealManifest(const std::string& folder, int64_t utcSeconds, ManifestChanges& changes,
                    std::string& error);

// The size and SHA-256 (lower-case hexadecimal, as sha256sum prints it) of a file, read in pieces.
bool FileDigest(const std::string& path, uint64_t& size, std::string& sha256);

// Nothing when the file cannot be read.
std::optional<FileSum> ReadFileSum(const std::string& path);

// The PC's host name and the operating-system user, as the manifest records them.
std::string HostName();
std::string UserName();

}  // namespace corvane
