// Where the shell keeps its projects, and where the running program lies. Folder texts end
// with "/".
#pragma once

#include <string>

namespace corvane {

inline constexpr const char* kDataFolderBelowDocuments = "Kelo Utils/Corvane/";
inline constexpr const char* kToLoadFolder = "ToLoad/";
inline constexpr const char* kBackupFolder = "Backup/";

// The documents folder + "Kelo Utils/Corvane/"; without a documents folder, the application data
// folder (an installed program's own folder is not writable, so it cannot stand in here).
std::string ChooseDataFolder(const std::string& documentsFolder, const std::string& appDataFolder);
// The choice above from the user's documents and application data folders (HOME and the XDG
// variables respected).
std::string DataFolderLocation();
// Creates the data folder with "ToLoad/" and "Backup/" and every missing parent; true when all
// three exist afterwards.
bool CreateDataFolders(const std::string& dataFolder);

// The folder of the running program; empty when /proc cannot say.
std::string ExecutableFolder();

}  // namespace corvane
