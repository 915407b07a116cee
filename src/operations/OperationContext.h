#pragma once
// Everything an operation works with, owned by whoever runs it (the desktop's main window, the
// console job, one controller's job of a fleet run). Nothing of an operation lives in globals, so
// several contexts can run side by side in one process.
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "discovery/DiscoveryWait.h"
#include "operations/ConnectionSettings.h"
#include "operations/ControllerLeft.h"
#include "operations/OperationRunner.h"
#include "operations/TransferMode.h"
#include "operations/UserPrompts.h"
#include "operations/UtcBias.h"
#include "projects/KeloProject.h"
#include "protocol/SynZebLinkL3.h"

namespace corvane {

class KeepAlive;

struct OperationContext {
  OperationContext(TSynZebLinkL3& com, OperationRunner& runner, UserPrompts& prompts,
                   const ConnectionSettings& settings)
      : com(com), runner(runner), prompts(prompts), settings(settings) {
    com.CancelFlag = &runner.CancelRequested();
  }

  TSynZebLinkL3& com;  // the one protocol object of this context; its stop byte is the runner's
  OperationRunner& runner;
  UserPrompts& prompts;
  const ConnectionSettings& settings;  // port and time-out, read afresh before every step
  KeepAlive* keepAlive = nullptr;      // started by a granted login; none in a console job
  TransferMode transferMode = TransferMode::Slow;
  std::string dataFolder;   // ends with "/"; holds Backup/, ToLoad/ and each job's Scratch/job.XXXXXX/
  StringList excludeMasks;  // of a backup's card files; empty: none
  // A load reads back what it wrote and fails when anything differs; the front ends set it from
  // their setting and options.
  bool verifyAfterLoad = true;
  // A load sends the project's data alone (registers, databox, card files) and leaves the
  // controller's program as it is, whether or not the project's program would fit.
  bool loadDataOnly = false;
  // The 500 ms between a controller command and its check (a plain sleep when empty).
  WaitFunction requestWait;
  // The PC's clock (backup folder names) and time-zone bias in minutes (UTC = local + bias); tests
  // replace them.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  std::function<bool(int& biasMinutes)> localBias = ReadLocalUtcBias;
  // Free bytes of a folder, against which an archive's extraction is checked first; tests replace it.
  FreeSpaceFunction freeSpace = FreeBytesIn;
  // A stop asked for from outside the operation (a signal, a fleet run's Cancel) in whatever state:
  // what the stop byte cannot end (an extraction, the checks before a halt, the wait for the
  // history's lock) asks this and ends before anything changes. Empty: never.
  std::function<bool()> stopRequested;
  bool StopRequested() const { return stopRequested && stopRequested(); }
  // The run state the operations so far left the controller in (a halt, a restart); whoever reports
  // the job reads it at its end and sets it back to Untouched before the next.
  ControllerLeft controllerLeft = ControllerLeft::Untouched;
  // The extra connections of a FAST transfer.
  std::function<std::unique_ptr<TSynZebLinkL3>()> makeConnection = [] {
    return std::make_unique<TSynZebLinkL3>();
  };
};

}  // namespace corvane
