// A thin owner of SQLite's C handles: the connection, prepared statements with bound parameters
// (no statement is ever built from outside text), and a write transaction that is rolled back
// unless committed. Failures raise PlantError naming the database file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::plant {

class SqliteStatement;

class SqliteDatabase {
 public:
  // Opens (creating it when missing) the database at `path` for reading and writing.
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements without parameters (the schema's own text, pragmas); `doing` names the work
  // in an error's message.
  void Execute(const char* sql, const char* doing = "writing it");
  SqliteStatement Prepare(std::string_view sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  const std::string& Path() const { return path_; }

  // Raises the PlantError that fits SQLite's result `code`; `doing` says what was tried.
  [[noreturn]] void Fail(int code, const std::string& doing) const;

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, sqlite3_stmt* statement) : db_(&db), statement_(statement) {}
  SqliteStatement(SqliteStatement&& other) noexcept;
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement& operator=(SqliteStatement&&) = delete;

  // Parameters are numbered from 1, as SQLite numbers "?".
  SqliteStatement& Bind(int index, std::int64_t value);
  SqliteStatement& Bind(int index, const std::string& value);
  SqliteStatement& Bind(int index, std::optional<std::int64_t> value);
  SqliteStatement& BindNull(int index);

  // True while a row is there to read; false once the statement is done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  // Makes the statement ready to run again with new parameters.
  void Reset();

  std::int64_t Int(int column) const;
  std::optional<std::int64_t> OptionalInt(int column) const;
  std::string Text(int column) const;

 private:
  SqliteDatabase* db_;
  sqlite3_stmt* statement_;
};

// BEGIN IMMEDIATE: the write lock is taken at the start, so two writers wait for each other in the
// busy time-out instead of failing halfway when one of them upgrades from reading.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteDatabase& db_;
  bool open_ = true;
};

}  // namespace corvane::plant
