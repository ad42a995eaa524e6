/*
 * Works out, for a work month M, the NUR_CLIST charge rows of each case that has NUR_HIST events
 * up to M. Each case's events are read in descending HNO order, and the newest one decides the
 * rule: early payment when its HADK1 is the paid-early sub-kind, ContinuedCase when the case's
 * Deferred() is false, otherwise DeferredCase unless the case was transferred. CaseCharges turns
 * each charged period into one row through PeriodContributionSelfPaid, so the employee bears the
 * whole amount. SelfPaymentList::Run first clears the finished status of every NUR_MAIN row, then
 * writes each case's status, and inserts all rows at the end. CaseRowsOfMonth builds the same rows
 * without writing anything. A case that throws or has no main row only adds a message, and the
 * remaining cases still run.
 */
#include "calc/SelfPaymentList.h"

#include <exception>
#include <utility>

#include "calc/CalcErrors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "store/Codes.h"
#include "store/Db.h"

namespace wm {
namespace {

// Every case with at least one event recorded in M or earlier.
constexpr const char* kCaseNumbers = "SELECT distinct SN FROM NUR_HIST\nWHERE HPRDT <= :prdt";
// The newest HNO comes first, so events.front() is the deciding event and the loops below move
// from newer to older events.
constexpr const char* kCaseEvents = "SELECT * FROM NUR_HIST WHERE HPRDT <= :PRDT AND SN = :SN ORDER BY HNO DESC";
// When several main rows share SN and IDNO, the one with the lowest ROWID is taken.
constexpr const char* kCaseRow = "SELECT * FROM NUR_MAIN WHERE SN = :SN AND IDNO = :IDNO ORDER BY ROWID LIMIT 1";

// Event reasons (HADDK) and sub-kinds (HADK1).
constexpr const char* kStart = code::casecode::kJoin;
constexpr const char* kEnd = code::casecode::kExit;
constexpr const char* kEarlyAfterEnd = code::casecode::kEarlyAfterEnd;
constexpr const char* kDeferredTransfer = code::casecode::kDeferredTransfer;
constexpr const char* kTransferred = code::casecode::kSubTransferred;  // HADK1
constexpr const char* kPaidEarly = code::casecode::kSubPaidEarly;      // HADK1

// Months a deferred case waits before it pays.
constexpr int kDeferredMonths = 36;

bool IsStart(const CaseEventRow& e) {
  return e.HADDK == kStart;
}
bool IsEnd(const CaseEventRow& e) {
  return e.HADDK == kEnd;
}

// Takes the first five characters (YYYMM); a shorter string gives "", which callers treat as
// malformed.
std::string YearMonth(const std::string& date) {
  return date.size() >= 5 ? date.substr(0, 5) : std::string();
}

// The year-month 36 months after the month of date; CalcError for a malformed date.
std::string DueMonth(const CaseEventRow& e) {
  // Throws when RocAddMonths returns something shorter than five characters; the message names the
  // person and the date.
  const std::string due = YearMonth(RocAddMonths(e.HDATE, kDeferredMonths));
  if (due.empty()) throw CalcError(e.HIDNO + ": 日期格式錯誤: " + e.HDATE);
  return due;
}

std::string DayBefore(const std::string& date) {
  return RocAddDays(date, -1);
}

// FINISHED_FLAG of an end by its HADK1: cancelled, returned, transferred, other.
std::string EndFlag(const std::string& adk1, bool transferCounts) {
  // With transferCounts false, a transfer falls through to "9". The deferred path passes false
  // because it handles transferred ends before this point.
  if (adk1 == code::casecode::kSubNone) return "2";
  if (adk1 == code::casecode::kSubReturned) return "1";
  if (transferCounts && adk1 == kTransferred) return "3";
  return "9";
}

// An empty string is stored as SQL NULL, not as an empty text.
Value TextOrNull(const std::string& s) {
  return s.empty() ? Value(nullptr) : Value(s);
}
Param ParamOrNull(const char* name, const std::string& s) {
  return s.empty() ? Param(name, nullptr) : Param(name, s);
}

// Charges periods of one case and writes them as NUR_CLIST rows.
class CaseCharges {
 public:
  // Keeps references only, so the table, the case and the output vector must outlive this object.
  CaseCharges(const SalaryTable& table, const CaseRow& c, std::vector<NurClistRow>& out)
      : table_(table), case_(c), out_(out) {}

  // [s, e] at the point of ev; paidMonth is CREAL_PRDT. returned: the amounts
  // are paid back (negated).
  void Charge(const CaseEventRow& ev, const std::string& s, const std::string& e, const std::string& paidMonth,
              bool returned = false) {
    Amounts a = PeriodContributionSelfPaid(table_, PointOf(ev), s, e);
    // A period with no row in force costs nothing and leaves no row at all.
    if (a.total == 0) return;
    // All three parts are negated, so a returned period offsets what was paid before.
    if (returned) a = a.Negated();
    NurClistRow r;
    r.SN = ev.SN;
    r.CPRDT = ev.HPRDT;
    r.CREAL_PRDT = paidMonth;
    r.CIDNO = ev.HIDNO;
    r.CNAME = case_.NAME;
    r.CKIND = ev.HKIND;
    r.CUPDK = ev.HUPDK;
    r.CADDK = ev.HADDK;
    // CLEVM is the point's Sreal on the event date, not on s; it keeps its default when no row is
    // in force then.
    if (const SalaRow* row = table_.Find(PointOf(ev), ev.HDATE)) r.CLEVM = row->sreal;
    r.CDAYS = RocDaysBetween(s, e);
    r.CLEVK2 = ev.HLEVK;
    r.CLEVE2 = ev.HLEVE;
    r.CLEVK1 = ev.Holek;
    r.CLEVE1 = ev.Holev;
    r.CSTDT = s;
    r.CEDDT = e;
    // A case marked EARLIER "Y" gets the paid-early sub-kind on every row, whatever the event's
    // own HADK1.
    r.CADK1 = case_.EARLIER == "Y" ? std::string(kPaidEarly) : ev.HADK1;
    r.CNOTE = ev.HNOTE;
    r.CREAL = a.total;
    r.CSMON = a.employee;
    r.COMON = a.government;
    out_.push_back(std::move(r));
  }

 private:
  const SalaryTable& table_;
  const CaseRow& case_;
  std::vector<NurClistRow>& out_;
};

// The case pays month M itself. A start of M pays from its date to the end
// of M, or to the day before an end of M; an end of M of a case that started
// earlier pays from the 1st to the day before it, and an end of an earlier
// month recorded in M returns what was paid beyond it up to last month. A
// case that started before M and has no event in M pays the whole month.
void ContinuedCase(CaseCharges& charges, const WorkMonth& month, const std::vector<CaseEventRow>& events) {
  const std::string first = month.FirstDay(), end = month.LastDay();
  // Only an event recorded in M (HPRDT == M) can set this.
  const CaseEventRow* ending = nullptr;  // an end of M not yet paired with its start
  bool metMonth = false;
  for (const CaseEventRow& ev : events) {
    if (ev.HPRDT == month) {
      metMonth = true;
      if (IsEnd(ev)) {
        ending = &ev;
      } else if (IsStart(ev)) {
        // Example: M=11305 with a start dated 1130510 and no pending end charges 1130510..1130531
        // at that start's point.
        charges.Charge(ev, ev.HDATE, ending ? DayBefore(ending->HDATE) : end, month.text());
        ending = nullptr;
      }
      continue;
    }
    // Only the newest event recorded before M is looked at; the break below stops the walk there.
    if (ending) {
      const std::string e = ending->HDATE;
      if (YearMonth(e) < month.text()) {
        // An end dated before M but recorded in M pays back the period from its date to the last
        // day of M-1. Example: an end dated 1130320 recorded in 11305 returns 1130320..1130430.
        charges.Charge(*ending, e, month.Previous().LastDay(), month.text(), /*returned=*/true);
      } else if (YearMonth(e) == month.text()) {
        charges.Charge(*ending, first, DayBefore(e), month.text());
      }
    } else if (!metMonth && IsStart(ev)) {
      charges.Charge(ev, first, end, month.text());
    }
    break;
  }
}

// The case pays, in M, the month W 36 months before M: the part of W its
// events of W cover, or all of W when it was running before W.
void DeferredCase(CaseCharges& charges, const WorkMonth& month, const std::vector<CaseEventRow>& events) {
  // W as YYYMM; for M=11305, W is 11005.
  const std::string paid = YearMonth(RocAddMonths(month.FirstDay(), -kDeferredMonths));
  if (paid.empty()) throw CalcError("work month " + month.text());
  const std::string first = FirstOfMonth(paid);
  const CaseEventRow* ending = nullptr;  // an end in W not yet paired with its start
  for (const CaseEventRow& ev : events) {
    const std::string due = DueMonth(ev);
    // Events whose due month is after M are newer than W and are skipped.
    if (due > month) continue;  // not yet due
    if (due == month) {         // the event lies in W
      if (IsEnd(ev)) {
        ending = &ev;
      } else if (IsStart(ev)) {
        // The start lies in W, so MonthEnd of its date is the end of W.
        charges.Charge(ev, ev.HDATE, ending ? DayBefore(ending->HDATE) : MonthEnd(ev.HDATE), paid);
        ending = nullptr;
      }
      continue;
    }
    // As in ContinuedCase, the newest event before W decides and the walk stops after it.
    if (ending)
      charges.Charge(*ending, first, DayBefore(ending->HDATE), paid);
    else if (IsStart(ev))
      charges.Charge(ev, first, MonthEnd(paid), paid);
    break;
  }
}

// The case pays at once, in M, what it owes for the 36 months before M: the
// periods between its starts and ends that lie after B = M"01" minus 36
// months.
void EarlyPayment(CaseCharges& charges, const WorkMonth& month, const std::vector<CaseEventRow>& events,
                  std::vector<std::string>& messages) {
  // The full date 36 months before M's 1st; periods are cut at this date.
  const std::string window = RocAddMonths(month.FirstDay(), -kDeferredMonths);
  if (window.empty()) throw CalcError("work month " + month.text());
  size_t i = 0;
  // events is non-empty here (BuildCaseRows returns on empty), so index 0 is valid. A leading
  // early-after-end event is stepped over.
  if (events[i].HADDK == kEarlyAfterEnd) ++i;
  // The sequence must then begin with an end; otherwise the case gets a message and no rows.
  if (i >= events.size() || !IsEnd(events[i])) {
    messages.push_back(events.front().HIDNO + selfpay_msg::kEarlyPaymentHistory);
    return;
  }
  std::string e = events[i].HDATE;
  for (++i; i < events.size(); ++i) {
    const CaseEventRow& ev = events[i];
    if (IsEnd(ev)) {
      // An end on or before the window closes the look-back; later ends become the end of the next
      // period back.
      if (ev.HDATE <= window) break;
      e = ev.HDATE;
    } else if (IsStart(ev)) {
      if (ev.HDATE > window) {
        // Charges the start's date to the day before the latest end seen, at the start's point.
        charges.Charge(ev, ev.HDATE, DayBefore(e), month.text());
      } else {
        // A start on or before the window is cut at the window date, and nothing older counts.
        charges.Charge(ev, window, DayBefore(e), month.text());
        break;
      }
    }
  }
}

}  // namespace

std::string selfpay_msg::NoCaseRow(const std::string& sn, const std::string& idno) {
  return "找不到案號:" + sn + "，身分証號:" + idno + "主檔";
}

CaseStatus DecideCaseStatus(const CaseRow& c, const CaseEventRow& ev, const WorkMonth& month) {
  // CaseStatus is (finished, flag, month). A paid-early event always gives "0", "4" and its
  // recorded month.
  if (ev.HADK1 == kPaidEarly) return {"0", "4", ev.HPRDT};
  if (!c.Deferred()) {
    if (IsStart(ev)) return {"1", "", ""};
    if (IsEnd(ev)) return {"0", EndFlag(ev.HADK1, true), ev.HPRDT};
    // Any other event of a case whose Deferred() is false leaves all three parts empty, so
    // WriteStatus writes NULLs.
    return {};
  }
  if (IsEnd(ev) && ev.HADK1 == kTransferred) return {"0", "3", ""};
  // Before POST_STYM a deferred case is "2", unless the deciding event is a deferred transfer.
  if (ev.HADDK != kDeferredTransfer && month < c.POST_STYM) return {"2", "", ""};
  if (IsEnd(ev)) {
    const std::string due = DueMonth(ev);
    // A deferred end counts as finished only from its due month, which is then written as
    // FINISHED_YM.
    if (due <= month) return {"0", EndFlag(ev.HADK1, false), due};
  }
  return {"1", "", ""};
}

void BuildCaseRows(const SalaryTable& table, const WorkMonth& month, const CaseRow& c,
                   const std::vector<CaseEventRow>& events, std::vector<NurClistRow>& out,
                   std::vector<std::string>& messages) {
  if (events.empty()) return;
  CaseCharges charges(table, c, out);
  const CaseEventRow& deciding = events.front();
  if (deciding.HADK1 == kPaidEarly) {
    // A paid-early case gets rows only in the month its deciding event was recorded, and none in
    // other months.
    if (deciding.HPRDT == month) EarlyPayment(charges, month, events, messages);
    return;
  }
  if (!c.Deferred()) {
    ContinuedCase(charges, month, events);
    return;
  }
  const bool transferred =
      (deciding.HADDK == kEnd && deciding.HADK1 == kTransferred) || deciding.HADDK == kDeferredTransfer;
  // A transferred deferred case gets no rows, though its status is still written by Run.
  if (!transferred) DeferredCase(charges, month, events);
}

// ---------------------------------------------------------------- SelfPaymentList

SelfPaymentList::SelfPaymentList(Db& db, const SalaryTable& table, const WorkMonth& month, Prompter& prompter)
    : db_(db), table_(table), month_(month), prompter_(prompter) {}

void SelfPaymentList::Run(const std::vector<std::string>& caseNumbers) {
  // Clearing every case first means cases that are skipped below, or not in caseNumbers, end with
  // a NULL status.
  db_.Exec("UPDATE NUR_MAIN SET FINISHED = NULL, FINISHED_FLAG = NULL, FINISHED_YM = NULL");
  std::vector<NurClistRow> rows;
  for (const std::string& sn : caseNumbers) {
    const std::vector<CaseEventRow> events = ReadCaseEvents(db_, sn, month_);
    if (events.empty()) continue;
    const CaseEventRow& deciding = events.front();
    std::vector<std::string> messages;
    try {
      const std::optional<CaseRow> c = ReadCaseRow(db_, sn, deciding.HIDNO);
      if (!c) {
        // Without its main row the case gets neither a status nor rows.
        prompter_.ShowMessage(selfpay_msg::NoCaseRow(sn, deciding.HIDNO));
        continue;
      }
      WriteStatus(*c, DecideCaseStatus(*c, deciding, month_));
      BuildCaseRows(table_, month_, *c, events, rows, messages);
    } catch (const std::exception&) {
      // A throw while deciding or charging becomes a history message naming the person, and the
      // loop continues.
      messages.push_back(deciding.HIDNO + calc_msg::kHistoryProblem);
    }
    for (const std::string& m : messages) prompter_.ShowMessage(m);
  }
  // All rows go in together after every case has been handled.
  WriteRows(rows);
}

std::vector<std::string> CaseNumbersUpTo(Db& db, const WorkMonth& month) {
  Stmt st = db.Prepare(kCaseNumbers);
  st.Bind(":prdt", month);
  std::vector<std::string> cases;
  while (st.Step()) cases.push_back(st.Text(0));
  return cases;
}

std::vector<CaseEventRow> ReadCaseEvents(Db& db, const std::string& sn, const WorkMonth& month) {
  Stmt st = db.Prepare(kCaseEvents);
  st.Bind(":PRDT", month).Bind(":SN", sn);
  std::vector<CaseEventRow> events;
  const NurHistColumns cols(st);
  while (st.Step()) events.push_back(cols.Read(st));
  return events;
}

std::vector<NurClistRow> ReadCaseLines(Db& db, const std::string& sn) {
  // Ordered by the month paid, then by the period start.
  Stmt st = db.Prepare("SELECT * FROM NUR_CLIST WHERE SN = :SN ORDER BY CREAL_PRDT, CSTDT");
  st.Bind(":SN", sn);
  std::vector<NurClistRow> lines;
  while (st.Step()) lines.push_back(ReadNurClistRow(st));
  return lines;
}

NurClistRow ReadNurClistRow(const Stmt& st) {
  NurClistRow r;
  r.SN = st.Text("SN");
  r.CPRDT = st.Text("CPRDT");
  r.CREAL_PRDT = st.Text("CREAL_PRDT");
  r.CIDNO = st.Text("CIDNO");
  r.CNAME = st.Text("CNAME");
  r.CKIND = st.Text("CKIND");
  r.CLEVK1 = st.Text("CLEVK1");
  r.CLEVE1 = st.Text("CLEVE1");
  r.CLEVK2 = st.Text("CLEVK2");
  r.CLEVE2 = st.Text("CLEVE2");
  // Columns are read by name, so the column order of the table does not matter.
  r.CLEVM = st.Int("CLEVM");
  r.CUPDK = st.Text("CUPDK");
  r.CADDK = st.Text("CADDK");
  r.CADK1 = st.Text("CADK1");
  r.CSTDT = st.Text("CSTDT");
  r.CEDDT = st.Text("CEDDT");
  r.CDAYS = st.Int("CDAYS");
  r.CREAL = st.Int("CREAL");
  r.CSMON = st.Int("CSMON");
  r.COMON = st.Int("COMON");
  r.CNOTE = st.Text("CNOTE");
  return r;
}

std::optional<CaseRow> ReadCaseRow(Db& db, const std::string& sn, const std::string& idno) {
  Stmt st = db.Prepare(kCaseRow);
  st.Bind(":SN", sn).Bind(":IDNO", idno);
  // std::nullopt when the case has no main row with that identity number.
  if (!st.Step()) return std::nullopt;
  return ReadCaseRecord(st);
}

// The same case walk as Run, but with no status or row writes; its messages are appended to the
// caller's vector.
std::vector<NurClistRow> CaseRowsOfMonth(Db& db, const SalaryTable& table, const WorkMonth& month,
                                         std::vector<std::string>& messages) {
  std::vector<NurClistRow> rows;
  for (const std::string& sn : CaseNumbersUpTo(db, month)) {
    const std::vector<CaseEventRow> events = ReadCaseEvents(db, sn, month);
    if (events.empty()) continue;
    const CaseEventRow& deciding = events.front();
    std::vector<std::string> caseMessages;
    try {
      const std::optional<CaseRow> c = ReadCaseRow(db, sn, deciding.HIDNO);
      if (!c) {
        messages.push_back(selfpay_msg::NoCaseRow(sn, deciding.HIDNO));
        continue;
      }
      BuildCaseRows(table, month, *c, events, rows, caseMessages);
    } catch (const std::exception&) {
      caseMessages.push_back(deciding.HIDNO + calc_msg::kHistoryProblem);
    }
    // Each case's messages are appended after the case finishes, so they stay grouped by case.
    messages.insert(messages.end(), caseMessages.begin(), caseMessages.end());
  }
  return rows;
}

void SelfPaymentList::WriteStatus(const CaseRow& c, const CaseStatus& s) {
  // Empty status parts become NULL, which is what an all-empty CaseStatus writes.
  db_.Exec(
      "UPDATE NUR_MAIN SET FINISHED = :F, FINISHED_FLAG = :FLAG, FINISHED_YM = :YM WHERE SN = :SN AND IDNO = :IDNO",
      {ParamOrNull(":F", s.finished),
       ParamOrNull(":FLAG", s.flag),
       ParamOrNull(":YM", s.month),
       {":SN", c.SN},
       {":IDNO", c.IDNO}});
}

void SelfPaymentList::WriteRows(const std::vector<NurClistRow>& rows) {
  // With no rows, nothing is prepared.
  if (rows.empty()) return;
  Stmt st = db_.Prepare(
      "INSERT INTO NUR_CLIST (SN, CPRDT, CREAL_PRDT, CIDNO, CNAME, CKIND, CLEVK1, CLEVE1, CLEVK2, CLEVE2, CLEVM, "
      "CUPDK, "
      "CADDK, CADK1, CSTDT, CEDDT, CDAYS, CREAL, CSMON, COMON, CNOTE) VALUES (:SN, :CPRDT, :CREAL_PRDT, :CIDNO, "
      ":CNAME, "
      ":CKIND, :CLEVK1, :CLEVE1, :CLEVK2, :CLEVE2, :CLEVM, :CUPDK, :CADDK, :CADK1, :CSTDT, :CEDDT, :CDAYS, :CREAL, "
      ":CSMON, :COMON, :CNOTE)");
  for (const NurClistRow& r : rows) {
    // SN, CPRDT, CREAL_PRDT and CIDNO are bound as given even when empty; the other text columns
    // become NULL when empty.
    st.Bind(":SN", r.SN)
        .Bind(":CPRDT", r.CPRDT)
        .Bind(":CREAL_PRDT", r.CREAL_PRDT)
        .Bind(":CIDNO", r.CIDNO)
        .Bind(":CNAME", TextOrNull(r.CNAME))
        .Bind(":CKIND", TextOrNull(r.CKIND))
        .Bind(":CLEVK1", TextOrNull(r.CLEVK1))
        .Bind(":CLEVE1", TextOrNull(r.CLEVE1))
        .Bind(":CLEVK2", TextOrNull(r.CLEVK2))
        .Bind(":CLEVE2", TextOrNull(r.CLEVE2))
        .Bind(":CLEVM", r.CLEVM)
        .Bind(":CUPDK", TextOrNull(r.CUPDK))
        .Bind(":CADDK", TextOrNull(r.CADDK))
        .Bind(":CADK1", TextOrNull(r.CADK1))
        .Bind(":CSTDT", TextOrNull(r.CSTDT))
        .Bind(":CEDDT", TextOrNull(r.CEDDT))
        .Bind(":CDAYS", r.CDAYS)
        .Bind(":CREAL", r.CREAL)
        .Bind(":CSMON", r.CSMON)
        .Bind(":COMON", r.COMON)
        .Bind(":CNOTE", TextOrNull(r.CNOTE));
    st.Run();
    // The reset lets the one prepared statement be bound again for the next row.
    st.Reset();
  }
}

}  // namespace wm
