#pragma once
// Deleting the whole latest work month of changes, and rebuilding roster rows
// from the change history (the repair of abnormal data).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/WorkMonth.h"

namespace wm {

class Db;
class Progress;
class TDM1;

namespace msg {
inline constexpr const char* kMonthDeleteFailed = "資料寫入失敗，整月異動未刪除，請重新處理";
inline constexpr const char* kNoIdNumber = "未輸入身分證字號";
inline constexpr const char* kPersonDoneSuffix = "資料處理完成";
inline constexpr const char* kAskRebuildAll = "是否進行整批資料整理";
inline constexpr const char* kRebuildingCaption = "處理資料中..";
}  // namespace msg

// The latest work month of the history (nothing when it is empty).
std::optional<WorkMonth> LatestHistoryMonth(Db& db);
// Number of history rows of the month.
int64_t HistoryRowsOfMonth(Db& db, const WorkMonth& month);

struct MonthDeletionResult {
  int64_t deleted = 0;
  bool failed = false;  // nothing deleted: "資料寫入失敗，整月異動未刪除，請重新處理"
  std::string error;    // what went wrong
};

// Deletes every history row of month in one transaction: the rows, each
// person's TRHIST row of the month when one of them was a transfer out (3/A),
// the refresh of every person's roster row from the history that remains, and
// the stale marks. The progress advances by one per history row. Any failure
// (a throwing Progress included) rolls the whole month back: either every row
// of the month is gone or none is. Case events (NUR_HIST) are not touched.
MonthDeletionResult DeleteMonth(Db& db, const WorkMonth& month, Progress& progress);

// Refreshes the roster row of one person from the history; false when the
// roster has no such person.
bool RebuildPerson(Db& db, const std::string& idno);

struct RebuildAllResult {
  int64_t persons = 0;
  std::filesystem::path archive;  // the safety archive written first
  std::string failure;            // not empty: the message shown, nothing rebuilt
};

// The whole-data run on the open agency: closes every database, writes the
// safety archive BACKUP/<yyyymmddhhnnss>.ZIP, reopens the system database
// with the machine key and the agency, then refreshes every roster row in
// table order, a thousand persons to a transaction (a stop in the middle keeps
// the batches committed before it; the archive holds the data as it was).
RebuildAllResult RebuildAll(TDM1& dm, Progress& progress);

}  // namespace wm
