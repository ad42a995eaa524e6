#pragma once
// Many change records at once (a change file, the batch operations), posted
// by the rules of the change screens inside a transaction the caller holds.
//
//   Transaction tx(dm.Database1());            // BEGIN IMMEDIATE: the write lock, once
//   BatchPoster poster(dm);
//   BatchResult result = poster.PostAll(changes);
//   if (result.refusals.empty()) tx.Commit();  // else the destructor rolls back
//
// Each change is completed from the roster as its screen would (joining,
// salary-point change, leaving, other change), takes its values as the
// screen's fields take typed values (field checks, values from the screen's
// code and salary-point lists), then the screen's checks and its posting run,
// with the same functions the screens call (PersonnelOps.h, Posting.h).
// Each change runs in a savepoint of its own: a refused change is rolled back
// to where it began and the changes before it stay, so every later change
// sees the earlier ones that were posted. Nothing is committed here.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "personnel/Posting.h"

namespace wm {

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

// The person class of the roster list a person is on (see RosterFilter).
std::string PersonClassOf(const PersonRow& p);

class BatchPoster {
 public:
  // For dm's open agency in the session's work month. The session is only
  // read.
  explicit BatchPoster(TDM1& dm);

  // Posts one change in a savepoint of the caller's transaction; true when
  // posted (added to result.posted), false when refused (added to
  // result.refusals, its savepoint rolled back). A database failure that ends
  // the caller's transaction is thrown. Throws std::logic_error when no
  // transaction is open.
  bool Post(const BatchChange& change, BatchResult& result);
  // Every change in turn, as Post would post it: the result is the same.
  // All of them run first in one savepoint; only when one is refused do they
  // run again, each in a savepoint of its own. Throws std::logic_error when
  // no transaction is open.
  BatchResult PostAll(const std::vector<BatchChange>& changes);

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

  TDM1& dm_;
  // The code table and the salary-point table are not written by a batch:
  // what a lookup found holds for the whole batch.
  std::map<std::pair<std::string, std::string>, bool> codes_;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> points_;
};

}  // namespace wm
