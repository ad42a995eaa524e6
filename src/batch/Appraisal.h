#pragma once
// The yearly salary step after the staff appraisal, and the batch change of
// military staff's points: one salary-point change record (kind "1") for
// every chosen person of a category, posted all or none.
//
//   AppraisalRequest r;  r.kind = "1";  r.date = "1140101";  r.workMonth = WorkMonth("11401");
//   CheckAppraisalRequest(r);                      // FieldRefusal("HDATE" / "HPRDT")
//   AppraisalPlan plan = PlanAppraisal(dm, r);     // the dry run: who changes, who is skipped and why
//   AppraisalRun done = RunAppraisal(dm, r, progress);  // backup, then one transaction
//
// The persons of the run are the current staff of the category (its PERC
// rows under sql::kPercCurrent of store/PercRecord.h, the highest
// point first): with a positive list those ticked (PFLAG "T"), with a negative
// list those not ticked. The new point of a step is the next higher point of
// the person's category and kind in the salary-point table in force on the
// effective date; a person whose point is not in it, or who is at the top of
// it, is skipped and keeps the tick. Each record passes the posting rules of
// the change screens; the first refusal rolls the whole run back.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Errors.h"
#include "personnel/BatchPoster.h"
#include "personnel/Posting.h"
#include "store/Codes.h"

namespace wm {

class Db;
class Progress;
class TDM1;

namespace appraisal_msg {
inline constexpr const char* kIncomplete = "請輸入完整資料";
inline constexpr const char* kWholeDate = "請輸入完整生效日期/例:090年01月01日";
inline constexpr const char* kWholeMonth = "請輸入完整作業月份/例:090/01";
inline constexpr const char* kConfirmStep = "確定要執行年度考績變俸？";
inline constexpr const char* kConfirmMilitary = "確定要執行整批變俸？";
inline constexpr const char* kRunning = "執行變俸中..";
inline constexpr const char* kDone = "執行完畢";
inline constexpr const char* kWriteFailed = ::wm::kWriteFailed;
// Why a person is skipped (the dry-run summary).
inline constexpr const char* kSkipNotInTable = "原俸點不在生效日之俸點表中";
inline constexpr const char* kSkipTop = "已達本俸點類別最高俸點";
inline constexpr const char* kNotListed = "不是此身分別之現職人員";
}  // namespace appraisal_msg

enum class AppraisalMode {
  Step,        // one step up (the appraisal step)
  GivenPoint,  // to a given point (military "俸點")
  Grades,      // one to three steps up (military "級數")
};

struct AppraisalRequest {
  std::string kind = code::category::kCivil;  // Pkind: "1" civil servants, "2" education staff, "3" military staff
  bool positiveList = true;
  std::string date;       // effective date YYYMMDD
  // The records' HPRDT; empty while the field holds no whole month
  // (MonthOfField).
  std::optional<WorkMonth> workMonth;
  AppraisalMode mode = AppraisalMode::Step;
  std::string point;  // GivenPoint
  int grades = 1;     // Grades: 1..3
  // HADDK: "E" for the appraisal step; "M", "N", "G" on the military screen
  std::string reason = code::salary::kAppraisal;
  // Set: the persons ticked are these identity numbers instead of those with
  // PFLAG "T" (a list given to the command-line tool). A number that is not
  // among the current staff of the category is reported as skipped.
  std::optional<std::set<std::string>> chosen;
};

// The month a batch screen's field holds: nothing unless it is five digits of
// a month.
std::optional<WorkMonth> MonthOfField(std::string_view text);

// The checks before a run, in the screen's order: both fields empty, the date
// not 7 digits, no whole month, a civil servants' appraisal step not
// dated 1 January, a military run without its point or reason. Throws
// FieldRefusal naming "HDATE", "HPRDT" or "" (the whole request).
void CheckAppraisalRequest(const AppraisalRequest& r);

// The salary-point table in force on one date: per (category, kind) its
// points, lowest first.
class PointLadder {
 public:
  PointLadder() = default;
  // Reads Sala restricted to date. Empty() when no row is valid on it.
  static PointLadder InForce(TDM1& dm, const std::string& date);
  bool Empty() const { return points_.empty(); }
  // The point after current for (kind, levk), "" when current is not in the
  // table or has no higher point (top of the kind), or the next row repeats it.
  std::string Next(const std::string& kind, const std::string& levk, const std::string& current) const;
  bool Has(const std::string& kind, const std::string& levk, const std::string& point) const;
  void Add(const std::string& kind, const std::string& levk, const std::string& point);

 private:
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> points_;
};

struct AppraisalEntry {
  PersonRow person;
  std::string newPoint;  // empty when skipped
  std::string skipped;   // why, empty when the person changes
};
struct AppraisalPlan {
  std::vector<AppraisalEntry> entries;  // in the order of the run (highest point first)
  // Set when the run would be refused whole: the first person who already
  // has a salary-point change on the effective date in the work month, and
  // the rule's text.
  std::string refusedIdno, refusal;
  size_t Changes() const;
  size_t Skipped() const;
  bool Refused() const { return !refusal.empty(); }
};

// The dry run: reads only. Throws UserError with the missing-table message
// ("尚無該年度俸薪點資料", the longer text when the session is offline) when no
// salary-point row is valid on the effective date.
AppraisalPlan PlanAppraisal(TDM1& dm, const AppraisalRequest& r);

// The refusal the run would meet, found before anything is written (see
// AppraisalPlan::refusal).
void FindRunRefusal(Db& db, const AppraisalRequest& r, AppraisalPlan& plan);

// The dry-run summary shown before the question: counts, then who changes
// (point before and after) and who is skipped and why, at most maxLines
// persons of each. A plan the run would refuse says so first.
std::string AppraisalSummary(const AppraisalPlan& plan, size_t maxLines = 20);

// Writes a backup of the open agency before a batch changes it; returns the
// file written. The default copies the agency's database file into the
// program folder's BACKUP folder as <code>-<yyyymmddhhnnss>.db (owner-only).
using AgencyBackup = std::function<std::filesystem::path(TDM1&)>;
std::filesystem::path CopyAgencyToBackupFolder(TDM1& dm);

struct AppraisalRun {
  AppraisalPlan plan;
  size_t posted = 0;
  std::filesystem::path backup;
};

// The end message: "執行完畢", the persons changed and skipped, and where the
// backup written before the run went.
std::string AppraisalDoneText(const AppraisalRun& run);

// The run: the backup, then in one transaction the plan (made again inside
// it) is posted person by person on the batch road (PostAllOrNone); commit.
// A refusal or a database failure rolls everything back and throws
// BatchRunFailure. A run that would change nobody writes neither backup nor
// records; one that the plan shows refused (FindRunRefusal) is refused before
// the backup.
AppraisalRun RunAppraisal(TDM1& dm, const AppraisalRequest& r, Progress& progress,
                          const AgencyBackup& backup = CopyAgencyToBackupFolder);

// The steps of a run in month: a salary-point change for each person of
// run.plan who changes, counted in run.posted.
BatchSteps AppraisalSteps(Db& db, const WorkMonth& month, const AppraisalRequest& r, AppraisalRun& run);

// The change record of one person of the run (before the posting rules).
ChangeRecord AppraisalRecord(const PersonRow& p, const AppraisalRequest& r, const std::string& newPoint);

}  // namespace wm
