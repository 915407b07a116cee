#include "plant/PlantDatabase.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/FsPaths.h"
#include "plant/PlantError.h"
#include "plant/PlantSchema.h"

namespace corvane::plant {

std::string PlantDatabasePath(const std::string& dataFolder) {
  return fs_paths::WithTrailingSlash(dataFolder) + kPlantDatabaseFile;
}

std::unique_ptr<SqliteDatabase> OpenPlantDatabase(const std::string& dataFolder) {
  const std::string path = PlantDatabasePath(dataFolder);
  const std::string folder = fs_paths::FolderPart(path);
  if (!fs_paths::FolderExists(folder))
    throw PlantError(PlantErrorKind::NoFolder, "the data folder " + folder + " does not exist");
  // WAL mode writes two files beside the database: the folder itself must take new files.
  if (::access(folder.c_str(), W_OK) != 0)
    throw PlantError(PlantErrorKind::ReadOnly, "the data folder " + folder + " cannot be written (" +
                                                   std::strerror(errno) + "): " + path + " needs it");
  if (fs_paths::PathEntryExists(path) && ::access(path.c_str(), W_OK) != 0)
    throw PlantError(PlantErrorKind::ReadOnly, "cannot write " + path + ": " + std::strerror(errno));
  auto db = std::make_unique<SqliteDatabase>(path);
  db->Execute(("PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs)).c_str(), "opening it");
  // The first read of the file: where it is no database (or a damaged one), it fails here.
  {
    SqliteStatement wal = db->Prepare("PRAGMA journal_mode = WAL");
    const std::string mode = wal.Step() ? wal.Text(0) : "";
    if (mode != "wal")
      throw PlantError(PlantErrorKind::Io,
                       path + " could not be switched to WAL mode (it stays " + mode + ")");
  }
  db->Execute("PRAGMA foreign_keys = ON", "opening it");
  MigrateSchema(*db);
  return db;
}

}  // namespace corvane::plant
