#pragma once
// Files of the program folder that hold keyed data (the databases, the escrow
// record, declaration files): written only by their owner's account and
// readable by it alone, never through a symbolic link, and built beside their
// final name before they are renamed into place.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wm {

// Removes whatever is at path (a symbolic link itself, never its target).
// Quiet: nothing there is not an error.
void RemoveEntry(const std::filesystem::path& path);

// Removes a database file together with what SQLite keeps beside it
// (path-journal, path-wal, path-shm). A temporary database name is reused only
// after this: a journal left by a stopped run would otherwise be played back
// into the new file of that name.
void RemoveDatabaseFiles(const std::filesystem::path& path);

// True when name is a journal, -wal or -shm file of a database (its stem is
// then the database's name).
bool IsDatabaseSidecar(std::string_view name, std::string_view* stem = nullptr);

// Creates path afresh (whatever was there, a link included, is removed first,
// with a journal, -wal or -shm file of that name)
// with mode 0600 and writes bytes to it, flushed to the disk. The file is
// opened with O_EXCL | O_NOFOLLOW, so a link planted in between is refused.
void WriteOwnerOnlyFile(const std::filesystem::path& path, std::string_view bytes);

// Copies the regular file from to a fresh owner-only file to, as above.
void CopyToOwnerOnlyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// A file built beside its final name and renamed over it once whole:
//
//   PendingFile out(target);   // "<target>.part" created afresh, mode 0600
//   out.Write(bytes); ...
//   out.Commit();              // flushed, closed, renamed over target
//
// The part file is opened like WriteOwnerOnlyFile's. Close() flushes and
// closes it without the rename, so that it can be checked first (its hash);
// a PendingFile destroyed without Commit removes its part file.
class PendingFile {
 public:
  explicit PendingFile(std::filesystem::path target, std::string_view suffix = ".part");
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void Write(std::string_view bytes);
  void Close();
  void Commit();
  void Discard();

  const std::filesystem::path& part() const { return part_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_, part_;
  int fd_ = -1;
  bool done_ = false;
};

// Writes bytes to path through a PendingFile: owner-only (0600), and either
// the whole new content or the file as it was.
void ReplaceWithOwnerOnlyFile(const std::filesystem::path& path, std::string_view bytes);

// For writers that open a file by its name (a PDF printer, a workbook
// library): runs write with the name of an empty owner-only file beside path
// (the writer truncates it and the mode stays 0600), then renames it over
// path. A throwing write leaves path as it was and nothing beside it.
void ReplaceThroughOwnerOnlyFile(const std::filesystem::path& path,
                                 const std::function<void(const std::filesystem::path& part)>& write);

// Creates folder and its missing parents like create_directories; each
// folder it creates is the owner's alone (0700). Existing folders keep their
// mode.
void CreateOwnerOnlyFolders(const std::filesystem::path& folder);

// Makes an existing file readable and writable by its owner only.
void RestrictToOwner(const std::filesystem::path& path);

// An exclusive lock (flock) on a lock file, held until destroyed. Another
// process, or another open of the same file, cannot take it meanwhile; the
// kernel releases it when the holder ends, however it ends. The lock file is
// created owner-only and left in place.
class FileLock {
 public:
  // The lock, taken within wait (tried again every 50 ms); nothing when it is
  // still held elsewhere after that. Throws when the file cannot be opened.
  static std::unique_ptr<FileLock> Acquire(const std::filesystem::path& lockFile,
                                           std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// ---- Flushed before published -------------------------------------------

// Flushes a folder's entries (a rename or a new file in it) to the disk
// (common/Text.h).
void SyncFolder(const std::filesystem::path& folder);

// Publishes a whole file: flushes part, renames it over target and flushes
// target's folder, so that after a power cut target is either what it was or
// the whole new file. Throws filesystem_error (part is then left in place).
void PublishFile(const std::filesystem::path& part, const std::filesystem::path& target);

// ---- Waiting for other programs -------------------------------------------

// How long a write waits for another program's write, a backup or a restore
// before it gives up with one of the sentences below.
inline constexpr std::chrono::milliseconds kBusyWait{30000};

namespace msg {
inline constexpr const char* kDataInUse = "另一作業正在使用此機關資料，請稍候再試";
inline constexpr const char* kDataBeingCopied = "資料備份或回存作業進行中，請待其完成後再試";
inline constexpr const char* kDataReplaced =
    "資料檔已由另一作業更換（資料回存或機關載入），本次資料未寫入，請重新選擇作業機關後再試";
}  // namespace msg

// The lock a database's own engine takes on it (SQLite's lock bytes), taken
// from outside the engine: held, no connection of any program reads or writes
// the file. Exclusive holds out readers and writers; Shared holds out writers
// only, so that the file can be copied whole. The caller must have closed its
// own connections to the file (closing any descriptor of a file ends the
// locks this process's engine holds on it). Throws DbBusy when the lock is
// still held elsewhere after wait.
class DatabaseFileLock {
 public:
  enum Mode { Shared, Exclusive };
  DatabaseFileLock(const std::filesystem::path& file, Mode mode, std::chrono::milliseconds wait = kBusyWait);
  ~DatabaseFileLock();
  DatabaseFileLock(const DatabaseFileLock&) = delete;
  DatabaseFileLock& operator=(const DatabaseFileLock&) = delete;

 private:
  int fd_ = -1;
};

// Thrown when another program holds what a step needs for longer than it
// waits: what() is the clerk's sentence.
class DataBusy : public std::runtime_error {
 public:
  explicit DataBusy(const std::string& what) : std::runtime_error(what) {}
};

// Plays back the journal a stopped write left beside a database (a "hot"
// journal), so that the file holds the last committed state again. No key is
// needed: the journal holds the pages as they are stored. Nothing happens
// when there is no journal or its writer is still running.
void RecoverDatabaseJournal(const std::filesystem::path& file);

// Replaces the database target with the whole database file replacement, as
// one guarded step: waits for the running readers and writers of target
// (DatabaseFileLock, exclusive), removes target's journal, -wal and -shm
// files while holding it (a stopped write's journal would otherwise be played
// back into the new file), flushes replacement, renames it over target and
// flushes the folder. No database is renamed over another any other way.
void ReplaceDatabaseFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                         std::chrono::milliseconds wait = kBusyWait);
// The same with target's exclusive lock already held (held may be null when
// there is no file at target): for replacing several databases at once.
void ReplaceDatabaseFile(const std::filesystem::path& replacement, const std::filesystem::path& target,
                         const DatabaseFileLock* held);

// A database held whole for copying: its stopped write's journal played back
// and writers held out (shared) until the lock is destroyed.
std::unique_ptr<DatabaseFileLock> HoldDatabaseForCopy(const std::filesystem::path& file,
                                                      std::chrono::milliseconds wait = kBusyWait);

// Copies a database whole to a fresh owner-only file: its stopped write's
// journal is played back first and writers are held out while it is copied.
void CopyDatabaseFile(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::chrono::milliseconds wait = kBusyWait);

// ---- The program folder's writers and its restore --------------------------

// Every write of the program's data holds the program folder's lock shared;
// a restore and a backup hold it exclusively (FileLock on the same file), so
// that a write finishes before they start or starts after they end.
// SetProgramWriteLock names the lock file for this process (the restore lock
// of the program folder) and how long a write waits for it; until then (and
// with an empty name) writes take no lock.
void SetProgramWriteLock(const std::filesystem::path& lockFile, std::chrono::milliseconds wait = kBusyWait);
const std::filesystem::path& ProgramWriteLock();

// Holds the program folder's lock shared while it lives (counted: nested
// holds in this process share one). Waits (kBusyWait unless set otherwise)
// for a restore or a backup to end, then throws DataBusy(msg::kDataBeingCopied).
class ProgramWriteHold {
 public:
  ProgramWriteHold();
  ~ProgramWriteHold();
  ProgramWriteHold(const ProgramWriteHold&) = delete;
  ProgramWriteHold& operator=(const ProgramWriteHold&) = delete;

 private:
  bool held_ = false;
};

// Marks, for its lifetime, the calling thread as the one that holds the
// program folder's lock exclusively (a restore or backup once it has taken
// it): the statements it runs itself (checking the databases) do not wait for
// the lock they hold.
class ProgramFolderOwnership {
 public:
  ProgramFolderOwnership();
  ~ProgramFolderOwnership();
  ProgramFolderOwnership(const ProgramFolderOwnership&) = delete;
  ProgramFolderOwnership& operator=(const ProgramFolderOwnership&) = delete;
};

// Test hook: the file swaps of the store call ReachedStep with the name of
// each step, so that a test can stop the process at that point.
using StepHook = void (*)(const char* step);
void SetStepHook(StepHook hook);
void ReachedStep(const char* step);

}  // namespace wm
