#include "admin/Backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/Crypto.h"
#include "common/Errors.h"
#include "store/Db.h"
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

// Sets the file-creation mask for its lifetime (libzip gives its temporary
// file the mode 0666 less the mask).
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t saved_;
};

void ReportWriting(zip_t*, double progress, void*) {
  if (progress > 0.0) ReachedStep("backup-writing");
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool HasZipExtension(const fs::path& p) {
  return Lower(p.extension().string()) == ".zip";
}

// NAME.ZIP.new (our own building name) or NAME.ZIP.new.XXXXXX (the archiver's
// temporary file), the ZIP in any case.
bool IsBackupTemporary(const std::string& name) {
  std::string rest = name;
  const std::string::size_type mark = rest.rfind(".new");
  if (mark == std::string::npos) return false;
  const std::string tail = rest.substr(mark + 4);
  if (!tail.empty()) {
    if (tail.size() != 7 || tail[0] != '.') return false;
    for (size_t i = 1; i < tail.size(); ++i)
      if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
  }
  rest.resize(mark);
  return rest.size() > 4 && Lower(rest.substr(rest.size() - 4)) == ".zip";
}

void RemoveBackupTemporaries(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (IsBackupTemporary(e.path().filename().string())) found.push_back(e.path());
  for (const fs::path& p : found) RemoveEntry(p);
}

bool IsWithin(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

// A limit as the clerk reads it: "512 MB", "64 KB".
std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1ull << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

// Opens the file with key and runs SQLite's quick check on it.
bool PassesCheck(const fs::path& file, const std::string& key) {
  try {
    Db db(file.string(), key, Db::ReadOnly);
    if (!db.Verify()) return false;
    return db.QueryText("PRAGMA quick_check").value_or("") == "ok";
  } catch (const std::exception&) {
    return false;
  }
}

bool OpensWith(const fs::path& file, const std::string& key) {
  try {
    Db db(file.string(), key, Db::ReadOnly);
    return db.Verify();
  } catch (const std::exception&) {
    return false;
  }
}

// The passwords the system database keeps, by agency code.
std::vector<std::pair<std::string, std::string>> AgencyPasswords(const fs::path& sys, const std::string& key) {
  std::vector<std::pair<std::string, std::string>> out;
  Db db(sys.string(), key, Db::ReadOnly);
  Stmt st = db.Prepare("select dcode, db_pw from opdepm");
  while (st.Step()) {
    const std::string pw = st.Text(1);
    out.emplace_back(st.Text(0), pw.empty() ? std::string() : UnprotectString(pw));
  }
  return out;
}

// Checks the databases extracted into work; the refusal text, or empty.
std::string CheckExtracted(const fs::path& work, const std::vector<std::string>& names, const std::string& info,
                           const MachineIdentity& identity) {
  const bool sameName = info.substr(info.size() - 2 * kHashDigits, kHashDigits) == PasswordHash(identity.ComputerName());
  const bool sameAdapter = info.substr(info.size() - kHashDigits) == PasswordHash(identity.AdapterAddress());
  const bool hasSysbk = std::find(names.begin(), names.end(), "sysbk") != names.end();

  // sys: with the machine key (or unkeyed, as installed); when the computer
  // was renamed since, it cannot open here and sysbk must.
  std::string sysKey = MachineKey(identity);
  bool sysOpens = OpensWith(work / "sys", sysKey);
  if (!sysOpens && OpensWith(work / "sys", "")) {
    sysKey.clear();
    sysOpens = true;
  }
  if (sysOpens ? !PassesCheck(work / "sys", sysKey) : sameName) return msg::DamagedDatabase("sys");
  const std::string bkKey = NetworkKey(identity);
  bool bkOpens = hasSysbk && OpensWith(work / "sysbk", bkKey);
  if (hasSysbk && (bkOpens ? !PassesCheck(work / "sysbk", bkKey) : sameAdapter))
    return msg::DamagedDatabase("sysbk");
  if (!sysOpens && !bkOpens) return msg::DamagedDatabase("sys");

  std::vector<std::pair<std::string, std::string>> passwords;
  try {
    passwords = sysOpens ? AgencyPasswords(work / "sys", sysKey) : AgencyPasswords(work / "sysbk", bkKey);
  } catch (const std::exception&) {
    return msg::DamagedDatabase(sysOpens ? "sys" : "sysbk");
  }
  for (const std::string& name : names) {
    if (name.rfind("DBS/", 0) != 0) continue;
    const std::string code = name.substr(4);
    auto it = std::find_if(passwords.begin(), passwords.end(), [&](const auto& e) { return e.first == code; });
    if (it == passwords.end() || !PassesCheck(work / name, it->second)) return msg::DamagedDatabase(name);
  }
  return {};
}

}  // namespace

namespace msg {
std::string TooManyEntries(int limit) {
  return "備份檔內的檔案超過 " + std::to_string(limit) + " 個,未回存任何檔案!";
}
std::string EntryTooLarge(const std::string& name, std::uint64_t limitBytes) {
  return "備份檔內的 " + name + " 超過 " + SizeText(limitBytes) + ",未回存任何檔案!";
}
std::string TotalTooLarge(std::uint64_t limitBytes) {
  return "備份檔內的檔案合計超過 " + SizeText(limitBytes) + ",未回存任何檔案!";
}
std::string DamagedDatabase(const std::string& name) {
  return "備份檔內的 " + name + " 無法開啟或已損壞,未回存任何檔案!";
}
}  // namespace msg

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

void CheckBackupTarget(const fs::path& programFolder, const fs::path& archive) {
  const fs::path target = archive.is_absolute() ? archive : programFolder / archive;
  if (!HasZipExtension(target)) throw UserError(msg::kMustBeZip);
  // Compared through links: the folder the archive would really go into.
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(programFolder), ec);
  const fs::path parent = fs::weakly_canonical(fs::absolute(target).parent_path(), ec);
  const std::string name = target.filename().string();
  const fs::path dbs = folder / "DBS";
  const fs::path work = folder / kRestoreWorkFolder;
  bool inside = IsWithin(parent, dbs) || IsWithin(parent, work);
  if (parent == folder)
    for (const char* data : {"sys", "sysbk", "info", "winmirl.db", "depm", "sala", "salaORI", "systmp", "DBS",
                             kRestoreWorkFolder, kRestoreLockFile})
      if (name == data) inside = true;
  if (inside) throw UserError(msg::kBackupInsideData);
}

int WriteBackupArchive(const fs::path& programFolder, const fs::path& archive) {
  CheckBackupTarget(programFolder, archive);
  const fs::path target = archive.is_absolute() ? archive : programFolder / archive;
  const std::unique_ptr<FileLock> lock = FileLock::Acquire(programFolder / kRestoreLockFile, kRestoreLockWait);
  if (!lock) throw UserError(msg::kBackupOrRestoreBusy);
  if (!target.parent_path().empty()) fs::create_directories(target.parent_path());
  // What a stopped backup left: whole copies of every database.
  RemoveBackupTemporaries(programFolder / "BACKUP");
  RemoveBackupTemporaries(target.parent_path());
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
  zip_register_progress_callback_with_state(z.get(), 0.0, ReportWriting, nullptr, nullptr);
  int closed = 0;
  {
    // The archiver's temporary file holds every database: owner-only.
    UmaskScope ownerOnly(077);
    closed = zip_close(z.get());
  }
  if (closed != 0) {
    const std::string text = zip_strerror(z.get());
    RemoveEntry(building);
    RemoveBackupTemporaries(building.parent_path());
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

namespace {

bool FinishLocked(const fs::path& programFolder) {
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

RestoreOutcome Refused(RestoreOutcome::Status status, std::string message) {
  RestoreOutcome r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

}  // namespace

RestoreOutcome RestoreBackupArchive(const fs::path& programFolder, const fs::path& archive,
                                    const MachineIdentity& identity, const RestoreLimits& limits) {
  RestoreOutcome r;
  // Held until the files are in place: the clean-up at another program's
  // start leaves the work folder alone meanwhile.
  const std::unique_ptr<FileLock> lock = FileLock::Acquire(programFolder / kRestoreLockFile, kRestoreLockWait);
  if (!lock) return Refused(RestoreOutcome::Busy, msg::kBackupOrRestoreBusy);
  FinishLocked(programFolder);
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

  // Sizes as the archive declares them; the reading stops there.
  if (entries.size() > static_cast<size_t>(limits.maxEntries))
    return Refused(RestoreOutcome::TooLarge, msg::TooManyEntries(limits.maxEntries));
  std::uint64_t total = 0;
  bool hasSys = false;
  std::vector<std::string> names;
  for (const auto& [index, name] : entries) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return Refused(RestoreOutcome::NoData, msg::kNoRestoreData);
    const std::uint64_t limit = name == "info"                      ? limits.maxInfoBytes
                                : name == "sys" || name == "sysbk" ? limits.maxSystemBytes
                                                                    : limits.maxDatabaseBytes;
    if (st.size > limit) return Refused(RestoreOutcome::TooLarge, msg::EntryTooLarge(name, limit));
    total += st.size;
    hasSys = hasSys || name == "sys";
    names.push_back(name);
  }
  if (total > limits.maxTotalBytes)
    return Refused(RestoreOutcome::TooLarge, msg::TotalTooLarge(limits.maxTotalBytes));
  if (!hasSys) return Refused(RestoreOutcome::NoSystem, msg::kNoSystemFile);

  std::string info;
  ReadEntry(z.get(), *infoIndex, [&](const char* d, size_t n) { info.append(d, n); });
  if (!InfoMatchesMachine(info, identity)) {
    r.status = RestoreOutcome::OtherMachine;
    r.message = msg::kNotThisMachine;
    return r;
  }

  {
    std::error_code ec;
    const fs::space_info space = fs::space(programFolder, ec);
    if (!ec && space.available < total + (16ull << 20))
      return Refused(RestoreOutcome::TooLarge, msg::kNotEnoughSpace);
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
    // What would replace the files in use must open and pass its check.
    if (std::string refusal = CheckExtracted(work, names, info, identity); !refusal.empty()) {
      fs::remove_all(work, ec);
      return Refused(RestoreOutcome::Damaged, refusal);
    }
    OwnerOnlyWriter mark(work / kCompleteMark);
    mark.Close();
    SyncFolder(work);
  } catch (const std::exception& e) {
    fs::remove_all(work, ec);
    throw std::runtime_error(std::string(msg::kRestoreFailed) + "（" + e.what() + "）");
  }
  ReachedStep("restore-complete");
  MoveIntoPlace(programFolder, work);
  r.status = RestoreOutcome::Restored;
  r.count = static_cast<int>(count);
  r.message = msg::kRestoreCountPrefix + std::to_string(count);
  return r;
}

bool FinishInterruptedRestore(const fs::path& programFolder, std::chrono::milliseconds wait) {
  if (!fs::exists(fs::symlink_status(programFolder / kRestoreWorkFolder))) return false;
  const std::unique_ptr<FileLock> lock = FileLock::Acquire(programFolder / kRestoreLockFile, wait);
  if (!lock) throw RestoreInProgress();
  return FinishLocked(programFolder);
}

}  // namespace wm
