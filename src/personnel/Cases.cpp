/*
 * Stores, checks and posts parental-leave full self-payment cases. Each case is a NUR_MAIN row
 * plus nur_hist events numbered by NextCaseEventNo. Each Post* wrapper runs its refusals before
 * at.dm.Write, and its *InTransaction body reads and checks again before writing one event, or two
 * for a salary-point change. The case row is then stored directly or rebuilt from an event by
 * RefreshCaseFromHistory. Deleting an event can also remove its paired point-change exit and
 * restore the end date the event saved in PEDDT. Dates are fixed-width YYYMMDD strings, so plain
 * string comparison orders them.
 */
#include "personnel/Cases.h"

#include <cctype>

#include "common/DeclarationColumns.h"
#include "common/Errors.h"
#include "common/IdNumber.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/DeclaredFields.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

namespace case_msg {
std::string LaterHistory(const WorkMonth& workMonth) {
  return "有大於" + workMonth.text() + "作業月份經歷";
}
std::string SalaryChangeBefore(const std::string& previousDate) {
  return "俸點變更日期不得小於前筆加入生效日期(" + previousDate + ")，如需整段變俸，生效日期請輸入" + previousDate;
}
std::string PaidEarlyUntil(const std::string& date) {
  return "提前一次繳至" + date + "，請至新增功能加入剩餘留停自繳日期";
}
std::string CaseStillRunning(const std::string& sn) {
  return "此人已有育嬰全額自繳案件(" + sn + ")尚未退出，請查明!";
}
std::string StartInsideCase(const std::string& sn, const std::string& start, const std::string& end) {
  return "育嬰全額自繳起日不可在前案(" + sn + ")之自繳期間" + start + "至" + end + "內，請重新輸入";
}
std::string ExitBefore(const std::string& joiningDate) {
  return "退出生效日期不得小於前筆加入生效日期(" + joiningDate + ")，請重新輸入";
}
}  // namespace case_msg

namespace {

// Refuses with kNoSuchCase when no row has the number; the posting bodies modify and store the
// returned copy.
CaseRecord RequireCase(Db& db, const std::string& sn) {
  std::optional<CaseRecord> c = ReadCase(db, sn);
  if (!c) throw UserError(case_msg::kNoSuchCase);
  return *c;
}

// An event of the case with its person, agency, category, kind and point.
CaseEvent EventOf(const CaseRecord& c, const WorkMonth& workMonth) {
  // HNO, HADDK, HADK1 and HDATE are left for the caller to set; HUPDK is always the case change
  // kind and HPRDT the work month's text.
  CaseEvent e;
  e.SN = c.SN;
  e.HIDNO = c.IDNO;
  e.HDEPM = c.DEPM;
  e.HKIND = c.KIND;
  e.HLEVK = c.LEVK;
  e.HLEVE = c.LEVE;
  e.HUPDK = code::change::kCase;
  e.HPRDT = workMonth.text();
  return e;
}

// The effective date of an event, checked as a change record's.
void ValidateEventDate(const std::string& date, const WorkMonth& workMonth) {
  if (date.empty()) throw UserError(posting_msg::kIncomplete);
  // Wraps the date in a throwaway ChangeRecord so the change records' HDATE rules apply to case
  // events too; an empty date is refused first with kIncomplete.
  ChangeRecord r;
  r.HDATE = date;
  r.HPRDT = workMonth.text();
  ValidateHDATE(r, workMonth);
}

bool KindsAgree(const std::string& kind, const std::string& levk) {
  // Military categories may not use point kinds 1 or 2, and other categories may not use 3; any
  // other kind agrees here and is left to the declaration checks.
  if (code::IsMilitary(kind)) return levk != "1" && levk != "2";
  return levk != "3";
}

}  // namespace

// Only the join and exit codes have texts; any other HADDK gives an empty string.
std::string CaseEventText(const std::string& haddk) {
  if (haddk == code::casecode::kJoin) return "加入";
  if (haddk == code::casecode::kExit) return "退出";
  return {};
}

std::string CaseReasonText(const std::string& hadk1) {
  static const char* const kTexts[] = {"註銷", "續繳", "遞延三年", "變俸", "回職/自繳退出", "轉調機關", "提前一次繳"};
  // Only a single character is looked up: 9 gives 其他, 0 to 6 index kTexts (so 3 gives 變俸), and
  // anything else, such as 7 or a letter, gives an empty string.
  if (hadk1.size() != 1) return {};
  if (hadk1 == "9") return "其他";
  const int d = hadk1[0] - '0';
  if (d < 0 || d > 6) return {};
  return kTexts[d];
}

// ---------------------------------------------------------------- rows

std::optional<CaseRecord> ReadCase(Db& db, const std::string& sn) {
  Stmt st = db.Prepare("select * from NUR_MAIN where SN = :sn");
  st.Bind(":sn", sn);
  // No row gives nullopt; otherwise only the first row read is returned.
  if (!st.Step()) return std::nullopt;
  return ReadCaseRecord(st);
}

std::vector<CaseRecord> ReadCases(Db& db, const std::string& kind) {
  std::vector<CaseRecord> out;
  // An empty kind reads every category, and the bind is made only on the statement that has :kind.
  Stmt st = kind.empty() ? db.Prepare("select * from NUR_MAIN order by idno,sn")
                         : db.Prepare("select * from NUR_MAIN where KIND = :kind order by idno,sn");
  if (!kind.empty()) st.Bind(":kind", kind);
  // The column reader is built once from the statement and reused for every row.
  const NurMainColumns cols(st);
  while (st.Step()) out.push_back(cols.Read(st));
  return out;
}

std::vector<CaseRecord> ReadCasesOf(Db& db, const std::string& idno) {
  std::vector<CaseRecord> out;
  // Numbers begin with the opening date, so descending SN puts the person's newest case first.
  Stmt st = db.Prepare("select * from NUR_MAIN where IDNO = :idno order by SN desc");
  st.Bind(":idno", idno);
  const NurMainColumns cols(st);
  while (st.Step()) out.push_back(cols.Read(st));
  return out;
}

void StoreCase(Db& db, const CaseRecord& c) {
  db.Exec("delete from NUR_MAIN where SN = :sn", {{":sn", c.SN}});
  Stmt st = db.Prepare(kInsertNurMain);
  BindCaseRecord(st, c);
  st.Run();
}

std::vector<CaseEvent> ReadCaseEvents(Db& db, const std::string& sn) {
  std::vector<CaseEvent> out;
  // Descending HNO puts the newest event first; CaseExitKind, CheckCaseExit, the early payment and
  // the deletion all rely on front() being the latest.
  Stmt st = db.Prepare("select * from nur_hist where sn = :sn order by hno desc ");
  st.Bind(":sn", sn);
  const NurHistColumns cols(st);
  while (st.Step()) out.push_back(cols.Read(st));
  return out;
}

int NextCaseEventNo(Db& db, const std::string& sn) {
  Stmt st = db.Prepare("select * from nur_hist where sn = :sn order by hno desc ");
  st.Bind(":sn", sn);
  // Only the first row of the descending query is read, so the result is the highest HNO plus one:
  // events 1, 2 and 3 give 4.
  if (!st.Step()) return 1;
  return ReadCaseEvent(st).HNO + 1;
}

std::string NextCaseNumber(Db& db, const std::string& today, const std::string& agencyCode) {
  // The prefix match takes any number opened on the day, whatever its agency, and DESC puts the
  // highest first.
  Stmt st = db.Prepare("SELECT SN FROM NUR_MAIN WHERE SN LIKE :day ORDER BY SN DESC");
  st.Bind(":day", today + "%");
  if (st.Step()) {
    const std::string last = st.Text("SN");
    // The last number is split into 17 characters of prefix and a 3-digit sequence, and the prefix
    // is kept as it is. A last number ending 007 gives the same prefix followed by 008. A shorter
    // or non-numeric last number falls through to 001.
    if (last.size() >= 20) {
      const std::string seq = last.substr(17, 3);
      if (seq.find_first_not_of("0123456789") == std::string::npos)
        return last.substr(0, 17) + PadLeft(std::to_string(std::stoi(seq) + 1), 3, '0');
    }
  }
  // With no number yet today, or an unreadable last one, the sequence starts at 001 with the given
  // agency.
  return today + agencyCode + "001";
}

void RefreshCaseFromHistory(Db& db, const std::string& sn, int hno) {
  std::optional<CaseEvent> e;
  // A nonzero hno mirrors that event and zero mirrors the newest. A nonzero hno that names no
  // event leaves e empty, so the case row is deleted below.
  if (hno != 0) {
    Stmt st = db.Prepare("SELECT * FROM nur_hist WHERE sn = :sn AND HNO = :hno");
    st.Bind(":sn", sn).Bind(":hno", static_cast<double>(hno));
    if (st.Step()) e = ReadCaseEvent(st);
  } else {
    Stmt st = db.Prepare("SELECT * FROM nur_hist WHERE sn = :sn ORDER BY hno DESC");
    st.Bind(":sn", sn);
    if (st.Step()) e = ReadCaseEvent(st);
  }
  std::optional<CaseRecord> found = ReadCase(db, sn);
  // With no case row there is nothing to refresh, even if events remain.
  if (!found) return;
  if (!e) {
    db.Exec("delete from NUR_MAIN where SN = :sn", {{":sn", sn}});
    return;
  }
  CaseRecord c = *found;
  c.KIND = e->HKIND;
  c.LEVK = e->HLEVK;
  c.LEVE = e->HLEVE;
  c.HUPDK = e->HUPDK;
  c.HADDK = e->HADDK;
  c.HADK1 = e->HADK1;
  c.HDATE = e->HDATE;
  c.HPRDT = e->HPRDT;
  // Finished and early-payment markers are cleared on every refresh; only an early-payment exit
  // sets the early ones again below.
  c.FINISHED.clear();
  c.FINISHED_FLAG.clear();
  c.FINISHED_YM.clear();
  c.EARLIER.clear();
  c.EARLIER_YM.clear();
  // RocAddDays by -1 gives the day before the event's date, so an exit ends the paid period the
  // day before the return, transfer or early payment.
  const std::string dayBefore = e->HDATE.empty() ? std::string() : RocAddDays(e->HDATE, -1);
  // A join clears the return date. An exit sets the end by its sub-reason, and any other
  // sub-reason, such as a point change, leaves EDDT as stored.
  if (e->HADDK == code::casecode::kJoin) {
    c.RTNDT.clear();
  } else if (e->HADDK == code::casecode::kExit) {
    if (e->HADK1 == code::casecode::kSubReturned) {
      c.EDDT = dayBefore;
      c.RTNDT = e->HDATE;
    } else if (e->HADK1 == code::casecode::kSubTransferred) {
      c.EDDT = dayBefore;
    } else if (e->HADK1 == code::casecode::kSubPaidEarly) {
      c.EARLIER = "Y";
      c.EARLIER_YM = e->HPRDT;
      c.FINISHED_YM = e->HPRDT;
      c.EDDT = dayBefore;
    }
  }
  // A non-empty note, such as the receiving agency an exit keeps in HNOTE, replaces PNOTE; an
  // empty one keeps the old note.
  if (!e->HNOTE.empty()) c.PNOTE = e->HNOTE;
  StoreCase(db, c);
}

// ---------------------------------------------------------------- joining

CaseRecord NewCase(const Session& session) {
  CaseRecord c;
  c.HPRDT = session.MonthText();
  c.DEPM = session.agencyCode;
  c.HUPDK = code::change::kCase;
  c.HADDK = code::casecode::kJoin;
  c.HADK1 = code::casecode::kSubNew;
  return c;
}

std::string DeferredPaymentStart(const std::string& stdt) {
  // Takes the YYYMM start month, and a start shorter than five characters gives an empty month.
  // Example: 1100415 takes 11004 and advances it 36 work months.
  if (stdt.size() < 5) return {};
  return AddWorkMonths(stdt.substr(0, 5), 36);
}

void SetPaymentChoice(CaseRecord& c, bool deferred) {
  // Continued payment clears the deferred fields, so a case switched back from deferred keeps no
  // deferred start month.
  if (!deferred) {
    c.ALLPAY = "C";
    c.POST.clear();
    c.POST_STYM.clear();
    c.HADK1 = code::casecode::kSubNew;
    return;
  }
  // The choice is recorded before the start date is checked, so a refusal still leaves the case
  // marked deferred with POST_STYM unset.
  c.ALLPAY = "P";
  c.HADK1 = code::casecode::kSubDeferred;
  c.POST = "Y";
  if (c.STDT.empty()) throw UserError(case_msg::kEnterStartForDeferred);
  c.POST_STYM = DeferredPaymentStart(c.STDT);
}

void ValidateCaseStart(const std::string& stdt, const WorkMonth& workMonth) {
  if (stdt.empty()) throw UserError(case_msg::kEnterStart);
  if (!IsValidRocDate(stdt)) throw UserError(posting_msg::kBadDate);
  // Checks run in order: given, a valid ROC date, a whole date, then not after the work month's
  // last day.
  CheckWholeDate(stdt, declared_msg::kCaseStart);
  if (stdt > workMonth.LastDay()) throw UserError(case_msg::kStartAfterMonth);
}

void ValidateCaseEnd(const std::string& eddt) {
  if (eddt.empty()) throw UserError(case_msg::kEnterEnd);
  if (!IsValidRocDate(eddt)) throw UserError(posting_msg::kBadDate);
  CheckWholeDate(eddt, declared_msg::kCaseEnd);
}

void CheckCaseJoining(const PostingContext& at, const CaseRecord& c) {
  using posting_msg::kIncomplete;
  // The first refusal found wins; the empty field name means the whole form is incomplete.
  if (c.NAME.empty() || c.LEVK.empty() || c.LEVE.empty() || c.STDT.empty()) throw FieldRefusal("", kIncomplete);
  if (!IsValidIdNumber(c.IDNO)) throw FieldRefusal("IDNO", personnel_msg::kBadIdNumber);
  if (!declared::IsIdNumber(c.IDNO)) throw FieldRefusal("IDNO", declared_msg::kIdNumber);
  if (c.KIND.empty()) throw FieldRefusal("KIND", kIncomplete);
  if (!code::IsCategory(c.KIND)) throw FieldRefusal("KIND", declared_msg::kCategory);
  if (!declared::IsPointKind(c.LEVK)) throw FieldRefusal("LEVK", declared_msg::kPointKind);
  if (!declared::IsPoint(c.LEVE)) throw FieldRefusal("LEVE", declared_msg::kPoint);
  if (!KindsAgree(c.KIND, c.LEVK)) throw FieldRefusal("LEVK", posting_msg::kKindMismatch);
  // A military category can only be opened by an agency that IsMilitaryAgency accepts.
  if (code::IsMilitary(c.KIND) && !IsMilitaryAgency(at.agencyCode()))
    throw FieldRefusal("KIND", posting_msg::kNoMilitary);
  // Date errors are rethrown as FieldRefusal with the same text, so the screen returns to STDT or
  // EDDT.
  try {
    ValidateCaseStart(c.STDT, at.month);
  } catch (const UserError& e) {
    throw FieldRefusal("STDT", e.what());
  }
  // The earliest allowed start differs for military and other categories, as their messages state;
  // deferred cases meet later limits below.
  if (code::IsMilitary(c.KIND)) {
    if (c.STDT < "1070623") throw FieldRefusal("STDT", case_msg::kMilitaryStartTooEarly);
  } else if (c.STDT < "1060811") {
    throw FieldRefusal("STDT", case_msg::kStartTooEarly);
  }
  try {
    ValidateCaseEnd(c.EDDT);
  } catch (const UserError& e) {
    throw FieldRefusal("EDDT", e.what());
  }
  if (c.EDDT < c.STDT) throw FieldRefusal("EDDT", case_msg::kEndBeforeStart);
  if (c.ALLPAY == "P") {
    if (code::IsMilitary(c.KIND)) {
      if (c.STDT < "1101214") throw FieldRefusal("STDT", case_msg::kMilitaryDeferredTooEarly);
    } else if (c.STDT < "1100401") {
      throw FieldRefusal("STDT", case_msg::kDeferredTooEarly);
    }
  }
  // A name fault is a plain UserError that names no field.
  if (std::string fault = NameFault(c.NAME); !fault.empty()) throw UserError(fault);
  if (!declared::IsCaseNumber(c.SN_PRE)) throw FieldRefusal("SN_PRE", declared_msg::kFormerCase);
  // A period is charged once: no second case beside a running one, none
  // starting inside the paid period of an ended one.
  for (const CaseRecord& other : ReadCasesOf(at.db(), c.IDNO)) {
    // The case's own stored row is skipped, and a new case has an empty SN so nothing is skipped.
    // Example: an ended case from 1120101 to 1121231 refuses a start of 1120601 but allows
    // 1130101.
    if (!c.SN.empty() && other.SN == c.SN) continue;
    if (other.HADDK == code::casecode::kJoin) throw FieldRefusal("STDT", case_msg::CaseStillRunning(other.SN));
    if (other.STDT <= c.STDT && c.STDT <= other.EDDT)
      throw FieldRefusal("STDT", case_msg::StartInsideCase(other.SN, other.STDT, other.EDDT));
  }
}

CaseRecord PostCaseJoiningInTransaction(const PostingContext& at, CaseRecord c) {
  // The checks run again here because this body can also be called directly inside a caller's
  // transaction.
  CheckCaseJoining(at, c);
  Db& db = at.db();
  const Session& session = at.dm.session();
  // FINISHED is 1 for continued payment and 2 for deferred. POST_STYM is recomputed from STDT so
  // it matches the start actually stored.
  if (c.ALLPAY == "P") c.POST_STYM = DeferredPaymentStart(c.STDT);
  if (c.ALLPAY == "C") c.FINISHED = "1";
  if (c.ALLPAY == "P") c.FINISHED = "2";
  c.HPRDT = at.month.text();
  c.DEPM = at.agencyCode();
  c.HUPDK = code::change::kCase;
  c.HADDK = code::casecode::kJoin;
  c.HDATE = c.STDT;
  // The day's sequence is read under the write lock the transaction holds.
  c.SN = NextCaseNumber(db, RocToday(session.GetClock()), at.agencyCode());
  StoreCase(db, c);
  CaseEvent e = EventOf(c, at.month);
  // A freshly numbered case has no events yet, so its first event is always 1.
  e.HNO = 1;
  e.HADDK = code::casecode::kJoin;
  e.HADK1 = c.HADK1;
  e.HDATE = c.HDATE;
  PostCaseEvent(db, e);
  return c;
}

CaseRecord PostCaseJoining(const PostingContext& at, CaseRecord c) {
  CheckCaseJoining(at, c);
  CaseRecord stored;
  // The outer check refuses before any transaction is opened; the stored case is copied out of the
  // lambda.
  at.dm.Write([&] { stored = PostCaseJoiningInTransaction(at, c); });
  return stored;
}

// ---------------------------------------------------------------- changes

void CheckCaseRunning(const CaseRecord& c) {
  // An exit, an early payment after the end and a deferred transfer all count as ended.
  if (c.HADDK == code::casecode::kExit || c.HADDK == code::casecode::kEarlyAfterEnd ||
      c.HADDK == code::casecode::kDeferredTransfer)
    throw UserError(case_msg::kCaseEnded);
}

void CheckCaseTransferable(const CaseRecord& c) {
  if (c.HADDK == code::casecode::kJoin) return;
  // Besides a running case, only a deferred case that has returned to duty can still be
  // transferred.
  if (c.HADDK == code::casecode::kExit && c.HADK1 == code::casecode::kSubReturned && c.Deferred()) return;
  throw UserError(case_msg::kCaseEnded);
}

void CheckCaseSalaryChange(Db&, const CaseRecord& c, const std::string& date, const std::string& levk,
                           const std::string& leve, const WorkMonth& workMonth) {
  // The order decides the message shown: ended case, missing values, date within the month, date
  // not before the case's HDATE, then kind and point.
  CheckCaseRunning(c);
  if (date.empty() || leve.empty() || levk.empty()) throw UserError(posting_msg::kIncomplete);
  ValidateEventDate(date, workMonth);
  if (date < c.HDATE) throw UserError(case_msg::SalaryChangeBefore(c.HDATE));
  if (!KindsAgree(c.KIND, levk)) throw UserError(posting_msg::kKindMismatch);
  if (!declared::IsPointKind(levk)) throw UserError(declared_msg::kPointKind);
  if (!declared::IsPoint(leve)) throw UserError(declared_msg::kPoint);
}

CaseEvent PostCaseSalaryChangeInTransaction(const PostingContext& at, const std::string& sn, const std::string& date,
                                            const std::string& levk, const std::string& leve) {
  Db& db = at.db();
  const WorkMonth& month = at.month;
  CaseRecord c = RequireCase(db, sn);
  CheckCaseSalaryChange(db, c, date, levk, leve, month);
  // The exit of the old point takes hno and the joining of the new one hno + 1; the deletion finds
  // this exit again as hno - 1 with the same HPRDT. Example: newest event 3 gives exit 4 and join
  // 5.
  const int hno = NextCaseEventNo(db, sn);
  CaseEvent out = EventOf(c, month);
  out.HNO = hno;
  out.HADDK = code::casecode::kExit;
  out.HADK1 = code::casecode::kSubPointChange;
  out.HDATE = date;
  PostCaseEvent(db, out);
  CaseEvent in = EventOf(c, month);
  in.HNO = hno + 1;
  in.HADDK = code::casecode::kJoin;
  in.HADK1 = code::casecode::kSubPointChange;
  in.HLEVK = levk;
  in.HLEVE = leve;
  // The joining keeps the old kind and point in Holek and Holev.
  in.Holek = c.LEVK;
  in.Holev = c.LEVE;
  in.HDATE = date;
  PostCaseEvent(db, in);
  // The row is updated directly rather than through RefreshCaseFromHistory, so its end and
  // finished fields stay as they were.
  c.LEVK = levk;
  c.LEVE = leve;
  c.HDATE = date;
  c.HPRDT = month.text();
  StoreCase(db, c);
  return in;
}

CaseEvent PostCaseSalaryChange(const PostingContext& at, const std::string& sn, const std::string& date, const std::string& levk,
                               const std::string& leve) {
  {
    // The refusals before the transaction, plain.
    CaseRecord c = RequireCase(at.db(), sn);
    // This read and check refuse before any transaction is opened; the transaction body reads the
    // case again before writing.
    CheckCaseSalaryChange(at.db(), c, date, levk, leve, at.month);
  }
  CaseEvent e;
  at.dm.Write([&] { e = PostCaseSalaryChangeInTransaction(at, sn, date, levk, leve); });
  return e;
}

std::string CaseExitKind(Db& db, const CaseRecord& c, const std::string& mode) {
  // Only a transfer of a deferred case can get the deferred-transfer kind, and only when its
  // newest event is a return to duty; everything else is a plain exit.
  if (mode != code::casecode::kSubTransferred || !c.Deferred()) return code::casecode::kExit;
  std::vector<CaseEvent> events = ReadCaseEvents(db, c.SN);
  if (!events.empty() && events.front().HADDK == code::casecode::kExit &&
      events.front().HADK1 == code::casecode::kSubReturned)
    return code::casecode::kDeferredTransfer;
  return code::casecode::kExit;
}

void CheckCaseExit(Db& db, const CaseRecord& c, const std::string& mode, const std::string& date,
                   const WorkMonth& workMonth) {
  if (mode == code::casecode::kSubTransferred)
    CheckCaseTransferable(c);
  else
    CheckCaseRunning(c);
  ValidateEventDate(date, workMonth);
  // The newest joining of the case: its start, or the joining of its latest
  // salary-point change.
  std::string joined = c.STDT;
  // Events come newest first, so the first join with a date is the latest joining, and it replaces
  // STDT only when later. Example: STDT 1120101 and a point-change joining on 1120701 refuse an
  // exit dated 1120601.
  for (const CaseEvent& e : ReadCaseEvents(db, c.SN)) {
    if (e.HADDK != code::casecode::kJoin || e.HDATE.empty()) continue;
    if (e.HDATE > joined) joined = e.HDATE;
    break;
  }
  if (!joined.empty() && date < joined) throw UserError(case_msg::ExitBefore(joined));
}

CaseEvent PostCaseExitInTransaction(const PostingContext& at, const std::string& sn, const std::string& mode, const std::string& date,
                                    const std::string& receivingAgency) {
  Db& db = at.db();
  const WorkMonth& month = at.month;
  CaseRecord c = RequireCase(db, sn);
  CheckCaseExit(db, c, mode, date, month);
  CaseEvent e = EventOf(c, month);
  e.HNO = NextCaseEventNo(db, sn);
  e.HADDK = CaseExitKind(db, c, mode);
  // Any mode other than a transfer is recorded as a return.
  e.HADK1 = mode == code::casecode::kSubTransferred ? code::casecode::kSubTransferred : code::casecode::kSubReturned;
  if (mode == code::casecode::kSubTransferred) e.HNOTE = receivingAgency;
  e.HDATE = date;
  // PEDDT keeps the end date from before the exit, so deleting this event can restore it.
  e.PEDDT = c.EDDT;
  PostCaseEvent(db, e);
  // The refresh then sets EDDT to the day before the exit date and, for a return, RTNDT to that
  // date; a receiving agency in HNOTE becomes PNOTE.
  RefreshCaseFromHistory(db, sn, e.HNO);
  return e;
}

CaseEvent PostCaseExit(const PostingContext& at, const std::string& sn, const std::string& mode, const std::string& date,
                       const std::string& receivingAgency) {
  {
    CaseRecord c = RequireCase(at.db(), sn);
    CheckCaseExit(at.db(), c, mode, date, at.month);
  }
  CaseEvent e;
  at.dm.Write([&] { e = PostCaseExitInTransaction(at, sn, mode, date, receivingAgency); });
  return e;
}

void CheckEarlyPayment(Db& db, const CaseRecord& c, const WorkMonth& workMonth) {
  std::optional<CaseEvent> newest;
  {
    // Reads only the newest event of this person and case.
    Stmt st = db.Prepare("SELECT * FROM NUR_HIST WHERE HIDNO = :idno AND SN = :sn Order by Hno desc");
    st.Bind(":idno", c.IDNO).Bind(":sn", c.SN);
    if (st.Step()) newest = ReadCaseEvent(st);
  }
  // Refusals come in this order: already paid early, not deferred, an event of a later work month,
  // then a running case with nothing before the month.
  if (c.EARLIER == "Y") throw UserError(case_msg::kAlreadyPaidEarly);
  if (!c.Deferred()) throw UserError(case_msg::kNotDeferred);
  if (newest && newest->HPRDT > workMonth) throw UserError(case_msg::LaterHistory(workMonth));
  // A running case is paid up to the day before the work month: one that
  // starts on or after the month's first day would end before it began.
  if (newest && newest->HADDK == code::casecode::kJoin && c.STDT >= workMonth.FirstDay())
    throw UserError(case_msg::kNothingToPayEarly);
}

EarlyPayment PostEarlyPaymentInTransaction(const PostingContext& at, const std::string& sn) {
  Db& db = at.db();
  const WorkMonth& month = at.month;
  CaseRecord c = RequireCase(db, sn);
  CheckEarlyPayment(db, c, month);
  std::vector<CaseEvent> events = ReadCaseEvents(db, sn);
  // The newest event decides: a join means the case is still running and is cut off at the month's
  // first day.
  const bool running = !events.empty() && events.front().HADDK == code::casecode::kJoin;
  const std::string first = month.FirstDay();
  EarlyPayment result;
  CaseEvent& e = result.event;
  e = EventOf(c, month);
  e.HNO = NextCaseEventNo(db, sn);
  e.HADK1 = code::casecode::kSubPaidEarly;
  e.HDATE = first;
  if (running) {
    e.HADDK = code::casecode::kExit;
    e.PEDDT = c.EDDT;
    // The case ends the day before the work month's first day and the notice reports that end;
    // PEDDT keeps the previous end for a later deletion.
    c.EDDT = RocAddDays(first, -1);
    c.HADDK = code::casecode::kExit;
    result.notice = case_msg::PaidEarlyUntil(c.EDDT);
  } else {
    // An ended case gets the after-end kind, and its EDDT is left as stored.
    e.HADDK = code::casecode::kEarlyAfterEnd;
    // An end entered in this month, dated in it, keeps its date.
    if (!events.empty() && events.front().HPRDT == month && events.front().HDATE.substr(0, 5) == month)
      e.HDATE = c.HDATE;
  }
  PostCaseEvent(db, e);
  // The row is assigned directly, not refreshed, so EARLIER stays Y and a second early payment is
  // refused.
  c.HADK1 = code::casecode::kSubPaidEarly;
  c.HDATE = first;
  c.EARLIER = "Y";
  c.EARLIER_YM = month.text();
  c.HPRDT = month.text();
  StoreCase(db, c);
  return result;
}

EarlyPayment PostEarlyPayment(const PostingContext& at, const std::string& sn) {
  {
    CaseRecord c = RequireCase(at.db(), sn);
    CheckEarlyPayment(at.db(), c, at.month);
  }
  EarlyPayment result;
  at.dm.Write([&] { result = PostEarlyPaymentInTransaction(at, sn); });
  return result;
}

bool DeleteCaseEventAndRefresh(TDM1& dm, const std::string& sn, int hno) {
  bool removed = false;
  // All reads, deletes and the refresh run in one WriteOrFail transaction.
  dm.WriteOrFail([&] {
    Db& db = dm.Database1();
    std::vector<CaseEvent> events = ReadCaseEvents(db, sn);
    // With one event or none, the whole case goes: every event, the row, and MarkMonthsStale is
    // called.
    if (events.size() <= 1) {
      for (const CaseEvent& e : events) DeleteCaseEvent(db, sn, e.HNO);
      db.Exec("delete from NUR_MAIN where SN = :sn", {{":sn", sn}});
      MarkMonthsStale(db);
      removed = true;
      return;
    }
    std::optional<CaseEvent> gone;
    for (const CaseEvent& e : events)
      if (e.HNO == hno) gone = e;
    // An hno that names no event changes nothing, and the function returns false.
    if (!gone) return;
    DeleteCaseEvent(db, sn, hno);
    // Only the join half of a point change takes its pair with it; deleting the exit half alone
    // leaves the join.
    if (gone->HADDK == code::casecode::kJoin && gone->HADK1 == code::casecode::kSubPointChange) {
      // The exit written with it by the same salary-point change.
      for (const CaseEvent& e : events) {
        if (e.HNO == hno - 1 && e.HPRDT == gone->HPRDT && e.HADDK == code::casecode::kExit &&
            e.HADK1 == code::casecode::kSubPointChange)
          DeleteCaseEvent(db, sn, e.HNO);
      }
    }
    // Zero mirrors the newest remaining event. If the pair were the only two events, none is left,
    // and the refresh deletes the row.
    RefreshCaseFromHistory(db, sn, 0);
    // The end date the deleted event shortened comes back (the expected end
    // typed at the joining).
    if (!gone->PEDDT.empty())
      db.Exec("update NUR_MAIN set EDDT = :eddt where SN = :sn", {{":eddt", gone->PEDDT}, {":sn", sn}});
    // True only when no row remains after the refresh.
    removed = !ReadCase(db, sn);
  });
  return removed;
}

}  // namespace wm
