/*
 * Turns the salary-point rows in force on a month's first day into the MONTHLY rows of that month,
 * counts persons into those rows while the month is computed, and then inserts both MONTHLY and
 * MONTHLYD rows. Build resets everything and fills three indexes that hold row positions: the
 * kind-1 point, the kind-2 point, and the category with amount key. Count reaches a row through
 * one of the point indexes, raises one of its four counters and flags the person's detail row. The
 * detail row is searched for only from the start set by BeginPerson. Write inserts the rows in
 * Build's order, then the detail rows in the order they were counted.
 */
#include "calc/MonthlyList.h"

#include <algorithm>

#include "calc/SalaryTable.h"
#include "common/RocDate.h"
#include "store/Db.h"

namespace wm {
namespace {

// The control-character separator keeps parts from running together: ("1","12","3") and
// ("11","2","3") give different keys.
std::string Key(const std::string& kind, const std::string& levk, const std::string& leve) {
  return kind + '\x1f' + levk + '\x1f' + leve;
}

std::string AmountKey(const std::string& kind, int64_t levm) {
  return kind + '\x1f' + std::to_string(levm);
}

// The four counts start at zero and the kind-2 pair stays empty. Category 3 rows get kind "3"
// whatever s.skind is.
MonthlyRow FromSala(const SalaRow& s, const WorkMonth& month, const std::string& kind) {
  MonthlyRow r;
  r.MPRDT = month.text();
  r.MKIND = kind;
  r.MLEK1 = s.slevk;
  r.MLEV1 = s.sleve;
  r.MLEVM = s.slevm;
  r.MREAL = s.sreal;
  r.MSMON = s.ssmon;
  r.MDMON = s.somon;
  return r;
}

// An empty kind-2 point is stored as NULL, not as an empty string.
Value TextOrNull(const std::string& s) {
  return s.empty() ? Value(nullptr) : Value(s);
}
// A detail flag is stored as "Y" when set and as NULL otherwise.
Value Flag(bool set) {
  return set ? Value(std::string("Y")) : Value(nullptr);
}

}  // namespace

// Everything is cleared, personStart_ included, so Build can run again without indexes pointing at
// rows of an earlier month.
void MonthlyList::Build(const SalaryTable& table, const WorkMonth& month) {
  rows_.clear();
  details_.clear();
  byKind1_.clear();
  byKind2_.clear();
  byAmount_.clear();
  personStart_ = 0;

  std::vector<const SalaRow*> inForce = table.RowsInForce(month.FirstDay());
  std::stable_sort(inForce.begin(), inForce.end(),
                   [](const SalaRow* a, const SalaRow* b) { return a->sleve < b->sleve; });

  // One pass per category. first marks where that category's rows begin, so kind-2 points are
  // matched only against them.
  for (const char* kind : {"1", "2"}) {
    const size_t first = rows_.size();
    for (const SalaRow* s : inForce)
      if (s->skind == kind && s->slevk == "1") rows_.push_back(FromSala(*s, month, kind));
    // A kind-2 point joins the first row of its category that has the same amount key. A second
    // kind-2 point at that amount replaces the first pair. A kind-2 point whose amount no kind-1
    // row has adds nothing.
    for (const SalaRow* s : inForce) {
      if (s->skind != kind || s->slevk != "2") continue;
      for (size_t i = first; i < rows_.size(); ++i)
        if (rows_[i].MLEVM == s->slevm) {
          rows_[i].MLEK2 = s->slevk;
          rows_[i].MLEV2 = s->sleve;
          break;
        }
    }
  }
  // Every kind-3 point becomes a category-3 row after both categories, with no kind-2 pairing.
  for (const SalaRow* s : inForce)
    if (s->slevk == "3") rows_.push_back(FromSala(*s, month, "3"));

  // The indexes are built only after every push_back, since they hold positions. emplace keeps the
  // first row for a duplicate point key, while byAmount_ keeps all rows in row order.
  for (size_t i = 0; i < rows_.size(); ++i) {
    const MonthlyRow& r = rows_[i];
    byKind1_.emplace(Key(r.MKIND, r.MLEK1, r.MLEV1), i);
    if (!r.MLEK2.empty()) byKind2_.emplace(Key(r.MKIND, r.MLEK2, r.MLEV2), i);
    byAmount_[AmountKey(r.MKIND, r.MLEVM)].push_back(i);
  }
}

// The pointer refers into byAmount_ and stays valid until the next Build.
const std::vector<size_t>* MonthlyList::RowsAt(const std::string& kind, int64_t levm) const {
  auto it = byAmount_.find(AmountKey(kind, levm));
  return it == byAmount_.end() ? nullptr : &it->second;
}

bool MonthlyList::Count(const std::string& idno, const std::string& kind, const std::string& levk,
                        const std::string& leve, CountColumn column) {
  // A levk "3" point goes through byKind1_, because category-3 rows keep their point in
  // MLEK1/MLEV1.
  const auto& index = levk == "2" ? byKind2_ : byKind1_;
  auto it = index.find(Key(kind, levk, leve));
  if (it == index.end()) return false;
  MonthlyRow& row = rows_[it->second];

  // A detail row is matched by amount key and idno among this person's rows only. As a result, a
  // person has one MONTHLYD row per amount key, and that row carries every flag counted there.
  MonthlyDRow* d = nullptr;
  for (size_t i = personStart_; i < details_.size(); ++i)
    if (details_[i].MLEVM == row.MLEVM && details_[i].MIDNO == idno) {
      d = &details_[i];
      break;
    }
  if (!d) {
    MonthlyDRow nd;
    nd.MKIND = kind;
    nd.MIDNO = idno;
    nd.MLEVE = leve;
    nd.MLEVM = row.MLEVM;
    details_.push_back(std::move(nd));
    d = &details_.back();
  }
  // The row counter rises on every call, but the flag is only set. Two MNOWS counts for one person
  // at one amount give MNOWS 2 and one "Y".
  switch (column) {
    case CountColumn::MLAST:
      ++row.MLAST;
      d->MLAST = true;
      break;
    case CountColumn::MADDS:
      ++row.MADDS;
      d->MADDS = true;
      break;
    case CountColumn::MQUIT:
      ++row.MQUIT;
      d->MQUIT = true;
      break;
    case CountColumn::MNOWS:
      ++row.MNOWS;
      d->MNOWS = true;
      break;
  }
  return true;
}

// Each statement is prepared once and reset after each run so that it can be bound again. The sums
// are computed from MNOWS at this point.
void MonthlyList::Write(Db& db) const {
  Stmt m = db.Prepare(
      "insert into MONTHLY (MLEV1, MLEV2, MLEV3, MLEK1, MLEK2, MLEK3, MPRDT, MLAST, MADDS, MQUIT, MNOWS, MLEVM, "
      "MREAL, MSMON, MDMON, MCOPK, SUM_MREAL, SUM_MSMON, SUM_MDMON, MKIND) values (:MLEV1, :MLEV2, NULL, :MLEK1, "
      ":MLEK2, NULL, :MPRDT, :MLAST, :MADDS, :MQUIT, :MNOWS, :MLEVM, :MREAL, :MSMON, :MDMON, 0, :SUM_MREAL, "
      ":SUM_MSMON, :SUM_MDMON, :MKIND)");
  for (const MonthlyRow& r : rows_) {
    m.Bind(":MLEV1", r.MLEV1)
        .Bind(":MLEV2", TextOrNull(r.MLEV2))
        .Bind(":MLEK1", r.MLEK1)
        .Bind(":MLEK2", TextOrNull(r.MLEK2))
        .Bind(":MPRDT", r.MPRDT)
        .Bind(":MLAST", r.MLAST)
        .Bind(":MADDS", r.MADDS)
        .Bind(":MQUIT", r.MQUIT)
        .Bind(":MNOWS", r.MNOWS)
        .Bind(":MLEVM", r.MLEVM)
        .Bind(":MREAL", r.MREAL)
        .Bind(":MSMON", r.MSMON)
        .Bind(":MDMON", r.MDMON)
        .Bind(":SUM_MREAL", r.SUM_MREAL())
        .Bind(":SUM_MSMON", r.SUM_MSMON())
        .Bind(":SUM_MDMON", r.SUM_MDMON())
        .Bind(":MKIND", r.MKIND);
    m.Run();
    m.Reset();
  }
  Stmt d = db.Prepare(
      "insert into MONTHLYD (MKIND, MIDNO, MLEVE, MLEVM, MLAST, MADDS, MQUIT, MNOWS) values (:MKIND, :MIDNO, :MLEVE, "
      ":MLEVM, :MLAST, :MADDS, :MQUIT, :MNOWS)");
  for (const MonthlyDRow& r : details_) {
    d.Bind(":MKIND", r.MKIND)
        .Bind(":MIDNO", r.MIDNO)
        .Bind(":MLEVE", r.MLEVE)
        .Bind(":MLEVM", r.MLEVM)
        .Bind(":MLAST", Flag(r.MLAST))
        .Bind(":MADDS", Flag(r.MADDS))
        .Bind(":MQUIT", Flag(r.MQUIT))
        .Bind(":MNOWS", Flag(r.MNOWS));
    d.Run();
    d.Reset();
  }
}

}  // namespace wm
