// The inventory's tables, versioned by SQLite's user_version. Each change of the schema is one more
// step at the end of the list, never an edit of a step that has shipped: a database is brought up
// to date by running the steps it has not had, in order, in one transaction.
#pragma once

#include <span>

namespace corvane::plant {

class SqliteDatabase;

struct SchemaStep {
  int version;      // user_version once the step has run
  const char* sql;  // the statements of the step
};

std::span<const SchemaStep> SchemaSteps();
// The version this build writes: the last step's.
int CurrentSchemaVersion();

// Brings the database up to the current version. A database of a later version than this build
// knows is refused (PlantErrorKind::Newer), naming the file and both versions; it is not changed.
// `steps` replaces the list for tests of an upgrade.
void MigrateSchema(SqliteDatabase& db, std::span<const SchemaStep> steps = SchemaSteps());

// The user_version stored in the file.
int StoredSchemaVersion(SqliteDatabase& db);

}  // namespace corvane::plant
