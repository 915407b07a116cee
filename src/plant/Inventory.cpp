/*
 * Keeps the plant's controller rows and their job records in the plant database, with every row
 * lookup reading the same column list through ReadRow. Add and Import create or update named rows,
 * ResolveByReach and ResolveByName find or create the row a job runs against, Rename and Retire
 * change existing rows, and RecordJob stores a job's outcome on its row and in job_records. A
 * change that reads before it writes does both inside one SqliteTransaction, so its checks and its
 * write see the same rows. A retired row drops out of listings and reach lookups but still holds
 * its name, and Add or ResolveByName can bring it back.
 */
#include "plant/Inventory.h"

#include <algorithm>

#include "base/SplitText.h"
#include "plant/PlantDatabase.h"
#include "plant/PlantError.h"
#include "plant/PlantNames.h"

namespace corvane::plant {
namespace {

// ReadRow reads these columns by position, so a column added here must also be read at its index
// there. Tags arrive as one ';'-joined text from a subquery, and program and history_branch come
// last, at 28 and 29.
constexpr const char* kRowColumns =
    "SELECT c.id, c.name, c.named, c.site, c.address, c.port, c.channel, c.channel_settings, c.user_name, "
    "c.password_env, c.password_file, c.cpu_type, c.series, c.firmware, c.interfaces, c.fingerprint_change, "
    "c.added, c.last_attempt, c.last_success, c.last_backup, c.last_backup_archive, c.last_program_change, "
    "c.last_card_change, c.last_data_change, c.last_result, c.last_message, c.retired, "
    "(SELECT group_concat(tag, ';') FROM controller_tags t WHERE t.controller_id = c.id), c.program, "
    "c.history_branch "
    "FROM controllers c ";

// Reads the current result row of a query built on kRowColumns.
ControllerRow ReadRow(const SqliteStatement& s) {
  ControllerRow row;
  row.id = s.Int(0);
  row.name = s.Text(1);
  row.named = s.Int(2) != 0;
  row.site = s.Text(3);
  row.reach = {s.Text(4), static_cast<int>(s.Int(5)), s.Text(6), s.Text(7)};
  row.userName = s.Text(8);
  row.passwordEnv = s.Text(9);
  row.passwordFile = s.Text(10);
  // The fingerprint's program is left empty by this brace list and filled from column 28 below.
  row.fingerprint = {s.Text(11), s.Text(12), s.Text(13), s.Text(14)};
  row.fingerprintChange = s.Text(15);
  row.added = s.Int(16);
  row.lastAttempt = s.OptionalInt(17);
  row.lastSuccess = s.OptionalInt(18);
  row.lastBackup = s.OptionalInt(19);
  row.lastBackupArchive = s.Text(20);
  row.lastProgramChange = s.OptionalInt(21);
  row.lastCardChange = s.OptionalInt(22);
  row.lastDataChange = s.OptionalInt(23);
  row.lastResult = s.Text(24);
  row.lastMessage = s.Text(25);
  row.retired = s.Int(26) != 0;
  // Tags never hold ";" (CheckTag), so it separates them safely.
  const std::string tags = s.Text(27);
  // Only non-empty text is split, so a row without tags keeps an empty list.
  if (!tags.empty()) row.tags = SplitText(tags, ';');
  // group_concat gives its values in no set order, so sorting keeps ControllerRow::tags sorted.
  std::sort(row.tags.begin(), row.tags.end());
  row.fingerprint.program = s.Text(28);
  row.historyBranch = s.Text(29);
  return row;
}

// Takes only the first result row. A caller that must rule out a second match steps again itself,
// as FindByName does.
std::optional<ControllerRow> OneRow(SqliteStatement& statement) {
  if (!statement.Step()) return std::nullopt;
  return ReadRow(statement);
}

// Gives the " at site X" suffix used in messages, or nothing for a controller without a site.
std::string SiteText(const std::string& site) {
  return site.empty() ? "" : " at site " + site;
}

// Runs the name, site and tag checks, and the variable check only when passwordEnv is set. It
// rejects a password that would come from both a variable and a file.
void CheckController(const NewController& controller) {
  CheckName(controller.name);
  CheckSite(controller.site);
  for (const std::string& tag : controller.tags) CheckTag(tag);
  if (!controller.passwordEnv.empty()) CheckVariableName(controller.passwordEnv);
  if (!controller.passwordEnv.empty() && !controller.passwordFile.empty())
    throw PlantError(PlantErrorKind::BadInput,
                     "the password of " + controller.name + " comes from a variable or a file, not both");
}

}  // namespace

// An outcome of "differs" counts as succeeded too, so RecordJob also moves last_success forward
// for it.
bool JobSucceeded(const std::string& outcome) {
  return outcome == "succeeded" || outcome == "differs";
}

// An empty outcome, "skipped" and "nothing requested" count as neither success nor failure. Every
// other outcome that is not a success counts as failed.
bool JobFailed(const std::string& outcome) {
  return !outcome.empty() && !JobSucceeded(outcome) && outcome != "skipped" && outcome != "nothing requested";
}

Inventory::Inventory(const std::string& dataFolder) : db_(OpenPlantDatabase(dataFolder)) {}

// FindByReach skips retired rows, so the reach of a retired controller can be taken again. Passing
// 0 as exceptId compares against whichever live row holds the reach.
void Inventory::CheckReachFree(const ControllerReach& reach, std::int64_t exceptId, const std::string& name) {
  const std::optional<ControllerRow> holder = FindByReach(reach);
  if (holder && holder->id != exceptId)
    throw PlantError(PlantErrorKind::Conflict, "the plant reaches " + holder->name + " at " +
                                                   AddressName(reach) + " already; " + name +
                                                   " cannot have that address too");
}

// Replaces the row's tags in full: the old ones are deleted, then each given tag is inserted. The
// insert statement is reset after each run so that it can be bound and run again.
void Inventory::SetTags(std::int64_t id, const std::vector<std::string>& tags) {
  db_->Prepare("DELETE FROM controller_tags WHERE controller_id = ?").Bind(1, id).Run();
  SqliteStatement insert =
      db_->Prepare("INSERT OR IGNORE INTO controller_tags (controller_id, tag) VALUES (?, ?)");
  for (const std::string& tag : tags) {
    insert.Bind(1, id).Bind(2, tag).Run();
    insert.Reset();
  }
}

// Sets only the name, reach, password sources and `added`; the job and fingerprint columns keep
// their column defaults. The row is read back through FindById, so the caller gets it exactly as
// ReadRow reads it.
ControllerRow Inventory::InsertRow(const NewController& c, bool named, std::int64_t now) {
  db_->Prepare(
         "INSERT INTO controllers (name, named, site, address, port, channel, channel_settings, user_name, "
         "password_env, password_file, added) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(1, c.name)
      .Bind(2, std::int64_t{named ? 1 : 0})
      .Bind(3, c.site)
      .Bind(4, c.reach.address)
      .Bind(5, std::int64_t{c.reach.port})
      .Bind(6, c.reach.channel)
      .Bind(7, c.reach.channelSettings)
      .Bind(8, c.userName)
      .Bind(9, c.passwordEnv)
      .Bind(10, c.passwordFile)
      .Bind(11, now)
      .Run();
  // Read before SetTags runs its own inserts, which would change the last inserted id.
  const std::int64_t id = db_->LastInsertId();
  SetTags(id, c.tags);
  return *FindById(id);
}

// Overwrites everything a NewController holds, marks the row named and clears retired, so updating
// a retired row brings it back. The last-job fields and the fingerprint are kept.
void Inventory::UpdateRow(std::int64_t id, const NewController& c) {
  db_->Prepare(
         "UPDATE controllers SET name = ?, named = 1, site = ?, address = ?, port = ?, channel = ?, "
         "channel_settings = ?, user_name = ?, password_env = ?, password_file = ?, retired = 0 WHERE id = ?")
      .Bind(1, c.name)
      .Bind(2, c.site)
      .Bind(3, c.reach.address)
      .Bind(4, std::int64_t{c.reach.port})
      .Bind(5, c.reach.channel)
      .Bind(6, c.reach.channelSettings)
      .Bind(7, c.userName)
      .Bind(8, c.passwordEnv)
      .Bind(9, c.passwordFile)
      .Bind(10, id)
      .Run();
  SetTags(id, c.tags);
}

// A live row with the same name at the site is a conflict. A retired row with that name is reused
// with the same id, so its job records stay attached instead of a second row being made.
ControllerRow Inventory::Add(const NewController& controller, std::int64_t now) {
  CheckController(controller);
  SqliteTransaction transaction(*db_);
  const std::optional<ControllerRow> same = FindByName(controller.name, controller.site);
  if (same && !same->retired)
    throw PlantError(PlantErrorKind::Conflict, "the plant has a controller named " + controller.name +
                                                   SiteText(controller.site) + " already");
  CheckReachFree(controller.reach, same ? same->id : 0, controller.name);
  ControllerRow row;
  if (same) {
    UpdateRow(same->id, controller);
    row = *FindById(same->id);
  } else {
    row = InsertRow(controller, true, now);
  }
  transaction.Commit();
  return row;
}

// Every entry is checked before the transaction opens, so one bad entry stops the import before
// anything is written. Unlike Add, an existing row with the same name is updated rather than
// rejected. Returns {added, changed}.
std::pair<int, int> Inventory::Import(const std::vector<NewController>& controllers, std::int64_t now) {
  for (const NewController& controller : controllers) CheckController(controller);
  SqliteTransaction transaction(*db_);
  int added = 0;
  int changed = 0;
  for (const NewController& controller : controllers) {
    const std::optional<ControllerRow> same = FindByName(controller.name, controller.site);
    // Later entries see the rows that earlier entries inserted or moved in this transaction, so
    // two entries with one reach conflict.
    CheckReachFree(controller.reach, same ? same->id : 0, controller.name);
    if (same) {
      UpdateRow(same->id, controller);
      ++changed;
    } else {
      InsertRow(controller, true, now);
      ++added;
    }
  }
  transaction.Commit();
  return {added, changed};
}

// A site left unset binds NULL and matches every site, while an empty site string matches only
// rows without a site. An empty tag matches every row. Rows come ordered by site, then name.
void Inventory::EachRow(const RowFilter& filter, const std::function<void(const ControllerRow&)>& row) {
  SqliteStatement rows = db_->Prepare(
      std::string(kRowColumns) +
      "WHERE c.retired = 0 AND (?1 IS NULL OR c.site = ?1) AND (?2 = '' OR EXISTS (SELECT 1 FROM "
      "controller_tags t WHERE t.controller_id = c.id AND t.tag = ?2)) ORDER BY c.site, c.name");
  if (filter.site)
    rows.Bind(1, *filter.site);
  else
    rows.BindNull(1);
  rows.Bind(2, filter.tag);
  while (rows.Step()) row(ReadRow(rows));
}

std::vector<ControllerRow> Inventory::List(const RowFilter& filter) {
  std::vector<ControllerRow> rows;
  EachRow(filter, [&](const ControllerRow& row) { rows.push_back(row); });
  return rows;
}

// Retired rows are included. When more than one row matches, the call throws Conflict naming the
// first two sites in site order, as in "sites A and B both have a controller named P1".
std::optional<ControllerRow> Inventory::FindByName(const std::string& name,
                                                   const std::optional<std::string>& site) {
  SqliteStatement rows = db_->Prepare(std::string(kRowColumns) +
                                      "WHERE c.name = ?1 AND (?2 IS NULL OR c.site = ?2) ORDER BY c.site");
  rows.Bind(1, name);
  if (site)
    rows.Bind(2, *site);
  else
    rows.BindNull(2);
  std::optional<ControllerRow> found = OneRow(rows);
  if (found && rows.Step())
    throw PlantError(PlantErrorKind::Conflict, "sites " + found->site + " and " + ReadRow(rows).site +
                                                   " both have a controller named " + name +
                                                   ": say which site");
  return found;
}

// Only live rows match. The channel must match exactly, so an empty channel and a named channel at
// the same address and port are different reaches.
std::optional<ControllerRow> Inventory::FindByReach(const ControllerReach& reach) {
  SqliteStatement rows = db_->Prepare(
      std::string(kRowColumns) + "WHERE c.retired = 0 AND c.address = ? AND c.port = ? AND c.channel = ?");
  rows.Bind(1, reach.address).Bind(2, std::int64_t{reach.port}).Bind(3, reach.channel);
  return OneRow(rows);
}

std::optional<ControllerRow> Inventory::FindById(std::int64_t id) {
  SqliteStatement rows = db_->Prepare(std::string(kRowColumns) + "WHERE c.id = ?");
  rows.Bind(1, id);
  return OneRow(rows);
}

// The first lookup runs without a transaction, which covers a controller already known. A miss
// opens a transaction and looks again before inserting a row that is named by its address and
// marked unnamed.
ControllerRow Inventory::ResolveByReach(const ControllerReach& reach, std::int64_t now) {
  if (std::optional<ControllerRow> row = FindByReach(reach)) return *row;
  SqliteTransaction transaction(*db_);
  // Another job may have met it in the meantime.
  std::optional<ControllerRow> row = FindByReach(reach);
  if (!row) {
    NewController controller;
    controller.name = AddressName(reach);
    controller.reach = reach;
    row = InsertRow(controller, false, now);
  }
  transaction.Commit();
  return *row;
}

ControllerRow Inventory::ResolveByName(const std::string& name, const std::string& site,
                                       const ControllerReach& reach, std::int64_t now) {
  CheckName(name);
  CheckSite(site);
  SqliteTransaction transaction(*db_);
  std::optional<ControllerRow> row = FindByName(name, site);
  const std::optional<ControllerRow> atReach = FindByReach(reach);
  // A known name takes precedence over the reach: the row keeps its id and job history, and only
  // its reach moves, which also un-retires it.
  if (row) {
    if (!(row->reach == reach) || row->retired) {
      // Another live row at the target reach blocks the move. For example, moving P1 to the reach
      // that P2 holds throws and leaves both rows unchanged.
      if (atReach && atReach->id != row->id)
        throw PlantError(PlantErrorKind::Conflict,
                         "the plant reaches " + atReach->name + " at " + AddressName(reach) + ", not " +
                             name + ": rename one of them with corvane-plant rename, or correct the address");
      db_->Prepare(
             "UPDATE controllers SET address = ?, port = ?, channel = ?, channel_settings = ?, retired = 0 "
             "WHERE id = ?")
          .Bind(1, reach.address)
          .Bind(2, std::int64_t{reach.port})
          .Bind(3, reach.channel)
          .Bind(4, reach.channelSettings)
          .Bind(5, row->id)
          .Run();
    }
  } else if (atReach && atReach->named) {
    // An unknown name whose reach already belongs to a named controller is refused rather than
    // silently renaming that controller.
    throw PlantError(PlantErrorKind::Conflict,
                     "the controller at " + AddressName(reach) + " is " + atReach->name +
                         SiteText(atReach->site) + " in the plant, not " + name +
                         ": rename it with corvane-plant rename, or correct the name");
  } else if (atReach) {
    // The first real name given to a controller met by its address replaces that address.
    db_->Prepare("UPDATE controllers SET name = ?, named = 1, site = ? WHERE id = ?")
        .Bind(1, name)
        .Bind(2, site)
        .Bind(3, atReach->id)
        .Run();
    // This is the copy from before the update; the final FindById re-reads the row so the caller
    // sees the new name and site.
    row = atReach;
  } else {
    // Neither the name nor the reach is known, so a new named row is made.
    NewController controller;
    controller.name = name;
    controller.site = site;
    controller.reach = reach;
    row = InsertRow(controller, true, now);
  }
  // The id is taken before the commit and the row is re-read afterwards, so the returned row shows
  // every update made above.
  const std::int64_t id = row->id;
  transaction.Commit();
  return *FindById(id);
}

// A retired row counts as missing here, so Rename and Retire act only on live controllers.
ControllerRow Inventory::Require(const std::string& name, const std::optional<std::string>& site) {
  std::optional<ControllerRow> row = FindByName(name, site);
  if (!row || row->retired)
    throw PlantError(PlantErrorKind::NotFound,
                     "the plant has no controller named " + name + (site ? SiteText(*site) : std::string()));
  return *row;
}

// The new name must be free at the row's own site among all rows, retired ones included, because
// FindByName sees retired rows. Renaming a row to its own current name passes, since other->id
// then equals row.id.
void Inventory::Rename(const std::string& oldName, const std::string& newName,
                       const std::optional<std::string>& site) {
  CheckName(newName);
  SqliteTransaction transaction(*db_);
  const ControllerRow row = Require(oldName, site);
  if (const auto other = FindByName(newName, row.site); other && other->id != row.id)
    throw PlantError(PlantErrorKind::Conflict,
                     "cannot rename " + oldName + " to " + newName + ": " +
                         (other->retired ? "a retired controller" : "another controller") +
                         SiteText(row.site) + " has that name");
  db_->Prepare("UPDATE controllers SET name = ?, named = 1 WHERE id = ?")
      .Bind(1, newName)
      .Bind(2, row.id)
      .Run();
  transaction.Commit();
}

// Only the flag is set: the row, its tags and its job records stay. From then on, listings, reach
// lookups and Require pass over it.
void Inventory::Retire(const std::string& name, const std::optional<std::string>& site) {
  SqliteTransaction transaction(*db_);
  const ControllerRow row = Require(name, site);
  db_->Prepare("UPDATE controllers SET retired = 1 WHERE id = ?").Bind(1, row.id).Run();
  transaction.Commit();
}

// Updates the row's times, last result and fingerprint, and adds one job_records entry, both in
// one transaction. Returns the fingerprint verdict, any change note and the new record's id.
RecordedJob Inventory::RecordJob(std::int64_t controllerId, const JobEntry& job) {
  SqliteTransaction transaction(*db_);
  const std::optional<ControllerRow> row = FindById(controllerId);
  if (!row)
    throw PlantError(PlantErrorKind::NotFound,
                     "the plant has no controller row " + std::to_string(controllerId) + " for the job");
  RecordedJob recorded;
  Fingerprint fingerprint = row->fingerprint;
  std::string change = row->fingerprintChange;
  // With no fingerprint seen, the stored fingerprint and its change note are written back
  // unchanged.
  if (job.seen) {
    recorded.fingerprint = CompareFingerprints(row->fingerprint, *job.seen);
    // For example, the note reads "was CPU-K64 (series K), now CPU-M32 (series M)" when a device
    // of another type answers at the row's reach.
    if (recorded.fingerprint == FingerprintVerdict::OtherDevice) {
      // The accepted device stays, so that a later load still stops until the new one is accepted.
      change = "was " + DescribeDevice(row->fingerprint) + ", now " + DescribeDevice(*job.seen);
      recorded.fingerprintChange = change;
    } else if (recorded.fingerprint != FingerprintVerdict::Same) {
      fingerprint = *job.seen;
    }
  }
  const bool succeeded = JobSucceeded(job.outcome);
  const std::optional<std::int64_t> ended = job.ended;
  // A time is bound only for what happened, and NULL leaves that column as it was. In the update
  // below, every expression sees the row's values from before it. So a job started at 100 that
  // records after one started at 200 leaves last_attempt at 200 (max of 200 and 100), and
  // last_result keeps the later job's outcome because 100 >= 200 fails.
  auto when = [&](bool happened) { return happened ? ended : std::nullopt; };
  // Jobs running side by side end in any order: each time only ever moves forward, and the last
  // result is that of the job that started last.
  db_->Prepare(
         "UPDATE controllers SET last_attempt = max(coalesce(last_attempt, ?1), ?1), "
         "last_success = CASE WHEN ?2 IS NULL THEN last_success ELSE max(coalesce(last_success, ?2), ?2) "
         "END, "
         "last_backup = CASE WHEN ?3 IS NULL THEN last_backup ELSE max(coalesce(last_backup, ?3), ?3) END, "
         "last_backup_archive = CASE WHEN ?3 IS NOT NULL AND ?3 >= coalesce(last_backup, ?3) THEN ?4 "
         "ELSE last_backup_archive END, "
         "last_program_change = CASE WHEN ?5 IS NULL THEN last_program_change "
         "ELSE max(coalesce(last_program_change, ?5), ?5) END, "
         "last_card_change = CASE WHEN ?6 IS NULL THEN last_card_change "
         "ELSE max(coalesce(last_card_change, ?6), ?6) END, "
         "last_data_change = CASE WHEN ?7 IS NULL THEN last_data_change "
         "ELSE max(coalesce(last_data_change, ?7), ?7) END, "
         "last_result = CASE WHEN ?1 >= coalesce(last_attempt, ?1) THEN ?8 ELSE last_result END, "
         "last_message = CASE WHEN ?1 >= coalesce(last_attempt, ?1) THEN ?9 ELSE last_message END, "
         "cpu_type = ?10, series = ?11, firmware = ?12, interfaces = ?13, fingerprint_change = ?14, program "
         "= ?16 "
         "WHERE id = ?15")
      .Bind(1, job.started)
      .Bind(2, when(succeeded))
      .Bind(3, when(job.backedUp))
      .Bind(4, job.archive)
      .Bind(5, when(job.programChanged))
      .Bind(6, when(job.cardsChanged))
      .Bind(7, when(job.dataChanged))
      .Bind(8, job.outcome)
      .Bind(9, job.message)
      .Bind(10, fingerprint.cpuType)
      .Bind(11, fingerprint.series)
      .Bind(12, fingerprint.firmware)
      .Bind(13, fingerprint.interfaces)
      .Bind(14, change)
      .Bind(15, controllerId)
      .Bind(16, fingerprint.program)
      .Run();
  // Stored as NULL when the job gave no exit code.
  std::optional<std::int64_t> exitCode;
  if (job.exitCode) exitCode = *job.exitCode;
  db_->Prepare(
         "INSERT INTO job_records (controller_id, started, ended, origin, steps, outcome, exit_code, "
         "message, "
         "archive, run_folder, record_offset) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(1, controllerId)
      .Bind(2, job.started)
      .Bind(3, job.ended)
      .Bind(4, job.origin)
      .Bind(5, job.steps)
      .Bind(6, job.outcome)
      .Bind(7, exitCode)
      .Bind(8, job.message)
      .Bind(9, job.archive)
      .Bind(10, job.runFolder)
      .Bind(11, job.recordOffset)
      .Run();
  // Read right after the record's insert, before the commit.
  recorded.recordId = db_->LastInsertId();
  transaction.Commit();
  return recorded;
}

// Overwrites the stored fingerprint with the one seen and clears the change note, so later jobs
// compare against the device just accepted.
void Inventory::AcceptDevice(std::int64_t controllerId, const Fingerprint& seen) {
  SqliteTransaction transaction(*db_);
  db_->Prepare(
         "UPDATE controllers SET cpu_type = ?, series = ?, firmware = ?, interfaces = ?, program = ?, "
         "fingerprint_change = '' WHERE id = ?")
      .Bind(1, seen.cpuType)
      .Bind(2, seen.series)
      .Bind(3, seen.firmware)
      .Bind(4, seen.interfaces)
      .Bind(5, seen.program)
      .Bind(6, controllerId)
      .Run();
  transaction.Commit();
}

// A single update with no transaction, since nothing is read first.
void Inventory::SetHistoryBranch(std::int64_t controllerId, const std::string& branch) {
  db_->Prepare("UPDATE controllers SET history_branch = ? WHERE id = ?")
      .Bind(1, branch)
      .Bind(2, controllerId)
      .Run();
}

// Newest jobs come first; id breaks ties between jobs started in the same second. `limit` caps how
// many are returned.
std::vector<JobIndexRow> Inventory::JobsOf(std::int64_t controllerId, std::size_t limit) {
  SqliteStatement rows = db_->Prepare(
      "SELECT id, controller_id, started, ended, origin, steps, outcome, exit_code, message, archive, "
      "run_folder, "
      "record_offset FROM job_records WHERE controller_id = ? ORDER BY started DESC, id DESC LIMIT ?");
  rows.Bind(1, controllerId).Bind(2, static_cast<std::int64_t>(limit));
  std::vector<JobIndexRow> jobs;
  while (rows.Step()) {
    JobIndexRow index;
    index.id = rows.Int(0);
    index.controllerId = rows.Int(1);
    index.job.started = rows.Int(2);
    index.job.ended = rows.Int(3);
    index.job.origin = rows.Text(4);
    index.job.steps = rows.Text(5);
    index.job.outcome = rows.Text(6);
    if (const auto code = rows.OptionalInt(7)) index.job.exitCode = static_cast<int>(*code);
    index.job.message = rows.Text(8);
    index.job.archive = rows.Text(9);
    index.job.runFolder = rows.Text(10);
    index.job.recordOffset = rows.OptionalInt(11);
    jobs.push_back(std::move(index));
  }
  return jobs;
}

// Counts the job records of every controller, retired ones included.
std::int64_t Inventory::JobCount() {
  SqliteStatement count = db_->Prepare("SELECT count(*) FROM job_records");
  return count.Step() ? count.Int(0) : 0;
}

}  // namespace corvane::plant
