#include "plant/PlantSchema.h"

#include <string>

#include "plant/PlantError.h"
#include "plant/Sqlite.h"

namespace corvane::plant {
namespace {

// Times are Unix seconds (UTC); NULL means never. A controller's name is unique within its site;
// `named` is 0 while the name is still the address:port it was first met by. Only one row that is
// not retired may stand for one way of reaching a controller. Tags live in their own table so that
// a filter by tag is an index look-up. The job records index JOBS.JSONL, which stays the log.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE controllers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL CHECK (name <> ''),
  named INTEGER NOT NULL DEFAULT 0,
  site TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL,
  port INTEGER NOT NULL CHECK (port BETWEEN 0 AND 65535),
  channel TEXT NOT NULL DEFAULT '',
  channel_settings TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  password_env TEXT NOT NULL DEFAULT '',
  password_file TEXT NOT NULL DEFAULT '',
  cpu_type TEXT NOT NULL DEFAULT '',
  series TEXT NOT NULL DEFAULT '',
  firmware TEXT NOT NULL DEFAULT '',
  interfaces TEXT NOT NULL DEFAULT '',
  fingerprint_change TEXT NOT NULL DEFAULT '',
  added INTEGER NOT NULL,
  last_attempt INTEGER,
  last_success INTEGER,
  last_backup INTEGER,
  last_backup_archive TEXT NOT NULL DEFAULT '',
  last_program_change INTEGER,
  last_card_change INTEGER,
  last_data_change INTEGER,
  last_result TEXT NOT NULL DEFAULT '',
  last_message TEXT NOT NULL DEFAULT '',
  retired INTEGER NOT NULL DEFAULT 0,
  UNIQUE (site, name)
);
CREATE UNIQUE INDEX controllers_by_reach ON controllers (address, port, channel) WHERE retired = 0;
CREATE TABLE controller_tags (
  controller_id INTEGER NOT NULL REFERENCES controllers (id) ON DELETE CASCADE,
  tag TEXT NOT NULL CHECK (tag <> ''),
  PRIMARY KEY (controller_id, tag)
) WITHOUT ROWID;
CREATE INDEX controller_tags_by_tag ON controller_tags (tag);
CREATE TABLE job_records (
  id INTEGER PRIMARY KEY,
  controller_id INTEGER NOT NULL REFERENCES controllers (id),
  started INTEGER NOT NULL,
  ended INTEGER NOT NULL,
  origin TEXT NOT NULL CHECK (origin IN ('console', 'window', 'fleet')),
  steps TEXT NOT NULL DEFAULT '',
  outcome TEXT NOT NULL CHECK (outcome <> ''),
  exit_code INTEGER,
  message TEXT NOT NULL DEFAULT '',
  archive TEXT NOT NULL DEFAULT '',
  run_folder TEXT NOT NULL DEFAULT '',
  record_offset INTEGER
);
CREATE INDEX job_records_by_controller ON job_records (controller_id, started);
CREATE INDEX job_records_by_started ON job_records (started);
)sql";

// The program a controller reported, so that a swapped controller is named as a person knows it;
// and the history branch that holds the row's versions, so that a rename or a new site moves it.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE controllers ADD COLUMN program TEXT NOT NULL DEFAULT '';
ALTER TABLE controllers ADD COLUMN history_branch TEXT NOT NULL DEFAULT '';
)sql";

constexpr SchemaStep kSteps[] = {
    {1, kVersion1},
    {2, kVersion2},
};

}  // namespace

std::span<const SchemaStep> SchemaSteps() {
  return kSteps;
}

int CurrentSchemaVersion() {
  return SchemaSteps().back().version;
}

int StoredSchemaVersion(SqliteDatabase& db) {
  SqliteStatement version = db.Prepare("PRAGMA user_version");
  return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

void MigrateSchema(SqliteDatabase& db, std::span<const SchemaStep> steps) {
  const int known = steps.empty() ? 0 : steps.back().version;
  auto refuseNewer = [&](int stored) {
    throw PlantError(PlantErrorKind::Newer,
                     db.Path() + " was written by a newer Corvane (its schema is version " +
                         std::to_string(stored) + ", this one knows up to " + std::to_string(known) +
                         "): use that version, or move the file aside and run corvane-plant rebuild");
  };
  if (const int stored = StoredSchemaVersion(db); stored > known)
    refuseNewer(stored);
  else if (stored == known)
    return;
  // Another process may be migrating the same file: the version is read again under the lock.
  SqliteTransaction transaction(db);
  const int stored = StoredSchemaVersion(db);
  if (stored > known) refuseNewer(stored);
  for (const SchemaStep& step : steps) {
    if (step.version <= stored) continue;
    db.Execute(step.sql, "bringing its tables up to date");
    // A number of this build's own list, never outside text.
    db.Execute(("PRAGMA user_version = " + std::to_string(step.version)).c_str(),
               "bringing its tables up to date");
  }
  transaction.Commit();
}

}  // namespace corvane::plant
