/*
 * Builds the agency's roster and detail-list models from MONTHLYD, PERC, MONTHLY and CLIST, and
 * turns them into ReportTables for export. BuildRoster and ReadParticipants share ReadRosterRow,
 * which looks up point-category texts through a KeynCache that lives for one call.
 * ReadWholeMonthRows feeds both BuildDetailList and the on-screen grids, which SplitWholeMonthRows
 * divides by salary-point ranges. Each model's totals are summed while its rows are read.
 */
#include "reports/Rosters.h"

#include <map>

#include "common/Text.h"
#include "store/Codes.h"

namespace wm {

namespace {

// KEYN texts of one kind, read once per list.
class KeynCache {
 public:
  // Holds db by reference, so the cache must not outlive the Db. A code without KEYN text is
  // cached as "" too, so each code is queried at most once per list.
  KeynCache(Db& db, std::string kind) : db_(db), kind_(std::move(kind)) {}
  const std::string& Text(const std::string& code) {
    auto it = texts_.find(code);
    // Inserts only on a miss. The returned reference stays valid while the cache lives, because
    // std::map never moves its nodes.
    if (it == texts_.end()) it = texts_.emplace(code, KeynText(db_, kind_, code)).first;
    return it->second;
  }

 private:
  Db& db_;
  std::string kind_;
  std::map<std::string, std::string> texts_;
};

// With withAmounts false the three amounts stay 0; kParticipantsSql selects no MREAL, MSMON or
// MDMON columns, so reading them would fail.
RosterRow ReadRosterRow(const Stmt& st, KeynCache& c8, bool withAmounts) {
  RosterRow r;
  r.idno = st.Text("MIDNO");
  r.name = Utf8ToAnsi(st.Text("PNAME"));
  r.birth = RocDateText(st.Text("PBIRD"));
  r.levkText = c8.Text(st.Text("PLEVK"));
  r.leve = st.Text("MLEVE");
  r.joined = RocDateText(st.Text("PADDD"));
  r.kind = st.Text("MKIND");
  r.levm = st.Int("MLEVM");
  if (withAmounts) {
    r.total = st.Int("MREAL");
    r.employee = st.Int("MSMON");
    r.government = st.Int("MDMON");
  }
  return r;
}

}  // namespace

RosterModel BuildRoster(Db& db, const WorkMonth& month, const std::string& kind, const std::string& agencyCode) {
  RosterModel m;
  m.month = month.text();
  m.kind = kind;
  // Prefers the KEYN C1 text and falls back to the fixed tab text when the KEYN row is missing.
  m.kindText = KeynText(db, "C1", kind);
  if (m.kindText.empty()) m.kindText = CategoryTabText(kind);
  const AgencyHeader agency = ReadAgencyHeader(db, agencyCode);
  m.agencyCode = agency.code;
  m.agencyName = Utf8ToAnsi(agency.name);
  m.levelCode = agency.level;
  m.levelText = KeynText(db, "C2", agency.level);
  KeynCache c8(db, "C8");
  // Each participant is joined to the MONTHLY row of the same MLEVM, so every row carries the
  // monthly amount of its level; the rows come highest MLEVM first.
  Stmt st = db.Prepare(kRosterSql);
  st.Bind(":KIND", kind);
  while (st.Step()) {
    m.rows.push_back(ReadRosterRow(st, c8, true));
    // The roster total adds every participant's MREAL; for example, two persons at a level with
    // MREAL 1,500 add 3,000.
    m.total += m.rows.back().total;
  }
  m.count = static_cast<int64_t>(m.rows.size());
  return m;
}

// Each exported row repeats the roster month in the first column; the amounts and MKIND are not
// exported.
ReportTable RosterTable(const RosterModel& roster) {
  ReportTable t;
  t.name = "參加人員名冊" + CategoryTabText(roster.kind);
  t.headers = {"作業月份", "身分證字號", "姓名", "出生日期", "俸點類別", "俸點", "加入日期"};
  for (const auto& r : roster.rows)
    t.rows.push_back({roster.month, r.idno, r.name, r.birth, r.levkText, r.leve, r.joined});
  return t;
}

std::vector<RosterRow> ReadParticipants(Db& db, const std::string& kind, int64_t levm) {
  std::vector<RosterRow> rows;
  KeynCache c8(db, "C8");
  Stmt st = db.Prepare(kParticipantsSql);
  st.Bind(":KIND", kind).Bind(":LEVM", levm);
  while (st.Step()) rows.push_back(ReadRosterRow(st, c8, false));
  return rows;
}

std::vector<WholeMonthRow> ReadWholeMonthRows(Db& db, const std::string& kind) {
  std::vector<WholeMonthRow> rows;
  Stmt st = db.Prepare("SELECT * FROM MONTHLY WHERE MKIND = :KIND ORDER BY MLEV1 DESC");
  st.Bind(":KIND", kind);
  while (st.Step()) {
    WholeMonthRow r;
    r.lev1 = st.Text("MLEV1");
    r.lek1 = st.Text("MLEK1");
    r.lev2 = st.Text("MLEV2");
    r.lek2 = st.Text("MLEK2");
    r.levm = st.Int("MLEVM");
    r.total = st.Int("MREAL");
    r.employee = st.Int("MSMON");
    r.government = st.Int("MDMON");
    r.last = st.Int("MLAST");
    r.joined = st.Int("MADDS");
    r.left = st.Int("MQUIT");
    r.now = st.Int("MNOWS");
    r.sumTotal = st.Int("SUM_MREAL");
    r.sumEmployee = st.Int("SUM_MSMON");
    r.sumGovernment = st.Int("SUM_MDMON");
    rows.push_back(std::move(r));
  }
  return rows;
}

// The bounds are compared as strings, so they order correctly only for zero-padded four-digit
// MLEV1 texts. For example, "0500" falls in the military range "0400"–"0505" and in the other
// categories' range "0360"–"0535".
std::vector<std::pair<std::string, std::string>> WholeMonthGridRanges(const std::string& kind) {
  if (code::IsMilitary(kind))
    return {{"0640", "9999"}, {"0510", "0630"}, {"0400", "0505"}, {"0240", "0395"}, {"0000", "0230"}};
  return {{"0550", "9999"}, {"0360", "0535"}, {"0230", "0350"}, {"0000", "0220"}};
}

std::vector<std::vector<WholeMonthRow>> SplitWholeMonthRows(const std::vector<WholeMonthRow>& rows,
                                                            const std::string& kind) {
  const auto ranges = WholeMonthGridRanges(kind);
  std::vector<std::vector<WholeMonthRow>> grids(ranges.size());
  for (const auto& r : rows) {
    // Defaults to the last grid. A value in a gap between ranges, such as "0225" for categories 1
    // and 2 (between "0220" and "0230"), lands there.
    size_t g = ranges.size() - 1;
    for (size_t i = 0; i < ranges.size(); ++i)
      if (r.lev1 >= ranges[i].first && r.lev1 <= ranges[i].second) {
        g = i;
        break;
      }
    grids[g].push_back(r);
  }
  return grids;
}

DetailListModel BuildDetailList(Db& db, const WorkMonth& month, const std::string& kind,
                                const std::string& agencyCode) {
  DetailListModel m;
  m.month = month.text();
  m.kind = kind;
  m.kindText = CategoryTabText(kind);
  const AgencyHeader agency = ReadAgencyHeader(db, agencyCode);
  m.agencyCode = agency.code;
  m.agencyName = Utf8ToAnsi(agency.name);
  m.wholeMonth = ReadWholeMonthRows(db, kind);
  // The person count adds MNOWS, this month's participants per level. The money sums use the
  // per-level SUM_ columns, not the unit amounts.
  for (const auto& r : m.wholeMonth) {
    m.wholePersons += r.now;
    m.wholeTotal += r.sumTotal;
    m.wholeEmployee += r.sumEmployee;
    m.wholeGovernment += r.sumGovernment;
  }
  m.changes = ReadChangeRows(db, kDetailChangeListSql, kind, "2");
  for (const auto& r : m.changes) {
    m.changeTotal += r.total;
    m.changeEmployee += r.employee;
    m.changeGovernment += r.government;
  }
  return m;
}

ReportTable DetailChangeTable(const DetailListModel& details) {
  ReportTable t;
  t.name = "異動清單" + CategoryTabText(details.kind);
  t.headers = {"作業月份",       "異動類別",   "身分證號",       "姓名",     "俸薪點(前)類別", "俸薪點(前)",
               "俸薪點(後)類別", "俸薪點(後)", "補繳(退還)總額", "個人自繳", "政府撥繳",       "作業原因"};
  for (const auto& r : details.changes)
    t.rows.push_back({r.month.empty() ? details.month : r.month, r.kindText, r.idno, r.name, r.levkBefore, r.leveBefore,
                      r.levk, r.leve, r.total, r.employee, r.government, r.reason});
  return t;
}

ReportTable DetailWholeMonthTable(const DetailListModel& details) {
  ReportTable t;
  t.name = "整月清單" + CategoryTabText(details.kind);
  t.headers = {"作業月份", "俸點",     "俸點2",    "本俸額",   "繳納金額", "個人自繳",     "政府撥繳",
               "上月參加", "本月加入", "本月退離", "本月參加", "合計",     "個人自繳總額", "政府撥繳總額"};
  for (const auto& r : details.wholeMonth)
    t.rows.push_back({details.month, r.lev1, r.lev2, 2 * r.levm, r.total, r.employee, r.government, r.last, r.joined,
                      r.left, r.now, r.sumTotal, r.sumEmployee, r.sumGovernment});
  return t;
}

}  // namespace wm
