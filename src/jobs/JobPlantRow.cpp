/*
 * Links a job to its controller's row in the plant inventory. ByReach and ByName open the
 * inventory and resolve the row; on failure they keep a problem text and drop the inventory, and
 * the later calls then do little. History points the history target at the row's name and site,
 * and joins earlier branches into the row's branch. CheckDevice compares the answering device with
 * the stored fingerprint. Record stores the finished job that MakeJobEntry builds. RowFound runs
 * History and then CheckDevice once the device has answered.
 */
#include "jobs/JobPlantRow.h"

#include <exception>
#include <filesystem>

#include "history/BranchName.h"
#include "history/GitLibrary.h"
#include "history/HistoryStore.h"
#include "jobs/StepNames.h"
#include "operations/OperationRunner.h"
#include "plant/PlantDatabase.h"
#include "plant/PlantError.h"
#include "plant/PlantNames.h"

namespace corvane {
namespace {

std::string Trimmed(const std::string& text) {
  // Trims only spaces; text made only of spaces gives an empty string.
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

std::string OpenProblem(const std::string& dataFolder, const std::exception& error) {
  return "the plant inventory " + plant::PlantDatabasePath(dataFolder) +
         " is not used for this job: " + error.what();
}

// "controllers/<site>/<name>": the site level ("" without one) and the name.
std::pair<std::string, std::string> SiteAndName(const std::string& branch) {
  const std::string rest = branch.substr(std::string(kControllerBranchRoot).size());
  // The last slash splits site from name: "controllers/north/press" gives {"north", "press"}, and
  // with no slash the site is "". Each level is decoded.
  const std::size_t slash = rest.rfind('/');
  if (slash == std::string::npos) return {"", DecodeBranchLevel(rest)};
  return {DecodeBranchLevel(rest.substr(0, slash)), DecodeBranchLevel(rest.substr(slash + 1))};
}

}  // namespace

plant::ControllerReach ReachOf(const std::string& address, int port, const ChannelSettings& channel) {
  plant::ControllerReach reach;
  if (channel.Addressed()) {
    reach.address = address;
    reach.port = port;
    // An addressed channel keeps address and port. UDP records no channel word; any other
    // addressed channel does.
    if (channel.name != ChannelName::Udp) reach.channel = ChannelKindOf(channel.name).word;
  } else {
    // A line names the controller where an address would.
    reach.address = ChannelPlace(channel, address);
    reach.channel = ChannelKindOf(channel.name).word;
  }
  return reach;
}

plant::Fingerprint FingerprintOf(const DeviceModel& device) {
  plant::Fingerprint seen;
  // Trimming means spaces padding the device's texts do not make a different fingerprint.
  seen.cpuType = Trimmed(device.CpuType());
  seen.firmware = Trimmed(device.FirmwareVersion());
  seen.program = Trimmed(device.ProgramInfo().programName);
  return seen;
}

bool ChangesController(const JobSettings& job) {
  return job.Requested(kStepLoad) || job.Requested(kStepFlash) || job.Requested(kStepRestart);
}

std::string RowFound(JobPlantRow& row, const DeviceModel& device, JobSettings& job, OperationRunner& runner) {
  std::string warning;
  // The target is updated before the device check, so the job's backups go to the row's branch.
  job.history = row.History(job.history, warning);
  if (!warning.empty()) runner.ReportWarning(warning);
  const std::string anotherDevice = row.CheckDevice(device, job.newDevice);
  if (anotherDevice.empty()) return {};
  // A load, flash or restart gets the text back to stop on. Other jobs only warn; a device
  // accepted with /NEWDEVICE returns no text.
  if (ChangesController(job)) return anotherDevice;
  runner.ReportWarning(anotherDevice +
                       " (it is recorded in the plant inventory; a load, flash or restart "
                       "stops until /NEWDEVICE accepts it)");
  return {};
}

std::string AnotherControllerText(const plant::ControllerRow& row, const plant::Fingerprint& seen) {
  return "Another controller answers at " + plant::AddressName(row.reach) + ": was " +
         plant::DescribeDevice(row.fingerprint) + ", now " + plant::DescribeDevice(seen);
}

JobPlantRow::JobPlantRow(JobPlantRow&&) noexcept = default;
JobPlantRow& JobPlantRow::operator=(JobPlantRow&&) noexcept = default;
JobPlantRow::~JobPlantRow() = default;

JobPlantRow JobPlantRow::ByReach(const std::string& dataFolder, const plant::ControllerReach& reach) {
  JobPlantRow found;
  try {
    found.inventory_ = std::make_unique<plant::Inventory>(dataFolder);
    found.row_ = found.inventory_->ResolveByReach(reach, std::time(nullptr));
  } catch (const std::exception& error) {
    // Dropping the inventory leaves no half-set-up state behind: no row and no inventory, just the
    // problem text.
    found.inventory_.reset();
    found.problem_ = OpenProblem(dataFolder, error);
  }
  return found;
}

JobPlantRow JobPlantRow::ByName(const std::string& dataFolder, const std::string& name,
                                const plant::ControllerReach& reach) {
  JobPlantRow found;
  try {
    found.inventory_ = std::make_unique<plant::Inventory>(dataFolder);
  } catch (const std::exception& error) {
    found.problem_ = OpenProblem(dataFolder, error);
    return found;
  }
  try {
    // A fleet file names no site: the one site that has the name is meant.
    std::string site;
    if (const auto named = found.inventory_->FindByName(name)) site = named->site;
    found.row_ = found.inventory_->ResolveByName(name, site, reach, std::time(nullptr));
  } catch (const plant::PlantError& error) {
    // A name conflict refuses the row outright, with no fallback by address.
    if (error.Kind() == plant::PlantErrorKind::Conflict) {
      found.refused_ = true;
      found.problem_ = error.what();
      found.inventory_.reset();
    } else if (error.Kind() == plant::PlantErrorKind::BadInput) {
      // A label the file may hold but the inventory cannot take as a name (a line break): the row
      // is the controller's by its address.
      // Its message quotes the name, which may hold control characters: the log gets none of them.
      found.problem_ =
          "the plant inventory takes no controller name with a control character, a space at either end or "
          "more than " +
          std::to_string(plant::kNameLengthLimit) + " bytes: it finds this controller by its address";
      // Here the inventory is kept, and problem_ explains why the row is found by address rather
      // than by name.
      try {
        found.row_ = found.inventory_->ResolveByReach(reach, std::time(nullptr));
      } catch (const std::exception& again) {
        found.problem_ = OpenProblem(dataFolder, again);
        found.inventory_.reset();
      }
    } else {
      found.problem_ = OpenProblem(dataFolder, error);
      found.inventory_.reset();
    }
  } catch (const std::exception& error) {
    found.problem_ = OpenProblem(dataFolder, error);
    found.inventory_.reset();
  }
  return found;
}

HistoryTarget JobPlantRow::History(const HistoryTarget& settings, std::string& warning) {
  HistoryTarget target = settings;
  // Without a row, the stored settings stand unchanged.
  if (!row_) return target;
  target.controllerName = row_->name;
  // The row's site replaces the settings' site only when it has one.
  if (!row_->site.empty()) target.site = row_->site;
  const std::string branch = ControllerBranch(target.site, target.controllerName);
  std::error_code missing;
  // With no history folder, or with the branch already stored on the row, there is nothing to
  // join.
  if (target.folder.empty() || row_->historyBranch == branch) return target;
  try {
    // libgit2 stays set up for the process, as for the commits (BackupHistory.cpp).
    static const history::GitLibrary keptSetUp;
    std::vector<std::string> others;
    // When the repository does not exist yet, nothing is joined, but the branch is still stored on
    // the row.
    if (std::filesystem::exists(target.folder, missing)) {
      const HistoryStore store = HistoryStore::OpenExisting(target.folder);
      if (!row_->historyBranch.empty()) {
        // Renamed, or moved to another site: its branch follows.
        others.push_back(row_->historyBranch);
      } else {
        // The first use: every branch this controller's versions went to before, named by its
        // address, by a fleet's name or by the window's program, under no site or this one.
        const std::string address = row_->reach.address + ":" + std::to_string(row_->reach.port);
        // Three sites times two names give six candidate branches; duplicates appear when the
        // sites are equal.
        for (const std::string& site : {std::string(), settings.site, target.site})
          for (const std::string& name : {address, row_->name})
            others.push_back(ControllerBranch(site, name));
        for (const std::string& candidate : store.BranchesAtAddress(address)) {
          const auto [site, name] = SiteAndName(candidate);
          // Branches under any site other than no site, the settings' site or the row's site are
          // left out.
          if (!site.empty() && site != settings.site && site != target.site) continue;
          // The branch of another row that stood at this address before (a retired controller).
          bool another = false;
          try {
            const auto holder = inventory_->FindByName(name);
            another = holder && holder->id != row_->id;
          } catch (const plant::PlantError&) {
            // A name the inventory cannot look up counts as another row's, so its branch is not
            // joined.
            another = true;
          }
          if (!another) others.push_back(candidate);
        }
      }
      store.JoinBranches(branch, others);
    }
    // Stored only after the join succeeds. A failure leaves historyBranch unchanged, so the next
    // job tries again.
    inventory_->SetHistoryBranch(row_->id, branch);
    row_->historyBranch = branch;
  } catch (const std::exception& error) {
    // The target keeps the row's name and site even when the join fails.
    warning = "History: the versions of " + row_->name + " could not be joined into " + branch + ": " +
              error.what();
  }
  return target;
}

std::string JobPlantRow::CheckDevice(const DeviceModel& device, bool acceptNew) {
  // Cleared on every call, so a check that passes leaves no earlier text behind.
  otherDeviceSeen_.clear();
  if (!row_) return {};
  const plant::Fingerprint seen = FingerprintOf(device);
  // Every verdict other than OtherDevice passes.
  if (plant::CompareFingerprints(row_->fingerprint, seen) != plant::FingerprintVerdict::OtherDevice)
    return {};
  otherDeviceSeen_ = AnotherControllerText(*row_, seen);
  // An accepted device replaces the stored fingerprint and returns no text, while otherDeviceSeen_
  // still holds the change.
  if (acceptNew) {
    try {
      inventory_->AcceptDevice(row_->id, seen);
      row_->fingerprint = seen;
      row_->fingerprintChange.clear();
    } catch (const std::exception& error) {
      return AnotherControllerText(*row_, seen) + " (it could not be accepted: " + error.what() + ")";
    }
    return {};
  }
  return AnotherControllerText(*row_, seen);
}

std::string JobPlantRow::Record(const plant::JobEntry& entry) {
  // Without a row the job is not recorded, and the reason found at opening is returned.
  if (!row_) return problem_;
  try {
    const plant::RecordedJob recorded = inventory_->RecordJob(row_->id, entry);
    // deviceChange_ is set only when the inventory itself judged the device to be another one.
    deviceChange_ = recorded.fingerprint == plant::FingerprintVerdict::OtherDevice
                        ? AnotherControllerText(*row_, entry.seen.value_or(plant::Fingerprint{}))
                        : std::string();
    return {};
  } catch (const std::exception& error) {
    return "the job was not recorded in the plant inventory " + inventory_->Path() + ": " + error.what();
  }
}

plant::JobEntry MakeJobEntry(const char* origin, const JobResult& result, const DeviceModel& device,
                             int exitCode, std::time_t started, std::time_t ended) {
  plant::JobEntry entry;
  entry.started = static_cast<std::int64_t>(started);
  entry.ended = static_cast<std::int64_t>(ended);
  entry.origin = origin;
  for (const StepRecord& step : result.steps) {
    entry.steps += (entry.steps.empty() ? "" : ", ") + step.step;
    // Each step overwrites the message, so the entry keeps the last step's message.
    entry.message = step.message;
    entry.backedUp = entry.backedUp || (step.step == kStepBackup && step.outcome == JobOutcome::Succeeded);
  }
  entry.outcome = JobOutcomeName(result.outcome);
  entry.exitCode = exitCode;
  entry.archive = result.archivePath;
  // A backup counts only when a backup step succeeded and an archive path was written.
  entry.backedUp = entry.backedUp && !entry.archive.empty();
  // Change flags are set only for a committed version the history recorded without error; a first
  // version sets the flags of every kind it holds.
  if (result.history && result.history->error.empty() && result.history->committed)
    for (const std::string& kind : result.history->changeKinds) {
      entry.programChanged = entry.programChanged || kind == "program";
      entry.cardsChanged = entry.cardsChanged || kind == "card";
      entry.dataChanged = entry.dataChanged || kind == "data";
    }
  // Only a found device has a fingerprint. Otherwise `seen` stays empty, and Record compares
  // against an empty fingerprint.
  if (result.deviceFound) entry.seen = FingerprintOf(device);
  return entry;
}

}  // namespace corvane
