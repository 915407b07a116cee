// The plant inventory's row a job runs for: found by how the controller is reached (console and
// window jobs) or by the name a fleet file gives it, checked against the device that answers
// before anything changes it, and given the job's state when the job ends, with its index row.
//
// The inventory is a record beside the job, like the history: one that cannot be opened (damaged,
// of a newer version, read-only) never loses the job. The job runs as it would without it, its
// record goes to JOBS.JSONL as always, and Problem() says which file failed and why, for the log.
// What it cannot do then is notice a swapped controller. A fleet file's name that the inventory
// refuses is different: that controller is sent nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "discovery/DeviceModel.h"
#include "jobs/HistoryTarget.h"
#include "jobs/JobResult.h"
#include "jobs/JobSettings.h"
#include "plant/ControllerRow.h"
#include "plant/Inventory.h"
#include "protocol/ChannelSettings.h"

namespace corvane {

// How a job reaches its controller, as the inventory keys it: address and port over UDP; the
// channel's kind besides them on another channel; the line's place on a line of its own.
plant::ControllerReach ReachOf(const std::string& address, int port, const ChannelSettings& channel);

// What the controller reports about itself, as the inventory compares it.
plant::Fingerprint FingerprintOf(const DeviceModel& device);

class OperationRunner;
class JobPlantRow;
// What a job does once its controller answered and `row` was looked up: points the job's history at the row
// (History), and checks the device: the refusal when another device answers and `job` would change it (a
// load, flash or restart without /NEWDEVICE), else empty, after a warning when it only reads it (the backup
// of a running plant is still taken).
std::string RowFound(JobPlantRow& row, const DeviceModel& device, JobSettings& job, OperationRunner& runner);

// Load, flash and restart: the steps that change the controller (a backup, a comparison and the
// clock leave its program alone).
bool ChangesController(const JobSettings& job);

// "Another controller answers at 127.0.0.1:40002: was CPU-K64 PUMPSTATION, now CPU-L128 PACKLINE"
std::string AnotherControllerText(const plant::ControllerRow& row, const plant::Fingerprint& seen);

class JobPlantRow {
 public:
  // Opens the data folder's Plant.db and finds (or makes) the row of the controller reached at
  // `reach`.
  static JobPlantRow ByReach(const std::string& dataFolder, const plant::ControllerReach& reach);
  // The row a fleet file names `name`, reached at `reach`: in the one site that has that name, else
  // without a site. Refused() when the row reached there has another real name.
  static JobPlantRow ByName(const std::string& dataFolder, const std::string& name,
                            const plant::ControllerReach& reach);

  JobPlantRow(JobPlantRow&&) noexcept;
  JobPlantRow& operator=(JobPlantRow&&) noexcept;
  ~JobPlantRow();

  bool Found() const { return row_.has_value(); }
  const plant::ControllerRow& Row() const { return *row_; }
  // Why there is no row: the file and the cause, or the inventory's refusal of a name.
  const std::string& Problem() const { return problem_; }
  // The name conflicts with the inventory: the job must not reach the controller.
  bool Refused() const { return refused_; }

  // The history target of the row: its name, and its site (else the setting's), with every older
  // branch of the controller joined into that branch first (see HistoryStore::JoinBranches). A
  // failure of the join is a warning in `warning`; the target stands.
  HistoryTarget History(const HistoryTarget& settings, std::string& warning);

  // Once the device has answered: AnotherControllerText when a device other than the row's answers,
  // else empty. `acceptNew` (/NEWDEVICE, "newDevice") takes the new device as the row's instead.
  // The caller stops a job that would change the controller, and warns on one that only reads it
  // (the row records the change when the job ends).
  std::string CheckDevice(const DeviceModel& device, bool acceptNew);
  // What the last CheckDevice found, accepted or not: AnotherControllerText, else empty.
  const std::string& OtherDeviceSeen() const { return otherDeviceSeen_; }

  // The job's state on the row and its index row, in one transaction. Empty when done, else what
  // failed (the file named) for the log. `entry` as MakeJobEntry gives it.
  std::string Record(const plant::JobEntry& entry);
  // What the last Record found: another device answered (empty: none).
  const std::string& DeviceChange() const { return deviceChange_; }

 private:
  JobPlantRow() = default;

  std::unique_ptr<plant::Inventory> inventory_;
  std::optional<plant::ControllerRow> row_;
  std::string problem_;
  bool refused_ = false;
  std::string deviceChange_;
  std::string otherDeviceSeen_;
};

// The inventory's view of a job that ended: its times, outcome, the archive it wrote, the kinds of
// change its history found and what the device reported.
plant::JobEntry MakeJobEntry(const char* origin, const JobResult& result, const DeviceModel& device,
                             int exitCode, std::time_t started, std::time_t ended);

}  // namespace corvane
