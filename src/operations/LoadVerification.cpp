/*
 * Reads back what a load wrote and compares it, part by part, with the project's files. VerifyLoad
 * builds a ReadBackRequest from the plan's files and sizes. The engine reads card files into
 * numbered copies in the scratch folder and everything else into memory. Card files are then
 * compared block by block, and the databox, remanent registers, program and tables whole. PartLog
 * writes each part's log line and `parts` entry and remembers whether anything differed or was
 * missing, which decides the result.
 */
#include "operations/LoadVerification.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/FsPaths.h"
#include "base/KeloError.h"
#include "base/StringList.h"
#include "operations/ControllerPaths.h"
#include "operations/FileDifference.h"

namespace corvane {
namespace {

// False only when the file cannot be opened or the read hits a hard error; reaching the end sets
// failbit, not badbit, so a full read returns true.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Opens and closes at once, so a card file is checked without being loaded.
bool Readable(const std::string& path) {
  return static_cast<bool>(std::ifstream(path, std::ios::binary));
}

// A size that cannot be read counts as 0, so an empty or missing path gives 0 bytes sent.
uint64_t FileSize(const std::string& path) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  return ignored ? 0 : size;
}

// Every Result or Missing call adds exactly one log line and one entry to `parts`, in call order.
class PartLog {
 public:
  PartLog(OperationRunner& runner, std::vector<VerifiedPart>& parts) : runner_(runner), parts_(parts) {}
  // The sizes are added only when they differ, e.g. a difference at 10 with 10 and 12 bytes logs
  // "DIFFERS at byte 10 (project 10 bytes, controller 12 bytes)".
  void Result(const std::string& part, const std::optional<std::size_t>& difference, std::size_t expectedSize,
              std::size_t actualSize) {
    if (!difference) {
      runner_.AddLogLine(part + "... Ok");
      parts_.push_back({part, "ok", std::nullopt});
      return;
    }
    parts_.push_back({part, "differs", static_cast<uint64_t>(*difference)});
    std::string line = part + "... DIFFERS at byte " + std::to_string(*difference);
    if (expectedSize != actualSize)
      line += " (project " + std::to_string(expectedSize) + " bytes, controller " +
              std::to_string(actualSize) + " bytes)";
    runner_.AddLogLine(line, true);
    differs_ = true;
  }
  void Missing(const std::string& part) {
    runner_.AddLogLine(part + "... MISSING", true);
    parts_.push_back({part, "missing", std::nullopt});
    differs_ = true;
  }
  bool Differs() const { return differs_; }

 private:
  OperationRunner& runner_;
  std::vector<VerifiedPart>& parts_;
  bool differs_ = false;
};

}  // namespace

std::optional<std::size_t> FirstDifference(const std::vector<uint8_t>& expected,
                                           const std::vector<uint8_t>& actual) {
  // The two-range mismatch stops at the shorter end: {1,2} against {1,2,3} leaves e at its end but
  // not a, so the result is 2.
  const auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  if (e == expected.end() && a == actual.end()) return std::nullopt;
  return static_cast<std::size_t>(e - expected.begin());
}

std::optional<std::size_t> ProgramCodeDifference(std::vector<uint8_t> projectCode,
                                                 const std::vector<uint8_t>& read) {
  // Only a file longer than 12 bytes has that byte; the copy taken by value keeps the caller's
  // bytes unmasked.
  if (projectCode.size() > kRunTimeBitsByte) projectCode[kRunTimeBitsByte] &= 0x0F;
  return FirstDifference(projectCode, read);
}

int VerifyLoad(TransferEngine& engine, OperationContext& ctx, const LoadPlan& plan,
               const std::string& address, TransferMode mode, const std::string& scratch,
               std::vector<VerifiedPart>& parts) {
  OperationRunner& runner = ctx.runner;
  parts.clear();
  runner.AddLogLine(kVerifyingTitle, true);
  runner.AddLogLine(kRuleLine);

  ReadBackRequest request;
  request.program = !plan.programFile.empty();
  // Taken even without a program file, where FileSize of "" gives 0; sizes are narrowed to 32
  // bits.
  request.codeBytesSent = static_cast<uint32_t>(FileSize(plan.programFile));
  request.tableBytesSent = plan.tableFile.empty() ? 0 : static_cast<uint32_t>(FileSize(plan.tableFile));
  request.remanentBytes = plan.remanentFile.empty() ? 0 : FileSize(plan.remanentFile);
  request.databoxBytes = plan.databoxFile.empty() ? 0 : FileSize(plan.databoxFile);
  std::string root = plan.root;
  // A trailing "/" makes root a folder prefix for ToControllerPaths.
  if (root.empty() || root.back() != '/') root += '/';
  request.plcPaths = ToControllerPaths(root, plan.diskFiles);
  for (std::size_t i = 0; i < request.plcPaths.size(); ++i) {
    // Copies are named by index, e.g. scratch "/tmp/v/" gives "/tmp/v/0", "/tmp/v/1"; that index
    // ties pcPaths, cardSizes and plan.diskFiles together.
    request.pcPaths.push_back(scratch + std::to_string(i));
    request.cardSizes.push_back(FileSize(plan.diskFiles[i]));
  }

  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  std::filesystem::create_directories(scratch, ignored);
  // Its destructor removes the scratch folder on every return from here on, exceptions included.
  struct RemoveScratch {
    const std::string& folder;
    ~RemoveScratch() {
      std::error_code e;
      std::filesystem::remove_all(folder, e);
    }
  } removeScratch{scratch};

  ReadBackContentData read;
  const int result =
      engine.ReadBackContent(address, ctx.settings.Port(), ctx.settings.TimeoutMs(), mode, request, read);
  // Refusal and cancel go back unchanged for the caller to end the operation; `parts` stays empty.
  if (result == kContentAccessDenied || result == kContentCanceled) return result;
  if (result != kContentDone) {
    runner.AddLogLine("THE CONTROLLER COULD NOT BE READ BACK", true);
    return kVerifyReadFailed;
  }

  PartLog log(runner, parts);
  auto compareFile = [&](const std::string& part, const std::string& file, const std::vector<uint8_t>& got) {
    std::vector<uint8_t> expected;
    if (!ReadWholeFile(file, expected)) {
      log.Missing(part + " (project file unreadable)");
      return;
    }
    // The upload cuts a file longer than its area; only what was sent can be compared.
    if (expected.size() > got.size() && !got.empty()) expected.resize(got.size());
    log.Result(part, FirstDifference(expected, got), expected.size(), got.size());
  };

  if (!plan.diskFiles.empty()) {
    if (read.cardMissing) {
      runner.AddLogLine("DISK FILES: NO CARD, NONE WAS LOADED");
    } else {
      StringList failedPaths;
      // Each entry is cut before its first "=//", leaving the PC path to match against pcPaths; an
      // entry without it stays whole.
      for (const std::string& entry : read.failed) failedPaths.push_back(entry.substr(0, entry.find("=//")));
      for (std::size_t i = 0; i < request.plcPaths.size(); ++i) {
        const std::string part = "DISK FILE " + request.plcPaths[i];
        if (std::find(failedPaths.begin(), failedPaths.end(), request.pcPaths[i]) != failedPaths.end()) {
          log.Missing(part);
          continue;
        }
        // Card files may be large: compared in blocks, never held whole.
        if (!Readable(request.pcPaths[i])) {
          log.Missing(part);
          continue;
        }
        if (!Readable(plan.diskFiles[i])) {
          log.Missing(part + " (project file unreadable)");
          continue;
        }
        std::optional<std::size_t> difference;
        try {
          if (const auto at = FirstFileDifference(plan.diskFiles[i], request.pcPaths[i]))
            difference = static_cast<std::size_t>(*at);
        } catch (const KeloError& e) {
          log.Missing(part + " (" + e.what() + ")");
          continue;
        }
        log.Result(part, difference, FileSize(plan.diskFiles[i]), FileSize(request.pcPaths[i]));
      }
    }
  }
  if (!plan.databoxFile.empty())
    compareFile("DATABOX " + fs_paths::NamePart(plan.databoxFile), plan.databoxFile, read.databox);
  if (!plan.remanentFile.empty())
    compareFile("REMANENT REGISTERS " + fs_paths::NamePart(plan.remanentFile), plan.remanentFile,
                read.remanent);
  if (request.program) {
    const std::string part = "PROGRAM CODE " + fs_paths::NamePart(plan.programFile);
    std::vector<uint8_t> code;
    if (!read.programRead) {
      log.Missing(part);
    } else if (!ReadWholeFile(plan.programFile, code)) {
      log.Missing(part + " (project file unreadable)");
    } else {
      log.Result(part, ProgramCodeDifference(code, read.code), code.size(), read.code.size());
    }
    // Without tables in the read-back, the table file gets no line and no entry.
    if (!plan.tableFile.empty() && read.hasTables) {
      const std::string tablePart = "TABLES " + fs_paths::NamePart(plan.tableFile);
      std::vector<uint8_t> tables;
      if (!read.programRead) {
        log.Missing(tablePart);
      } else if (!ReadWholeFile(plan.tableFile, tables)) {
        log.Missing(tablePart + " (project file unreadable)");
      } else {
        log.Result(tablePart, FirstDifference(tables, read.tables), tables.size(), read.tables.size());
      }
    }
  }
  // A missing part also gives kVerifyDiffers, not only a byte difference.
  return log.Differs() ? kVerifyDiffers : kVerified;
}

}  // namespace corvane
