#pragma once
// The month's work on one person: the whole-month count decided by the
// person's newest change record, and the change-list (CLIST) rows of their
// change records of the month, by change kind, reason and category.
//
// The monthly computation streams the history ordered by person and hands
// each person's rows (HPRDT up to the work month, newest Hno first) to
// ChangeListBuilder; the builder counts into the MonthlyList and collects the
// CLIST rows, which the computation writes at the end.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calc/MonthlyList.h"
#include "calc/SalaryTable.h"
#include "common/WorkMonth.h"
#include "store/HistRecord.h"

namespace wm {

class ExplainSink;

// A HIST row as the computation reads it: the store's one row type.
using HistRow = ChangeRecord;
// The salary point a change record sets.
inline SalaryPoint PointOf(const HistRow& h) {
  return {h.HKIND, h.HLEVK, h.HLEVE};
}

// One CLIST row.
struct ClistRow {
  std::string CPRDT, CIDNO, CNAME, CUPDK, CADDK, CBIRD, CLEVK1, CLEVE1, CLEVK2, CLEVE2;
  int64_t CLEVM = 0, CDAYS = 0, CREAL = 0, CSMON = 0, CDMON = 0;
  std::string CDATE, CNOTE1, CNOTE2, CNOTE3, CKIND;
};

// Reason texts (CNOTE2) that the program supplies.
namespace clist_text {
inline constexpr const char* kSelfPaidChange = "育嬰全額自繳(變俸)";
inline constexpr const char* kSalaryChange = "變俸";
inline constexpr const char* kSelfPaidWholeMonth = "育嬰全額自繳(整月)";
inline constexpr const char* kSelfPaidEnd = "育嬰全額自繳(退出)";
inline constexpr const char* kSelfPaidStart = "育嬰全額自繳(加入)";
}  // namespace clist_text

// The remark as the change list keeps it: a space goes before a double-byte
// character (any non-ASCII character: two bytes in CP950) that would start
// at an odd byte position, so that every such character starts at an even one.
std::string SpaceDoubleByte(std::string_view note);

// KEYN texts by (Kcde_1, Kcde_2).
class CodeTexts {
 public:
  void Load(class Db& db);
  void Set(const std::string& kind, const std::string& code, const std::string& text);
  std::string Text(const std::string& kind, const std::string& code) const;
  // CNOTE2 of a change: kind C4..C7 by change kind 1..4 (empty when either
  // code is empty); for change kind "A" the fixed texts by reason.
  std::string ReasonText(const std::string& hupdk, const std::string& haddk) const;

 private:
  std::map<std::pair<std::string, std::string>, std::string> texts_;
};

// What handled a change record, or which part of its work made a row: the
// dispatcher's choice (HandlerOf), which the explanation names.
enum class ChangeHandler {
  WholeMonth,             // the whole-month decision of the person's newest row
  Joining,                // joining
  TransferJoining,        // joining by transfer
  LeavingMonthPaid,       // leaving with the month paid
  Leaving,                // leaving
  SalaryChange,           // salary-point change
  ChangeAfterLeaving,     // salary-point change effective before a recorded leave
  SelfPaymentStart,       // self-payment start
  SelfPaymentEnd,         // self-payment end
  SelfPaymentChange,      // self-payment salary change
  SelfPaymentPart,        // the self-payment part of a salary-point change
  LeavePart,              // the salary-change part of a self payer's leave
  SelfPaymentWholeMonth,  // a whole month of self payment
  OtherChange,            // other change: a zero row
  Unhandled,              // a code no handler takes
};

// The handler the change list takes for a change record, by change kind,
// reason and category.
ChangeHandler HandlerOf(const HistRow& h);

struct NameAndBirth {
  std::string name, birth;  // empty when the person has no roster row
};

class ChangeListBuilder {
 public:
  using PersonLookup = std::function<NameAndBirth(const std::string& idno)>;
  // Called when a count finds no MONTHLY row for the point; nothing is counted.
  using MissingPoint = std::function<void(const std::string& idno, const SalaryPoint& point)>;

  ChangeListBuilder(const SalaryTable& table, MonthlyList& list, const CodeTexts& codes, const WorkMonth& month,
                    PersonLookup person, MissingPoint missing);

  // rows: one person's rows with HPRDT up to the month, newest Hno first.
  // Each call may throw (CalcError, DbError); what it did before stays done.

  // The whole-month count decided by the newest row (other changes passed
  // over); a self-payer of an earlier month gets the whole-month row.
  void CountWholeMonth(const std::vector<HistRow>& rows);
  // The change-list row(s) and counts of rows[index], a row of the month
  // other than an other change ("4").
  void ListChange(const std::vector<HistRow>& rows, size_t index);
  // The zero row of an other change ("4") of the month.
  void ListOtherChange(const std::vector<HistRow>& rows, size_t index);

  // Records how each row is reached (Explain.h); nullptr records nothing.
  void SetExplain(ExplainSink* sink) { explain_ = sink; }

  // Rows in the order the computation writes them.
  std::vector<ClistRow> wholeMonthRows;  // self-payers of earlier months
  std::vector<ClistRow> changeRows;      // the month's changes
  std::vector<ClistRow> otherRows;       // other changes of the month

 private:
  struct Charge {
    int64_t days = 0;
    Amounts amounts;
  };
  enum class Marking { AsRecorded, SalaryChangePart };

  // Handlers.
  void Joining(const HistRow& h);
  void TransferJoining(const HistRow& h);
  void LeavingMonthPaid(const HistRow& h);
  void Leaving(const HistRow& h);
  void SalaryChange(const HistRow& h);
  void ChangeAfterLeaving(const HistRow& h);
  void SelfPaymentStart(const HistRow& h);
  void SelfPaymentEnd(const HistRow& h);
  void SelfPaymentChange(const HistRow& h);
  void WholeMonthSelfPayment(const HistRow& h, std::vector<ClistRow>& out);
  void SelfPaymentPart(const HistRow& h);
  void LeavePart(const HistRow& h, Marking marking);

  // The segment walk between D and E over the earlier rows (newest first):
  // each segment is charged difference(its old point, N) or, when rule puts
  // it out of the scheme, its days are left uncharged (the rules are in
  // ChangeList.cpp).
  using DifferenceRoutine = Amounts (ChangeListBuilder::*)(const SalaryTable&, const SalaryPoint&, const SalaryPoint&,
                                                           std::string_view, std::string_view) const;
  template <class Rule>
  Charge Walk(const std::vector<const HistRow*>& earlier, const SalaryPoint& n, const std::string& d,
              const std::string& e, Rule rule, DifferenceRoutine difference) const;

  // The person's rows.
  bool IsLastOfMonth(const HistRow& h) const;
  const HistRow* NewestBeforeMonth() const;
  template <class Pred>
  std::vector<const HistRow*> EarlierRows(const HistRow& h, Pred keep) const;
  template <class Pred>
  const HistRow* Newest(Pred match) const;

  // The period routines as the handlers call them: the table's own, recorded
  // in the explanation when one is kept (ChangeListExplain.cpp).
  Amounts PeriodContribution(const SalaryTable& t, const SalaryPoint& p, std::string_view s, std::string_view e) const;
  Amounts PeriodContributionSelfPaid(const SalaryTable& t, const SalaryPoint& p, std::string_view s,
                                     std::string_view e) const;
  Amounts PeriodDifference(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                           std::string_view s, std::string_view e) const;
  Amounts PeriodDifferenceSelfPaid(const SalaryTable& t, const SalaryPoint& oldPoint, const SalaryPoint& newPoint,
                                   std::string_view s, std::string_view e) const;
  // The day count of [from, to], days a walk leaves uncharged.
  int64_t Uncharged(const std::string& from, const std::string& to) const;

  void CountAt(const std::string& idno, const std::string& kind, const std::string& levk, const std::string& leve,
               CountColumn column);
  ClistRow NewRow(const HistRow& h);
  // Writes a row made by the handler at work; by names a part of its work
  // that made the row instead.
  void Emit(std::vector<ClistRow>& out, ClistRow row, int64_t days, const Amounts& a) const {
    Emit(out, std::move(row), days, a, handler_);
  }
  void Emit(std::vector<ClistRow>& out, ClistRow row, int64_t days, const Amounts& a, ChangeHandler by) const;

  const SalaryTable& table_;
  MonthlyList& list_;
  const CodeTexts& codes_;
  PersonLookup person_;
  MissingPoint missing_;
  const std::vector<HistRow>* rows_ = nullptr;
  ExplainSink* explain_ = nullptr;
  // The dispatcher's choice for the record at work.
  ChangeHandler handler_ = ChangeHandler::Unhandled;
  std::string month_, first_, end_;         // M, M"01", M end
  std::string last_, lastFirst_, lastEnd_;  // L, L"01", L end
};

// The month's work on every person, fed one person at a time: the
// whole-month counts (list()) and the change-list rows (changes()), with the
// problems of each person collected in the order they are shown.
//
//   MonthComputation work(table, codes, "11304", lookup);
//   for each person: work.AddPerson(rows);   // HPRDT up to the month, newest first
//   then write work.list() and work.changes() rows, show work.Messages()
class MonthComputation {
 public:
  MonthComputation(const SalaryTable& table, const CodeTexts& codes, const WorkMonth& month,
                   ChangeListBuilder::PersonLookup person);
  MonthComputation(const MonthComputation&) = delete;
  MonthComputation& operator=(const MonthComputation&) = delete;

  // One person's rows with HPRDT up to the month, newest Hno first. A row
  // that cannot be worked is reported (HIDNO + "經歷可能有問題") and passed;
  // a count at a point without a MONTHLY row is reported once per text.
  void AddPerson(const std::vector<HistRow>& rows);

  const WorkMonth& month() const { return month_; }
  MonthlyList& list() { return list_; }
  const MonthlyList& list() const { return list_; }
  const ChangeListBuilder& changes() const { return builder_; }
  // Records how each row is reached (Explain.h); nullptr (the default) records nothing.
  void SetExplain(ExplainSink* sink) { builder_.SetExplain(sink); }
  // The change-list rows in the order they are written.
  std::vector<const std::vector<ClistRow>*> ChangeRows() const {
    return {&builder_.wholeMonthRows, &builder_.changeRows, &builder_.otherRows};
  }
  // Moves the change-list rows of the person fed last, in the order they are
  // written, to the end of out; ChangeRows() no longer holds them (a
  // computation that takes each person's rows as it goes keeps no list).
  void TakePersonChangeRows(std::vector<ClistRow>& out);
  // The problems in the order of the steps: the whole-month count, the change
  // list, the other changes.
  std::vector<std::string> Messages() const;

 private:
  void Missing(const std::string& idno, const SalaryPoint& p);

  WorkMonth month_;
  MonthlyList list_;
  ChangeListBuilder builder_;
  std::vector<std::string> countMessages_, listMessages_, otherMessages_;
  std::vector<std::string>* sink_ = &countMessages_;
  std::set<std::string> reportedPoints_;
  size_t personStart_[3] = {0, 0, 0};  // sizes of the three row lists before the person
};

}  // namespace wm
