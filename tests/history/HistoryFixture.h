#pragma once
// What the history tests share: backups made the way a backup lays out its
// archive (program, registers, databox, UTC-bias file, card files under SendRoot/, MANIFEST.JSON).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProjectTestFiles.h"
#include "ScratchFolder.h"
#include "operations/ArchiveManifest.h"
#include "projects/KeloProject.h"

namespace corvane::test {

inline void SetTime(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline int64_t TimeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtime;
}

// One backup's content: card files by their path below SendRoot/ with content and time.
struct BackupContent {
  std::string program = std::string(64, 'P');
  std::string registers = std::string(32, 'R');
  std::string databox = std::string(16, 'D');
  std::map<std::string, std::pair<std::string, int64_t>> card = {
      {"LOG/A.TXT", {"line 1\nline 2\nline 3\n", 1651410309}},
      {"DATA/B.BIN", {std::string("\x00\x01\x02\x03", 4), 1600000001}},
  };
  int64_t madeUtc = 1714824309;  // what MANIFEST.JSON says: each backup has its own
  std::string user = "service";
};

// Writes the backup's folder below `folder` (ending with "/") with its manifest.
inline void WriteBackupFolder(const std::string& folder, const BackupContent& content) {
  WriteText(folder + "MYPLANT.70K", content.program);
  WriteText(folder + "MYPLANT.REM", content.registers);
  WriteText(folder + "MYPLANT.DBX", content.databox);
  WriteText(folder + "MYPLANT.UTC", "bias=-60");
  for (const auto& [path, file] : content.card) {
    WriteText(folder + "SendRoot/" + path, file.first);
    SetTime(folder + "SendRoot/" + path, file.second);
  }
  ManifestIdentity id;
  id.utcSeconds = content.madeUtc;
  id.biasMinutes = -60;
  id.host = "plant-pc";
  id.user = content.user;
  id.address = "127.0.0.1";
  id.cpu = "CPU-K";
  id.firmware = "3.1";
  id.series = 'K';
  id.programName = "MYPLANT";
  id.programVersion = "1.2";
  id.transferMode = "FAST";
  std::string error;
  if (!WriteManifest(folder, id, error)) throw std::runtime_error(error);
}

// The backup packed into `archive` as a backup packs it (the folder goes into the archive).
inline void WriteBackupArchive(const std::string& archive, const std::string& scratchFolder,
                               const BackupContent& content) {
  std::filesystem::remove_all(scratchFolder);
  WriteBackupFolder(scratchFolder, content);
  TKeloProject entry("");
  entry.SetFolder(scratchFolder);
  if (!entry.ArchiveFolder(archive, nullptr)) throw std::runtime_error("cannot pack " + archive);
}

}  // namespace corvane::test
