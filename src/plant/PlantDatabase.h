// Plant.db in the data folder: opened for writing, in WAL mode (readers never wait for a writer),
// with a busy time-out (writers wait for each other), and brought to the current schema.
#pragma once

#include <memory>
#include <string>

#include "plant/Sqlite.h"

namespace corvane::plant {

inline constexpr const char* kPlantDatabaseFile = "Plant.db";
// Long enough for a fleet run, a window job and a tool writing at once; each holds the lock for a
// few milliseconds.
inline constexpr int kBusyTimeoutMs = 30000;

// `dataFolder` + "Plant.db" ("/" put between them where missing).
std::string PlantDatabasePath(const std::string& dataFolder);

// Opens, or creates, Plant.db. Raises PlantError: NoFolder when the data folder is missing,
// ReadOnly when it or the file cannot be written, Damaged for a file that is no database or a
// damaged one, Newer for one of a later schema; each message names the file.
std::unique_ptr<SqliteDatabase> OpenPlantDatabase(const std::string& dataFolder);

}  // namespace corvane::plant
