/*
 * Creates, copies and replaces files of the program folder so that each is made afresh as
 * owner-only, flushed, and renamed into place whole, and guards those swaps with locks. Fd,
 * OpenFresh, WriteAll and Finish carry a descriptor from an exclusive create, through full writes,
 * to fsync and close. Databases get more: SQLite's lock bytes are taken from outside the engine, a
 * leftover journal is played back before a copy, and sidecars are removed before a replacement. A
 * counted, mutex-guarded shared flock lets writers hold out restores and backups.
 */
#include "store/SafeFiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common/Text.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

StepHook g_stepHook = nullptr;

// Reports errno as it stands at the call, so a caller that closes a descriptor first must restore
// errno before calling.
[[noreturn]] void Fail(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Closes its descriptor on scope exit, so every early throw below releases it; release() hands the
// descriptor over and leaves -1.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int OpenFresh(const fs::path& path) {
  RemoveDatabaseFiles(path);
  // Mode 0600 is set at creation, before any byte is written; the removal above also cleared
  // path's journal, -wal and -shm.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create", path);
  return fd;
}

// write may take fewer bytes than asked, so the loop advances by n: 100000 bytes may go as 65536
// then 34464. A call cut short by a signal (EINTR) is retried.
void WriteAll(int fd, const char* data, size_t size, const fs::path& path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// fsync comes before close so the data is on disk before anyone renames or reads the file;
// release() first keeps the Fd destructor from closing it a second time.
void Finish(Fd& out, const fs::path& path) {
  if (::fsync(out.get()) != 0) Fail("cannot flush", path);
  if (::close(out.release()) != 0) Fail("cannot close", path);
}

}  // namespace

void RemoveEntry(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void RemoveDatabaseFiles(const fs::path& path) {
  RemoveEntry(path);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path sidecar = path;
    sidecar += suffix;
    RemoveEntry(sidecar);
  }
}

bool IsDatabaseSidecar(std::string_view name, std::string_view* stem) {
  for (std::string_view suffix : {std::string_view("-journal"), std::string_view("-wal"), std::string_view("-shm")}) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      if (stem) *stem = name.substr(0, name.size() - suffix.size());
      return true;
    }
  }
  return false;
}

void WriteOwnerOnlyFile(const fs::path& path, std::string_view bytes) {
  Fd out(OpenFresh(path));
  try {
    WriteAll(out.get(), bytes.data(), bytes.size(), path);
    Finish(out, path);
  } catch (...) {
    RemoveEntry(path);
    throw;
  }
}

void CopyToOwnerOnlyFile(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) Fail("cannot open", from);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) Fail("cannot read", from);
  // The check runs on the opened descriptor, so the file checked is the file read; errno is set so
  // that the thrown error carries a code.
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    Fail("not a regular file", from);
  }
  Fd out(OpenFresh(to));
  try {
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("cannot read", from);
      }
      if (n == 0) break;
      WriteAll(out.get(), buf, static_cast<size_t>(n), to);
    }
    Finish(out, to);
  } catch (...) {
    RemoveEntry(to);
    throw;
  }
}

PendingFile::PendingFile(fs::path target, std::string_view suffix)
    : target_(std::move(target)), part_(target_.string() + std::string(suffix)) {
  fd_ = OpenFresh(part_);
}

PendingFile::~PendingFile() {
  if (!done_) Discard();
}

void PendingFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    Fail("cannot write", part_);
  }
  WriteAll(fd_, bytes.data(), bytes.size(), part_);
}

// fd_ becomes -1 before flushing, so a failing fsync still closes the descriptor once, and a
// second Close returns at once.
void PendingFile::Close() {
  if (fd_ < 0) return;
  Fd out(fd_);
  fd_ = -1;
  Finish(out, part_);
}

// done_ turns true only after the rename succeeds. If the rename throws, the destructor removes
// the part file; if the folder flush throws, the renamed target stays.
void PendingFile::Commit() {
  Close();
  ReachedStep("publish-flushed");
  std::error_code ec;
  fs::rename(part_, target_, ec);
  if (ec) throw fs::filesystem_error("cannot replace", part_, target_, ec);
  done_ = true;
  ReachedStep("publish-renamed");
  SyncFolder(target_.parent_path());
}

void PendingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  RemoveEntry(part_);
  done_ = true;
}

void ReplaceWithOwnerOnlyFile(const fs::path& path, std::string_view bytes) {
  PendingFile out(path);
  out.Write(bytes);
  out.Commit();
}

void ReplaceThroughOwnerOnlyFile(const fs::path& path, const std::function<void(const fs::path& part)>& write) {
  PendingFile out(path);
  // The part is closed while still empty, before write runs, so the writer opens it by name. A
  // throwing write skips Commit, and the destructor removes the part.
  out.Close();
  write(out.part());
  out.Commit();
}

void CreateOwnerOnlyFolders(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  CreateOwnerOnlyFolders(folder.parent_path());
  // A false return is accepted when the folder exists anyway, e.g. when another process made it
  // meanwhile.
  if (!fs::create_directory(folder, ec) && !fs::is_directory(folder)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    throw fs::filesystem_error("cannot create the folder", folder, ec);
  }
  if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

void RestrictToOwner(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

std::unique_ptr<FileLock> FileLock::Acquire(const fs::path& lockFile, std::chrono::milliseconds wait) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot open the lock file", lockFile);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    // Only a lock held elsewhere or a signal is retried. Any other error closes the descriptor and
    // restores flock's errno for the thrown error.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      Fail("cannot lock", lockFile);
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return nullptr;
}

FileLock::~FileLock() {
  ::close(fd_);  // releases the lock
}

// ---------------------------------------------------------------- publishing

namespace {

fs::path FolderOf(const fs::path& file) {
  const fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

void SyncFile(const fs::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) Fail("cannot open", file);
  if (::fsync(in.get()) != 0) Fail("cannot flush", file);
}

// Renames the flushed file from over to, then flushes to's folder.
void RenameFlushed(const fs::path& from, const fs::path& to, const char* renamedStep) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw fs::filesystem_error("cannot replace", from, to, ec);
  ReachedStep(renamedStep);
  SyncFolder(FolderOf(to));
}

}  // namespace

void PublishFile(const fs::path& part, const fs::path& target) {
  SyncFile(part);
  ReachedStep("publish-flushed");
  RenameFlushed(part, target, "publish-renamed");
}

// ---------------------------------------------------------------- database files

namespace {

// The lock bytes of SQLite's own file locking (os_unix.c): a reader holds
// the shared range for reading, a writer the reserved byte, a committing
// writer the pending byte and the shared range for writing.
constexpr off_t kPendingByte = 0x40000000;
// The exclusive range starts at the pending byte and spans 2 + 510 = 512 bytes, covering the
// pending byte, the reserved byte and the shared range. The shared range starts at 0x40000000 + 2.
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

bool TryLock(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  // Locks of the open file description: they conflict with the engine's own
  // (process) locks, of this process too.
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  if (errno == EAGAIN || errno == EACCES || errno == EINTR) return false;
  Fail("cannot lock", "");
}

// F_OFD_GETLK reports any lock that would conflict with a write lock on the reserved byte; F_UNLCK
// back means nobody holds it. A failed query counts as not held.
bool ReservedHeldElsewhere(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kReservedByte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// A journal that a stopped write left behind: there, begun, and no writer
// holding the file.
bool HasHotJournal(const fs::path& file, int fd) {
  fs::path journal = file;
  journal += "-journal";
  Fd j(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (j.get() < 0) return false;
  unsigned char first = 0;
  // Only an existing journal with a nonzero first byte and no holder of the reserved byte counts
  // as hot.
  if (::read(j.get(), &first, 1) != 1 || first == 0) return false;
  return !ReservedHeldElsewhere(fd);
}

}  // namespace

DatabaseFileLock::DatabaseFileLock(const fs::path& file, Mode mode, std::chrono::milliseconds wait) {
  fd_ = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) Fail("cannot open", file);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Shared takes a read lock on the shared range only, so several copiers can hold it at once. A
    // committing writer, which needs that range for writing, waits meanwhile.
    const bool locked = mode == Exclusive ? TryLock(fd_, F_WRLCK, kPendingByte, 2 + kSharedSize)
                                          : TryLock(fd_, F_RDLCK, kSharedFirst, kSharedSize);
    if (locked) return;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd_);
  fd_ = -1;
  throw DataBusy(msg::kDataInUse);
}

DatabaseFileLock::~DatabaseFileLock() {
  if (fd_ >= 0) ::close(fd_);  // ends the locks
}

void RecoverDatabaseJournal(const fs::path& file) {
  fs::path journal = file;
  journal += "-journal";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(journal, ec))) return;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  sqlite3* db = nullptr;
  // No key: the engine plays the journal's pages back as they are stored,
  // before it reads the first page (which, without the key, it then cannot).
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
    // Any statement that reads the file makes the engine check for a hot journal and play it back
    // first. The statement's own result, which fails without the key, is ignored.
    sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
}

void ReplaceDatabaseFile(const fs::path& replacement, const fs::path& target, const DatabaseFileLock*) {
  SyncFile(replacement);
  ReachedStep("database-flushed");
  // Sidecars are removed after the flush and before the rename, so no stale journal lies beside
  // the new file under target's name. Each ReachedStep lets a test stop between these steps.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path sidecar = target;
    sidecar += suffix;
    RemoveEntry(sidecar);
  }
  ReachedStep("database-journal-removed");
  RenameFlushed(replacement, target, "database-renamed");
}

void ReplaceDatabaseFile(const fs::path& replacement, const fs::path& target, std::chrono::milliseconds wait) {
  std::error_code ec;
  std::optional<DatabaseFileLock> lock;
  // Without a regular file at target (nothing there, or a link), no lock is taken. The optional
  // keeps any lock it took until the replacement returns.
  if (fs::is_regular_file(fs::symlink_status(target, ec))) lock.emplace(target, DatabaseFileLock::Exclusive, wait);
  ReplaceDatabaseFile(replacement, target, lock ? &*lock : nullptr);
}

// Each failed round releases its shared lock as the unique_ptr leaves scope, so the next playback
// can write. At attempt 3 the lock is returned even if a hot journal remains.
std::unique_ptr<DatabaseFileLock> HoldDatabaseForCopy(const fs::path& file, std::chrono::milliseconds wait) {
  for (int attempt = 0;; ++attempt) {
    RecoverDatabaseJournal(file);
    auto lock = std::make_unique<DatabaseFileLock>(file, DatabaseFileLock::Shared, wait);
    // A write that stopped between the playback and the lock: play it back too.
    Fd probe(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (probe.get() >= 0 && HasHotJournal(file, probe.get()) && attempt < 3) continue;
    return lock;
  }
}

void CopyDatabaseFile(const fs::path& from, const fs::path& to, std::chrono::milliseconds wait) {
  const std::unique_ptr<DatabaseFileLock> held = HoldDatabaseForCopy(from, wait);
  CopyToOwnerOnlyFile(from, to);
}

// ---------------------------------------------------------------- program folder lock

namespace {

std::mutex g_writeMutex;
fs::path g_writeLockFile;
std::chrono::milliseconds g_writeWait = kBusyWait;
int g_writeFd = -1;
int g_writeHolds = 0;
thread_local int t_ownsFolder = 0;

}  // namespace

ProgramFolderOwnership::ProgramFolderOwnership() {
  ++t_ownsFolder;
}

ProgramFolderOwnership::~ProgramFolderOwnership() {
  --t_ownsFolder;
}

// The descriptor is closed only when no hold is live, so the next hold opens the newly named file;
// a hold still live keeps the old descriptor.
void SetProgramWriteLock(const fs::path& lockFile, std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> guard(g_writeMutex);
  g_writeWait = wait;
  if (g_writeHolds == 0 && g_writeFd >= 0) {
    ::close(g_writeFd);
    g_writeFd = -1;
  }
  g_writeLockFile = lockFile;
}

const fs::path& ProgramWriteLock() {
  return g_writeLockFile;
}

ProgramWriteHold::ProgramWriteHold() {
  if (t_ownsFolder > 0) return;  // this thread restores or backs up: it holds the lock
  std::lock_guard<std::mutex> guard(g_writeMutex);
  if (g_writeLockFile.empty()) return;
  if (g_writeHolds > 0) {
    ++g_writeHolds;
    held_ = true;
    return;
  }
  if (g_writeFd < 0) {
    g_writeFd = ::open(g_writeLockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (g_writeFd < 0) Fail("cannot open the lock file", g_writeLockFile);
  }
  const auto until = std::chrono::steady_clock::now() + g_writeWait;
  for (;;) {
    // The lock is shared, so writers of several processes can run together. A restore's exclusive
    // lock makes this poll every 50 ms until g_writeWait has passed, then throw DataBusy, leaving
    // the descriptor open for the next try.
    if (::flock(g_writeFd, LOCK_SH | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) Fail("cannot lock", g_writeLockFile);
    if (std::chrono::steady_clock::now() >= until) throw DataBusy(msg::kDataBeingCopied);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  g_writeHolds = 1;
  held_ = true;
}

// Unlocks at the last hold but keeps the descriptor for reuse; a hold that took nothing (held_
// false) changes no count.
ProgramWriteHold::~ProgramWriteHold() {
  if (!held_) return;
  std::lock_guard<std::mutex> guard(g_writeMutex);
  if (--g_writeHolds == 0 && g_writeFd >= 0) ::flock(g_writeFd, LOCK_UN);
}

void SetStepHook(StepHook hook) {
  g_stepHook = hook;
}

void ReachedStep(const char* step) {
  if (g_stepHook) g_stepHook(step);
}

}  // namespace wm
