// What the application shell found at start-up, handed to a job as plain values: the data folder,
// the program's folder and the stored settings (the port and time-out as their fields' texts, the
// transfer mode, the verification choice).
#pragma once

#include <string>

#include "history/HistoryTypes.h"
#include "jobs/FieldRules.h"
#include "operations/TransferMode.h"

namespace corvane {

struct StartUpState {
  std::string dataFolder;     // ends with "/"
  std::string programFolder;  // the folder of the executable, ends with "/"
  TransferMode transferMode = TransferMode::Slow;
  bool verifyAfterLoad = true;
  std::string portText = kDefaultPortText;
  std::string timeoutText = kDefaultTimeoutText;
  // The backup history: its repository (empty: none), this plant's branch prefix and the remote
  // the changed branches go to.
  std::string historyFolder;
  std::string historySite;
  std::string historyRemote;
  DataVersions dataVersions = DataVersions::Daily;  // how often a data-only change becomes a version
  // The program told of changes, failures and recoveries (NotifySend.h); empty: none.
  std::string notifyCommand;
};

}  // namespace corvane
