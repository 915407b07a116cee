// Verbs that move content: memory-card files and folders, program, registers and databox.
// Progress goes to standard error, one line per step, so a script can keep standard output clean.
#include <cstdio>
#include <string>

#include "ProbeContext.h"
#include "protocol/ErrorCodes.h"

namespace corvane::probe {
namespace {

// Prints a transfer's start, every further tenth of it, and its end.
class ProgressPrinter {
 public:
  // The handler captures this, so the printer must stay alive while com runs a transfer; each verb
  // below declares it as a local before its one transfer call. Phase 0 carries the total and
  // restarts the count, phase 1 adds a step's size, and phase 3 ends the transfer; any other phase
  // prints nothing.
  explicit ProgressPrinter(TSynZebLinkL3& com) {
    com.OnProgress = [this](int operation, int phase, uint32_t value, const char* name) {
      if (phase == 0) {
        total_ = value;
        done_ = 0;
        nextTenth_ = 1;
        std::fprintf(stderr, "progress: %s 0/%u\n", name, total_);
      } else if (phase == 1) {
        done_ += value;
        // Comparing done*10 with total*nextTenth avoids division, and 64 bits avoid overflow. With
        // total 1000, a step bringing done to 350 passes the first tenth (3500 >= 1000) and prints
        // once. The while loop then moves nextTenth to 4, so a large step gives one line, not
        // three. A total of 0 never prints steps.
        if (total_ > 0 && done_ * 10ull >= uint64_t{total_} * nextTenth_) {
          std::fprintf(stderr, "progress: %s %llu/%u\n", name, static_cast<unsigned long long>(done_),
                       total_);
          while (nextTenth_ <= 10 && done_ * 10ull >= uint64_t{total_} * nextTenth_) ++nextTenth_;
        }
      } else if (phase == 3) {
        std::fprintf(stderr, "progress: %s done\n", name);
      }
    };
  }

 private:
  uint32_t total_ = 0;
  uint64_t done_ = 0;
  uint32_t nextTenth_ = 1;
};

// Turns a transfer's bool into exit status 0, or into ReportFailure's status for '<what> failed'.
int Done(bool ok, const TSynZebLinkL3& com, const std::string& what) {
  return ok ? 0 : ReportFailure(com, what + " failed");
}

}  // namespace

int RunDisk(const ProbeOptions&, TSynZebLinkL3& com) {
  DiskStatus status;
  if (!com.DiskInfo(status)) return ReportFailure(com, "reading the disk information failed");
  PrintField("status", status.status);
  PrintField("total_kb", status.totalKB);
  PrintField("free_kb", status.freeKB);
  // Card presence is derived here: status 0 and a non-zero total size.
  PrintFlag("card_present", status.status == 0 && status.totalKB > 0);
  return 0;
}

int RunList(const ProbeOptions& options, TSynZebLinkL3& com) {
  // Without an argument the listing starts at //.
  const std::string path = options.arguments.empty() ? "//" : options.arguments[0];
  std::string list;
  if (!com.ListPlcDirectory(path, list)) return ReportFailure(com, "listing " + path + " failed");
  std::fputs(list.c_str(), stdout);
  return 0;
}

int RunGet(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  return Done(com.DownloadPlcFile(options.arguments[0], options.arguments[1]), com,
              "downloading " + options.arguments[0]);
}

int RunPut(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  const std::string& plcPath = options.arguments[1];
  // Folders are made first for the controller path given as the second argument; the file is
  // uploaded only when that succeeds.
  if (!com.MakePlcPath(plcPath)) return ReportFailure(com, "creating the folders of " + plcPath + " failed");
  return Done(com.UploadPlcFile(plcPath, options.arguments[0], 0), com, "uploading to " + plcPath);
}

int RunMkdir(const ProbeOptions& options, TSynZebLinkL3& com) {
  std::string path = options.arguments[0];
  // A trailing slash is added when missing, e.g. data/logs becomes data/logs/, and an empty path
  // becomes /.
  if (path.empty() || path.back() != '/') path += '/';
  return Done(com.MakePlcPath(path), com, "creating " + path);
}

int RunDownloadProgram(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  // HeaderValid is checked before any request; when it is false the verb ends with
  // kExitOperationFailed and downloads nothing.
  if (!com.HeaderValid) {
    std::fprintf(stderr, "error: the controller holds no program\n");
    return kExitOperationFailed;
  }
  return Done(com.DownloadProgram(options.arguments[0]), com, "downloading the program");
}

int RunUploadProgram(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  // The table file is optional; an empty string is passed when only FILE was given.
  const std::string tables = options.arguments.size() > 1 ? options.arguments[1] : std::string();
  return Done(com.UploadProgram(options.arguments[0], tables), com, "uploading the program");
}

int RunDownloadRegisters(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  return Done(com.DownloadRemanent(options.arguments[0]), com, "downloading the remanent registers");
}

int RunUploadRegisters(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  return Done(com.UploadRemanent(options.arguments[0]), com, "uploading the registers");
}

int RunDownloadDatabox(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  return Done(com.DownloadDatabox(options.arguments[0]), com, "downloading the databox");
}

int RunUploadDatabox(const ProbeOptions& options, TSynZebLinkL3& com) {
  ProgressPrinter progress(com);
  return Done(com.UploadDatabox(options.arguments[0]), com, "uploading the databox");
}

}  // namespace corvane::probe
