#pragma once
// Backup and restore of the whole installation as one ZIP archive: the system
// database (sys), its backup (sysbk), the escrow record (info) and every main
// database below DBS, with entry names relative to the program folder.
//
// A restore is accepted only when the archive's info record was written on
// this computer. It never writes outside the program folder: an archive with
// an entry that is not one of the names above (a "../" or absolute name, a
// symbolic link, anything else) is refused before anything is written. The
// entries are extracted into a work folder of the program folder first; only
// when every one of them has been read and checked are they moved over the
// files in use, and a restore stopped in the middle of that move is finished
// by FinishInterruptedRestore at the next start. A restore stopped earlier
// leaves the previous files as they were.
//
// Before anything is replaced, the archive must hold sys, stay within
// RestoreLimits, and every database extracted from it must open with its key
// and pass SQLite's quick_check: sys with this computer's machine key (sysbk
// with its network key when the computer was renamed since), each DBS/<code>
// with the password the archive's sys keeps for that agency; each must hold
// the tables and columns this program needs (or that its upgrade adds), and
// info must be an escrow record as this program writes it.
//
// A running restore, and a backup, hold an flock on restore.lock in the
// program folder; the clean-up at start respects it, and every write of the
// programs holds it shared (store/SafeFiles.h, ProgramWriteHold). The
// databases a restore replaces are held exclusively (waiting for their
// readers and writers) and replaced with their journals removed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Machine.h"
#include "store/SafeFiles.h"

namespace wm {

namespace msg {
inline constexpr const char* kBackupCountPrefix = "成功備份檔案數 = ";
inline constexpr const char* kRestoreCountPrefix = "成功回存檔案數 = ";
inline constexpr const char* kNoRestoreData = "錯誤 - 沒有回存資料檔";
inline constexpr const char* kNotThisVersion = "非本V11版備份資料!";
inline constexpr const char* kNotThisMachine = "非本機備份資料!";
inline constexpr const char* kUnsafeArchive = "備份檔內含不合規定的檔案名稱,未回存任何檔案!";
inline constexpr const char* kMustBeZip = "錯誤: 附屬檔名必須是 .ZIP";
inline constexpr const char* kBackupInsideData =
    "錯誤: 備份檔不可寫在系統資料檔、DBS 或 restore.tmp 資料夾內,請另選路徑!";
inline constexpr const char* kNoSystemFile = "備份檔內沒有系統資料檔 sys,未回存任何檔案!";
inline constexpr const char* kNotEnoughSpace = "磁碟空間不足,無法回存此備份檔,未回存任何檔案!";
inline constexpr const char* kRestoreInProgress = "資料回存作業進行中,請待回存完成後再執行!";
inline constexpr const char* kBackupOrRestoreBusy = "另一個資料備份或回存作業進行中,請稍後再試!";
inline constexpr const char* kRestoreFailed = "回存失敗,原有資料未變更";
// "備份檔內的檔案超過 N 個,未回存任何檔案!"
std::string TooManyEntries(int limit);
// "備份檔內的 NAME 超過 N MB,未回存任何檔案!" (KB below a megabyte)
std::string EntryTooLarge(const std::string& name, std::uint64_t limitBytes);
// "備份檔內的檔案合計超過 N MB,未回存任何檔案!"
std::string TotalTooLarge(std::uint64_t limitBytes);
// "備份檔內的 NAME 無法開啟或已損壞,未回存任何檔案!"
std::string DamagedDatabase(const std::string& name);
// "備份檔內的 NAME 缺少本程式需要的資料表或欄位 PART,未回存任何檔案!"
std::string MissingPart(const std::string& name, const std::string& part);
// A database of the folder that a backup would carry but restore refuse.
std::string DatabaseNotBackedUp(const std::string& name, const std::string& part);
inline constexpr const char* kMoveMachineNotice =
    "如果要移機或重新安裝，請使用[系統管理]->[作業機關管理]之[轉出]及[載入]功能辦理!";
}  // namespace msg

// The work folder of a restore (below the program folder).
inline constexpr const char* kRestoreWorkFolder = "restore.tmp";
// The lock file of a restore or backup (in the program folder).
inline constexpr const char* kRestoreLockFile = "restore.lock";

// How long a restore, a backup or the clean-up at start waits for the lock
// held by another one before it gives up.
inline constexpr std::chrono::milliseconds kRestoreLockWait{2000};

// What a restore accepts. An archive beyond them is refused before anything is
// written.
struct RestoreLimits {
  int maxEntries = 503;                           // sys, sysbk, info and 500 databases
  std::uint64_t maxInfoBytes = 64 * 1024;         // info
  std::uint64_t maxSystemBytes = 64ull << 20;     // sys, sysbk: 64 MiB each
  std::uint64_t maxDatabaseBytes = 512ull << 20;  // each DBS/<code>: 512 MiB
  std::uint64_t maxTotalBytes = 4ull << 30;       // all entries: 4 GiB (and no more than the free space)
  // How long the restore waits for the writes, backup or restore running in
  // other programs (and for the readers of the databases it replaces).
  std::chrono::milliseconds busyWait = kBusyWait;
};

// Thrown by FinishInterruptedRestore while another process restores.
class RestoreInProgress : public std::runtime_error {
 public:
  RestoreInProgress() : std::runtime_error(msg::kRestoreInProgress) {}
};

// "BACKUP/" + yyyymmddhhnnss + ".ZIP" for the time t, relative to the program folder.
std::string ProposedBackupName(const CivilTime& t);

// The entry names a backup of the folder holds now: sys, sysbk, info (those
// that exist) and DBS/<name> for every regular file of DBS, in that order.
std::vector<std::string> BackupEntryNames(const std::filesystem::path& programFolder);

// Refuses (UserError) an archive name that does not end in .ZIP (any case)
// or that lies among the program's data: sys, sysbk, info and the other files
// of the program folder's top, or anything inside DBS or restore.tmp.
void CheckBackupTarget(const std::filesystem::path& programFolder, const std::filesystem::path& archive);

// Writes the archive (replacing a file of that name; its folder is created
// when missing) after CheckBackupTarget. The archive is built beside its final
// name and moved into place when complete; it and the archiver's temporary
// file are readable by their owner only. Temporary files a stopped backup left
// (NAME.ZIP.new, NAME.ZIP.new.XXXXXX) in BACKUP and in the archive's folder are
// removed first. Returns the number of entries. The databases must be closed.
// Throws UserError when another backup or restore holds the lock, and
// std::runtime_error with the archiver's error.
//
// Each database is copied as its last complete write left it: the backup
// holds the program folder's lock (no write of this program or of
// winmirl-cli runs meanwhile), plays back a stopped write's journal and holds
// every database against writers while it is read. Before the archive is
// written every database must open with its key, pass its quick check and
// hold the tables this program needs (UserError naming the file otherwise);
// the archive written is read back whole before it takes its name, and is
// flushed to the disk with its folder.
int WriteBackupArchive(const std::filesystem::path& programFolder, const std::filesystem::path& archive,
                       const MachineIdentity& identity = CurrentMachine(), std::chrono::milliseconds wait = kBusyWait);

// True when an entry name may be restored: "sys", "sysbk", "info" or
// "DBS/<name>" with a plain file name (no "..", no separators, no drive).
bool IsRestorableEntryName(const std::string& name);

// The machine test of an info record: the 128 characters ending 128 before
// the end equal PasswordHash(computer name), or the last 128 equal
// PasswordHash(adapter address).
bool InfoMatchesMachine(const std::string& info, const MachineIdentity& identity);

struct RestoreOutcome {
  enum Status {
    Restored,      // every entry is in place: "成功回存檔案數 = " + count
    NoData,        // the archive does not open or is empty: "錯誤 - 沒有回存資料檔"
    Unsafe,        // an entry name or type that is refused: nothing written
    NoInfo,        // no info entry: "非本V11版備份資料!"
    OtherMachine,  // info of another computer: "非本機備份資料!"
    NoSystem,      // no sys entry
    TooLarge,      // beyond RestoreLimits or the free space
    Damaged,       // a database that does not open with its key or fails its check
    Busy,          // another backup or restore holds the lock
  };
  Status status = NoData;
  int count = 0;
  std::string message;  // the message to show
};

// Restores the archive into the program folder. The databases must be
// closed. Failures while extracting (a damaged entry, a full disk) throw,
// with the previous files untouched and the work folder removed.
RestoreOutcome RestoreBackupArchive(const std::filesystem::path& programFolder, const std::filesystem::path& archive,
                                    const MachineIdentity& identity = CurrentMachine(),
                                    const RestoreLimits& limits = RestoreLimits());

// At start, before the system database is opened: a restore whose entries
// had all been extracted is completed; a work folder of a restore stopped
// before that is removed. True when a restore was completed. While another
// process restores (it holds the lock longer than wait) nothing is touched
// and RestoreInProgress is thrown.
bool FinishInterruptedRestore(const std::filesystem::path& programFolder,
                              std::chrono::milliseconds wait = kRestoreLockWait);

}  // namespace wm
