#include "admin/Backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/Crypto.h"
#include "store/SafeFiles.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompleteMark = "COMPLETE";
constexpr size_t kHashDigits = 128;

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z) zip_discard(z);
  }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

[[noreturn]] void ZipFail(const std::string& what, zip_t* z) {
  throw std::runtime_error(what + ": " + (z ? zip_strerror(z) : "zip error"));
}

// A file created afresh with mode 0600 (never through a link), written in
// pieces and flushed to the disk when closed.
class OwnerOnlyWriter {
 public:
  explicit OwnerOnlyWriter(const fs::path& path) : path_(path) {
    RemoveEntry(path);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) Fail("cannot create");
  }
  ~OwnerOnlyWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("cannot write");
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  void Close() {
    if (::fsync(fd_) != 0) Fail("cannot flush");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot close");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw fs::filesystem_error(what, path_, std::error_code(errno, std::generic_category()));
  }
  fs::path path_;
  int fd_ = -1;
};

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool IsSymlinkEntry(zip_t* z, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  const mode_t mode = static_cast<mode_t>(attributes >> 16);
  return (mode & S_IFMT) == S_IFLNK;
}

bool IsFolderEntry(const std::string& name) {
  return name == "DBS/";
}

// Reads a whole entry, the archive checking its CRC at the end.
void ReadEntry(zip_t* z, zip_uint64_t index, const std::function<void(const char*, size_t)>& sink) {
  zip_file_t* f = zip_fopen_index(z, index, 0);
  if (!f) ZipFail("cannot read the archive", z);
  char buf[1 << 16];
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      const std::string error = zip_file_strerror(f);
      zip_fclose(f);
      throw std::runtime_error("cannot read the archive: " + error);
    }
    if (n == 0) break;
    sink(buf, static_cast<size_t>(n));
  }
  if (zip_fclose(f) != 0) ZipFail("cannot read the archive", z);
}

// Moves every file of the work folder (but its mark) over the file of the
// same name in the program folder, then removes the work folder.
void MoveIntoPlace(const fs::path& programFolder, const fs::path& work) {
  std::vector<std::string> names;
  for (const char* top : {"sys", "sysbk", "info"})
    if (fs::is_regular_file(fs::symlink_status(work / top))) names.push_back(top);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(work / "DBS"))) {
    for (const auto& e : fs::directory_iterator(work / "DBS", ec))
      if (e.is_regular_file() && !e.is_symlink()) names.push_back("DBS/" + e.path().filename().string());
  }
  fs::create_directories(programFolder / "DBS");
  for (const std::string& name : names) {
    if (!IsRestorableEntryName(name)) continue;
    fs::rename(work / name, programFolder / name);
    ReachedStep("restore-moved");
  }
  SyncFolder(programFolder);
  SyncFolder(programFolder / "DBS");
  fs::remove_all(work, ec);
}

}  // namespace

std::string ProposedBackupName(const CivilTime& t) {
  return "BACKUP/" + std::to_string(t.date.year) + TwoDigits(t.date.month) + TwoDigits(t.date.day) + TwoDigits(t.hour) +
         TwoDigits(t.minute) + TwoDigits(t.second) + ".ZIP";
}

std::vector<std::string> BackupEntryNames(const fs::path& programFolder) {
  std::vector<std::string> names;
  for (const char* top : {"sys", "sysbk", "info"})
    if (fs::is_regular_file(fs::symlink_status(programFolder / top))) names.push_back(top);
  std::vector<std::string> dbs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(programFolder / "DBS", ec)) {
    if (!e.is_symlink() && e.is_regular_file()) dbs.push_back("DBS/" + e.path().filename().string());
  }
  std::sort(dbs.begin(), dbs.end());
  names.insert(names.end(), dbs.begin(), dbs.end());
  return names;
}

int WriteBackupArchive(const fs::path& programFolder, const fs::path& archive) {
  const fs::path target = archive.is_absolute() ? archive : programFolder / archive;
  if (!target.parent_path().empty()) fs::create_directories(target.parent_path());
  fs::path building = target;
  building += ".new";
  RemoveEntry(building);
  int error = 0;
  ZipPtr z(zip_open(building.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error("cannot create the archive " + target.string() + ": " + text);
  }
  const std::vector<std::string> names = BackupEntryNames(programFolder);
  for (const std::string& name : names) {
    const fs::path file = programFolder / name;
    zip_source_t* source = zip_source_file(z.get(), file.c_str(), 0, -1);
    if (!source) ZipFail("cannot add " + name, z.get());
    if (zip_file_add(z.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      ZipFail("cannot add " + name, z.get());
    }
  }
  if (zip_close(z.get()) != 0) {
    const std::string text = zip_strerror(z.get());
    RemoveEntry(building);
    throw std::runtime_error("cannot write the archive " + target.string() + ": " + text);
  }
  z.release();
  if (!fs::exists(building)) {
    // libzip writes no file for an archive without entries
    OwnerOnlyWriter empty(building);
    static const char kEmptyZip[22] = {'P', 'K', 5, 6};
    empty.Write(kEmptyZip, sizeof kEmptyZip);
    empty.Close();
  }
  RestrictToOwner(building);
  fs::rename(building, target);
  return static_cast<int>(names.size());
}

bool IsRestorableEntryName(const std::string& name) {
  if (name == "sys" || name == "sysbk" || name == "info") return true;
  if (name.rfind("DBS/", 0) != 0) return false;
  const std::string file = name.substr(4);
  if (file.empty() || file == "." || file == "..") return false;
  for (char c : file)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

bool InfoMatchesMachine(const std::string& info, const MachineIdentity& identity) {
  if (info.size() < 2 * kHashDigits) return false;
  const std::string nameHash = info.substr(info.size() - 2 * kHashDigits, kHashDigits);
  const std::string adapterHash = info.substr(info.size() - kHashDigits);
  return nameHash == PasswordHash(identity.ComputerName()) || adapterHash == PasswordHash(identity.AdapterAddress());
}

RestoreOutcome RestoreBackupArchive(const fs::path& programFolder, const fs::path& archive,
                                    const MachineIdentity& identity) {
  RestoreOutcome r;
  FinishInterruptedRestore(programFolder);
  const fs::path source = archive.is_absolute() ? archive : programFolder / archive;

  int error = 0;
  ZipPtr z(fs::is_regular_file(source) ? zip_open(source.c_str(), ZIP_RDONLY, &error) : nullptr);
  const zip_int64_t count = z ? zip_get_num_entries(z.get(), 0) : 0;
  if (!z || count <= 0) {
    r.status = RestoreOutcome::NoData;
    r.message = msg::kNoRestoreData;
    return r;
  }

  // Every name is checked before anything is written.
  std::vector<std::pair<zip_uint64_t, std::string>> entries;
  std::optional<zip_uint64_t> infoIndex;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(z.get(), i, ZIP_FL_ENC_GUESS);
    const std::string name = raw ? raw : "";
    if (IsFolderEntry(name) && !IsSymlinkEntry(z.get(), i)) continue;
    if (!IsRestorableEntryName(name) || IsSymlinkEntry(z.get(), i)) {
      r.status = RestoreOutcome::Unsafe;
      r.message = msg::kUnsafeArchive;
      return r;
    }
    for (const auto& e : entries)
      if (e.second == name) {
        r.status = RestoreOutcome::Unsafe;
        r.message = msg::kUnsafeArchive;
        return r;
      }
    if (name == "info") infoIndex = i;
    entries.emplace_back(i, name);
  }
  if (!infoIndex) {
    r.status = RestoreOutcome::NoInfo;
    r.message = msg::kNotThisVersion;
    return r;
  }
  std::string info;
  ReadEntry(z.get(), *infoIndex, [&](const char* d, size_t n) { info.append(d, n); });
  if (!InfoMatchesMachine(info, identity)) {
    r.status = RestoreOutcome::OtherMachine;
    r.message = msg::kNotThisMachine;
    return r;
  }

  // Extracted beside the files in use, on the same file system.
  const fs::path work = programFolder / kRestoreWorkFolder;
  std::error_code ec;
  fs::remove_all(work, ec);
  try {
    fs::create_directories(work / "DBS");
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& [index, name] : entries) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(z.get(), index, 0, &st) != 0) ZipFail("cannot read the archive", z.get());
      OwnerOnlyWriter out(work / name);
      zip_uint64_t written = 0;
      ReadEntry(z.get(), index, [&](const char* d, size_t n) {
        out.Write(d, n);
        written += n;
      });
      out.Close();
      if ((st.valid & ZIP_STAT_SIZE) && written != st.size)
        throw std::runtime_error("cannot read the archive: " + name + " is incomplete");
      ReachedStep("restore-extracted");
    }
    SyncFolder(work / "DBS");
    SyncFolder(work);
    OwnerOnlyWriter mark(work / kCompleteMark);
    mark.Close();
    SyncFolder(work);
  } catch (...) {
    fs::remove_all(work, ec);
    throw;
  }
  ReachedStep("restore-complete");
  MoveIntoPlace(programFolder, work);
  r.status = RestoreOutcome::Restored;
  r.count = static_cast<int>(count);
  r.message = msg::kRestoreCountPrefix + std::to_string(count);
  return r;
}

bool FinishInterruptedRestore(const fs::path& programFolder) {
  const fs::path work = programFolder / kRestoreWorkFolder;
  const fs::file_status st = fs::symlink_status(work);
  if (!fs::exists(st)) return false;
  std::error_code ec;
  if (!fs::is_directory(st) || !fs::is_regular_file(fs::symlink_status(work / kCompleteMark))) {
    fs::remove_all(work, ec);
    return false;
  }
  MoveIntoPlace(programFolder, work);
  return true;
}

}  // namespace wm
