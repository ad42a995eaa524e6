#include "store/Db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "common/Errors.h"
#include "store/FileErrors.h"
#include "store/SafeFiles.h"

namespace wm {
namespace {

// Names of columns and parameters are ASCII: compared without the locale's
// tolower, which binding called for every character of every name.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), AsciiLower);
  return r;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// 1 when two of the statement's parameter names differ only in case.
int CaseTwins(sqlite3_stmt* st) {
  const int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      const char* a = sqlite3_bind_parameter_name(st, i);
      const char* b = sqlite3_bind_parameter_name(st, j);
      if (a && b && IEquals(a, b)) return 1;
    }
  return 0;
}

std::string QuoteIdent(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

}  // namespace

std::string ValueText(const Value& v) {
  struct V {
    std::string operator()(std::nullptr_t) const { return {}; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      if (d == static_cast<double>(static_cast<int64_t>(d))) return std::to_string(static_cast<int64_t>(d));
      char buf[64];
      snprintf(buf, sizeof buf, "%.15g", d);
      return buf;
    }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(V{}, v);
}

int64_t ValueInt(const Value& v) {
  struct V {
    int64_t operator()(std::nullptr_t) const { return 0; }
    int64_t operator()(int64_t i) const { return i; }
    int64_t operator()(double d) const { return static_cast<int64_t>(d); }
    int64_t operator()(const std::string& s) const {
      try {
        return std::stoll(s);
      } catch (...) {
        return 0;
      }
    }
  };
  return std::visit(V{}, v);
}

// ---------------------------------------------------------------- statement cache

struct StmtCache {
  static constexpr size_t kMaxIdle = 256;
  struct Idle {
    sqlite3_stmt* st;
    int caseTwins;  // what the statement learnt of its parameter names (Stmt::caseTwins_)
  };
  sqlite3* db = nullptr;  // null once the connection is closed
  // The file the connection opened (0 when it is not a file): a write on a
  // file that another program has since replaced would be lost.
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::unordered_map<std::string, std::vector<Idle>> idle;
  size_t count = 0;

  ~StmtCache() { Clear(); }
  void Clear() {
    for (auto& entry : idle)
      for (const Idle& i : entry.second) sqlite3_finalize(i.st);
    idle.clear();
    count = 0;
  }
  std::optional<Idle> Take(const std::string& sql) {
    auto it = idle.find(sql);
    if (it == idle.end() || it->second.empty()) return std::nullopt;
    const Idle i = it->second.back();
    it->second.pop_back();
    --count;
    return i;
  }
  // Keeps the handle, reset and unbound; false when it is not wanted.
  bool Keep(sqlite3* owner, sqlite3_stmt* st, const std::string& sql, int caseTwins) {
    if (owner != db || !db || count >= kMaxIdle) return false;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    idle[sql].push_back({st, caseTwins});
    ++count;
    return true;
  }
};

namespace {

// The clerk's sentence for an engine error: another program's write that
// held the file longer than the wait is said as such.
std::string EngineErrorText(sqlite3* db, int rc) {
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    return std::string(msg::kDataInUse) + "\n詳細：" + detail;
  return detail;
}

// Before a write: this program holds the program folder's lock shared, and
// the file the connection writes is still the one at its name.
void CheckStillInPlace(const StmtCache& c) {
  if (c.ino == 0) return;
  struct stat st {};
  if (::stat(c.path.c_str(), &st) == 0 && st.st_dev == c.dev && st.st_ino == c.ino) return;
  throw DbError(std::string(msg::kDataReplaced) + "\n詳細：" + c.path, SQLITE_ABORT);
}

bool WritesAreGuarded() {
  return !ProgramWriteLock().empty();
}

// A connection to a file of the program folder (not to memory).
bool OnFile(const std::shared_ptr<StmtCache>& c) {
  return c && c->ino != 0;
}

// Statements run as text that never write the file: settings of the
// connection, reads, and the transaction's own statements (the transaction
// holds the lock itself).
bool NeverWrites(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\n' || sql[i] == '\t')) ++i;
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])) && word.size() < 16)
    word += AsciiLower(sql[i++]);
  for (const char* w :
       {"pragma", "select", "begin", "commit", "end", "rollback", "savepoint", "release", "attach", "detach"})
    if (word == w) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- Stmt

Stmt::Stmt(sqlite3* db, sqlite3_stmt* st, std::string sql) : db_(db), st_(st), sql_(std::move(sql)) {}

Stmt::Stmt(Stmt&& o) noexcept
    : db_(o.db_),
      st_(o.st_),
      cache_(std::move(o.cache_)),
      sql_(std::move(o.sql_)),
      names_(std::move(o.names_)),
      paramHint_(o.paramHint_),
      caseTwins_(o.caseTwins_),
      binds_(o.binds_) {
  o.st_ = nullptr;
  o.db_ = nullptr;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    Finish();
    db_ = o.db_;
    st_ = o.st_;
    cache_ = std::move(o.cache_);
    sql_ = std::move(o.sql_);
    names_ = std::move(o.names_);
    paramHint_ = o.paramHint_;
    caseTwins_ = o.caseTwins_;
    binds_ = o.binds_;
    o.st_ = nullptr;
    o.db_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  Finish();
}

void Stmt::Finish() {
  if (st_ && cache_ && caseTwins_ < 0) caseTwins_ = CaseTwins(st_);
  if (st_ && !(cache_ && cache_->Keep(db_, st_, sql_, caseTwins_))) sqlite3_finalize(st_);
  st_ = nullptr;
  cache_.reset();
}

void Stmt::Check(int rc) const {
  if (rc != SQLITE_OK) throw DbError(EngineErrorText(db_, rc) + " [" + sql_ + "]", rc);
}

bool Stmt::HasParam(std::string_view name) const {
  int n = sqlite3_bind_parameter_count(st_);
  for (int i = 1; i <= n; ++i) {
    const char* pn = sqlite3_bind_parameter_name(st_, i);
    if (pn && IEquals(pn, name)) return true;
  }
  return false;
}

template <class BindOne>
Stmt& Stmt::BindNamed(std::string_view name, BindOne bindOne) {
  const int n = sqlite3_bind_parameter_count(st_);
  // A name may occur several times (":sdate" twice): SQLite gives each
  // distinct name one index, but names differing only in case get two, and
  // every one of them is bound. A statement bound once looks at every index;
  // one bound again (a loop over rows), or kept for the next Prepare of its
  // text, learns once whether two names differ only in case and, when none
  // do, stops at the first match.
  if (caseTwins_ < 0 && binds_ >= n) caseTwins_ = CaseTwins(st_);
  ++binds_;
  bool found = false;
  const int start = paramHint_;
  for (int k = 0; k < n; ++k) {
    const int i = (start - 1 + k) % n + 1;
    const char* pn = sqlite3_bind_parameter_name(st_, i);
    if (!pn || !IEquals(pn, name)) continue;
    found = true;
    Check(bindOne(i));
    paramHint_ = i % n + 1;
    if (caseTwins_ == 0) break;
  }
  if (!found) throw DbError("no parameter " + std::string(name) + " in [" + sql_ + "]", SQLITE_RANGE);
  return *this;
}

Stmt& Stmt::Bind(std::string_view name, const Value& v) {
  return BindNamed(name, [&](int i) {
    if (std::holds_alternative<std::nullptr_t>(v)) return sqlite3_bind_null(st_, i);
    if (auto* iv = std::get_if<int64_t>(&v)) return sqlite3_bind_int64(st_, i, *iv);
    if (auto* dv = std::get_if<double>(&v)) return sqlite3_bind_double(st_, i, *dv);
    const auto& s = std::get<std::string>(v);
    return sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  });
}

Stmt& Stmt::Bind(std::string_view name, std::string_view v) {
  const char* text = v.data() ? v.data() : "";  // an empty view binds '', never NULL
  return BindNamed(
      name, [&](int i) { return sqlite3_bind_text(st_, i, text, static_cast<int>(v.size()), SQLITE_TRANSIENT); });
}

Stmt& Stmt::Bind(std::string_view name, int64_t v) {
  return BindNamed(name, [&](int i) { return sqlite3_bind_int64(st_, i, v); });
}

Stmt& Stmt::BindAll(const Params& params) {
  for (const auto& p : params) Bind(p.name, p.value);
  return *this;
}

bool Stmt::Step() {
  int rc;
  if (OnFile(cache_) && !sqlite3_stmt_readonly(st_) && sqlite3_get_autocommit(db_) && !sqlite3_stmt_busy(st_)) {
    // A write of its own (outside a transaction): guarded like a transaction.
    std::optional<ProgramWriteHold> hold;
    if (WritesAreGuarded()) hold.emplace();
    CheckStillInPlace(*cache_);
    rc = sqlite3_step(st_);
  } else {
    rc = sqlite3_step(st_);
  }
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  int ext = sqlite3_extended_errcode(db_);
  std::string msg = EngineErrorText(db_, ext ? ext : rc);
  sqlite3_reset(st_);
  throw DbError(msg + " [" + sql_ + "]", ext ? ext : rc);
}

int Stmt::Run() {
  while (Step()) {
  }
  return sqlite3_changes(db_);
}

void Stmt::Reset() {
  sqlite3_reset(st_);
}

int Stmt::ColumnCount() const {
  return sqlite3_column_count(st_);
}

std::string Stmt::ColumnName(int i) const {
  const char* n = sqlite3_column_name(st_, i);
  return n ? n : "";
}

int Stmt::ColumnIndex(std::string_view name) const {
  if (names_.empty()) {
    int n = ColumnCount();
    names_.reserve(n);
    for (int i = 0; i < n; ++i) names_.push_back(Lower(ColumnName(i)));
  }
  std::string l = Lower(name);
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == l) return static_cast<int>(i);
  return -1;
}

int Stmt::Col(std::string_view name) const {
  int i = ColumnIndex(name);
  if (i < 0) throw DbError("no column " + std::string(name) + " in [" + sql_ + "]", SQLITE_RANGE);
  return i;
}

bool Stmt::IsNull(int i) const {
  return sqlite3_column_type(st_, i) == SQLITE_NULL;
}

std::string Stmt::Text(int i) const {
  const unsigned char* t = sqlite3_column_text(st_, i);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st_, i));
}

int64_t Stmt::Int(int i) const {
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      return sqlite3_column_int64(st_, i);
    case SQLITE_FLOAT:
      return static_cast<int64_t>(sqlite3_column_double(st_, i));
    default:
      return ValueInt(Value(Text(i)));
  }
}

double Stmt::Real(int i) const {
  return sqlite3_column_double(st_, i);
}

Value Stmt::Get(int i) const {
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(st_, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(st_, i);
    default:
      return Text(i);
  }
}

// ---------------------------------------------------------------- Db

Db::Db(const std::string& path, const std::string& key, OpenMode mode) {
  Open(path, mode);
  if (!key.empty()) Key(key);
}

Db::Db(Db&& o) noexcept
    : db_(o.db_), cache_(std::move(o.cache_)), path_(std::move(o.path_)), key_(std::move(o.key_)), mode_(o.mode_) {
  o.db_ = nullptr;
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    Close();
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    path_ = std::move(o.path_);
    key_ = std::move(o.key_);
    mode_ = o.mode_;
    o.db_ = nullptr;
  }
  return *this;
}

Db::~Db() {
  Close();
}

void Db::Fail(const std::string& what, int rc) const {
  const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
  throw DbError(what + ": " + EngineErrorText(db_, code), code);
}

void Db::Open(const std::string& path, OpenMode mode) {
  Close();
  int flags = SQLITE_OPEN_FULLMUTEX;
  switch (mode) {
    case ReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case ReadWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
  }
  std::error_code existsEc;
  const bool created = mode == Create && !std::filesystem::exists(path, existsEc);
  if (created && !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
    // Keys of the databases can be derived from the folder: a new file is for
    // its owner's eyes only from its first byte (its journals take its mode).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    if (h) sqlite3_close_v2(h);
    throw DbError("cannot open " + path + ": " + msg, rc);
  }
  db_ = h;
  cache_ = std::make_shared<StmtCache>();
  cache_->db = h;
  path_ = path;
  key_.clear();
  mode_ = mode;
  sqlite3_busy_timeout(db_, static_cast<int>(kBusyWait.count()));
  {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      cache_->path = path;
      cache_->dev = st.st_dev;
      cache_->ino = st.st_ino;
    }
  }
  sqlite3_extended_result_codes(db_, 1);
  // Keys of the databases can be derived from the folder: a new file is for
  // its owner's eyes only (its journals take the same mode).
  if (created)
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, existsEc);
}

void Db::Close() {
  if (cache_) {
    cache_->Clear();
    cache_->db = nullptr;
    cache_.reset();
  }
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Db::Key(const std::string& key) {
  if (!db_) throw DbError("database not open", SQLITE_MISUSE);
  if (!key.empty()) {
    int rc = sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) Fail("key", rc);
  }
  key_ = key;
}

bool Db::Verify() {
  try {
    QueryInt("select count(*) from sqlite_master");
    return true;
  } catch (const DbError&) {
    return false;
  }
}

void Db::Rekey(const std::string& newKey) {
  if (!db_) throw DbError("database not open", SQLITE_MISUSE);
  if (key_ == newKey) return;
  if (!key_.empty() && !newKey.empty()) {
    int rc = sqlite3_rekey(db_, newKey.data(), static_cast<int>(newKey.size()));
    if (rc != SQLITE_OK) Fail("rekey", rc);
    key_ = newKey;
    return;
  }
  // Plaintext <-> encrypted: export into a fresh file, then swap files.
  namespace fs = std::filesystem;
  const std::string tmp = path_ + ".rekey";
  std::error_code ec;
  RemoveDatabaseFiles(tmp);  // a journal left there would be played back into the new file
  {
    // The connection may lack the create flag, which ATTACH inherits: make
    // the new (empty) file here.
    Db make(tmp, "", Create);
  }
  {
    Stmt at = Prepare("ATTACH DATABASE :file AS rekeyed KEY :key");
    at.Bind(":file", tmp).Bind(":key", newKey);
    at.Run();
  }
  try {
    Exec("SELECT sqlcipher_export('rekeyed')");
    int version = static_cast<int>(QueryInt("PRAGMA main.user_version").value_or(0));
    Exec("PRAGMA rekeyed.user_version = " + std::to_string(version));
    Exec("DETACH DATABASE rekeyed");
  } catch (...) {
    try {
      Exec("DETACH DATABASE rekeyed");
    } catch (...) {
    }
    fs::remove(tmp, ec);
    throw;
  }
  const std::string path = path_;
  const OpenMode mode = mode_ == Create ? ReadWrite : mode_;
  Close();
  try {
    // Guarded: other programs' readers and writers end first, and the old
    // file's journals go with it.
    ReplaceDatabaseFile(tmp, path);
  } catch (const std::exception& e) {
    if (fs::exists(fs::symlink_status(tmp, ec))) {
      fs::remove(tmp, ec);
      Open(path, mode);
      Key(key_);
      throw DbError("cannot replace " + path + " after rekey: " + e.what(), SQLITE_IOERR);
    }
  }
  Open(path, mode);
  Key(newKey);
}

void Db::Exec(const std::string& sql) {
  if (!db_) throw DbError("database not open [" + sql + "]", SQLITE_MISUSE);
  std::optional<ProgramWriteHold> hold;
  if (OnFile(cache_) && sqlite3_get_autocommit(db_) && !NeverWrites(sql)) {
    // Statements run as text may write (a schema change, vacuum): guarded.
    if (WritesAreGuarded()) hold.emplace();
    CheckStillInPlace(*cache_);
  }
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db_);
    std::string msg = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED ? EngineErrorText(db_, code)
                      : err                                                          ? err
                                                                                     : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError(msg + " [" + sql + "]", code);
  }
}

void Db::Exec(const std::string& sql, const Params& params) {
  Stmt st = Prepare(sql);
  st.BindAll(params);
  st.Run();
}

Stmt Db::Prepare(const std::string& sql) {
  if (!db_) throw DbError("database not open [" + sql + "]", SQLITE_MISUSE);
  std::optional<StmtCache::Idle> kept = cache_ ? cache_->Take(sql) : std::nullopt;
  sqlite3_stmt* st = kept ? kept->st : nullptr;
  if (!st) {
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK)
      throw DbError(EngineErrorText(db_, sqlite3_extended_errcode(db_)) + " [" + sql + "]",
                    sqlite3_extended_errcode(db_));
  }
  Stmt stmt(db_, st, sql);
  stmt.cache_ = cache_;
  if (kept) stmt.caseTwins_ = kept->caseTwins;
  return stmt;
}

std::optional<std::string> Db::QueryText(const std::string& sql, const Params& params) {
  Stmt st = Prepare(sql);
  st.BindAll(params);
  if (!st.Step() || st.IsNull(0)) return std::nullopt;
  return st.Text(0);
}

std::optional<int64_t> Db::QueryInt(const std::string& sql, const Params& params) {
  Stmt st = Prepare(sql);
  st.BindAll(params);
  if (!st.Step() || st.IsNull(0)) return std::nullopt;
  return st.Int(0);
}

bool Db::Exists(const std::string& sql, const Params& params) {
  Stmt st = Prepare(sql);
  st.BindAll(params);
  return st.Step();
}

int Db::Changes() const {
  return sqlite3_changes(db_);
}
int64_t Db::LastInsertRowid() const {
  return sqlite3_last_insert_rowid(db_);
}
bool Db::InTransaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool Db::TableExists(std::string_view table) {
  return Exists("select 1 from sqlite_master where type = 'table' and lower(name) = lower(:name)",
                {{":name", std::string(table)}});
}

std::vector<std::string> Db::Columns(std::string_view table) {
  std::vector<std::string> cols;
  Stmt st = Prepare("PRAGMA table_info(" + QuoteIdent(table) + ")");
  while (st.Step()) cols.push_back(st.Text("name"));
  return cols;
}

std::vector<std::string> Db::PrimaryKey(std::string_view table) {
  std::vector<std::pair<int64_t, std::string>> keyed;
  Stmt st = Prepare("PRAGMA table_info(" + QuoteIdent(table) + ")");
  while (st.Step())
    if (st.Int("pk") > 0) keyed.emplace_back(st.Int("pk"), st.Text("name"));
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> r;
  for (auto& k : keyed) r.push_back(k.second);
  return r;
}

// ---------------------------------------------------------------- Transaction

PageCacheScope::PageCacheScope(Db& db, int64_t kib) : db_(db) {
  previous_ = db.QueryInt("PRAGMA cache_size").value_or(-2000);
  db.Exec("PRAGMA cache_size = " + std::to_string(-kib));
}

PageCacheScope::~PageCacheScope() {
  try {
    db_.Exec("PRAGMA cache_size = " + std::to_string(previous_));
  } catch (...) {
  }
}

Transaction::Transaction(Db& db) : db_(db) {
  // A restore or backup of the program folder waits for this write to end,
  // or this write for them.
  if (WritesAreGuarded()) hold_ = std::make_unique<ProgramWriteHold>();
  if (db_.cache_) CheckStillInPlace(*db_.cache_);
  // Every transaction writes, and another connection (or program) may share
  // the file: take the write lock at once, waiting up to the busy timeout,
  // rather than fail at the first write after reading.
  db_.Exec("BEGIN IMMEDIATE");
  open_ = true;
}

Transaction::~Transaction() {
  if (open_) {
    try {
      db_.Exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::Commit() {
  if (!open_) return;
  db_.Exec("COMMIT");
  open_ = false;
  hold_.reset();
}

void Transaction::Rollback() {
  if (!open_) return;
  open_ = false;
  db_.Exec("ROLLBACK");
  hold_.reset();
}

// ---------------------------------------------------------------- helpers

bool KeyAndVacuum(Db& db, const std::string& path, const std::string& key) {
  db.Open(path, Db::ReadWrite);
  db.Key(key);
  // Reading the page count checks the key. A file without free pages would
  // come out of "vacuum" as it is: leave it.
  if (db.QueryInt("PRAGMA freelist_count").value_or(0) == 0) return false;
  // The rebuilt copy goes to a temporary file, never to memory, so the
  // vacuum does not hold a second database's size in memory.
  db.Exec("PRAGMA temp_store = FILE");
  try {
    db.Exec("vacuum");
  } catch (...) {
    db.Exec("PRAGMA temp_store = DEFAULT");
    throw;
  }
  db.Exec("PRAGMA temp_store = DEFAULT");
  return true;
}

void WriteInTransaction(Db& db, const std::function<void()>& fn) {
  Transaction tx(db);
  try {
    fn();
    tx.Commit();
  } catch (const std::exception& e) {
    try {
      tx.Rollback();
    } catch (...) {
    }
    // The cause for the clerk, without the statement that failed.
    throw UserError(WithoutStatement(e.what()) + kWriteFailedSuffix);
  }
}

// ---------------------------------------------------------------- Savepoint

Savepoint::Savepoint(Db& db, std::string name) : db_(db), name_(std::move(name)) {
  if (!db_.InTransaction()) {
    // The savepoint is the transaction itself: guarded like one.
    if (WritesAreGuarded()) hold_ = std::make_unique<ProgramWriteHold>();
    if (db_.cache_) CheckStillInPlace(*db_.cache_);
  }
  db_.Exec("SAVEPOINT " + name_, {});  // a prepared statement, kept for the next savepoint
  open_ = true;
}

Savepoint::~Savepoint() {
  if (open_) {
    try {
      Undo();
    } catch (...) {
    }
  }
}

void Savepoint::Release() {
  if (!open_) return;
  db_.Exec("RELEASE " + name_, {});
  open_ = false;
}

void Savepoint::Undo() {
  if (!open_) return;
  open_ = false;
  // An error that ended the whole transaction (disk full, I/O) leaves no
  // savepoint to go back to.
  if (!db_.InTransaction()) return;
  db_.Exec("ROLLBACK TO " + name_, {});
  db_.Exec("RELEASE " + name_, {});
}

}  // namespace wm
