/*
 * Builds one work month's change list and whole-month counts from each person's history rows,
 * which arrive newest first. MonthComputation owns the MonthlyList and a ChangeListBuilder; for
 * each person, AddPerson first asks the builder to count a whole-month payer, then sends the
 * month's changes oldest first through the dispatcher, then the month's other changes. Handlers
 * charge contributions or point differences over date windows, often through a segment walk whose
 * rule struct decides which stretches of earlier history are out of the scheme. Their ClistRow
 * lines go to three row lists, and their counts go to the MonthlyList. A point the list lacks, or
 * a person whose rows throw, becomes a message and the month goes on.
 */
#include "calc/ChangeList.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "calc/CalcErrors.h"
#include "calc/Explain.h"
#include "common/RocDate.h"
#include "store/Codes.h"
#include "store/Db.h"

namespace wm {

using namespace code;
namespace {

int64_t Days(const std::string& first, const std::string& last) {
  return RocDaysBetween(first, last);
}

std::string DayBefore(const std::string& date) {
  return RocAddDays(date, -1);
}

// First day of the month after the month of date.
std::string FirstOfNextMonth(const std::string& date) {
  return FirstOfMonth(NextWorkMonth(date));
}

// Dates are seven-character ROC texts, so "1130401" is the 1st of its month and "1130415" is not;
// a text of any other length never counts as a 1st.
bool IsFirstOfItsMonth(const std::string& date) {
  return date.size() == 7 && date.compare(5, 2, "01") == 0;
}

// Keeps the first five characters, which are the work-month text: "1130415" gives "11304",
// comparable with HPRDT and the month texts.
std::string YearMonth(const std::string& date) {
  return date.substr(0, 5);
}

bool IsOther(const HistRow& r) {
  return r.HUPDK == change::kOther;
}

// Thrown when a change needs older rows to charge against; AddPerson catches it and reports the
// person with kHistoryProblem.
[[noreturn]] void NoEarlierRows(const HistRow& h) {
  throw CalcError(h.HIDNO + ": no change record before record " + std::to_string(static_cast<int64_t>(h.Hno)));
}

// ---------------------------------------------------------------- segment walks
//
// A walk charges a change at point N from D to E over the earlier rows
// (newest first). Going back from E, each row dated after D starts a segment
// that ends the day before the next newer row (the first at E):
//   Between  [row, end]  a row after D other than the oldest;
//   Oldest   [D, end]    the oldest row, when every row is after D; or
//            [row, end]  when the rule starts it at the row, the days from D
//                        to the row uncharged;
//   FromD    [D, end]    the newest row on or before D; the walk stops there.
// A segment is charged the difference from its old point to N, or left
// uncharged when the rule puts it out of the scheme. A rule:
//   See(q)           takes in the row that starts the next segment;
//   Out(segment)     the segment is out of the scheme;
//   StartsAtRow()    the oldest row's segment starts at the row;
//   OldPoint(q, s)   the old point of a charged segment;
//   Passed(q, out)   after a Between segment, charged or out.

enum class Segment { Between, Oldest, FromD };

// A salary-point change: out of the scheme between a leave and a later
// joining, and reaching back to D before a joining, unless that joining is a
// transfer in; reaching back to D before a transfer in, the old point is the
// point of the latest charged segment. The oldest segment is charged, from
// the row when it is a return from leave.
struct SalaryChangeRule {
  // Flags set by See for rows passed since the last out segment; Passed clears joined, left and
  // rejoin after an out segment but keeps transfer.
  bool joined = false, left = false, transfer = false, rejoin = false;
  // Points into the person's row vector, so it stays valid only while that vector is alive and
  // unchanged.
  const HistRow* lastCharged = nullptr;  // the row of the latest charged segment

  void See(const HistRow& q) {
    if (q.HUPDK == change::kJoin) {
      joined = true;
      if (q.HADDK == join::kTransferIn) transfer = true;
      if (q.HADDK == join::kBackFromLeave) rejoin = true;
    } else if (q.HUPDK == change::kLeave) {
      left = true;
    }
  }
  bool Out(Segment s) const {
    switch (s) {
      case Segment::Between:
        // A join and a leave both seen since the last out segment, and no transfer in: the stretch
        // between them is out of the scheme.
        return joined && left && !transfer;
      case Segment::Oldest:
        return false;
      case Segment::FromD:
        // The FromD row is never passed to See, so this decision rests only on rows dated after D.
        return joined && !transfer;
    }
    return false;
  }
  bool StartsAtRow() const { return rejoin; }
  SalaryPoint OldPoint(const HistRow& q, Segment s) const {
    // Only a FromD segment after a transfer in is charged from the latest charged point; its kind
    // and levk still come from q, and its leve from q when nothing was charged or that row's HLEVE
    // is empty.
    if (s != Segment::FromD || !transfer) return PointOf(q);
    const bool charged = lastCharged && !lastCharged->HLEVE.empty();
    return {q.HKIND, q.HLEVK, charged ? lastCharged->HLEVE : q.HLEVE};
  }
  void Passed(const HistRow& q, bool out) {
    if (out)
      joined = left = rejoin = false;
    else
      lastCharged = &q;
  }
};

// A change effective before a recorded leave: out of the scheme between a
// parental leave and the return from it, and reaching back to D before a
// return. The oldest segment is charged, from the row when it is a return.
struct AfterLeavingRule {
  bool parentalLeave = false, rejoin = false;

  void See(const HistRow& q) {
    // Only a parental leave opens an out stretch; other leaves have already been removed by
    // LeavePart before the walk.
    if (q.HUPDK == change::kLeave && q.HADDK == leave::kParentalLeave) parentalLeave = true;
    if (q.HUPDK == change::kJoin && q.HADDK == join::kBackFromLeave) rejoin = true;
  }
  bool Out(Segment s) const {
    switch (s) {
      case Segment::Between:
        return parentalLeave && rejoin;
      case Segment::Oldest:
        return false;
      case Segment::FromD:
        return rejoin;
    }
    return false;
  }
  bool StartsAtRow() const { return rejoin; }
  SalaryPoint OldPoint(const HistRow& q, Segment) const { return PointOf(q); }
  void Passed(const HistRow&, bool out) {
    if (out) parentalLeave = rejoin = false;
  }
};

// A self payer's change, over the self-payment rows: out of it between an end
// and a later start; self payment starts at the oldest row.
struct SelfPaidRule {
  bool started = false, ended = false;

  void See(const HistRow& q) {
    if (q.HADDK == selfpay::kStart) started = true;
    if (q.HADDK == selfpay::kEnd) ended = true;
  }
  // Once both a start and an end have been seen, every kind of segment is out until Passed resets
  // the flags.
  bool Out(Segment) const { return started && ended; }
  // The days from D to the oldest self-payment row are always uncharged, since self payment begins
  // only at that row.
  bool StartsAtRow() const { return true; }
  SalaryPoint OldPoint(const HistRow& q, Segment) const { return PointOf(q); }
  void Passed(const HistRow&, bool out) {
    if (out) started = ended = false;
  }
};

}  // namespace

// ---------------------------------------------------------------- the dispatcher's choice

ChangeHandler HandlerOf(const HistRow& h) {
  // Picks the handler from HUPDK and HADDK alone; a code outside these cases yields Unhandled, and
  // ListChange then writes no row and makes no count.
  if (h.HUPDK == change::kSalary) return ChangeHandler::SalaryChange;
  if (h.HUPDK == change::kJoin)
    return (IsMilitary(h.HKIND) || h.HADDK != join::kTransferIn) ? ChangeHandler::Joining
                                                                 : ChangeHandler::TransferJoining;
  if (h.HUPDK == change::kLeave) {
    // Leaves whose leaving month stays paid in full: for non-military staff a transfer out or a
    // death, for military staff only a death.
    const bool monthPaid =
        !IsMilitary(h.HKIND) ? (h.HADDK == leave::kTransferOut || h.HADDK == leave::kDeath) : h.HADDK == leave::kDeath;
    if (monthPaid) return ChangeHandler::LeavingMonthPaid;
    if (h.HADDK == leave::kPointAfterLeft) return ChangeHandler::ChangeAfterLeaving;
    return ChangeHandler::Leaving;
  }
  if (h.HUPDK == change::kOther) return ChangeHandler::OtherChange;
  // A self-payment row with any other HADDK falls through to Unhandled.
  if (h.HUPDK == change::kSelfPay) {
    if (h.HADDK == selfpay::kStart) return ChangeHandler::SelfPaymentStart;
    if (h.HADDK == selfpay::kEnd) return ChangeHandler::SelfPaymentEnd;
    if (h.HADDK == selfpay::kPointChange) return ChangeHandler::SelfPaymentChange;
  }
  return ChangeHandler::Unhandled;
}

// ---------------------------------------------------------------- texts

std::string SpaceDoubleByte(std::string_view note) {
  std::string out;
  out.reserve(note.size() + 8);
  // Width counts ASCII as one byte and each multibyte UTF-8 character as two, so that double-byte
  // characters start at even columns: "A中" becomes "A 中", with width 1 before the padding, 2 after
  // it and 4 at the end.
  size_t width = 0;  // CP950 bytes written so far
  for (size_t i = 0; i < note.size();) {
    const unsigned char c = static_cast<unsigned char>(note[i]);
    if (c < 0x80) {
      out.push_back(note[i]);
      ++width;
      ++i;
      continue;
    }
    // Extends over the continuation bytes (10xxxxxx) of one UTF-8 character, stopping at the end
    // of the note.
    size_t len = 1;
    while (i + len < note.size() && (static_cast<unsigned char>(note[i + len]) & 0xC0) == 0x80) ++len;
    if (width % 2 == 1) {
      out.push_back(' ');
      ++width;
    }
    out.append(note.substr(i, len));
    width += 2;
    i += len;
  }
  return out;
}

void CodeTexts::Load(Db& db) {
  // Starts empty on each load; when keyn holds a kind and code pair twice, the later row read
  // wins.
  texts_.clear();
  Stmt st = db.Prepare("select Kcde_1, Kcde_2, Kcnt from keyn");
  while (st.Step()) texts_[{st.Text(0), st.Text(1)}] = st.Text(2);
}

void CodeTexts::Set(const std::string& kind, const std::string& code, const std::string& text) {
  texts_[{kind, code}] = text;
}

std::string CodeTexts::Text(const std::string& kind, const std::string& code) const {
  auto it = texts_.find({kind, code});
  // An unknown kind and code pair reads as an empty text.
  return it == texts_.end() ? std::string() : it->second;
}

std::string CodeTexts::ReasonText(const std::string& hupdk, const std::string& haddk) const {
  // Self-payment reasons come from fixed texts, not from keyn: end, start, and any other code as a
  // point change.
  if (hupdk == change::kSelfPay) {
    if (haddk == selfpay::kEnd) return clist_text::kSelfPaidEnd;
    if (haddk == selfpay::kStart) return clist_text::kSelfPaidStart;
    return clist_text::kSelfPaidChange;
  }
  // An empty code, or a change kind without a reason table, gives an empty note.
  if (hupdk.empty() || haddk.empty()) return {};
  const char* table = ReasonTable(hupdk);
  return table ? Text(table, haddk) : std::string();
}

// ---------------------------------------------------------------- builder

ChangeListBuilder::ChangeListBuilder(const SalaryTable& table, MonthlyList& list, const CodeTexts& codes,
                                     const WorkMonth& month, PersonLookup person, MissingPoint missing)
    : table_(table),
      list_(list),
      codes_(codes),
      person_(std::move(person)),
      missing_(std::move(missing)),
      month_(month.text()),
      first_(month.FirstDay()),
      end_(month.LastDay()),
      last_(month.Previous().text()),
      lastFirst_(month.Previous().FirstDay()),
      lastEnd_(month.Previous().LastDay()) {}

// Rows are newest first, so the first non-other row of the month is the month's latest change; the
// address comparison means h must be an element of the current rows_.
bool ChangeListBuilder::IsLastOfMonth(const HistRow& h) const {
  for (const HistRow& r : *rows_)
    if (r.HPRDT == month_ && !IsOther(r)) return &r == &h;
  return false;
}

// The person's point before the month: the newest non-other row of an earlier work month, or null
// for someone with no earlier rows.
const HistRow* ChangeListBuilder::NewestBeforeMonth() const {
  for (const HistRow& r : *rows_)
    if (r.HPRDT < month_ && !IsOther(r)) return &r;
  return nullptr;
}

template <class Pred>
std::vector<const HistRow*> ChangeListBuilder::EarlierRows(const HistRow& h, Pred keep) const {
  std::vector<const HistRow*> out;
  for (const HistRow& r : *rows_)
    if (r.Hno < h.Hno && keep(r)) out.push_back(&r);
  return out;
}

template <class Pred>
const HistRow* ChangeListBuilder::Newest(Pred match) const {
  for (const HistRow& r : *rows_)
    if (match(r)) return &r;
  return nullptr;
}

void ChangeListBuilder::CountAt(const std::string& idno, const std::string& kind, const std::string& levk,
                                const std::string& leve, CountColumn column) {
  // Count reports false when the list has no row for the point; missing_ then lets
  // MonthComputation report it, and the person is left out of that column.
  const bool counted = list_.Count(idno, kind, levk, leve, column);
  if (explain_) explain_->Count({kind, levk, leve}, column, counted);
  if (!counted && missing_) missing_(idno, {kind, levk, leve});
}

ClistRow ChangeListBuilder::NewRow(const HistRow& h) {
  ClistRow r;
  r.CPRDT = month_;
  r.CKIND = h.HKIND;
  r.CIDNO = h.HIDNO;
  // Without a lookup the name and birth stay empty.
  NameAndBirth p = person_ ? person_(h.HIDNO) : NameAndBirth{};
  r.CNAME = std::move(p.name);
  r.CUPDK = h.HUPDK;
  r.CADDK = h.HADDK;
  // Only a joining or a birth record carries the birth date into the line.
  if (h.HUPDK == change::kJoin || (h.HUPDK == change::kOther && h.HADDK == other::kBirth)) r.CBIRD = std::move(p.birth);
  r.CLEVK1 = h.Holek;
  r.CLEVE1 = h.Holev;
  r.CLEVK2 = h.HLEVK;
  r.CLEVE2 = h.HLEVE;
  // CLEVM stays at its default when the salary-point table has no row for the point on HDATE.
  if (const SalaRow* s = table_.Find(PointOf(h), h.HDATE)) r.CLEVM = s->sreal;
  r.CDATE = h.HDATE;
  r.CNOTE1 = h.Hodep;
  r.CNOTE2 = codes_.ReasonText(h.HUPDK, h.HADDK);
  r.CNOTE3 = SpaceDoubleByte(h.HNOTE);
  return r;
}

void ChangeListBuilder::Emit(std::vector<ClistRow>& out, ClistRow row, int64_t days, const Amounts& a,
                             ChangeHandler by) const {
  // A window whose charge is zero is listed with no days: 30 days with zero amounts give CDAYS 0,
  // while zero days stay 0 whatever the amounts.
  row.CDAYS = (days != 0 && a.IsZero()) ? 0 : days;
  row.CREAL = a.total;
  row.CSMON = a.employee;
  row.CDMON = a.government;
  out.push_back(std::move(row));
  if (explain_) explain_->Row(out.back(), days, by);
}

// ---------------------------------------------------------------- the segment walk (rules above)

template <class Rule>
ChangeListBuilder::Charge ChangeListBuilder::Walk(const std::vector<const HistRow*>& earlier, const SalaryPoint& n,
                                                  const std::string& d, const std::string& e, Rule rule,
                                                  DifferenceRoutine difference) const {
  Charge c;
  // Starts from the whole window from D to E; each out segment then takes off its uncharged days,
  // and each charged segment adds the difference from its old point to N.
  c.days = Days(d, e);
  if (explain_) explain_->Window(d, e, c.days);
  // Charges [from, to] or leaves it uncharged; true when it is out of the scheme.
  const auto segment = [&](const HistRow& q, Segment s, const std::string& from, const std::string& to) {
    const bool out = rule.Out(s);
    if (out)
      c.days -= Uncharged(from, to);
    else
      c.amounts += (this->*difference)(table_, rule.OldPoint(q, s), n, from, to);
    return out;
  };
  std::string segmentEnd = e;
  for (size_t i = 0; i < earlier.size(); ++i) {
    const HistRow& q = *earlier[i];
    // Rows are newest first, so the first row on or before D is the last one the walk needs; older
    // rows are never seen.
    if (q.HDATE <= d) {  // the segment reaching back to D ends the walk
      segment(q, Segment::FromD, d, segmentEnd);
      return c;
    }
    rule.See(q);
    // Every row so far is dated after D: the oldest segment closes the walk, and with StartsAtRow
    // the days from D up to the row are taken off as uncharged.
    if (i + 1 == earlier.size()) {  // the oldest row, after D
      const bool atRow = rule.StartsAtRow();
      if (atRow) c.days -= Uncharged(d, DayBefore(q.HDATE));
      segment(q, Segment::Oldest, atRow ? q.HDATE : d, segmentEnd);
      return c;
    }
    // Segment charges or drops the stretch from this row up to segmentEnd before Passed updates
    // the rule; the next older segment then ends the day before this row.
    rule.Passed(q, segment(q, Segment::Between, q.HDATE, segmentEnd));
    segmentEnd = DayBefore(q.HDATE);
  }
  // Reached only for an empty list, since each non-empty walk returns inside the loop; callers
  // check for empty lists first.
  return c;
}

// ---------------------------------------------------------------- whole month

void ChangeListBuilder::CountWholeMonth(const std::vector<HistRow>& rows) {
  // Rows newest first; the first row that decides returns, so only the newest relevant row counts
  // the person.
  rows_ = &rows;
  handler_ = ChangeHandler::WholeMonth;
  if (explain_ && !rows.empty()) explain_->Begin(rows.front(), handler_);
  for (const HistRow& r : rows) {
    if (r.HPRDT == month_ && !IsOther(r)) return;  // the change list handles the person
    // A salary change before the month: the person was at this point both in L and now.
    if (r.HUPDK == change::kSalary) {
      CountAt(r.HIDNO, r.HKIND, r.HLEVK, r.HLEVE, CountColumn::MLAST);
      CountAt(r.HIDNO, r.HKIND, r.HLEVK, r.HLEVE, CountColumn::MNOWS);
    } else if (r.HUPDK == change::kJoin) {
      // Joined during L after its first day: M is the first full month.
      const bool joinedDuringLast = r.HPRDT == last_ && r.HDATE > lastFirst_;
      CountAt(r.HIDNO, r.HKIND, r.HLEVK, r.HLEVE, joinedDuringLast ? CountColumn::MADDS : CountColumn::MLAST);
      CountAt(r.HIDNO, r.HKIND, r.HLEVK, r.HLEVE, CountColumn::MNOWS);
    } else if (r.HUPDK == change::kLeave) {
      // A death is paid through its own date, other leaves through the day before.
      const std::string paidTo = r.HADDK == leave::kDeath ? r.HDATE : DayBefore(r.HDATE);
      // Counted as leaving only when the leave was recorded in L, keeps the month paid, and paidTo
      // falls in L: a death on 1130320 recorded in 11303 is counted in L and as quitting, while a
      // transfer out on 1130301 is not, since it is paid only through 11302.
      if (r.HPRDT == last_ && r.HADDK != leave::kPointAfterLeft && YearMonth(paidTo) == r.HPRDT &&
          (r.HADDK == leave::kTransferOut || r.HADDK == leave::kDeath)) {
        CountAt(r.HIDNO, r.HKIND, r.HLEVK, r.HLEVE, CountColumn::MLAST);
        CountAt(r.HIDNO, r.HKIND, r.HLEVK, r.HLEVE, CountColumn::MQUIT);
      }
    } else if (r.HUPDK == change::kSelfPay) {
      // A self-payment end decides nothing and counts nothing; a start or point change adds the
      // whole-month self-payment line instead of a count.
      if (r.HADDK == selfpay::kPointChange || r.HADDK == selfpay::kStart) WholeMonthSelfPayment(r, wholeMonthRows);
    } else {
      continue;  // other change or unknown code: the next older row decides
    }
    return;
  }
}

// ---------------------------------------------------------------- dispatcher

void ChangeListBuilder::ListChange(const std::vector<HistRow>& rows, size_t index) {
  rows_ = &rows;
  // at() throws for a bad index, and AddPerson's catch then reports the person.
  const HistRow& h = rows.at(index);
  handler_ = HandlerOf(h);
  if (explain_) explain_->Begin(h, handler_);
  switch (handler_) {
    case ChangeHandler::SalaryChange:
      SalaryChange(h);
      break;
    case ChangeHandler::Joining:
      Joining(h);
      break;
    case ChangeHandler::TransferJoining:
      TransferJoining(h);
      break;
    case ChangeHandler::LeavingMonthPaid:
      LeavingMonthPaid(h);
      break;
    case ChangeHandler::ChangeAfterLeaving:
      ChangeAfterLeaving(h);
      break;
    case ChangeHandler::Leaving:
      Leaving(h);
      break;
    case ChangeHandler::SelfPaymentStart:
      SelfPaymentStart(h);
      break;
    case ChangeHandler::SelfPaymentEnd:
      SelfPaymentEnd(h);
      break;
    case ChangeHandler::SelfPaymentChange:
      SelfPaymentChange(h);
      break;
    case ChangeHandler::OtherChange:  // ListOtherChange's
    case ChangeHandler::WholeMonth:
    case ChangeHandler::SelfPaymentPart:
    case ChangeHandler::LeavePart:
    case ChangeHandler::SelfPaymentWholeMonth:
    case ChangeHandler::Unhandled:
      break;
  }
}

void ChangeListBuilder::ListOtherChange(const std::vector<HistRow>& rows, size_t index) {
  rows_ = &rows;
  handler_ = ChangeHandler::OtherChange;
  if (explain_) explain_->Begin(rows.at(index), handler_);
  // Other changes are listed for information only, with no days and zero amounts.
  Emit(otherRows, NewRow(rows.at(index)), 0, {});
}

// ---------------------------------------------------------------- joining

void ChangeListBuilder::Joining(const HistRow& h) {
  const std::string& d = h.HDATE;
  const SalaryPoint n = PointOf(h);
  const bool last = IsLastOfMonth(h);
  // Charged from D through the end of L; the person is counted as joining only when this is the
  // month's latest change.
  if (d < first_) {  // retroactive: the months before M
    Emit(changeRows, NewRow(h), Days(d, lastEnd_), PeriodContribution(table_, n, d, lastEnd_));
    if (last) {
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MADDS);
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MNOWS);
    }
  } else if (d != first_) {  // part of M; next month counts the person as joined
    // Charged for the days from D to the end of M, with no count this month.
    Emit(changeRows, NewRow(h), Days(d, end_), PeriodContribution(table_, n, d, end_));
  } else {  // the 1st of M: a whole month
    if (last) {
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MADDS);
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MNOWS);
    }
    Emit(changeRows, NewRow(h), 0, {});
  }
}

void ChangeListBuilder::TransferJoining(const HistRow& h) {
  const std::string& d = h.HDATE;
  const SalaryPoint n = PointOf(h);
  // The former point takes its kind from Hodat; differentPoint compares only the leve parts.
  const SalaryPoint former{h.Hodat, h.Holek, h.Holev};
  const bool differentPoint = h.Holev != h.HLEVE;
  const bool last = IsLastOfMonth(h);
  if (d < first_) {
    // A transfer on a day other than the 1st of a month before L charges only from the 1st of the
    // next month when the point is unchanged: a transfer on 1130215 for M 11304 charges 11303
    // alone.
    if (!IsFirstOfItsMonth(d)) {
      if (d < lastFirst_) {
        if (differentPoint) {
          Emit(changeRows, NewRow(h), Days(d, lastEnd_), PeriodDifference(table_, former, n, d, lastEnd_));
        } else {
          const std::string f = FirstOfNextMonth(d);
          Emit(changeRows, NewRow(h), Days(f, lastEnd_), PeriodContribution(table_, n, f, lastEnd_));
        }
      } else if (differentPoint) {
        Emit(changeRows, NewRow(h), Days(d, lastEnd_), PeriodDifference(table_, former, n, d, lastEnd_));
      } else {
        Emit(changeRows, NewRow(h), 0, {});
      }
    } else {
      // A transfer on the 1st of its month is charged in full from D to the end of L.
      Emit(changeRows, NewRow(h), Days(d, lastEnd_), PeriodContribution(table_, n, d, lastEnd_));
    }
    if (last) {
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MADDS);
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MNOWS);
    }
  } else if (d != first_) {
    // Within M, only a changed point is charged, as the difference from D to the end of M.
    if (differentPoint)
      Emit(changeRows, NewRow(h), Days(d, end_), PeriodDifference(table_, former, n, d, end_));
    else
      Emit(changeRows, NewRow(h), 0, {});
  } else {
    if (last) {
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MADDS);
      CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MNOWS);
    }
    Emit(changeRows, NewRow(h), 0, {});
  }
}

// ---------------------------------------------------------------- leaving

void ChangeListBuilder::LeavingMonthPaid(const HistRow& h) {
  const std::string paidTo = h.HADDK == leave::kDeath ? h.HDATE : DayBefore(h.HDATE);
  const SalaryPoint p = PointOf(h);
  // Paid-to day before M: the person quits at the point held before the month, both counted in L
  // and as quitting.
  if (paidTo < first_) {
    // A death on 1130210 for M 11304 keeps 11302 paid and returns the contribution for 11303.
    if (paidTo < lastFirst_) {
      // The month of leaving stays paid in full; the later months are returned.
      const std::string f = FirstOfNextMonth(paidTo);
      Emit(changeRows, NewRow(h), Days(f, lastEnd_), PeriodContribution(table_, p, f, lastEnd_).Negated());
    } else {
      Emit(changeRows, NewRow(h), 0, {});
    }
    if (const HistRow* before = NewestBeforeMonth()) {
      CountAt(h.HIDNO, before->HKIND, before->HLEVK, before->HLEVE, CountColumn::MLAST);
      CountAt(h.HIDNO, before->HKIND, before->HLEVK, before->HLEVE, CountColumn::MQUIT);
    }
  } else {
    // The leaving month is paid in full; the next month sees the person leave.
    Emit(changeRows, NewRow(h), 0, {});
    // The person is still counted now at the leaving point, and in L at the point held before the
    // month.
    CountAt(h.HIDNO, p.kind, p.levk, p.leve, CountColumn::MNOWS);
    if (const HistRow* before = NewestBeforeMonth())
      CountAt(h.HIDNO, before->HKIND, before->HLEVK, before->HLEVE, CountColumn::MLAST);
  }
}

void ChangeListBuilder::Leaving(const HistRow& h) {
  // Counted as quitting and in L at the point before the month, whatever the date; someone with no
  // earlier row gets no count.
  if (const HistRow* before = NewestBeforeMonth()) {
    CountAt(h.HIDNO, before->HKIND, before->HLEVK, before->HLEVE, CountColumn::MQUIT);
    CountAt(h.HIDNO, before->HKIND, before->HLEVK, before->HLEVE, CountColumn::MLAST);
  }
  const SalaryPoint p = PointOf(h);
  const std::string paidTo = DayBefore(h.HDATE);
  if (paidTo < first_) {  // months already paid are returned (none for a leave on the 1st of M)
    Emit(changeRows, NewRow(h), Days(h.HDATE, lastEnd_), PeriodContribution(table_, p, h.HDATE, lastEnd_).Negated());
  } else {  // the days served in M
    Emit(changeRows, NewRow(h), Days(first_, paidTo), PeriodContribution(table_, p, first_, paidTo));
  }
}

// ---------------------------------------------------------------- salary-point change

void ChangeListBuilder::SalaryChange(const HistRow& h) {
  const std::string& d = h.HDATE;
  // A self-payment end on or after D also makes a self-payment point-change line for the self-paid
  // stretch before the ordinary line.
  if (Newest([&](const HistRow& r) { return r.HUPDK == change::kSelfPay && r.HADDK == selfpay::kEnd && r.HDATE >= d; }))
    SelfPaymentPart(h);
  const SalaryPoint n = PointOf(h);
  // Other changes and self-payment rows never bound a segment of this walk.
  const auto earlier =
      EarlierRows(h, [](const HistRow& r) { return r.HUPDK != change::kOther && r.HUPDK != change::kSelfPay; });
  if (d < first_) {
    if (earlier.empty()) NoEarlierRows(h);
    const Charge c = Walk(earlier, n, d, lastEnd_, SalaryChangeRule{}, &ChangeListBuilder::PeriodDifference);
    Emit(changeRows, NewRow(h), c.days, c.amounts);
  } else if (d != first_) {
    // The whole month is counted at N: return the difference for the days before the change.
    if (earlier.empty()) NoEarlierRows(h);
    const std::string to = DayBefore(d);
    // The old and new points are passed in reverse, so that the line returns the difference for
    // the days from the 1st to the day before D.
    Emit(changeRows, NewRow(h), Days(first_, to), PeriodDifference(table_, n, PointOf(*earlier.front()), first_, to));
  } else {
    Emit(changeRows, NewRow(h), 0, {});
  }
  if (IsLastOfMonth(h)) {
    CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MADDS);
    CountAt(h.HIDNO, n.kind, n.levk, n.leve, CountColumn::MNOWS);
    if (const HistRow* before = NewestBeforeMonth()) {
      // The quitting and last-month counts use the change row's kind with the earlier row's levk
      // and leve.
      CountAt(h.HIDNO, h.HKIND, before->HLEVK, before->HLEVE, CountColumn::MQUIT);
      CountAt(h.HIDNO, h.HKIND, before->HLEVK, before->HLEVE, CountColumn::MLAST);
    }
  }
}

// ---------------------------------------------------------------- change after leaving

void ChangeListBuilder::LeavePart(const HistRow& h, Marking marking) {
  const HistRow* leave =
      Newest([](const HistRow& r) { return r.HUPDK == change::kLeave && r.HADDK != leave::kPointAfterLeft; });
  // Without a recorded leave there is nothing to charge, and no line is written.
  if (!leave) return;
  const std::string paidTo = leave->HADDK == leave::kDeath ? leave->HDATE : DayBefore(leave->HDATE);
  // A month-paid leave is charged to the end of its paid month, any other leave only through its
  // paid-to day.
  const std::string e =
      (leave->HADDK == leave::kTransferOut || leave->HADDK == leave::kDeath) ? MonthEnd(paidTo) : paidTo;

  std::vector<const HistRow*> earlier =
      EarlierRows(h, [](const HistRow& r) { return r.HUPDK != change::kOther && r.HUPDK != change::kSelfPay; });
  // Drops the leave itself when it is the newest earlier row, so it does not start a segment.
  if (!earlier.empty() && earlier.front()->HUPDK == change::kLeave && earlier.front()->HADDK != leave::kPointAfterLeft)
    earlier.erase(earlier.begin());  // the leave itself
  // Only parental leaves and point-after-leaving rows stay among the other leaves, since
  // AfterLeavingRule reads the parental ones.
  std::erase_if(earlier, [](const HistRow* r) {
    return r->HUPDK == change::kLeave && r->HADDK != leave::kParentalLeave && r->HADDK != leave::kPointAfterLeft;
  });
  if (earlier.empty()) NoEarlierRows(h);

  const Charge c = Walk(earlier, PointOf(h), h.HDATE, e, AfterLeavingRule{}, &ChangeListBuilder::PeriodDifference);
  ClistRow row = NewRow(h);
  ChangeHandler by = handler_;
  // As part of a self-payment point change, the line is shown as a salary change with no reason
  // code.
  if (marking == Marking::SalaryChangePart) {
    row.CUPDK = change::kSalary;
    row.CADDK.clear();
    row.CNOTE2 = clist_text::kSalaryChange;
    by = ChangeHandler::LeavePart;
  }
  Emit(changeRows, std::move(row), c.days, c.amounts, by);
}

void ChangeListBuilder::ChangeAfterLeaving(const HistRow& h) {
  const std::string& d = h.HDATE;
  if (Newest([&](const HistRow& r) { return r.HUPDK == change::kSelfPay && r.HADDK == selfpay::kEnd && r.HDATE >= d; }))
    SelfPaymentPart(h);
  LeavePart(h, Marking::AsRecorded);
}

// ---------------------------------------------------------------- self payment

void ChangeListBuilder::SelfPaymentStart(const HistRow& h) {
  const std::string& d = h.HDATE;
  const SalaryPoint n = PointOf(h);
  const bool last = IsLastOfMonth(h);
  if (d < first_) {
    // A start before M that is the month's latest change is charged through the end of M;
    // otherwise only through the end of L.
    const std::string& to = last ? end_ : lastEnd_;
    Emit(changeRows, NewRow(h), Days(d, to), PeriodContributionSelfPaid(table_, n, d, to));
  } else if (last) {
    Emit(changeRows, NewRow(h), Days(d, end_), PeriodContributionSelfPaid(table_, n, d, end_));
  } else {
    // A start in M that a later change of the month follows gets a line with no charge.
    Emit(changeRows, NewRow(h), 0, {});
  }
}

void ChangeListBuilder::SelfPaymentEnd(const HistRow& h) {
  const std::string& d = h.HDATE;
  const SalaryPoint n = PointOf(h);
  const std::string paidTo = DayBefore(d);
  // An end before M returns the self-paid contribution from D to the end of L; otherwise the
  // self-paid days in M are charged.
  if (paidTo < first_)
    Emit(changeRows, NewRow(h), Days(d, lastEnd_), PeriodContributionSelfPaid(table_, n, d, lastEnd_).Negated());
  else
    Emit(changeRows, NewRow(h), Days(first_, paidTo), PeriodContributionSelfPaid(table_, n, first_, paidTo));
}

void ChangeListBuilder::WholeMonthSelfPayment(const HistRow& h, std::vector<ClistRow>& out) {
  ClistRow row = NewRow(h);
  row.CADDK = selfpay::kWholeMonth;
  // The line covers the whole of M from its 1st and shows no old point.
  row.CDATE = first_;
  row.CLEVK1.clear();
  row.CLEVE1.clear();
  row.CNOTE2 = clist_text::kSelfPaidWholeMonth;
  Emit(out, std::move(row), Days(first_, end_), PeriodContributionSelfPaid(table_, PointOf(h), first_, end_),
       ChangeHandler::SelfPaymentWholeMonth);
}

void ChangeListBuilder::SelfPaymentChange(const HistRow& h) {
  const std::string& d = h.HDATE;
  // A leave on or after D also charges the stretch up to the leave, shown as a salary change.
  if (Newest([&](const HistRow& r) { return r.HUPDK == change::kLeave && r.HDATE >= d; }))
    LeavePart(h, Marking::SalaryChangePart);
  const SalaryPoint n = PointOf(h);
  const auto earlier = EarlierRows(h, [](const HistRow& r) { return r.HUPDK == change::kSelfPay; });
  if (d < first_) {
    if (earlier.empty()) NoEarlierRows(h);
    const Charge c = Walk(earlier, n, d, lastEnd_, SelfPaidRule{}, &ChangeListBuilder::PeriodDifferenceSelfPaid);
    Emit(changeRows, NewRow(h), c.days, c.amounts);
    // A point change before M that is the month's latest change also pays M itself in full at the
    // new point.
    if (IsLastOfMonth(h)) WholeMonthSelfPayment(h, changeRows);
  } else if (d != first_) {
    if (earlier.empty()) NoEarlierRows(h);
    const std::string to = DayBefore(d);
    Emit(changeRows, NewRow(h), Days(first_, to),
         PeriodDifferenceSelfPaid(table_, n, PointOf(*earlier.front()), first_, to));
  } else {
    // A change on the 1st of M only pays the month in full at the new point.
    WholeMonthSelfPayment(h, changeRows);
  }
}

void ChangeListBuilder::SelfPaymentPart(const HistRow& h) {
  // Charges only up to the day before the newest self-payment end; without one, no line is
  // written.
  const HistRow* end = Newest([](const HistRow& r) { return r.HUPDK == change::kSelfPay && r.HADDK == selfpay::kEnd; });
  if (!end) return;
  const std::string e = DayBefore(end->HDATE);
  std::vector<const HistRow*> earlier = EarlierRows(h, [](const HistRow& r) { return r.HUPDK == change::kSelfPay; });
  // Drops the end itself when it is the newest earlier self-payment row.
  if (!earlier.empty() && earlier.front()->HADDK == selfpay::kEnd) earlier.erase(earlier.begin());
  if (earlier.empty()) NoEarlierRows(h);
  const Charge c = Walk(earlier, PointOf(h), h.HDATE, e, SelfPaidRule{}, &ChangeListBuilder::PeriodDifferenceSelfPaid);
  ClistRow row = NewRow(h);
  row.CUPDK = change::kSelfPay;
  row.CADDK = selfpay::kPointChange;
  row.CNOTE2 = clist_text::kSelfPaidChange;
  Emit(changeRows, std::move(row), c.days, c.amounts, ChangeHandler::SelfPaymentPart);
}

// ---------------------------------------------------------------- the month's work

MonthComputation::MonthComputation(const SalaryTable& table, const CodeTexts& codes, const WorkMonth& month,
                                   ChangeListBuilder::PersonLookup person)
    : month_(month),
      builder_(table, list_, codes, month, std::move(person),
               [this](const std::string& idno, const SalaryPoint& p) { Missing(idno, p); }) {
  // The list is built for the table and month before any person is added, so CountAt always has
  // its rows to count in.
  list_.Build(table, month);
}

void MonthComputation::Missing(const std::string& idno, const SalaryPoint& p) {
  const std::string text =
      idno + "：俸點 " + p.kind + "-" + p.levk + "-" + p.leve + " 不在" + month_.text() + "整月清單，未列入人數";
  // Identical texts, from the same person and point, are reported once; sink_ decides which
  // stage's messages receive them, and AddPerson sets it before each stage.
  if (reportedPoints_.insert(text).second) sink_->push_back(text);
}

void MonthComputation::AddPerson(const std::vector<HistRow>& rows) {
  list_.BeginPerson();
  // Records where this person's lines begin in each of the three lists, so that
  // TakePersonChangeRows can move out only this person's lines.
  personStart_[0] = builder_.wholeMonthRows.size();
  personStart_[1] = builder_.changeRows.size();
  personStart_[2] = builder_.otherRows.size();
  sink_ = &countMessages_;
  try {
    builder_.CountWholeMonth(rows);
  } catch (const std::exception&) {
    // A failing count leaves the person's listing to go on; each stage catches its own errors.
    countMessages_.push_back(rows.front().HIDNO + calc_msg::kHistoryProblem);
  }
  // The month's changes in ascending Hno (rows are newest first).
  sink_ = &listMessages_;
  // Counting i down over newest-first rows lists the month's changes oldest first; each change is
  // tried on its own, so one bad row leaves the others listed.
  for (size_t i = rows.size(); i-- > 0;) {
    const HistRow& r = rows[i];
    if (r.HPRDT != month_ || r.HUPDK == change::kOther) continue;
    try {
      builder_.ListChange(rows, i);
    } catch (const std::exception&) {
      listMessages_.push_back(r.HIDNO + calc_msg::kHistoryProblem);
    }
  }
  // Other changes are listed after all the ordinary changes of the person.
  for (size_t i = rows.size(); i-- > 0;) {
    const HistRow& r = rows[i];
    if (r.HPRDT != month_ || r.HUPDK != change::kOther) continue;
    try {
      builder_.ListOtherChange(rows, i);
    } catch (const std::exception&) {
      otherMessages_.push_back(r.HIDNO + calc_msg::kHistoryProblem);
    }
  }
}

void MonthComputation::TakePersonChangeRows(std::vector<ClistRow>& out) {
  std::vector<ClistRow>* lists[] = {&builder_.wholeMonthRows, &builder_.changeRows, &builder_.otherRows};
  for (size_t k = 0; k < 3; ++k) {
    std::vector<ClistRow>& rows = *lists[k];
    // The min keeps the start within the list should it have become shorter; the moved lines are
    // then cut from the list.
    const size_t start = std::min(personStart_[k], rows.size());
    out.insert(out.end(), std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(start)),
               std::make_move_iterator(rows.end()));
    rows.resize(start);
  }
}

std::vector<std::string> MonthComputation::Messages() const {
  std::vector<std::string> all;
  // Messages are grouped by stage (counts, changes, other changes), not by person.
  for (const auto* messages : {&countMessages_, &listMessages_, &otherMessages_})
    all.insert(all.end(), messages->begin(), messages->end());
  return all;
}

}  // namespace wm
