/*
 * Thin owners of the SQLite C API. SqliteDatabase holds the connection and turns a failing result
 * code into a PlantError whose kind comes from KindOf. SqliteStatement holds one prepared
 * statement and reports its failures through its database's Fail, so the database must outlive its
 * statements. SqliteTransaction takes the write lock when it is built and rolls back when
 * destroyed, unless Commit ran.
 */
#include "plant/Sqlite.h"

#include <sqlite3.h>

#include <utility>

#include "plant/PlantError.h"

namespace corvane::plant {
namespace {

PlantErrorKind KindOf(int code) {
  // Extended result codes are switched on at open, so the low byte gives the primary code.
  // SQLITE_CONSTRAINT_UNIQUE, for example, maps to Conflict.
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return PlantErrorKind::Damaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return PlantErrorKind::ReadOnly;
    case SQLITE_CONSTRAINT:
      return PlantErrorKind::Conflict;
    default:
      // A page that the file no longer holds: a truncated copy reads as a damaged one.
      return code == SQLITE_IOERR_SHORT_READ ? PlantErrorKind::Damaged : PlantErrorKind::Io;
  }
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path) : path_(path) {
  // With NOMUTEX, SQLite does not serialise use of the connection, so one connection must be used
  // by one thread at a time.
  const int opened = sqlite3_open_v2(
      path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // open_v2 can return a handle even when it fails. The handle is set up first, then closed before
  // the throw.
  if (db_ != nullptr) sqlite3_extended_result_codes(db_, 1);
  if (opened != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
    sqlite3_close(db_);
    db_ = nullptr;
    throw PlantError(KindOf(opened), "cannot open " + path + ": " + message);
  }
}

SqliteDatabase::~SqliteDatabase() {
  // Every statement is finalised by its owner first; close_v2 waits for any left over.
  sqlite3_close_v2(db_);
}

void SqliteDatabase::Fail(int code, const std::string& doing) const {
  // The message comes from the connection when there is one, and otherwise from the generic text
  // for the code.
  const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  const PlantErrorKind kind = KindOf(code);
  switch (kind) {
    case PlantErrorKind::Damaged:
      throw PlantError(kind, path_ + " is damaged (" + message +
                                 "): corvane-plant rebuild makes it anew from the job records");
    case PlantErrorKind::ReadOnly:
      throw PlantError(kind, "cannot write " + path_ + " (" + message + ") while " + doing);
    default:
      throw PlantError(kind, "the plant database " + path_ + " failed while " + doing + ": " + message);
  }
}

void SqliteDatabase::Execute(const char* sql, const char* doing) {
  const int result = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) Fail(result, doing);
}

SqliteStatement SqliteDatabase::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // Passing the length means the text need not end in a null byte. Only the first statement in it
  // is prepared.
  const int result = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (result != SQLITE_OK) Fail(result, "reading it");
  return SqliteStatement(*this, statement);
}

std::int64_t SqliteDatabase::LastInsertId() const {
  return sqlite3_last_insert_rowid(db_);
}

int SqliteDatabase::Changes() const {
  return sqlite3_changes(db_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
  const int result = sqlite3_bind_int64(statement_, index, value);
  if (result != SQLITE_OK) db_->Fail(result, "binding a value");
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::string& value) {
  const int result =
      sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (result != SQLITE_OK) db_->Fail(result, "binding a value");
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::optional<std::int64_t> value) {
  return value ? Bind(index, *value) : BindNull(index);
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  const int result = sqlite3_bind_null(statement_, index);
  if (result != SQLITE_OK) db_->Fail(result, "binding a value");
  return *this;
}

bool SqliteStatement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // The statement is reset before Fail throws, so it can be used again after the error.
  const bool writing = sqlite3_stmt_readonly(statement_) == 0;
  sqlite3_reset(statement_);
  db_->Fail(result, writing ? "writing it" : "reading it");
}

void SqliteStatement::Run() {
  while (Step()) {
  }
}

void SqliteStatement::Reset() {
  sqlite3_reset(statement_);
  // Clearing the bindings keeps one use's values out of the next; a reset alone would keep them.
  sqlite3_clear_bindings(statement_);
}

std::int64_t SqliteStatement::Int(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::optional<std::int64_t> SqliteStatement::OptionalInt(int column) const {
  // Int would read NULL as 0. This tells NULL, which the schema uses for never, apart from 0.
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
  const auto* text = sqlite3_column_text(statement_, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) {
  // IMMEDIATE takes the write lock at BEGIN, so any wait for another writer happens here rather
  // than partway through.
  db_.Execute("BEGIN IMMEDIATE", "waiting for its write lock");
}

SqliteTransaction::~SqliteTransaction() {
  // After Commit this does nothing. If Commit threw, open_ is still set and a rollback is tried.
  if (!open_) return;
  try {
    db_.Execute("ROLLBACK", "taking back a change");
  } catch (const PlantError&) {
    // SQLite has rolled back already when a statement failed that way (a full disk, I/O).
  }
}

void SqliteTransaction::Commit() {
  db_.Execute("COMMIT", "writing a change");
  open_ = false;
}

}  // namespace corvane::plant
