// corvane-plant's exit statuses, in the sysexits style the other tools use.
#pragma once

namespace corvane::plant_tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNotFresh = 1;  // status: a controller's backup is stale or its last job failed
inline constexpr int kExitUsage = 64;    // EX_USAGE: wrong command or options
inline constexpr int kExitBadData =
    65;  // EX_DATAERR: a refused name, address or CSV line; a damaged or newer Plant.db
inline constexpr int kExitNoInput = 66;       // EX_NOINPUT: the CSV file or the data folder is missing
inline constexpr int kExitCannotCreate = 73;  // EX_CANTCREAT: the data folder or a file cannot be written
inline constexpr int kExitIo = 74;            // EX_IOERR: the database failed otherwise

}  // namespace corvane::plant_tool
