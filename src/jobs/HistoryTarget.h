// Where a job's backups are recorded in the history repository. Not from the command line: the
// stored settings give the folder and the site, a fleet's job file the controller's name.
#pragma once

#include <string>

#include "history/HistoryTypes.h"

namespace corvane {

struct HistoryTarget {
  std::string folder;          // the repository, ends with "/"; empty: no history
  std::string site;            // the branch prefix of this plant; empty: none
  std::string controllerName;  // the fleet's name; empty: the controller's address and port
  // How often a backup whose only change is registers or databox becomes a version.
  DataVersions dataVersions = DataVersions::Daily;

  bool operator==(const HistoryTarget&) const = default;
};

}  // namespace corvane
