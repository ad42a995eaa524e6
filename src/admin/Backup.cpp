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
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/Crypto.h"
#include "common/Errors.h"
#include "store/Accounts.h"
#include "store/Db.h"
#include "store/SafeFiles.h"
#include "store/Schema.h"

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

// The restorable files of the work folder (but its mark), top files first.
std::vector<std::string> WorkNames(const fs::path& work) {
  std::vector<std::string> names;
  for (const char* top : {"sys", "sysbk", "info"})
    if (fs::is_regular_file(fs::symlink_status(work / top))) names.push_back(top);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(work / "DBS"))) {
    for (const auto& e : fs::directory_iterator(work / "DBS", ec))
      if (e.is_regular_file() && !e.is_symlink()) names.push_back("DBS/" + e.path().filename().string());
  }
  names.erase(
      std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !IsRestorableEntryName(n); }),
      names.end());
  return names;
}

bool IsDatabaseEntry(const std::string& name) {
  return name != "info";
}

using HeldDatabases = std::map<std::string, std::unique_ptr<DatabaseFileLock>>;

// Every database in use that the restore replaces, held exclusively: the
// readers and writers of other programs end first, and none starts until the
// files are in place. Throws DataBusy.
HeldDatabases HoldDatabasesInUse(const fs::path& programFolder, const std::vector<std::string>& names,
                                 std::chrono::milliseconds wait) {
  HeldDatabases held;
  std::error_code ec;
  for (const std::string& name : names)
    if (IsDatabaseEntry(name) && fs::is_regular_file(fs::symlink_status(programFolder / name, ec)))
      held[name] = std::make_unique<DatabaseFileLock>(programFolder / name, DatabaseFileLock::Exclusive, wait);
  return held;
}

// Moves every file of the work folder (but its mark) over the file of the
// same name in the program folder, then removes the work folder. Each
// database is replaced with its journals removed (a stopped write's journal
// would be played back into the restored file); everything is flushed.
void MoveIntoPlace(const fs::path& programFolder, const fs::path& work, const std::vector<std::string>& names,
                   const HeldDatabases& held) {
  std::error_code ec;
  CreateOwnerOnlyFolders(programFolder / "DBS");
  for (const std::string& name : names) {
    if (IsDatabaseEntry(name)) {
      auto it = held.find(name);
      ReplaceDatabaseFile(work / name, programFolder / name, it == held.end() ? nullptr : it->second.get());
    } else {
      PublishFile(work / name, programFolder / name);
    }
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

// What a database of the installation fails on: it does not open with its
// key or fails SQLite's quick check (damaged), or it lacks a table or column
// this program needs (part).
struct DatabaseFault {
  std::string name;  // the entry name; empty when every database passes
  std::string part;  // the missing table or column; empty when damaged
};

enum class Shape { System, Agency };

// Opens the file with key, runs SQLite's quick check on it and looks for the
// tables and columns of its kind. Nothing when it passes; "" when damaged;
// the missing part otherwise.
std::optional<std::string> Fault(const fs::path& file, const std::string& key, Shape shape) {
  try {
    Db db(file.string(), key, Db::ReadOnly);
    if (!db.Verify()) return std::string();
    if (db.QueryText("PRAGMA quick_check").value_or("") != "ok") return std::string();
    std::string missing = schema::FirstMissingPart(
        db, shape == Shape::System ? schema::CreateSystemTables : schema::CreateLegacyMainTables);
    if (!missing.empty()) return missing;
    return std::nullopt;
  } catch (const std::exception&) {
    return std::string();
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

// Checks the databases of folder (the program folder, or a restore's work
// folder) named by names: sys with the machine key (or unkeyed, as
// installed; when the computer was renamed since info was written, sysbk
// with the network key must open instead), sysbk, and each DBS/<code> with
// the password sys keeps for it.
DatabaseFault CheckDatabases(const fs::path& folder, const std::vector<std::string>& names, const std::string& info,
                             const MachineIdentity& identity) {
  const bool hashes = info.size() >= 2 * kHashDigits;
  const bool sameName =
      hashes && info.substr(info.size() - 2 * kHashDigits, kHashDigits) == PasswordHash(identity.ComputerName());
  const bool sameAdapter = hashes && info.substr(info.size() - kHashDigits) == PasswordHash(identity.AdapterAddress());
  const bool hasSysbk = std::find(names.begin(), names.end(), "sysbk") != names.end();

  std::string sysKey = MachineKey(identity);
  bool sysOpens = OpensWith(folder / "sys", sysKey);
  if (!sysOpens && OpensWith(folder / "sys", "")) {
    sysKey.clear();
    sysOpens = true;
  }
  if (sysOpens) {
    if (auto fault = Fault(folder / "sys", sysKey, Shape::System)) return {"sys", *fault};
  } else if (sameName) {
    return {"sys", ""};
  }
  const std::string bkKey = NetworkKey(identity);
  const bool bkOpens = hasSysbk && OpensWith(folder / "sysbk", bkKey);
  if (bkOpens) {
    if (auto fault = Fault(folder / "sysbk", bkKey, Shape::System)) return {"sysbk", *fault};
  } else if (hasSysbk && sameAdapter) {
    return {"sysbk", ""};
  }
  if (!sysOpens && !bkOpens) return {"sys", ""};

  std::vector<std::pair<std::string, std::string>> passwords;
  try {
    passwords = sysOpens ? AgencyPasswords(folder / "sys", sysKey) : AgencyPasswords(folder / "sysbk", bkKey);
  } catch (const std::exception&) {
    return {sysOpens ? "sys" : "sysbk", ""};
  }
  for (const std::string& name : names) {
    if (name.rfind("DBS/", 0) != 0) continue;
    const std::string code = name.substr(4);
    auto it = std::find_if(passwords.begin(), passwords.end(), [&](const auto& e) { return e.first == code; });
    if (it == passwords.end()) return {name, ""};
    if (auto fault = Fault(folder / name, it->second, Shape::Agency)) return {name, *fault};
  }
  return {};
}

// True when info is an escrow record as this program writes it: the
// protected escrow text (Base64, blank-padded to its field) and the two
// machine hashes.
bool IsWellFormedInfo(const std::string& info) {
  if (info.size() != kEscrowRecordSize) return false;
  const std::string field = info.substr(0, kEscrowFieldSize);
  const std::string::size_type end = field.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  const std::string escrow = field.substr(0, end + 1);
  for (char c : escrow)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return false;
  try {
    if (Base64Decode(escrow).empty()) return false;
  } catch (const std::exception&) {
    return false;
  }
  for (size_t i = kEscrowFieldSize; i < info.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(info[i]))) return false;
  return true;
}

std::string ReadWholeFile(const fs::path& file) {
  std::string out;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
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
std::string MissingPart(const std::string& name, const std::string& part) {
  return "備份檔內的 " + name + " 缺少本程式需要的資料表或欄位 " + part + ",未回存任何檔案!";
}
std::string DatabaseNotBackedUp(const std::string& name, const std::string& part) {
  return "資料檔 " + name + (part.empty() ? " 無法開啟或已損壞" : " 缺少本程式需要的資料表或欄位 " + part) +
         ",未寫出備份檔!";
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
    // A journal belongs to its database (played back before the copy), never
    // restored on its own: it would be played into the restored file.
    if (!e.is_symlink() && e.is_regular_file() && !IsDatabaseSidecar(e.path().filename().string()))
      dbs.push_back("DBS/" + e.path().filename().string());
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

namespace {

// Reads every entry of the archive written back (the archiver checks each
// one's CRC at its end) and compares its size with the file it came from.
void ReadBack(const fs::path& archive, const std::vector<std::pair<std::string, std::uint64_t>>& expected) {
  int error = 0;
  ZipPtr z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!z) throw std::runtime_error("the archive written does not open again");
  if (zip_get_num_entries(z.get(), 0) != static_cast<zip_int64_t>(expected.size()))
    throw std::runtime_error("the archive written lacks entries");
  for (const auto& [name, size] : expected) {
    const zip_int64_t index = zip_name_locate(z.get(), name.c_str(), 0);
    if (index < 0) throw std::runtime_error("the archive written lacks " + name);
    std::uint64_t read = 0;
    ReadEntry(z.get(), static_cast<zip_uint64_t>(index), [&](const char*, size_t n) { read += n; });
    if (read != size) throw std::runtime_error("the archive's " + name + " differs from the file");
  }
}

}  // namespace

int WriteBackupArchive(const fs::path& programFolder, const fs::path& archive, const MachineIdentity& identity,
                       std::chrono::milliseconds wait) {
  CheckBackupTarget(programFolder, archive);
  const fs::path target = archive.is_absolute() ? archive : programFolder / archive;
  // Held until the archive is whole: no write of any program runs meanwhile,
  // nor a restore.
  const std::unique_ptr<FileLock> lock = FileLock::Acquire(programFolder / kRestoreLockFile, wait);
  if (!lock) throw UserError(msg::kBackupOrRestoreBusy);
  const ProgramFolderOwnership owner;
  if (!target.parent_path().empty()) CreateOwnerOnlyFolders(target.parent_path());
  // What a stopped backup left: whole copies of every database.
  RemoveBackupTemporaries(programFolder / "BACKUP");
  RemoveBackupTemporaries(target.parent_path());
  fs::path building = target;
  building += ".new";
  RemoveEntry(building);

  // Each database as its last write left it (a stopped write's journal played
  // back), held against writers of programs that take no folder lock while
  // it is read, and checked: an archive that restore would refuse is not
  // written.
  const std::vector<std::string> names = BackupEntryNames(programFolder);
  std::vector<std::unique_ptr<DatabaseFileLock>> held;
  std::vector<std::pair<std::string, std::uint64_t>> sizes;
  try {
    for (const std::string& name : names)
      if (IsDatabaseEntry(name)) held.push_back(HoldDatabaseForCopy(programFolder / name, wait));
  } catch (const DataBusy& e) {
    throw UserError(e.what());
  }
  if (std::find(names.begin(), names.end(), "sys") != names.end()) {
    const DatabaseFault fault = CheckDatabases(programFolder, names, ReadWholeFile(programFolder / "info"), identity);
    if (!fault.name.empty()) throw UserError(msg::DatabaseNotBackedUp(fault.name, fault.part));
  }
  for (const std::string& name : names) sizes.emplace_back(name, fs::file_size(programFolder / name));

  int error = 0;
  ZipPtr z(zip_open(building.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    throw std::runtime_error("cannot create the archive " + target.string() + ": " + text);
  }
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
  held.clear();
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
  try {
    ReadBack(building, sizes);
  } catch (const std::exception& e) {
    RemoveEntry(building);
    throw std::runtime_error("cannot write the archive " + target.string() + ": " + e.what());
  }
  // Flushed, renamed, its folder flushed: after a power cut the name holds
  // the whole archive or what it held before.
  PublishFile(building, target);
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

bool FinishLocked(const fs::path& programFolder, std::chrono::milliseconds wait) {
  const fs::path work = programFolder / kRestoreWorkFolder;
  const fs::file_status st = fs::symlink_status(work);
  if (!fs::exists(st)) return false;
  std::error_code ec;
  if (!fs::is_directory(st) || !fs::is_regular_file(fs::symlink_status(work / kCompleteMark))) {
    fs::remove_all(work, ec);
    return false;
  }
  const std::vector<std::string> names = WorkNames(work);
  MoveIntoPlace(programFolder, work, names, HoldDatabasesInUse(programFolder, names, wait));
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
  // Held for the whole restore: every write of every program waits for it
  // (or it for them), so a write lands before the files are replaced or
  // after, on the restored data.
  const std::unique_ptr<FileLock> lock = FileLock::Acquire(programFolder / kRestoreLockFile, limits.busyWait);
  if (!lock) return Refused(RestoreOutcome::Busy, msg::kBackupOrRestoreBusy);
  const ProgramFolderOwnership owner;
  FinishLocked(programFolder, limits.busyWait);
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
    // A journal an older backup copied beside its database: never put back
    // (it would be played into the restored file).
    if (IsDatabaseSidecar(name) && IsRestorableEntryName(name) && !IsSymlinkEntry(z.get(), i)) continue;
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
    const std::uint64_t limit = name == "info"                     ? limits.maxInfoBytes
                                : name == "sys" || name == "sysbk" ? limits.maxSystemBytes
                                                                   : limits.maxDatabaseBytes;
    if (st.size > limit) return Refused(RestoreOutcome::TooLarge, msg::EntryTooLarge(name, limit));
    total += st.size;
    hasSys = hasSys || name == "sys";
    names.push_back(name);
  }
  if (total > limits.maxTotalBytes) return Refused(RestoreOutcome::TooLarge, msg::TotalTooLarge(limits.maxTotalBytes));
  if (!hasSys) return Refused(RestoreOutcome::NoSystem, msg::kNoSystemFile);

  std::string info;
  ReadEntry(z.get(), *infoIndex, [&](const char* d, size_t n) { info.append(d, n); });
  if (!InfoMatchesMachine(info, identity)) {
    r.status = RestoreOutcome::OtherMachine;
    r.message = msg::kNotThisMachine;
    return r;
  }
  // The escrow part must read: a garbled one would make the next start
  // write a new record and renew the administrator's password unasked.
  if (!IsWellFormedInfo(info)) return Refused(RestoreOutcome::Damaged, msg::DamagedDatabase("info"));

  {
    std::error_code ec;
    const fs::space_info space = fs::space(programFolder, ec);
    if (!ec && space.available < total + (16ull << 20)) return Refused(RestoreOutcome::TooLarge, msg::kNotEnoughSpace);
  }

  // Extracted beside the files in use, on the same file system.
  const fs::path work = programFolder / kRestoreWorkFolder;
  HeldDatabases held;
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
    if (const DatabaseFault fault = CheckDatabases(work, names, info, identity); !fault.name.empty()) {
      fs::remove_all(work, ec);
      return Refused(RestoreOutcome::Damaged,
                     fault.part.empty() ? msg::DamagedDatabase(fault.name) : msg::MissingPart(fault.name, fault.part));
    }
    // Every database in use is held before the mark: a reader or writer of
    // another program ends first, and none starts until the files are in place.
    try {
      held = HoldDatabasesInUse(programFolder, WorkNames(work), limits.busyWait);
    } catch (const DataBusy& e) {
      fs::remove_all(work, ec);
      return Refused(RestoreOutcome::Busy, e.what());
    }
    OwnerOnlyWriter mark(work / kCompleteMark);
    mark.Close();
    SyncFolder(work);
  } catch (const std::exception& e) {
    fs::remove_all(work, ec);
    throw std::runtime_error(std::string(msg::kRestoreFailed) + "（" + e.what() + "）");
  }
  ReachedStep("restore-complete");
  MoveIntoPlace(programFolder, work, WorkNames(work), held);
  r.status = RestoreOutcome::Restored;
  r.count = static_cast<int>(count);
  r.message = msg::kRestoreCountPrefix + std::to_string(count);
  return r;
}

bool FinishInterruptedRestore(const fs::path& programFolder, std::chrono::milliseconds wait) {
  if (!fs::exists(fs::symlink_status(programFolder / kRestoreWorkFolder))) return false;
  const std::unique_ptr<FileLock> lock = FileLock::Acquire(programFolder / kRestoreLockFile, wait);
  if (!lock) throw RestoreInProgress();
  const ProgramFolderOwnership owner;
  return FinishLocked(programFolder, kBusyWait);
}

}  // namespace wm
