// The names of a job's steps, as job records, fleet summaries and the window's records write them.
// The steps of JobSteps.h are named by their row; the others are the parts of a job around them.
#pragma once

namespace corvane {

inline constexpr char kStepBackup[] = "backup";
inline constexpr char kStepCompare[] = "compare";
inline constexpr char kStepLoad[] = "load";
inline constexpr char kStepFlash[] = "flash";
inline constexpr char kStepClock[] = "clock";
inline constexpr char kStepRestart[] = "restart";

// Around the steps: the search at /IP, the EEPROM check after a load, a fleet plan's login, and a
// fleet job that could not start.
inline constexpr char kStepSearch[] = "search";
inline constexpr char kStepEepromCheck[] = "EEPROM check";
inline constexpr char kStepLogin[] = "login";
inline constexpr char kStepStart[] = "start";

}  // namespace corvane
