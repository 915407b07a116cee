// Archive figures in one run: ZIP<->PIZ conversion of a 200 MiB archive against cp of the same
// file with the conversion's peak memory above the idle size, FileList over a folder tree of
// 20,000 files, packing that tree, and listing and extracting the ZIP of 20,000 entries.
// Prints figures; never fails. BENCH_ARCHIVE_MIB changes the archive size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/DeleteFolder.h"
#include "projects/KeloProject.h"

// Declared by hand so that posix_spawnp can pass this process's environment on to cp.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 3;
constexpr int kTreeFolders = 200;
constexpr int kFilesPerFolder = 100;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Reads one numeric field of /proc/self/status in KiB, or -1 when the field is absent.
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(in, line)) {
    // The ':' check keeps a field name from matching a longer name it begins; strtol skips the
    // blanks after the colon and stops at " kB".
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::strtol(line.c_str() + length + 1, nullptr, 10);
  }
  return -1;
}

// Starts the peak (VmHWM) afresh from the current size, where the kernel allows it.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  // False when the kernel refuses the write; the memory line then says the peak counts from
  // process start.
  return static_cast<bool>(out);
}

std::string MakeScratch() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place, so the
  // pattern needs a writable, terminated buffer.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_archive.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  // The trailing slash lets every caller append a plain name.
  return std::string(buffer.data()) + "/";
}

void WriteNoise(const std::string& path, std::size_t mib) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // One MiB per block: 131072 words of 8 bytes, refilled for each MiB written.
  std::vector<std::uint64_t> block(1024 * 1024 / 8);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < mib; ++i) {
    for (auto& word : block) {
      // Each word comes from a shift-and-xor step on the running state, so the blocks do not
      // repeat and the file stays hard to compress.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // A short write ends the run at once rather than timing a file smaller than reported.
    if (write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) std::exit(1);
  }
  close(fd);
}

// The time includes starting the cp process; unlinking first makes each copy create a new file.
double RunCp(const std::string& from, const std::string& to) {
  unlink(to.c_str());
  const char* args[] = {"cp", from.c_str(), to.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return Seconds(start);
}

void WriteTree(const std::string& root) {
  for (int f = 0; f < kTreeFolders; ++f) {
    // Every tenth folder (f = 0, 10, …, 190) goes under SendRoot/D<f>, so 20 folders are nested
    // and 180 sit at the top as F<f>.
    const std::string folder = root + (f % 10 == 0 ? "SendRoot/D" : "F") + std::to_string(f) + "/";
    // Creates each folder level below root in turn; for "SendRoot/D0/" that is SendRoot, then
    // SendRoot/D0, and an existing level simply fails to be made again.
    for (std::size_t at = root.size(); (at = folder.find('/', at + 1)) != std::string::npos;)
      mkdir(folder.substr(0, at).c_str(), 0755);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      // Each folder holds one .70K file, one .REM file and 98 .TXT files, so 200 files of each of
      // the first two kinds across the tree.
      const char* extension = i == 0 ? ".70K" : (i == 1 ? ".REM" : ".TXT");
      std::ofstream(folder + "FILE" + std::to_string(i) + extension) << "content " << f << "/" << i;
    }
  }
}

}  // namespace

int main() {
  // Taken before any buffer or project exists, so the peak figure counts all the work the
  // benchmark does.
  const long idleKiB = StatusKiB("VmRSS");
  const std::size_t mib =
      std::getenv("BENCH_ARCHIVE_MIB") ? std::strtoul(std::getenv("BENCH_ARCHIVE_MIB"), nullptr, 10) : 200;
  const std::string scratch = MakeScratch();
  std::printf("scratch folder: %s\n", scratch.c_str());

  // Conversion against cp.
  const std::string zipPath = scratch + "Big.zip";
  WriteNoise(zipPath, mib);
  corvane::TKeloProject zip(scratch);
  zip.SetFileName(zipPath);
  // Copying once first makes both the conversion and cp read a file already in the page cache.
  RunCp(zipPath, scratch + "warm.bin");  // both start from a file in the page cache
  unlink((scratch + "warm.bin").c_str());

  const long beforeKiB = StatusKiB("VmRSS");
  const bool peakReset = ResetPeak();
  std::vector<double> toPiz, toZip, cp;
  for (int r = 0; r < kRepeats; ++r) {
    auto start = Clock::now();
    // Each repeat converts afresh into the same output folders, and the result of one direction is
    // converted back.
    const auto piz = zip.ConvertArchive(scratch + "piz/");
    toPiz.push_back(Seconds(start));
    start = Clock::now();
    piz->ConvertArchive(scratch + "zip/");
    toZip.push_back(Seconds(start));
    cp.push_back(RunCp(zipPath, scratch + "copy.bin"));
  }
  const long peakKiB = StatusKiB("VmHWM");
  std::sort(toPiz.begin(), toPiz.end());
  std::sort(toZip.begin(), toZip.end());
  std::sort(cp.begin(), cp.end());
  // The rates divide the archive's MiB by the middle of the three sorted times, index kRepeats / 2
  // = 1.
  const double median = static_cast<double>(mib);
  const double pizRate = median / toPiz[kRepeats / 2], zipRate = median / toZip[kRepeats / 2],
               cpRate = median / cp[kRepeats / 2];
  std::printf("conversion of %zu MiB (median of %d):\n", mib, kRepeats);
  std::printf("  ZIP -> PIZ      %8.1f MiB/s\n", pizRate);
  std::printf("  PIZ -> ZIP      %8.1f MiB/s\n", zipRate);
  std::printf("  cp              %8.1f MiB/s\n", cpRate);
  std::printf("  ratio to cp     %8.2f (ZIP->PIZ)  %.2f (PIZ->ZIP)   target >= 0.5\n", pizRate / cpRate,
              zipRate / cpRate);
  std::printf("  memory: idle %ld KiB, before conversion %ld KiB, peak %ld KiB%s\n", idleKiB, beforeKiB,
              peakKiB, peakReset ? "" : " (peak since start)");
  std::printf("  peak above idle %8.2f MiB   target < 8 MiB\n", (peakKiB - idleKiB) / 1024.0);
  // Removes the large files before the tree is written so they do not crowd the scratch folder.
  for (const char* name : {"Big.zip", "copy.bin", "piz/Big.PIZ", "zip/Big.ZIP"})
    unlink((scratch + name).c_str());

  // A folder tree of 20,000 files.
  const std::string root = scratch + "tree/";
  mkdir(root.c_str(), 0755);
  WriteTree(root);
  corvane::TKeloProject folder(scratch);
  folder.SetFolder(root);
  auto start = Clock::now();
  // Timed alone, so the listing of all 20,000 files can be told apart from the two narrower
  // searches that follow.
  const auto all = folder.FileList("*.*");
  const double listTime = Seconds(start);
  start = Clock::now();
  const auto programs = folder.ProgramFiles();
  const auto disk = folder.DiskFiles();
  const double maskTime = Seconds(start);
  std::printf("folder tree of %zu files:\n", all.size());
  std::printf("  FileList(\"*.*\")                 %8.1f ms\n", listTime * 1000);
  std::printf("  ProgramFiles + DiskFiles         %8.1f ms  (%zu + %zu found)\n", maskTime * 1000,
              programs.size(), disk.size());

  start = Clock::now();
  folder.ArchiveFolder(scratch + "Tree.zip", nullptr);
  std::printf("  ArchiveFolder (pack, remove)     %8.1f ms\n", Seconds(start) * 1000);

  start = Clock::now();
  const auto names = folder.ArchiveEntries();
  std::printf("ZIP of %zu entries:\n", names.size());
  std::printf("  ArchiveEntries                   %8.1f ms\n", Seconds(start) * 1000);
  start = Clock::now();
  const auto archivePrograms = folder.ProgramFiles();
  std::printf("  ProgramFiles of the archive      %8.1f ms  (%zu found)\n", Seconds(start) * 1000,
              archivePrograms.size());
  start = Clock::now();
  folder.ExtractTo(scratch + "out/", nullptr);
  std::printf("  ExtractTo                        %8.1f ms\n", Seconds(start) * 1000);

  // Removes the scratch folder and everything the runs left in it.
  corvane::DeleteFolder(scratch);
  return 0;
}
