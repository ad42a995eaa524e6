/*
 * Explains the difference between a month's stored payable totals (E) and the previous month's,
 * for each person category. Stored MONEY rows are read for both months, and both months are
 * computed again person by person in one pass over the history. WholeMonthTaker pulls a person's
 * whole-month payments out of each computation right after that person is fed. Gatherer collects
 * those payments, change-list rows and self-payment case rows into lines keyed by a sort key whose
 * leading character sets the printed order. ReconcileMonth then adds carry-over, back-pay and
 * stored-against-recomputed lines for each category, and the text functions format the result.
 */
#include "calc/Reconcile.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "calc/CalcDM1.h"
#include "calc/CalcErrors.h"
#include "calc/ChangeList.h"
#include "calc/Explain.h"
#include "calc/MonthlyList.h"
#include "calc/SelfPaymentList.h"
#include "common/Errors.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "store/Codes.h"
#include "store/Db.h"

namespace wm {
namespace {

constexpr const char* kProgressCaption = "本月與上月比較中";
// Categories are reconciled and output in this order.
const char* const kKinds[] = {code::category::kCivil, code::category::kEducator, code::category::kMilitary};

// Total is the sum of the two parts: Pair(300, 700) has total 1000, employee 300 and government
// 700.
Amounts Pair(int64_t employee, int64_t government) {
  return {employee + government, employee, government};
}

// a minus b, for all three fields.
Amounts Minus(Amounts a, const Amounts& b) {
  a += b.Negated();
  return a;
}

// One whole-month payment of a person in a month.
struct Whole {
  std::string kind, levk, leve;
  int64_t levm = 0;
  Amounts amounts;
};

// The kind prefix appears only when levk is non-empty.
std::string PointText(const std::string& levk, const std::string& leve) {
  return (levk.empty() ? std::string() : "類" + levk + " ") + "俸點" + leve;
}

// Takes the whole-month payments of the person a computation was just fed:
// the MNOWS counts the person moved, row by row, at the amount keys of the
// person's detail rows, each at its row's amounts (as (A) sums them).
class WholeMonthTaker {
 public:
  // seen_ holds, for each MONTHLY row, its MNOWS as of the last take. Its size is fixed from the
  // list as it stands when the taker is made.
  explicit WholeMonthTaker(MonthComputation& work) : work_(work), seen_(work.list().rows().size(), 0) {}

  // MONTHLY counts accumulate over every person, so a person's share of a row is its MNOWS minus
  // the value seen at the previous take.
  std::vector<Whole> Take() {
    std::vector<Whole> out;
    MonthlyList& list = work_.list();
    std::vector<std::pair<std::string, int64_t>> keys;
    for (const MonthlyDRow& d : list.PersonDetails()) {
      if (!d.MNOWS) continue;
      std::pair<std::string, int64_t> key{d.MKIND, d.MLEVM};
      // Each category and amount key is taken once per person.
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
      const std::vector<size_t>* at = list.RowsAt(d.MKIND, d.MLEVM);
      if (!at) continue;
      for (size_t i : *at) {
        const MonthlyRow& m = list.rows()[i];
        // If a row's MNOWS went from 5 to 7 since the last take, n is 2, and the amounts are
        // 2×MSMON for the employee and 2×MDMON for the government.
        const int64_t n = m.MNOWS - seen_[i];
        if (n == 0) continue;
        seen_[i] = m.MNOWS;
        Whole w;
        w.kind = m.MKIND;
        w.leve = d.MLEVE;
        // The point kind is the row's kind-1 key when the person's point is MLEV1, and its kind-2
        // key otherwise.
        w.levk = m.MLEV1 == d.MLEVE ? m.MLEK1 : m.MLEK2;
        w.levm = m.MLEVM;
        w.amounts = Pair(n * m.MSMON, n * m.MDMON);
        out.push_back(std::move(w));
      }
    }
    // Only the person's detail rows are dropped, so the list does not grow over the pass. The
    // counts stay, and seen_ keeps track of them.
    list.ForgetPersonDetails();
    return out;
  }

 private:
  MonthComputation& work_;
  std::vector<int64_t> seen_;
};

// A line being gathered, its persons by identity number.
struct LineBuilder {
  ReconcileLine line;
  std::map<std::string, ReconcilePerson> persons;
  int rowsCurrent = 0, rowsPrevious = 0;  // change-list rows
  std::string note;                       // extra words of the line
};

struct KindBuilder {
  std::map<std::string, LineBuilder> lines;   // by sort key
  // These totals are the recomputed side, against which the stored MONEY sums are compared later.
  Amounts computedCurrent, computedPrevious;  // (A) + (B) + (D) of M and L worked out again
};

class Gatherer {
 public:
  Gatherer(const CodeTexts& codes, const std::string& only) : codes_(codes), only_(only) {}

  // With no category chosen, any non-empty category is wanted.
  bool Wanted(const std::string& kind) const { return only_.empty() ? !kind.empty() : kind == only_; }
  KindBuilder& Kind(const std::string& kind) { return kinds_[kind]; }
  std::map<std::string, KindBuilder>& kinds() { return kinds_; }

  // The first call for a key fixes the cause and text, so later calls, such as those adding
  // back-pay persons with empty text, keep them.
  LineBuilder& Line(const std::string& kind, const std::string& key, ReconcileCause cause, const std::string& text) {
    LineBuilder& b = kinds_[kind].lines[key];
    if (b.line.text.empty()) {
      b.line.cause = cause;
      b.line.text = text;
    }
    return b;
  }

  // Adds a person's part of a line, in M (current) and in L (previous).
  void Add(const std::string& kind, const std::string& key, ReconcileCause cause, const std::string& text,
           const std::string& idno, const std::string& name, const std::string& detail, const Amounts& current,
           const Amounts& previous) {
    LineBuilder& b = Line(kind, key, cause, text);
    b.line.current += current;
    b.line.previous += previous;
    ReconcilePerson& p = b.persons[idno];
    if (p.idno.empty()) {
      p.idno = idno;
      p.name = name;
    }
    // A detail already contained in the person's text is not repeated. Other details are joined
    // with a full-width separator.
    if (!detail.empty()) {
      if (p.detail.empty())
        p.detail = detail;
      else if (p.detail.find(detail) == std::string::npos)
        p.detail += "；" + detail;
    }
    p.current += current;
    p.previous += previous;
  }

  // The person of the pass: their whole months and change-list rows in M and L.
  void Person(const std::string& idno, const std::string& name, const std::vector<HistRow>& rows,
              const WorkMonth& month, const WorkMonth& previous, const std::vector<Whole>& wholeM,
              const std::vector<Whole>& wholeL, const std::vector<ClistRow>& changesM,
              const std::vector<ClistRow>& changesL) {
    // The record that moved the person in (or out): the newest joining or
    // self-payment end (leaving or self-payment start) of M or L, else the
    // newest record of M or L (other changes passed over).
    auto recordOf = [&](bool in) -> const HistRow* {
      // Only rows of M or L are considered, and kOther rows are skipped. The first qualifying row
      // in the given order wins, otherwise the first considered row. A leave coded kPointAfterLeft
      // does not count as moving out.
      const HistRow* newest = nullptr;
      for (const HistRow& r : rows) {
        if ((r.HPRDT != month && r.HPRDT != previous) || r.HUPDK == code::change::kOther) continue;
        if (!newest) newest = &r;
        const bool selfPay = r.HUPDK == code::change::kSelfPay;
        if (in ? (r.HUPDK == code::change::kJoin || (selfPay && r.HADDK == code::selfpay::kEnd))
               : ((r.HUPDK == code::change::kLeave && r.HADDK != code::leave::kPointAfterLeft) ||
                  (selfPay && r.HADDK == code::selfpay::kStart)))
          return &r;
      }
      return newest;
    };
    std::set<std::string> kinds;
    for (const Whole& w : wholeM) kinds.insert(w.kind);
    for (const Whole& w : wholeL) kinds.insert(w.kind);
    // For each category, the first whole payment gives the point, while the amounts add up every
    // payment of that category.
    for (const std::string& kind : kinds) {
      const Whole* m = nullptr;
      const Whole* l = nullptr;
      Amounts am, al;
      for (const Whole& w : wholeM)
        if (w.kind == kind) {
          if (!m) m = &w;
          am += w.amounts;
        }
      for (const Whole& w : wholeL)
        if (w.kind == kind) {
          if (!l) l = &w;
          al += w.amounts;
        }
      if (!Wanted(kind)) continue;
      Kind(kind).computedCurrent += am;
      Kind(kind).computedPrevious += al;
      // Whole months only in M. If L had whole months under another category, the cause names the
      // last such category; otherwise it comes from the record. The key "1"+cause puts persons
      // with the same cause on one line.
      if (m && !l) {
        std::string other;
        for (const Whole& w : wholeL)
          if (w.kind != kind) other = w.kind;
        const std::string cause =
            !other.empty() ? "身分別變更（原" + KindText(other) + "）" : RecordCause(recordOf(true));
        Add(kind, "1" + cause, ReconcileCause::WholeMonthAdded, "整月繳費人員增加：" + cause, idno, name,
            PointText(m->levk, m->leve), am, {});
      } else if (!m && l) {
        std::string other;
        for (const Whole& w : wholeM)
          if (w.kind != kind) other = w.kind;
        const std::string cause =
            !other.empty() ? "身分別變更（改為" + KindText(other) + "）" : RecordCause(recordOf(false));
        Add(kind, "2" + cause, ReconcileCause::WholeMonthRemoved, "整月繳費人員減少：" + cause, idno, name,
            PointText(l->levk, l->leve), {}, al);
      } else if (m && l) {
        // Points are compared using the first payment of each month. With the same point,
        // differing sums such as 4,000 in L and 4,200 in M give an amount line keyed by both
        // totals, so persons with the same move share one line.
        if (m->leve != l->leve || m->levk != l->levk || m->levm != l->levm) {
          const std::string text = PointText(l->levk, l->leve) + " → " + PointText(m->levk, m->leve);
          Add(kind, "3" + l->levk + l->leve + ">" + m->levk + m->leve, ReconcileCause::PointChange,
              "整月俸點變更：" + text, idno, name, text, am, al);
        } else if (am != al) {
          const std::string text =
              PointText(m->levk, m->leve) + " 每人 " + Grouped(al.total) + " → " + Grouped(am.total);
          Add(kind, "4" + m->levk + m->leve + ":" + std::to_string(al.total) + ">" + std::to_string(am.total),
              ReconcileCause::AmountChange, "整月金額隨俸額表調整：" + text, idno, name, PointText(m->levk, m->leve),
              am, al);
        }
      }
    }
    // Each change row counts toward its month's recomputed total and toward a line keyed by change
    // kind and CNOTE2. Row counts per month are kept for the line's detail.
    for (const auto& [rowsOf, current] : {std::pair{&changesM, true}, std::pair{&changesL, false}})
      for (const ClistRow& c : *rowsOf) {
        if (!Wanted(c.CKIND)) continue;
        const Amounts a = Pair(c.CSMON, c.CDMON);
        (current ? Kind(c.CKIND).computedCurrent : Kind(c.CKIND).computedPrevious) += a;
        std::string kindText = codes_.Text("C3", c.CUPDK);
        if (kindText.empty()) kindText = c.CUPDK;
        const std::string text = "異動清單：" + kindText + (c.CNOTE2.empty() ? std::string() : "（" + c.CNOTE2 + "）");
        const std::string detail =
            std::string(current ? "本月" : "上月") + " 生效" + RocDateWords(c.CDATE) + " " + Grouped(a.total);
        const std::string key = "5" + c.CUPDK + "\x1f" + c.CNOTE2;
        // When perc has no name for the person, CNAME is used.
        Add(c.CKIND, key, ReconcileCause::ChangeList, text, idno, name.empty() ? c.CNAME : name, detail,
            current ? a : Amounts{}, current ? Amounts{} : a);
        LineBuilder& b = Kind(c.CKIND).lines[key];
        ++(current ? b.rowsCurrent : b.rowsPrevious);
      }
  }

  // Only the employee part exists for a case row: CSMON fills both the total and the employee
  // field. There is one line per case number.
  void Case(const NurClistRow& r, bool current) {
    if (!Wanted(r.CKIND)) return;
    const Amounts a{r.CSMON, r.CSMON, 0};  // (D) is the employee's alone
    (current ? Kind(r.CKIND).computedCurrent : Kind(r.CKIND).computedPrevious) += a;
    const std::string detail = std::string(current ? "本月" : "上月") + " " + RocDateWords(r.CSTDT) + "–" +
                               RocDateWords(r.CEDDT) + " " + Grouped(a.total);
    Add(r.CKIND, "6" + r.SN, ReconcileCause::SelfPaymentCase, "育嬰留職停薪全額自繳(D)：案號 " + r.SN, r.CIDNO, r.CNAME,
        detail, current ? a : Amounts{}, current ? Amounts{} : a);
  }

  std::string KindText(const std::string& kind) const {
    std::string t = codes_.Text("C1", kind);
    return t.empty() ? kind : t;
  }

 private:
  // With no record the cause is the fixed "other" text. A self-payment with reason text gives just
  // the reason. Otherwise it is the handler's name, followed by the reason in brackets when that
  // differs.
  std::string RecordCause(const HistRow* h) const {
    if (!h) return "其他";
    const std::string reason = codes_.ReasonText(h->HUPDK, h->HADDK);
    if (h->HUPDK == code::change::kSelfPay && !reason.empty()) return reason;
    std::string text = HandlerName(HandlerOf(*h));
    if (!reason.empty() && reason != text) text += "（" + reason + "）";
    return text;
  }

  const CodeTexts& codes_;
  std::string only_;
  std::map<std::string, KindBuilder> kinds_;
};

// The back-pay detail (DIFF) of one person kind, by person: new minus old.
struct BackPayPersons {
  Amounts sum;
  int64_t count = 0;
  std::string lastMonth;
  std::vector<ReconcilePerson> persons;  // amounts in ReconcilePerson::amounts
};

// DIFF rows are grouped by person, each column as new minus old. count adds up the rows and
// lastMonth is the largest DPRDT as text. month, when given, limits the rows to that month.
BackPayPersons ReadBackPay(Db& db, const std::string& kind, const std::optional<WorkMonth>& month = std::nullopt) {
  BackPayPersons b;
  std::string sql =
      "SELECT DIDNO, MAX(DNAME), SUM(DSMONY-OSMONY), SUM(DDMONY-ODMONY), COUNT(*), MAX(DPRDT) FROM DIFF "
      "WHERE DKIND = :KIND";
  if (month) sql += " AND DPRDT = :PRDT";
  sql += " GROUP BY DIDNO ORDER BY DIDNO";
  Stmt st = db.Prepare(sql);
  st.Bind(":KIND", kind);
  if (month) st.Bind(":PRDT", *month);
  while (st.Step()) {
    ReconcilePerson p;
    p.idno = st.Text(0);
    p.name = st.Text(1);
    p.amounts = Pair(st.Int(2), st.Int(3));
    b.sum += p.amounts;
    b.count += st.Int(4);
    b.lastMonth = std::max(b.lastMonth, st.Text(5));
    b.persons.push_back(std::move(p));
  }
  return b;
}

// (C) of month written by back pay: the back-pay detail of the kind reaches
// no further than the month before, and its sums are (C).
std::optional<BackPayPersons> BackPayCarry(Db& db, const MoneyRow& money, const std::string& kind) {
  // The carry is read as back pay only when it is non-zero, DIFF has rows of the category, all of
  // them lie before the month, and both the employee and government sums equal the carry exactly.
  // Otherwise the carry is shown as entered.
  if (money.MLSMONY == 0 && money.MLDMONY == 0) return std::nullopt;
  BackPayPersons b = ReadBackPay(db, kind);
  if (b.count == 0 || b.lastMonth >= money.MPRDT) return std::nullopt;
  if (b.sum.employee != money.MLSMONY || b.sum.government != money.MLDMONY) return std::nullopt;
  return b;
}

// MNSMONY enters the employee side only, matching case rows, which have no government part.
Amounts Stored(const MoneyRow& m) {  // (A) + (B) + (D) as (E) adds them
  return Pair(m.MMSMONY + m.MCSMONY + m.MNSMONY, m.MMDMONY + m.MCDMONY);
}
Amounts Carried(const MoneyRow& m) {
  return Pair(m.MLSMONY, m.MLDMONY);
}
Amounts Payable(const MoneyRow& m) {
  return {m.MSRMONY, m.MSSMONY, m.MSDMONY};
}

std::string CarryWords(const std::string& which, const Amounts& a, const std::string& note) {
  return which + " " + AmountsWords(a) + (note.empty() ? std::string() : "（說明：" + note + "）");
}

bool Exists(Db& db, const std::string& sql, const WorkMonth& month) {
  return db.QueryInt(sql, {{":PRDT", month}}).value_or(0) > 0;
}

}  // namespace

std::string ReconcileCauseKey(ReconcileCause cause) {
  switch (cause) {
    case ReconcileCause::WholeMonthAdded:
      return "added";
    case ReconcileCause::WholeMonthRemoved:
      return "removed";
    case ReconcileCause::PointChange:
      return "point";
    case ReconcileCause::AmountChange:
      return "amount";
    case ReconcileCause::ChangeList:
      return "changes";
    case ReconcileCause::SelfPaymentCase:
      return "case";
    case ReconcileCause::CarryOver:
      return "carry-over";
    case ReconcileCause::BackPay:
      return "back-pay";
    case ReconcileCause::StoredAgainstNow:
      return "recomputed";
    case ReconcileCause::StoredTotal:
      return "stored-total";
  }
  return "";
}

std::string AmountsWords(const Amounts& a) {
  return Grouped(a.total) + "（自繳 " + Grouped(a.employee) + "　政府撥繳 " + Grouped(a.government) + "）";
}

MonthReconciliation ReconcileMonth(TCalcDM1& calc, const WorkMonth& month, const std::string& kind,
                                   Progress& progress) {
  // An empty kind means every category.
  if (!kind.empty() && !code::IsCategory(kind)) throw UserError("身分別須為1、2或3: " + kind);
  Db& db = calc.MainDb();
  MonthReconciliation r;
  const WorkMonth previous = month.Previous();
  r.month = month.text();
  r.previous = previous.text();

  const std::vector<MoneyRow> moneyM = calc.ReadMoney(month);
  if (moneyM.empty()) throw UserError(calc_msg::kRunReportsFirst);
  const std::vector<MoneyRow> moneyL = calc.ReadMoney(previous);
  // With no MONEY for L, any history, case history or MONEY before M means L was skipped, and r
  // returns with no categories. Otherwise M is reconciled against zero.
  if (moneyL.empty()) {
    const bool before = Exists(db, "SELECT COUNT(*) FROM HIST WHERE HPRDT < :PRDT", month) ||
                        Exists(db, "SELECT COUNT(*) FROM NUR_HIST WHERE HPRDT < :PRDT", month) ||
                        Exists(db, "SELECT COUNT(*) FROM MONEY WHERE MPRDT < :PRDT", month);
    r.basis = before ? ReconcileBasis::PreviousMissing : ReconcileBasis::FirstMonth;
    if (r.basis == ReconcileBasis::PreviousMissing) return r;
  }

  // Both months worked out again, person by person, in one pass.
  CodeTexts codes;
  codes.Load(db);
  Stmt perc = db.Prepare("SELECT pname,pbird FROM perc where pidno = :pidno");
  NameAndBirth person;
  std::string personIdno;
  // The pass visits one person at a time, so only the last person is cached. An idno missing from
  // perc gives an empty name and birth.
  auto lookup = [&](const std::string& idno) {
    if (idno != personIdno) {
      person = {};
      perc.Reset();
      perc.Bind(":pidno", idno);
      if (perc.Step()) person = {perc.Text(0), perc.Text(1)};
      perc.Reset();
      personIdno = idno;
    }
    return person;
  };
  const SalaryTable& table = calc.Salary();
  MonthComputation workM(table, codes, month, lookup);
  MonthComputation workL(table, codes, previous, lookup);
  WholeMonthTaker takeM(workM), takeL(workL);
  Gatherer gather(codes, kind);
  {
    // Finish calls progress.Finish even when the pass throws. Its own exceptions are swallowed so
    // that none leaves a destructor during unwinding.
    progress.Start(kProgressCaption, calc.HistoryRowCount(month));
    struct Finish {
      Progress& p;
      ~Finish() {
        try {
          p.Finish();
        } catch (...) {
        }
      }
    } finish{progress};
    std::vector<HistRow> upToL;
    std::vector<ClistRow> changesM, changesL;
    calc.ForEachPersonHistory(month, progress, [&](const std::vector<HistRow>& rows) {
      // L is fed only the rows up to the previous month. A person with none has no whole months or
      // change rows in L. Each Take must follow its own AddPerson before the next person is fed.
      upToL.clear();
      for (const HistRow& h : rows)
        if (h.HPRDT <= r.previous) upToL.push_back(h);
      changesM.clear();
      changesL.clear();
      workM.AddPerson(rows);
      std::vector<Whole> wholeM = takeM.Take();
      workM.TakePersonChangeRows(changesM);
      std::vector<Whole> wholeL;
      if (!upToL.empty()) {
        workL.AddPerson(upToL);
        wholeL = takeL.Take();
        workL.TakePersonChangeRows(changesL);
      }
      const std::string& idno = rows.front().HIDNO;
      gather.Person(idno, lookup(idno).name, rows, month, previous, wholeM, wholeL, changesM, changesL);
    });
  }
  // Messages from both computations and from reading case rows are kept once each, in their first
  // order.
  std::vector<std::string> messages = workM.Messages();
  for (const std::string& m : workL.Messages()) messages.push_back(m);
  for (const NurClistRow& c : CaseRowsOfMonth(db, table, month, messages)) gather.Case(c, true);
  for (const NurClistRow& c : CaseRowsOfMonth(db, table, previous, messages)) gather.Case(c, false);
  for (const std::string& m : messages)
    if (std::find(r.messages.begin(), r.messages.end(), m) == r.messages.end()) r.messages.push_back(m);

  for (const char* k : kKinds) {
    if (!gather.Wanted(k)) continue;
    // The last MONEY row of the category is used, and a missing one leaves zeros. MPRDT is set
    // either way, because BackPayCarry compares against it.
    MoneyRow mm, ml;
    for (const MoneyRow& m : moneyM)
      if (m.MKIND == k) mm = m;
    mm.MPRDT = month.text();
    for (const MoneyRow& m : moneyL)
      if (m.MKIND == k) ml = m;
    ml.MPRDT = r.previous;
    KindBuilder& kb = gather.Kind(k);

    // (C): back pay with its persons, anything else as entered.
    const std::optional<BackPayPersons> backM = BackPayCarry(db, mm, k);
    const std::optional<BackPayPersons> backL =
        r.basis == ReconcileBasis::PreviousMonth ? BackPayCarry(db, ml, k) : std::nullopt;
    {
      // A carry explained by back pay is left out of the carry-over line and shown on the back-pay
      // line with its persons.
      const Amounts cur = backM ? Amounts{} : Carried(mm), prev = backL ? Amounts{} : Carried(ml);
      if (!cur.IsZero() || !prev.IsZero()) {
        LineBuilder& b = gather.Line(k, "7", ReconcileCause::CarryOver, "上月欠溢繳(C)");
        b.line.current = cur;
        b.line.previous = prev;
        b.line.itemized = false;
        b.note = CarryWords("本月", cur, backM ? std::string() : mm.MLNOTE) + "；" +
                 CarryWords("上月", prev, backL ? std::string() : ml.MLNOTE);
      }
    }
    if (backM || backL) {
      LineBuilder& b = gather.Line(k, "8", ReconcileCause::BackPay, "待遇調整補差額(C)");
      if (backM) {
        b.line.current = backM->sum;
        for (const ReconcilePerson& p : backM->persons)
          gather.Add(k, "8", ReconcileCause::BackPay, "", p.idno, p.name, "本月補繳", p.amounts, {});
      }
      if (backL) {
        b.line.previous = backL->sum;
        for (const ReconcilePerson& p : backL->persons)
          gather.Add(k, "8", ReconcileCause::BackPay, "", p.idno, p.name, "上月補繳", {}, p.amounts);
      }
      // Add also put each person's part onto the line, so the totals are set back to the DIFF sums
      // alone.
      b.line.current = backM ? backM->sum : Amounts{};
      b.line.previous = backL ? backL->sum : Amounts{};
      b.note = CarryWords("本月", b.line.current, backM ? mm.MLNOTE : "") + "；" +
               CarryWords("上月", b.line.previous, backL ? ml.MLNOTE : "");
    }

    // The stored totals against the months worked out again.
    const Amounts storedM = Stored(mm), storedL = Stored(ml);
    {
      // Stored minus recomputed for M, shown on the current side. Non-zero means the stored month
      // no longer matches the present history or table.
      const Amounts d = Minus(storedM, kb.computedCurrent);
      if (!d.IsZero()) {
        LineBuilder& b =
            gather.Line(k, "9a", ReconcileCause::StoredAgainstNow, "本月已存(A)(B)(D)與依目前資料重算之差");
        b.line.current = d;
        b.line.itemized = false;
        b.note = "已存 " + AmountsWords(storedM) + "；依目前經歷及俸額表重算 " + AmountsWords(kb.computedCurrent) +
                 "（本月計算後經歷或俸額表已變動，請重新預覽本月報表）";
      }
    }
    {
      const Amounts d = Minus(storedL, kb.computedPrevious);  // enters with its sign turned
      if (!d.IsZero()) {
        LineBuilder& b =
            gather.Line(k, "9b", ReconcileCause::StoredAgainstNow, "上月已存(A)(B)(D)與依目前資料重算之差");
        b.line.previous = d;
        b.note = "上月已存 " + AmountsWords(storedL) + "；依目前經歷及俸額表重算 " + AmountsWords(kb.computedPrevious);
        // A pay adjustment: the back-pay detail of that month tells the persons.
        const BackPayPersons diff = ReadBackPay(db, k, previous);
        if (diff.count > 0 && diff.sum == d.Negated()) {
          b.line.text = "上月金額依調整後俸額表重算之差(待遇調整)";
          for (const ReconcilePerson& p : diff.persons)
            gather.Add(k, "9b", ReconcileCause::StoredAgainstNow, "", p.idno, p.name, "上月調整後減調整前", {},
                       p.amounts.Negated());
          // Add had put the persons' parts onto previous, so it is set back to d.
          b.line.previous = d;  // the persons' parts add up to it
        } else {
          b.line.itemized = false;
          b.note += "（上月計算後經歷或俸額表已變動）";
        }
      }
    }
    {
      // What (E) holds beyond (A)+(B)+(C)+(D): payable 12,000 with stored 11,000 and carry 800
      // leaves 200.
      const Amounts incM = Minus(Payable(mm), Minus(storedM, Carried(mm).Negated()));
      const Amounts incL = Minus(Payable(ml), Minus(storedL, Carried(ml).Negated()));
      if (!incM.IsZero() || !incL.IsZero()) {
        LineBuilder& b = gather.Line(k, "9c", ReconcileCause::StoredTotal, "已存總計(E)與(A)+(B)+(C)+(D)之差");
        b.line.current = incM;
        b.line.previous = incL;
        b.line.itemized = false;
        b.note = "本月 " + AmountsWords(incM) + "；上月 " + AmountsWords(incL);
      }
    }

    KindReconciliation kr;
    kr.kind = k;
    kr.kindText = gather.KindText(k);
    kr.current = Payable(mm);
    kr.previous = Payable(ml);
    kr.difference = Minus(kr.current, kr.previous);
    // Line and person amounts are current minus previous, and persons whose net is zero are
    // dropped. Carry-over and back-pay lines are kept even when equal in both months, such as 500
    // carried in each.
    for (auto& [key, b] : kb.lines) {
      ReconcileLine line = std::move(b.line);
      line.amounts = Minus(line.current, line.previous);
      for (auto& [idno, p] : b.persons) {
        p.amounts = Minus(p.current, p.previous);
        if (!p.amounts.IsZero()) line.persons.push_back(std::move(p));
      }
      const bool kept = !line.amounts.IsZero() || !line.persons.empty() ||
                        ((line.cause == ReconcileCause::CarryOver || line.cause == ReconcileCause::BackPay) &&
                         (!line.current.IsZero() || !line.previous.IsZero()));
      if (!kept) continue;
      std::string detail;
      // Itemized lines state their person count. Change-list lines add each month's row count and
      // total, case lines add each month's total, and then any note follows.
      if (line.itemized) detail = "共" + std::to_string(line.persons.size()) + "人";
      if (line.cause == ReconcileCause::ChangeList)
        detail += "；本月 " + std::to_string(b.rowsCurrent) + " 筆 " + Grouped(line.current.total) + "，上月 " +
                  std::to_string(b.rowsPrevious) + " 筆 " + Grouped(line.previous.total);
      else if (line.cause == ReconcileCause::SelfPaymentCase)
        detail += "；本月 " + Grouped(line.current.total) + "，上月 " + Grouped(line.previous.total);
      if (!b.note.empty()) detail += (detail.empty() ? "" : "；") + b.note;
      line.detail = std::move(detail);
      kr.lines.push_back(std::move(line));
    }
    r.kinds.push_back(std::move(kr));
  }
  return r;
}

std::string ReconcileMissingText(const MonthReconciliation& r) {
  const std::string prev = MonthLabel(r.previous);
  return "上月(" + prev + ")尚未計算，無法與上月比較；請先預覽" + prev + "之報表，再重新比較。";
}

std::string ReconcileTitle(const MonthReconciliation& r) {
  // The first-month suffix marks a comparison against zero.
  return MonthLabel(r.month) + "與" + MonthLabel(r.previous) + "比較" +
         (r.basis == ReconcileBasis::FirstMonth ? "（首月，與零比較）" : "");
}

std::string KindHeading(const KindReconciliation& k) {
  return "【" + k.kindText + "】總計實繳金額(E)：本月 " + Grouped(k.current.total) + "　上月 " +
         Grouped(k.previous.total) + "　差額 " + AmountsWords(k.difference);
}

// A skipped previous month gives only the title and its notice. Otherwise each category gives its
// heading, lines numbered from 1 with indented detail and persons, and its total difference.
// Messages come last.
std::vector<std::string> ReconciliationLines(const MonthReconciliation& r) {
  std::vector<std::string> out;
  out.push_back(ReconcileTitle(r));
  if (r.basis == ReconcileBasis::PreviousMissing) {
    out.push_back(ReconcileMissingText(r));
    return out;
  }
  for (const KindReconciliation& k : r.kinds) {
    out.push_back("");
    out.push_back(KindHeading(k));
    if (k.lines.empty()) out.push_back("  本月與上月金額相同，無差異原因");
    int n = 0;
    for (const ReconcileLine& l : k.lines) {
      out.push_back("  " + std::to_string(++n) + ". " + l.text + "　" + AmountsWords(l.amounts));
      if (!l.detail.empty()) out.push_back("       " + l.detail);
      for (const ReconcilePerson& p : l.persons)
        out.push_back("       " + p.idno + " " + p.name + (p.detail.empty() ? "" : "　" + p.detail) + "　" +
                      AmountsWords(p.amounts));
    }
    out.push_back("  合計 " + AmountsWords(k.difference));
  }
  for (const std::string& m : r.messages) out.push_back("計算訊息：" + m);
  return out;
}

}  // namespace wm
