/*
 * Works out the data folder from the platform's standard locations, creates it with its two
 * subfolders, and finds the running program's folder. Every folder text it returns ends with "/"
 * unless it is empty.
 */
#include "app/DataFolders.h"

#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace corvane {
namespace {

// An empty text stays empty, so a missing location never turns into "/".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// For example, "/home/u/Documents" gives "/home/u/Documents/Kelo Utils/Corvane/". With both
// locations empty, the result is "".
std::string ChooseDataFolder(const std::string& documentsFolder, const std::string& appDataFolder) {
  if (!documentsFolder.empty()) return WithSlash(documentsFolder) + kDataFolderBelowDocuments;
  return WithSlash(appDataFolder);
}

std::string DataFolderLocation() {
  return ChooseDataFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
                          QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

bool CreateDataFolders(const std::string& dataFolder) {
  if (dataFolder.empty()) return false;
  bool created = true;
  // The empty entry makes the data folder itself, and create_directories makes any missing
  // parents. Creation errors are ignored; only the is_directory check decides the result. A
  // failure does not stop the loop, so all three folders are still attempted.
  for (const char* sub : {"", kToLoadFolder, kBackupFolder}) {
    std::error_code error;
    std::filesystem::create_directories(dataFolder + sub, error);
    created = created && std::filesystem::is_directory(dataFolder + sub, error);
  }
  return created;
}

std::string ExecutableFolder() {
  std::error_code error;
  // Linux-specific: reads the /proc link to the executable and keeps its parent folder.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return WithSlash(program.parent_path().string());
}

}  // namespace corvane
