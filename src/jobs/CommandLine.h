// The command line read into job settings, in two passes over the arguments: first the settings
// (/PORT, /TIMEOUT, /QUERIES, /DONOTTERMINATE, /EXCLUDE and this build's /CONSOLE, /TRANSFER,
// /VERIFY, /NOVERIFY, /COMPAREDATA, the fleet run's /FLEET, /PARALLEL, /PLAN, /RESUME, /?, --help,
// -h, --version and -V), then the device (/IP), the steps' options (JobSteps.h: /BACKUP, /COMPARE, /LOAD,
// /EEPROM, /SETRTC, /RESTART) and the credentials (/USERNAME, /PASSWORD).
//
// Option names compare in upper case ("/port" works); values are taken as written. A value is
// the next argument when it exists, is not empty and, except for /EXCLUDE, does not begin with
// "/"; a taken value is skipped as an option within its pass (so the second pass still sees an
// option-like /EXCLUDE value as an option). An option without its value does nothing. Unknown
// arguments are ignored (their positions are kept for a warning), except that one beginning with
// "--" is a usage error. The last occurrence of an option wins; every /IP is kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/JobSettings.h"

namespace corvane {

// Where a password can be given without showing it in the process list.
inline constexpr const char* kPasswordVariable = "CORVANE_PASSWORD";

// The only source of the routing service's password (/CHANNEL ROUTE): there is no option for it.
inline constexpr const char* kRoutePasswordVariable = "CORVANE_ROUTE_PASSWORD";

// `arguments` are the process arguments after the program name. `passwordFromEnvironment` is
// the value of CORVANE_PASSWORD; when set and not empty it replaces any /PASSWORD.
// `routePasswordFromEnvironment` is the value of CORVANE_ROUTE_PASSWORD.
JobSettings ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::optional<std::string>& passwordFromEnvironment,
                             const std::optional<std::string>& routePasswordFromEnvironment = std::nullopt);

}  // namespace corvane
