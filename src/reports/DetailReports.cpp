/*
 * Builds the two detail reports of a category from the computed tables and turns each model into a
 * ReportTable whose header order matches the cells pushed for each row. Each builder returns a
 * model with only kind set when its source table (NUR_CLIST or DIFF) is absent. Each sums its
 * totals while reading rows, so count and totals agree with rows.
 */
#include "reports/DetailReports.h"

#include "common/Text.h"
#include "store/Codes.h"

namespace wm {

// Only the join and exit codes get a text; any other CADDK leaves 異動原因 blank.
std::string SelfPaymentReasonText(const std::string& addk) {
  if (addk == code::casecode::kJoin) return "加入";
  if (addk == code::casecode::kExit) return "退出";
  return "";
}

// FINISHED_FLAG "4" is checked first, so such a case reads 提前一次繳 even when POST is "Y".
std::string SelfPaymentKindText(const std::string& finishedFlag, const std::string& post) {
  if (finishedFlag == "4") return "提前一次繳";
  if (post == "Y") return "遞延";
  return "續繳";
}

SelfPaymentDetailModel BuildSelfPaymentDetail(Db& db, const std::string& kind) {
  SelfPaymentDetailModel m;
  m.kind = kind;
  if (!db.TableExists("NUR_CLIST")) return m;
  // The case row of (SN, IDNO): the first one when the case table holds several.
  Stmt st = db.Prepare(
      "SELECT c.*,"
      " (SELECT n.FINISHED_FLAG FROM NUR_MAIN n WHERE n.SN = c.SN AND n.IDNO = c.CIDNO LIMIT 1) AS FFLAG,"
      " (SELECT n.POST FROM NUR_MAIN n WHERE n.SN = c.SN AND n.IDNO = c.CIDNO LIMIT 1) AS FPOST "
      "FROM NUR_CLIST c WHERE c.CKIND = :KIND ORDER BY CUPDK,CLEVM DESC,CLEVK2,CIDNO");
  st.Bind(":KIND", kind);
  while (st.Step()) {
    SelfPaymentRow r;
    r.sn = st.Text("SN");
    r.month = st.Text("CPRDT");
    r.idno = st.Text("CIDNO");
    r.name = Utf8ToAnsi(st.Text("CNAME"));
    r.reason = SelfPaymentReasonText(st.Text("CADDK"));
    r.payKind = SelfPaymentKindText(st.Text("FFLAG"), st.Text("FPOST"));
    r.levk = st.Text("CLEVK2");
    r.leve = st.Text("CLEVE2");
    r.days = st.Int("CDAYS");
    r.from = st.Text("CSTDT");
    r.to = st.Text("CEDDT");
    r.total = st.Int("CREAL");
    r.employee = st.Int("CSMON");
    r.note = Utf8ToAnsi(st.Text("CNOTE"));
    m.total += r.total;
    m.employee += r.employee;
    m.rows.push_back(std::move(r));
  }
  m.count = static_cast<int64_t>(m.rows.size());
  return m;
}

// Cells are pushed in the order of headers; adding a column means changing both lists together.
ReportTable SelfPaymentTable(const SelfPaymentDetailModel& model) {
  ReportTable t;
  t.name = "育嬰全額自繳明細" + CategoryTabText(model.kind);
  t.headers = {"案號",   "作業月份", "身分證號", "姓名",     "異動原因", "繳費類別", "俸點類別",
               "俸薪點", "天數",     "繳費起日", "繳費迄日", "應繳總額", "個人自繳", "作業原因"};
  for (const auto& r : model.rows)
    t.rows.push_back({r.sn, r.month, r.idno, r.name, r.reason, r.payKind, r.levk, r.leve, r.days, r.from, r.to, r.total,
                      r.employee, r.note});
  return t;
}

std::string BackPayLineKindText(const std::string& ddkind) {
  if (ddkind == "0") return "整月";
  if (ddkind == code::change::kSalary) return "變俸";
  if (ddkind == code::change::kJoin) return "加入";
  if (ddkind == code::change::kLeave) return "退離";
  if (ddkind == code::change::kSelfPay) return "育嬰留停自繳(舊案)";
  if (ddkind == code::change::kCase) return "育嬰留停自繳(新案)";
  return "";
}

BackPayDetailModel BuildBackPayDetail(Db& db, const std::string& kind) {
  BackPayDetailModel m;
  m.kind = kind;
  if (!db.TableExists("DIFF")) return m;
  {
    // The range covers every row of DIFF, not only this category's. It sits in its own block so
    // its statement is finished before the detail statement is prepared.
    Stmt st = db.Prepare(kBackPayRangeSql);
    if (st.Step()) {
      m.from = st.Text(0);
      m.to = st.Text(1);
    }
  }
  Stmt st = db.Prepare(kBackPayDetailSql);
  st.Bind(":KIND", kind);
  // Columns are read by position in kBackPayDetailSql, and column 4 (DKIND) is skipped since it
  // equals kind. Columns 13 to 15 are new minus old, computed in SQL; for example, DRMONY 5000 and
  // ORMONY 4800 give diffTotal 200.
  while (st.Step()) {
    BackPayRow r;
    r.leve = st.Text(0);
    r.idno = st.Text(1);
    r.name = Utf8ToAnsi(st.Text(2));
    r.month = st.Text(3);
    r.levk = st.Text(5);
    r.lineKind = BackPayLineKindText(st.Text(6));
    r.newTotal = st.Int(7);
    r.newEmployee = st.Int(8);
    r.newGovernment = st.Int(9);
    r.oldTotal = st.Int(10);
    r.oldEmployee = st.Int(11);
    r.oldGovernment = st.Int(12);
    r.diffTotal = st.Int(13);
    r.diffEmployee = st.Int(14);
    r.diffGovernment = st.Int(15);
    m.diffTotal += r.diffTotal;
    m.diffEmployee += r.diffEmployee;
    m.diffGovernment += r.diffGovernment;
    m.rows.push_back(std::move(r));
  }
  m.count = static_cast<int64_t>(m.rows.size());
  return m;
}

ReportTable BackPayTable(const BackPayDetailModel& model) {
  ReportTable t;
  t.name = "補繳調薪差額明細" + CategoryTabText(model.kind);
  t.headers = {"身分證字號",     "姓名",           "作業月份",       "俸點",           "俸點類別",
               "繳費類別",       "調薪後提撥總額", "調薪後自繳金額", "調薪後公繳金額", "調薪前提撥總額",
               "調薪前自繳金額", "調薪前公繳金額", "提撥總額差額",   "個人自繳差額",   "政府撥繳差額"};
  for (const auto& r : model.rows)
    t.rows.push_back({r.idno, r.name, r.month, r.leve, r.levk, r.lineKind, r.newTotal, r.newEmployee, r.newGovernment,
                      r.oldTotal, r.oldEmployee, r.oldGovernment, r.diffTotal, r.diffEmployee, r.diffGovernment});
  return t;
}

}  // namespace wm
