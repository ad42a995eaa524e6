#include "store/SafeFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace wm {

namespace fs = std::filesystem;

namespace {

StepHook g_stepHook = nullptr;

[[noreturn]] void Fail(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create", path);
  return fd;
}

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

void PendingFile::Close() {
  if (fd_ < 0) return;
  Fd out(fd_);
  fd_ = -1;
  Finish(out, part_);
}

void PendingFile::Commit() {
  Close();
  std::error_code ec;
  fs::rename(part_, target_, ec);
  if (ec) throw fs::filesystem_error("cannot replace", part_, target_, ec);
  done_ = true;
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
  out.Close();
  write(out.part());
  out.Commit();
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

void SetStepHook(StepHook hook) {
  g_stepHook = hook;
}

void ReachedStep(const char* step) {
  if (g_stepHook) g_stepHook(step);
}

}  // namespace wm
