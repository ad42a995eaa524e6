#pragma once
// Restructuring of the open agency into a new agency that keeps every staff
// member: the new agency's keyed database is made and registered, every
// current staff member (and every unfinished parental self-payment) leaves
// the old agency by transfer with a transfer record, and joins the new one
// with a roster row, in one transaction on each database.
//
//   RestructureRequest r{"3800000000", "1130501", "11305"};
//   RestructureRun run = RestructureAgency(dm, r, prompter, progress);
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "batch/Appraisal.h"

namespace wm {

class Progress;
class Prompter;
class TDM1;

namespace restructure_msg {
inline constexpr const char* kIncomplete = "請輸入完整資料";
inline constexpr const char* kIncompleteAgency = "請輸入完整改制機關資料";
inline constexpr const char* kNobodyLeft = "改制前之機關已無現職人員存在!";
inline constexpr const char* kRebuild = "已存在該繳費機關資料檔,是否清除所有資料重建?";
inline constexpr const char* kNote = "機關改制";
// The question before anything is written.
std::string Confirm(const std::string& fromCode, const std::string& fromName, const std::string& toCode,
                    const std::string& toName, size_t persons);
}  // namespace restructure_msg

struct RestructureRequest {
  std::string newCode;
  std::string date;       // effective date, the 1st of a month
  std::optional<WorkMonth> workMonth;  // empty: not entered (a month typed is checked where it is typed)
};

struct RestructureRun {
  bool done = false;  // false: the clerk declined to rebuild an existing database
  size_t moved = 0;
  std::filesystem::path backup;    // of the old agency
  std::filesystem::path database;  // the new agency's
};

// The checks, in order (FieldRefusal "HDATE", "HPRDT", "CODE" or ""): both
// dates, the new agency known with name, address and level, valid date and
// month, no later work month, the date on the 1st, somebody to move. Then the
// question naming both agencies and the number of persons (No: nothing is
// done), the question when the new agency's database exists; the new
// database; the move.
// A failure of the move rolls both databases back (BatchRunFailure); the new
// database then stays registered without staff, and a new run rebuilds it.
RestructureRun RestructureAgency(TDM1& dm, const RestructureRequest& r, Prompter& prompter, Progress& progress,
                                 const AgencyBackup& backup = CopyAgencyToBackupFolder);

}  // namespace wm
