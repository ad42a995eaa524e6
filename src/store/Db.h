#pragma once
// A small RAII layer over SQLCipher (SQLite with a codec).
//
//   Db db("path", key);                      // open (creates when allowed) and key
//   auto st = db.Prepare("select * from perc where pidno = :idno");
//   st.Bind(":idno", id);
//   while (st.Step()) use(st.Text("PNAME"));
//   Transaction tx(db); ...; tx.Commit();    // rolls back unless committed
//
// Values are always bound; SQL texts are fixed. Column and parameter names are
// matched without regard to case, like the tables themselves.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/WorkMonth.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wm {

class ProgramWriteHold;  // store/SafeFiles.h

class DbError : public std::runtime_error {
 public:
  DbError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  bool IsNotADatabase() const { return (code_ & 0xff) == 26; }  // SQLITE_NOTADB: wrong key
  bool IsConstraint() const { return (code_ & 0xff) == 19; }

 private:
  int code_;
};

// The idle prepared statements of one connection (Db.cpp).
struct StmtCache;

using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

struct Param {
  std::string name;  // ":NAME"
  Value value;
  Param(std::string n, std::nullptr_t) : name(std::move(n)), value(nullptr) {}
  Param(std::string n, int v) : name(std::move(n)), value(int64_t{v}) {}
  Param(std::string n, int64_t v) : name(std::move(n)), value(v) {}
  Param(std::string n, double v) : name(std::move(n)), value(v) {}
  Param(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  Param(std::string n, std::string_view v) : name(std::move(n)), value(std::string(v)) {}
  Param(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
  Param(std::string n, const WorkMonth& m) : name(std::move(n)), value(m.text()) {}  // YYYMM
};
using Params = std::vector<Param>;

// Text form of a value as a dataset field would show it ("" for NULL).
std::string ValueText(const Value& v);
int64_t ValueInt(const Value& v);

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* st, std::string sql);
  Stmt(Stmt&& o) noexcept;
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binds by parameter name (":PRDT"); unknown names are an error.
  Stmt& Bind(std::string_view name, const Value& v);
  Stmt& Bind(std::string_view name, std::string_view v);
  Stmt& Bind(std::string_view name, const std::string& v) { return Bind(name, std::string_view(v)); }
  Stmt& Bind(std::string_view name, const char* v) { return Bind(name, std::string_view(v)); }
  Stmt& Bind(std::string_view name, const WorkMonth& m) { return Bind(name, std::string_view(m.text())); }
  Stmt& Bind(std::string_view name, int64_t v);
  Stmt& Bind(std::string_view name, int v) { return Bind(name, int64_t{v}); }
  Stmt& Bind(std::string_view name, double v) { return Bind(name, Value(v)); }
  Stmt& BindAll(const Params& params);
  bool HasParam(std::string_view name) const;

  // Advances to the next row; false when done.
  bool Step();
  // Runs to the end; returns the number of rows changed.
  int Run();
  void Reset();  // keeps bindings

  int ColumnCount() const;
  std::string ColumnName(int i) const;
  int ColumnIndex(std::string_view name) const;  // -1 when absent
  bool HasColumn(std::string_view name) const { return ColumnIndex(name) >= 0; }

  bool IsNull(int i) const;
  bool IsNull(std::string_view name) const { return IsNull(Col(name)); }
  std::string Text(int i) const;  // "" for NULL
  std::string Text(std::string_view name) const { return Text(Col(name)); }
  int64_t Int(int i) const;  // 0 for NULL
  int64_t Int(std::string_view name) const { return Int(Col(name)); }
  double Real(int i) const;
  double Real(std::string_view name) const { return Real(Col(name)); }
  Value Get(int i) const;
  Value Get(std::string_view name) const { return Get(Col(name)); }

  const std::string& sql() const { return sql_; }
  sqlite3_stmt* handle() const { return st_; }

 private:
  friend class Db;
  int Col(std::string_view name) const;  // throws when absent
  // Binds every parameter of that name with bindOne(index).
  template <class BindOne>
  Stmt& BindNamed(std::string_view name, BindOne bindOne);
  void Check(int rc) const;
  void Finish();  // back to the connection's cache, or finalized
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  std::shared_ptr<StmtCache> cache_;
  std::string sql_;
  mutable std::vector<std::string> names_;  // lower-cased column names, filled on demand
  // A loop binds the parameters in the same order row after row: the next
  // name is looked for first after the last one found (see BindNamed).
  int paramHint_ = 1;
  int caseTwins_ = -1;  // two names differ only in case; -1: not looked at yet
  int binds_ = 0;
};

class Db {
 public:
  enum OpenMode { ReadWrite, ReadOnly, Create };

  Db() = default;
  // Opens and, when key is not empty, keys the file. Keying alone never fails
  // for a wrong key; use Verify() or KeyAndVacuum to find out.
  explicit Db(const std::string& path, const std::string& key = "", OpenMode mode = ReadWrite);
  Db(Db&& o) noexcept;
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  void Open(const std::string& path, OpenMode mode = ReadWrite);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  // Applies the codec key to the open connection (sqlite3_key).
  void Key(const std::string& key);
  // Changes the key of the open file. Handles every case, including an
  // unkeyed (plaintext) file becoming encrypted and the reverse, which the
  // codec's own rekey does not do: those go through an export into a new file
  // that then replaces this one. The connection stays open on the new key.
  void Rekey(const std::string& newKey);
  const std::string& key() const { return key_; }
  // True when the key opens the file (reads the schema).
  bool Verify();

  void Exec(const std::string& sql);  // one or more statements, no parameters
  void Exec(const std::string& sql, const Params& params);
  Stmt Prepare(const std::string& sql);

  // Runs a query and returns the first column of the first row, if any.
  std::optional<std::string> QueryText(const std::string& sql, const Params& params = {});
  std::optional<int64_t> QueryInt(const std::string& sql, const Params& params = {});
  bool Exists(const std::string& sql, const Params& params = {});

  int Changes() const;
  int64_t LastInsertRowid() const;
  bool InTransaction() const;

  bool TableExists(std::string_view table);
  std::vector<std::string> Columns(std::string_view table);     // physical order
  std::vector<std::string> PrimaryKey(std::string_view table);  // key columns in key order

  sqlite3* handle() const { return db_; }

 private:
  friend class Transaction;
  friend class Savepoint;
  [[noreturn]] void Fail(const std::string& what, int rc) const;
  sqlite3* db_ = nullptr;
  // A statement's handle is kept when the Stmt ends and reused by the next
  // Prepare of the same text, so that a loop of calls prepares each text once.
  std::shared_ptr<StmtCache> cache_;
  std::string path_;
  std::string key_;
  OpenMode mode_ = ReadWrite;
};

// Begins a transaction; rolls it back on destruction unless committed.
// (SQLite serialises writers; the read-committed level of the original
// design is what SQLite gives a single connection anyway.)
class Transaction {
 public:
  explicit Transaction(Db& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  void Rollback();

 private:
  Db& db_;
  std::unique_ptr<ProgramWriteHold> hold_;  // destroyed after the transaction ends
  bool open_ = false;
};

// Sets the connection's page cache to at most kib KiB for a scope and puts
// the previous size back when the scope ends (the pages above it are freed).
class PageCacheScope {
 public:
  PageCacheScope(Db& db, int64_t kib);
  ~PageCacheScope();
  PageCacheScope(const PageCacheScope&) = delete;
  PageCacheScope& operator=(const PageCacheScope&) = delete;

 private:
  Db& db_;
  int64_t previous_ = 0;
};

// A transaction of its own unless the connection already is in one (then the
// work joins the caller's, which commits or rolls back). Commit commits only
// a transaction this object began.
class TransactionIfNone {
 public:
  explicit TransactionIfNone(Db& db) {
    if (!db.InTransaction()) tx_.emplace(db);
  }
  void Commit() {
    if (tx_) tx_->Commit();
  }

 private:
  std::optional<Transaction> tx_;
};

// Connects to the file, applies the key and, when the file has free pages,
// runs "vacuum" with its temporary copy on disk; true when it vacuumed.
// Throws DbError when the key is wrong (or the file is not a database).
bool KeyAndVacuum(Db& db, const std::string& path, const std::string& key);

// Runs fn inside one transaction. On any exception the transaction is rolled
// back and a UserError is raised with the error text followed by
// "，資料寫入失敗，請重新處理" (or, for a UserError, its own text followed by it).
void WriteInTransaction(Db& db, const std::function<void()>& fn);

// A savepoint: inside the caller's transaction it undoes only what was done
// since it began; without one it is the transaction itself. Rolled back to its
// start on destruction unless released. The name must be a fixed identifier.
//
//   Savepoint sp(db, "post_row"); ...; sp.Release();   // or sp.Undo()
class Savepoint {
 public:
  Savepoint(Db& db, std::string name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  // Keeps what was done (commits when the savepoint was the transaction).
  void Release();
  // Takes back what was done since the savepoint began and ends it.
  void Undo();

 private:
  Db& db_;
  std::unique_ptr<ProgramWriteHold> hold_;  // when the savepoint is the transaction
  std::string name_;
  bool open_ = false;
};

}  // namespace wm
