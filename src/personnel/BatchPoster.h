#pragma once
// Many records posted at once: a change file and every batch operation (the
// yearly step, the ministry file, the military batch, transfers out and in,
// restructuring) go one road.
//
//   Transaction tx(dm.Database1());            // BEGIN IMMEDIATE: the write lock, once
//   BatchPoster poster(dm);                     // or {dm, month}: a batch of its own month
//   BatchResult result = poster.PostAll(changes);
//   if (result.refusals.empty()) tx.Commit();  // else the destructor rolls back
//
// Each change is completed from the roster as its screen would (joining,
// salary-point change, leaving, other change), takes its values as the
// screen's fields take typed values (field checks, values from the screen's
// code and salary-point lists), then the screen's checks and its posting run,
// with the same functions the screens call (PersonnelOps.h, Posting.h).
//
// The road itself (RunBatchSteps, PostAllOrNone) takes any steps: a batch
// operation that builds its records itself posts them through it, with the
// same savepoints, refusals report and progress. All the steps first run in
// one savepoint; when one is refused they run again, each in a savepoint of
// its own, so that a refused step leaves nothing, the others stay, every
// later step sees the earlier ones that were posted, and every refusal is
// reported. Nothing is committed but by PostAllOrNone.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Errors.h"
#include "personnel/Posting.h"

namespace wm {

class Progress;
class TDM1;

namespace batch_msg {
// Refusals of a batch where a screen's list or selection leaves no room for
// the mistake.
inline constexpr const char* kNotInRoster = "名冊中沒有此身分證號";
inline constexpr const char* kNotCurrentStaff = "此人不是現職人員，不能辦理退離";
inline constexpr const char* kNotOfPersonClass = "此人不在所選人員類別的名冊中";
inline constexpr const char* kZOnlyAfterLeaving = "退離原因「Z」只用於退離後變俸";
}  // namespace batch_msg

// One change as a clerk would type it on its screen. Empty fields are left
// as the screen leaves them.
struct BatchChange {
  size_t row = 0;    // the caller's number of the change (a file's line), reported with it
  std::string kind;  // change kind (C3): "2" joining, "1" salary-point change, "3" leaving, "4" other change;
                     // "C" a case event (below)
  std::string idno, date, reason;
  std::string name, birth, category, levk, leve;       // joining; levk and leve also a salary-point change
  std::string formerCategory, formerLevk, formerLeve;  // transfer in (reason "B")
  std::string targetAgency;                            // transfer out (reason "A")
  std::string value;                                   // other change: the corrected value
  // The roster list the change is made from ("0" current staff, "1" left,
  // "2" old-scheme parental self-payment): a salary-point change takes its
  // kind from it, and a person not on it is refused. Empty: the list the
  // person is on.
  std::string personClass;
  // A parental-leave self-payment case event (kind "C"): caseAction "join",
  // "salary", "return", "transfer" or "early"; date is the start date of a
  // joining and the effective date otherwise; levk and leve the new point of
  // a salary change; targetAgency the receiving agency of a transfer.
  std::string caseAction;
  std::string caseNumber;  // the case changed; empty: the person's newest case
  std::string endDate;     // joining: expected end of the leave
  std::string payment;     // joining: "C" continued (default) or "P" deferred three years
  std::string formerCase;  // joining: the case number at the former agency (taken over)
  std::string fault;       // set: refused with this message, unposted (a malformed line of a file)
};

struct BatchRefusal {
  size_t row;
  std::string idno;
  std::string message;  // the rule's own text
};
struct BatchPosted {
  size_t row;
  ChangeRecord record;  // as stored (HVDAT, Hno, kind after a conversion); a case event: its person, kind, date
  std::optional<CaseEvent> caseEvent;  // a case event as stored
};
struct BatchResult {
  std::vector<BatchRefusal> refusals;
  std::vector<BatchPosted> posted;  // every change posted, refused ones left out
};

// ---- The road ------------------------------------------------------------------

// The steps of a batch.
struct BatchSteps {
  size_t count = 0;
  // The row and identity number a refusal of step i is reported with.
  std::function<BatchRefusal(size_t i)> who;
  // Posts step i; a UserError, or a refused write that leaves the
  // transaction open, refuses it.
  std::function<void(size_t i)> post;
  // Set: forgets what the steps collected, before they run again.
  std::function<void()> restart;
};

// The steps in the caller's transaction, as described above, with progress a
// step at a time under caption. Returns the refusals, in order (empty: every
// step posted). A failure that ends the caller's transaction, or any other
// exception, is thrown. Throws std::logic_error when no transaction is open.
std::vector<BatchRefusal> RunBatchSteps(Db& db, const BatchSteps& steps, Progress& progress,
                                        const std::string& caption = {});

// A batch that posts all its records or none: in one transaction of db (the
// write lock, once) plan() makes the steps under the lock, they run
// (RunBatchSteps), then beforeCommit (when set), then the commit. A refusal
// rolls everything back and throws BatchRunFailure naming the first refused
// person and rule and listing every refusal; any other failure rolls back and
// throws BatchRunFailure naming the person of the step that was running. The
// progress is finished either way.
void PostAllOrNone(Db& db, Progress& progress, const std::string& caption, const std::function<BatchSteps()>& plan,
                   const std::function<void()>& beforeCommit = {});

// A batch that was rolled back: the person whose record was refused and the
// rule's text. what() is the rule's text, a line break, then the identity
// number followed by "資料寫入失敗，請重新處理"; when more records were
// refused, a line for each follows (identity number "：" rule).
class BatchRunFailure : public UserError {
 public:
  BatchRunFailure(std::string idno, std::string rule, std::vector<BatchRefusal> others = {});
  const std::string& idno() const { return idno_; }
  const std::string& rule() const { return rule_; }
  // The refusals after the first.
  const std::vector<BatchRefusal>& others() const { return others_; }

 private:
  std::string idno_, rule_;
  std::vector<BatchRefusal> others_;
};

// The person class of the roster list a person is on (see RosterFilter).
std::string PersonClassOf(const PersonRow& p);

class BatchPoster {
 public:
  // For the context's agency in its work month (a TDM1: the session's).
  // The session is only read.
  explicit BatchPoster(const PostingContext& at);

  // Posts one change in a savepoint of the caller's transaction; true when
  // posted (added to result.posted), false when refused (added to
  // result.refusals, its savepoint rolled back). A database failure that ends
  // the caller's transaction is thrown. Throws std::logic_error when no
  // transaction is open.
  bool Post(const BatchChange& change, BatchResult& result);
  // Every change in turn, as Post would post it: the result is the same.
  // The changes are the steps of RunBatchSteps. Throws std::logic_error
  // when no transaction is open.
  BatchResult PostAll(const std::vector<BatchChange>& changes);
  BatchResult PostAll(const std::vector<BatchChange>& changes, Progress& progress);

  // The checks of a joining (kind "2", or an old-scheme self-payment "A"/"2"
  // carried over by a transfer) as the joining screen makes them on what its
  // fields and lists hold: the field checks, the birth date, the codes of the
  // category, kind and reason lists, the point offered for the category and
  // kind in the work month, then CheckJoining. Throws UserError (FieldRefusal).
  // Writes nothing; no transaction needed.
  void CheckJoin(const ChangeRecord& r, const PersonRow& p);

 private:
  // The change posted, without a savepoint; throws when it is refused.
  BatchPosted PostOne(const BatchChange& c);
  ChangeRecord Posted(const BatchChange& c);
  ChangeRecord Join(const BatchChange& c);
  ChangeRecord Salary(const BatchChange& c);
  ChangeRecord Leave(const BatchChange& c);
  ChangeRecord Other(const BatchChange& c);
  CaseEvent Case(const BatchChange& c);
  PersonRow RosterRow(const BatchChange& c);
  void CheckCode(const char* group, const std::string& code, const std::string& what);
  void CheckPoint(const std::string& category, const std::string& levk, const std::string& leve);
  const std::vector<std::string>& PointsInForce(const std::string& category, const std::string& levk);

  PostingContext at_;
  // The code table and the salary-point table are not written by a batch:
  // what a lookup found holds for the whole batch.
  std::map<std::pair<std::string, std::string>, bool> codes_;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> points_;
};

}  // namespace wm
