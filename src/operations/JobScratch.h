#pragma once
// A job's own scratch folder below the data folder ("Scratch/job.XXXXXX/"), so that two jobs on one
// data folder never extract into, read back into or compare in the same place. While the job lives
// the folder's LOCK file holds the owner's process ID and is locked (flock) by it; whatever the
// job makes elsewhere in the data folder and has not finished yet (a backup folder being filled,
// an archive being written) is claimed in the folder's CLAIMS file. A job that is gone (killed,
// crashed) leaves all of it to the sweep at the start of a later job; a job that ends removes its
// folder and its unfinished claims itself. Nothing is ever taken for a leftover by its name alone:
// names come from controllers and users, and any of them can look like ours.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* kScratchSubfolder = "Scratch/";
inline constexpr const char* kJobFolderPrefix = "job.";
inline constexpr const char* kJobLockFile = "LOCK";
inline constexpr const char* kJobClaimsFile = "CLAIMS";

using ScratchLog = std::function<void(const std::string& line)>;

// One line of CLAIMS: the kind, a space, and the path relative to the data folder written as
// hexadecimal bytes, so that no name (a program's name may hold a line feed) can split a line or
// be read as another path.
struct ScratchClaim {
  enum class Kind { Folder, File };
  Kind kind = Kind::Folder;
  std::string relative;
  bool operator==(const ScratchClaim&) const = default;
};
std::string ClaimLine(const ScratchClaim& claim);
// The claim of a line; nothing for a line of any other form, or whose path IsRemovableClaim refuses.
std::optional<ScratchClaim> ParseClaimLine(const std::string& line);

class JobScratch {
 public:
  // Sweeps what gone jobs left in `dataFolder` (a line to `log` for each thing removed or that
  // could not be), then makes this job's folder and lock. Throws KeloError when it cannot.
  JobScratch(const std::string& dataFolder, ScratchLog log);
  // Removes the folder and every path still claimed.
  ~JobScratch();
  JobScratch(const JobScratch&) = delete;
  JobScratch& operator=(const JobScratch&) = delete;

  // The job's folder, ending with "/".
  const std::string& Path() const { return path_; }
  std::string Temp() const { return path_ + "Temp/"; }
  std::string ReadBack() const { return path_ + "ReadBack/"; }

  // The folder `path` (below the data folder's "Backup/") is this job's unfinished work: removed
  // with everything below it when the job ends or is found gone without having released it.
  // Throws KeloError when the claim cannot be recorded.
  void Claim(const std::string& path);
  // The same for the file `path`, which this job is about to make (an archive under its
  // unfinished name): removed with libzip's temporaries beside it ("NAME.XXXXXX").
  void ClaimFile(const std::string& path);
  // The job is done with `path`: it stays.
  void Release(const std::string& path);

 private:
  void Add(ScratchClaim::Kind kind, const std::string& path);
  void WriteClaims();

  std::string dataFolder_;
  std::string path_;
  ScratchLog log_;
  int lockFd_ = -1;
  std::vector<ScratchClaim> claims_;
};

}  // namespace corvane
