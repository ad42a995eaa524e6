#pragma once
// Batch transfer of staff between agencies. The releasing agency posts the
// leaving by transfer of every chosen person and keeps a transfer record
// (TRHIST) per person and work month; the export writes, per receiving
// agency, a keyed transfer database (table TRNHIST) named
// <releasing code>_<receiving code>; the receiving agency opens it with the
// password it was given and posts a joining by transfer for each row.
//
//   TransferOutRun out = RunTransferOut(dm, {"1", "1150101", "11501", "3800000000"}, progress);
//   ExportTransfers(dm, "11501", "3800000000", folder, password, ask);   // one file per agency
//   TransferFile file = OpenTransferFile(dm2, path, password);          // checks name, repeat, key
//   TransferInRun in = RunTransferIn(dm2, file, "11501", progress);
//
// The runs post all their records or none (a refusal throws
// BatchRunFailure); each writes a backup of the agency first (AgencyBackup).
// Every statement binds its values; a transfer file's own name is checked
// before it is used as a path, and nothing read from inside it ever is.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "batch/Appraisal.h"
#include "personnel/Posting.h"
#include "store/Codes.h"

namespace wm {

class Progress;
class TDM1;

namespace transfer_msg {
inline constexpr const char* kEnterDates = "請輸入生效日及作業月份";
inline constexpr const char* kLaterChanges = "已存在大於本作業月份之異動資料,請查明後再處理!";
inline constexpr const char* kChooseTarget = "請選擇轉調機關後重新執行";
inline constexpr const char* kConfirmOut = "確定要執行整批調任?";
inline constexpr const char* kOutDone = "執行完畢！\n\r\n\r請續於「查詢及製作匯出檔案」\n\r頁面，辦理匯出檔案之製作。";
inline constexpr const char* kExportExists = "已存在調任匯出資料檔,是否清除所有資料重新匯出?";
inline constexpr const char* kExportDone =
    "匯出完畢！\n\r\n\r檔案請另以E-mail提供新機關辦理人員整批匯入。\n\r又請依個人資料保護法規定，勿作特定目的外之使\n\r"
    "用，並請惠予保密。";
inline constexpr const char* kEnterPasswordFirst = "請先輸入密碼!";
inline constexpr const char* kFileNotFoundPrefix = "找不到檔案:";
inline constexpr const char* kFileNotFoundSuffix = ",請重新輸入!";
inline constexpr const char* kNotForThisAgency = "非本作業機關匯入資料檔,請查明!";
inline constexpr const char* kAlreadyImported = "匯入資料檔已匯入!不可重複匯入,請查明!";
inline constexpr const char* kWrongPassword = "密碼錯誤或不是資料庫檔案!請重新輸入密碼及開啟檔案!";
inline constexpr const char* kConfirmIn = "確定要執行整批匯入?";
inline constexpr const char* kJoinedNotLeft = "已加入尚未退離";
inline constexpr const char* kBadFileName = "匯入檔名有誤,請查明!";
inline constexpr const char* kTransferNote = "轉調機關";
inline constexpr const char* kImportNote = "調任匯入";
// A transfer file with rows that the joining rules refuse; the rows follow.
inline constexpr const char* kFileRefused = "匯入資料檔內容有誤,整檔不予匯入,請洽原機關查明!";
// A transfer file built for export that does not open with its password.
inline constexpr const char* kExportNotWhole = "匯出資料檔製作不完整,請重新匯出!";
// "第" n "筆 " identity number "：" message: one refused row of the file.
std::string RefusedRow(size_t row, const std::string& idno, const std::string& message);
}  // namespace transfer_msg

// ---- Transfer out ---------------------------------------------------------------

struct TransferOutRequest {
  std::string kind = code::category::kCivil;  // Pkind of the persons listed
  std::string date;                           // effective date, the 1st of a month
  std::optional<WorkMonth> workMonth;  // empty: not entered (a month typed is checked where it is typed)
  std::string target;  // receiving agency code (10 characters)
  // Set: these identity numbers instead of the persons ticked (PFLAG "T").
  std::optional<std::set<std::string>> chosen;
};

// The checks of the run, in order: both dates given, a valid date, the month
// no more than three months ahead, no change of a later work month, the date on the 1st (the two transfer
// messages), a receiving agency of 10 characters known to the agency list.
// Throws FieldRefusal ("HDATE", "HPRDT", "TRDEP").
void CheckTransferOut(TDM1& dm, const TransferOutRequest& r);

struct TransferOutPlan {
  std::vector<PersonRow> persons;    // who leaves, in roster order
  std::vector<std::string> unknown;  // chosen numbers that are not current staff of the kind
};
TransferOutPlan PlanTransferOut(TDM1& dm, const TransferOutRequest& r);

struct TransferOutRun {
  TransferOutPlan plan;
  size_t posted = 0;
  std::filesystem::path backup;
};
// The backup, then in one transaction for every person: the leaving by
// transfer (PostTransferLeaving) and the transfer record (RecordTransfer).
TransferOutRun RunTransferOut(TDM1& dm, const TransferOutRequest& r, Progress& progress,
                              const AgencyBackup& backup = CopyAgencyToBackupFolder);

// The leaving by transfer of a roster row: "3"/"A", or "A"/"3" for an
// unfinished parental self-payment; the record as stored.
ChangeRecord PostTransferLeaving(TDM1& dm, const PersonRow& p, const WorkMonth& month, const std::string& date);
// Replaces the person's transfer record of the month.
void RecordTransfer(Db& db, const PersonRow& p, const WorkMonth& month, const std::string& target,
                    const std::string& date);

// ---- Export ----------------------------------------------------------------------

// "<from>_<to>": the transfer file's name for two agency codes.
std::string TransferFileName(const std::string& from, const std::string& to);

// One row of a transfer database.
struct TransferRow {
  std::string HIDNO, HPRDT, HLEVE, HVDAT, HDATE, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HNOTE, Hodep, Holek,
      HFLAG, Holev, Hodat, Pname, Pbird;
};

struct ExportedFile {
  std::string target;
  std::filesystem::path file;
  size_t rows = 0;
};
// Writes the transfer file of each receiving agency of the month (target
// empty: every agency with transfer records in the month, else that one)
// into folder, keyed with password, with the rows ticked (HFLAG "T"; all of
// them when onlyTicked is false), and marks them exported (IS_TRAN "T"). An
// existing whole file (IsWholeTransferFile) is replaced when replace(file)
// says yes, else skipped; a file that is not whole (cut short, or not opening
// with the password) is written again without asking. The password must pass
// the password policy (UserError with its message). A file is built beside
// its final name (".new") and renamed into place once it is whole and opens
// with the password. Each agency's file and marks are written together or
// not at all (BatchRunFailure).
std::vector<ExportedFile> ExportTransfers(TDM1& dm, const WorkMonth& month, const std::string& target,
                                          const std::filesystem::path& folder, const std::string& password,
                                          const std::function<bool(const std::filesystem::path&)>& replace,
                                          bool onlyTicked = true);

// A transfer file that can be handed over: nothing of an unfinished write
// beside it (no journal), it opens with the password and holds its rows.
bool IsWholeTransferFile(const std::filesystem::path& file, const std::string& password);

// ---- Transfer in -----------------------------------------------------------------

struct TransferFile {
  std::filesystem::path path;
  std::vector<TransferRow> rows;  // "ORDER BY HDEPM,HKIND,HUPDK,HLEVE"
};
// The checks of opening, in order: a password, the file exists, its name
// carries this agency's code in characters 12-21, it is not the file kept in
// IMPBACKUP under the same name (same SHA-512 digest), and it opens with the
// password. Throws UserError with the screen's message.
TransferFile OpenTransferFile(TDM1& dm, const std::filesystem::path& path, const std::string& password);

// A row of a transfer file that the joining rules refuse: its place in the
// file's list (from 1), its identity number and the rule's message.
struct TransferRowRefusal {
  size_t row = 0;
  std::string idno, message;
};
// Every row of the file checked as the joining it would be posted as, by the
// checks of every other joining (BatchPoster::CheckJoin: the joining screen's
// and the change file's), in the work month given: a valid identity number,
// the category, kind and point of the lists, a name and birth date, age,
// the former agency's data. A person who is enrolled here is left to the
// import (reported and skipped). Empty: every row may be imported.
std::vector<TransferRowRefusal> CheckTransferRows(TDM1& dm, const TransferFile& file, const WorkMonth& workMonth);

// The import of a file with refused rows: nothing of it is imported. The
// message is kFileRefused followed by one line per row.
class TransferFileRefused : public UserError {
 public:
  explicit TransferFileRefused(std::vector<TransferRowRefusal> refusals);
  const std::vector<TransferRowRefusal>& refusals() const { return refusals_; }

 private:
  std::vector<TransferRowRefusal> refusals_;
};

struct TransferInRun {
  size_t posted = 0;
  std::vector<std::string> alreadyEnrolled;  // identity numbers reported "已加入尚未退離" and skipped
  std::filesystem::path backup;
  std::filesystem::path kept;  // the copy in IMPBACKUP
};
// The rows to import: those whose identity number is in chosen, or every
// row when chosen is empty. In one transaction each is posted as a joining
// by transfer; a person who is enrolled is reported and skipped. Then the
// file is kept in IMPBACKUP. Checks the agency record and that no change of
// a later work month exists first, then every row of the file (CheckTransferRows): a file with a
// refused row is refused whole (TransferFileRefused), before any backup or
// write.
TransferInRun RunTransferIn(TDM1& dm, const TransferFile& file, const WorkMonth& workMonth,
                            const std::set<std::string>& chosen, Progress& progress,
                            const AgencyBackup& backup = CopyAgencyToBackupFolder);

// The joining record of a row for this agency (before the posting rules).
ChangeRecord TransferInRecord(const TransferRow& row, const std::string& agencyCode, const std::string& agencyLevel,
                              const WorkMonth& workMonth);

}  // namespace wm
