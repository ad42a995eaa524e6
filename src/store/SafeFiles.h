#pragma once
// Files of the program folder that hold keyed data (the databases, the escrow
// record, declaration files): written only by their owner's account and
// readable by it alone, never through a symbolic link, and built beside their
// final name before they are renamed into place.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

// Test hook: the file swaps of the store call ReachedStep with the name of
// each step, so that a test can stop the process at that point.
using StepHook = void (*)(const char* step);
void SetStepHook(StepHook hook);
void ReachedStep(const char* step);

}  // namespace wm
