// The plant inventory: one row per controller in Plant.db. Every way a job meets a controller
// resolves here to a row (by how it is reached, or by the name a fleet file gives it), and every job
// leaves its state on the row together with its index row, in one transaction. A method that
// changes rows runs as one write transaction: with several processes writing at once, each waits
// for the others (kBusyTimeoutMs) and nothing is lost.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plant/ControllerRow.h"
#include "plant/JobEntry.h"
#include "plant/Sqlite.h"

namespace corvane::plant {

class Inventory {
 public:
  // Opens Plant.db in `dataFolder` (OpenPlantDatabase).
  explicit Inventory(const std::string& dataFolder);
  const std::string& Path() const { return db_->Path(); }

  // A new named row. Conflict when the site has a controller of that name or another row is
  // reached the same way; a retired row of the same name and site comes back with the new values.
  ControllerRow Add(const NewController& controller, std::int64_t now);

  // Adds each controller, or changes the row of its name and site to its values, all or none.
  // Returns how many rows were added and how many changed.
  std::pair<int, int> Import(const std::vector<NewController>& controllers, std::int64_t now);

  // Rows that are not retired, by site then name, one at a time (the plant may be large).
  void EachRow(const RowFilter& filter, const std::function<void(const ControllerRow&)>& row);
  std::vector<ControllerRow> List(const RowFilter& filter = {});

  // The row of that name (retired ones too); without `site`, in any site, and a Conflict when two
  // sites have one of that name.
  std::optional<ControllerRow> FindByName(const std::string& name,
                                          const std::optional<std::string>& site = {});
  // The row that is not retired and is reached that way.
  std::optional<ControllerRow> FindByReach(const ControllerReach& reach);
  std::optional<ControllerRow> FindById(std::int64_t id);

  // The row of a controller met by how it is reached (console and window jobs). A controller met
  // for the first time gets a row named AddressName(reach), which the first real name replaces.
  ControllerRow ResolveByReach(const ControllerReach& reach, std::int64_t now);

  // The row of a controller a fleet file names. The row of that name when there is one (its reach
  // follows the file); else the row reached that way, which takes the name while it has none yet;
  // else a new row. A row reached that way that has another real name is a Conflict naming both,
  // and nothing changes.
  ControllerRow ResolveByName(const std::string& name, const std::string& site, const ControllerReach& reach,
                              std::int64_t now);

  // Gives the row a new real name. NotFound, or Conflict when the site has one of that name.
  void Rename(const std::string& oldName, const std::string& newName,
              const std::optional<std::string>& site = {});
  // Takes the row out of the lists and the metrics; its job records and history stay.
  void Retire(const std::string& name, const std::optional<std::string>& site = {});

  // The job's state on its row and its index row, in one transaction: both or neither.
  RecordedJob RecordJob(std::int64_t controllerId, const JobEntry& job);
  // Takes `seen` as the device of the row from now on (a controller knowingly replaced).
  void AcceptDevice(std::int64_t controllerId, const Fingerprint& seen);
  // Notes the history branch that holds the row's versions now.
  void SetHistoryBranch(std::int64_t controllerId, const std::string& branch);

  // The index rows of one controller, newest first; at most `limit`.
  std::vector<JobIndexRow> JobsOf(std::int64_t controllerId, std::size_t limit);
  std::int64_t JobCount();

  SqliteDatabase& Database() { return *db_; }

 private:
  ControllerRow InsertRow(const NewController& controller, bool named, std::int64_t now);
  void UpdateRow(std::int64_t id, const NewController& controller);
  void SetTags(std::int64_t id, const std::vector<std::string>& tags);
  void CheckReachFree(const ControllerReach& reach, std::int64_t exceptId, const std::string& name);
  ControllerRow Require(const std::string& name, const std::optional<std::string>& site);

  std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace corvane::plant
