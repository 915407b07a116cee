#pragma once
// A job's own scratch folder below the data folder ("Scratch/job.XXXXXX/"), so that two jobs on one
// data folder never extract into, read back into or compare in the same place. While the job lives
// the folder's LOCK file holds the owner's process ID and is locked (flock) by it; whatever the
// job makes elsewhere in the data folder and has not finished yet (a backup folder being filled)
// is claimed in the folder's CLAIMS file. A job that is gone (killed, crashed) leaves all of it to
// the sweep at the start of a later job; a job that ends removes its folder and its unfinished
// claims itself.
#include <functional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* kScratchSubfolder = "Scratch/";
inline constexpr const char* kJobFolderPrefix = "job.";
inline constexpr const char* kJobLockFile = "LOCK";
inline constexpr const char* kJobClaimsFile = "CLAIMS";

using ScratchLog = std::function<void(const std::string& line)>;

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

  // `path` (below the data folder's "Backup/") is this job's unfinished work: removed with
  // everything below it when the job ends or is found gone without having released it. Throws
  // KeloError when the claim cannot be recorded.
  void Claim(const std::string& path);
  // The job is done with `path`: it stays.
  void Release(const std::string& path);

 private:
  void WriteClaims();

  std::string dataFolder_;
  std::string path_;
  ScratchLog log_;
  int lockFd_ = -1;
  std::vector<std::string> claims_;  // relative to the data folder
};

}  // namespace corvane
