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
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Machine.h"

namespace wm {

namespace msg {
inline constexpr const char* kBackupCountPrefix = "成功備份檔案數 = ";
inline constexpr const char* kRestoreCountPrefix = "成功回存檔案數 = ";
inline constexpr const char* kNoRestoreData = "錯誤 - 沒有回存資料檔";
inline constexpr const char* kNotThisVersion = "非本V11版備份資料!";
inline constexpr const char* kNotThisMachine = "非本機備份資料!";
inline constexpr const char* kUnsafeArchive = "備份檔內含不合規定的檔案名稱,未回存任何檔案!";
inline constexpr const char* kMustBeZip = "錯誤: 附屬檔名必須是 .ZIP";
inline constexpr const char* kMoveMachineNotice =
    "如果要移機或重新安裝，請使用[系統管理]->[作業機關管理]之[轉出]及[載入]功能辦理!";
}  // namespace msg

// The work folder of a restore (below the program folder).
inline constexpr const char* kRestoreWorkFolder = "restore.tmp";

// "BACKUP/" + yyyymmddhhnnss + ".ZIP" for the time t, relative to the program folder.
std::string ProposedBackupName(const CivilTime& t);

// The entry names a backup of the folder holds now: sys, sysbk, info (those
// that exist) and DBS/<name> for every regular file of DBS, in that order.
std::vector<std::string> BackupEntryNames(const std::filesystem::path& programFolder);

// Writes the archive (replacing a file of that name; its folder is created
// when missing). The archive is built beside its final name and moved into
// place when complete, readable by its owner only. Returns the number of
// entries. The databases must be closed. Throws std::runtime_error with the
// archiver's error.
int WriteBackupArchive(const std::filesystem::path& programFolder, const std::filesystem::path& archive);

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
  };
  Status status = NoData;
  int count = 0;
  std::string message;  // the message to show
};

// Restores the archive into the program folder. The databases must be
// closed. Failures while extracting (a damaged entry, a full disk) throw,
// with the previous files untouched and the work folder removed.
RestoreOutcome RestoreBackupArchive(const std::filesystem::path& programFolder, const std::filesystem::path& archive,
                                    const MachineIdentity& identity = CurrentMachine());

// At start, before the system database is opened: a restore whose entries
// had all been extracted is completed; a work folder of a restore stopped
// before that is removed. True when a restore was completed.
bool FinishInterruptedRestore(const std::filesystem::path& programFolder);

}  // namespace wm
