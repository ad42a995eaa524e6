/*
 * Assembles the ContributionListModel of one category and copy from the database.
 * ReadPaymentAmounts takes the MONEY row's amounts and counts rows of MONTHLY, CLIST and
 * NUR_CLIST, and MakePaymentBarcodes encodes the payable (E) amounts. On copies 1 and 2,
 * ReadWholeMonthGrid and ReadPrintedChangeList add the grid and the change rows.
 * BuildContributionList calls these in turn after checking the copy number; the TCalcDM1 overload
 * only fetches the MONEY row and delegates.
 */
#include "reports/ContributionList.h"

#include <cstdlib>

#include "common/Numerals.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/Schema.h"

namespace wm {

// Without a MONEY row every amount stays zero and hasMoneyRow false, but the three counts are
// still read from the computed tables.
PaymentAmounts ReadPaymentAmounts(Db& db, const std::optional<MoneyRow>& money, const std::string& kind) {
  PaymentAmounts a;
  if (money) {
    a.hasMoneyRow = true;
    a.wholeTotal = money->MMRMONY;
    a.wholeEmployee = money->MMSMONY;
    a.wholeGovernment = money->MMDMONY;
    a.changeTotal = money->MCRMONY;
    a.changeEmployee = money->MCSMONY;
    a.changeGovernment = money->MCDMONY;
    a.carryTotal = money->MLRMONY;
    a.carryEmployee = money->MLSMONY;
    a.carryGovernment = money->MLDMONY;
    a.carryNote = money->MLNOTE;
    a.selfPaymentTotal = money->MNSMONY;
    a.payableTotal = money->MSRMONY;
    a.payableEmployee = money->MSSMONY;
    a.payableGovernment = money->MSDMONY;
  }
  // SUM over no rows gives NULL, which value_or(0) turns into 0.
  a.persons = db.QueryInt("SELECT SUM(MNOWS) FROM MONTHLY WHERE MKIND = :KIND", {{":KIND", kind}}).value_or(0);
  a.changeCount = db.QueryInt("SELECT COUNT(*) FROM CLIST WHERE CKIND = :KIND", {{":KIND", kind}}).value_or(0);
  // NUR_CLIST is queried only when the table exists; otherwise selfPaymentCount stays 0.
  if (db.TableExists("NUR_CLIST"))
    a.selfPaymentCount =
        db.QueryInt("SELECT COUNT(*) FROM NUR_CLIST WHERE CKIND = :KIND", {{":KIND", kind}}).value_or(0);
  return a;
}

std::string AmountInWords(int64_t amount) {
  return "新台幣" + ToChineseNumerals(amount) + "元整";
}

// The sign is split off and the magnitude padded as unsigned, so INT64_MIN needs no signed
// negation. ZeroPadded(-42, 5) gives "-00042", and ZeroPadded(123456, 3) gives "123456" unchanged,
// because padding never cuts digits.
std::string ZeroPadded(int64_t value, int digits) {
  const bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string s = std::to_string(magnitude);
  if (s.size() < static_cast<size_t>(digits)) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return negative ? "-" + s : s;
}

// Negative amounts are clamped to 0 before padding, so -500 gives "00000000" and 1234 gives
// "00001234".
std::string BarcodeAmount(int64_t value) {
  return ZeroPadded(value < 0 ? 0 : value, 8);
}

// The letter of code3 is "A" for a military category and the agency's level otherwise; copy 3
// judges it by moneyKind, copies 1 and 2 by tabKind. BuildContributionList passes the request's
// kind for both, so there the letter is the same on every copy.
PaymentBarcodes MakePaymentBarcodes(const WorkMonth& month, const std::string& tabKind, const std::string& moneyKind,
                                    int64_t payableTotal, int64_t payableEmployee, int64_t payableGovernment,
                                    const AgencyHeader& agency, int copy) {
  PaymentBarcodes b;
  b.code1 = month.text() + "00" + BarcodeAmount(payableTotal);
  b.code2 = BarcodeAmount(payableEmployee) + BarcodeAmount(payableGovernment) + "00000000";
  std::string letter;
  if (copy == 3)
    letter = code::IsMilitary(moneyKind) ? "A" : agency.level;
  else
    letter = code::IsMilitary(tabKind) ? "A" : agency.level;
  b.code3 = moneyKind + letter + agency.code + "0000000" + "0";
  return b;
}

// Static tables are built on the first call and returned by reference; their order fixes which
// TNOW pair each label meets in ReadWholeMonthGrid.
const std::vector<std::string>& WholeMonthGridLabels(std::string_view kind) {
  static const std::vector<std::string> civil = {
      "800  (770)", "790  (740)", "780  (710)", "750  (680)", "730  (650)", "710  (625)", "690  (600)",  "670  (575)",
      "650  (550)", "630  (525)", "610  (500)", "590  (475)", "550  (450)", "535  (430)", "520  (410)",  "505  (390)",
      "490  (370)", "475  (350)", "460  (330)", "445  (310)", "430  (290)", "415  (275)", "400  (260)",  "385  (245)",
      "370  (230)", "360  (220)", "350  (210)", "340  (200)", "330  (190)", "320  (180)", "310  (170)",  "300  (160)",
      "290  (150)", "280  (140)", "270  (130)", "260  (120)", "250  (110)", "240  (100)", "230  (  90)", "220",
      "210",        "200",        "190",        "180",        "170",        "160",        "155",         "150",
      "145",        "140"};
  static const std::vector<std::string> military = {
      "900", "800", "790", "780", "770", "760", "750", "740", "730", "720", "710", "700", "690", "670", "655", "650",
      "640", "630", "625", "610", "595", "590", "580", "570", "565", "560", "550", "545", "540", "535", "530", "520",
      "515", "510", "505", "500", "490", "485", "480", "475", "470", "460", "455", "450", "445", "440", "430", "425",
      "420", "410", "400", "395", "390", "380", "370", "360", "350", "340", "330", "320", "310", "300", "290", "280",
      "270", "260", "250", "240", "230", "220", "210", "200", "190", "180", "170", "160", "150", "140", "130"};
  return code::IsMilitary(kind) ? military : civil;
}

// Lines start as the labels with zero counts, so without a TNOW row the full grid prints with
// zeros. Only the first matching row is read. Label k (from 0) takes TN{k+1} and TS{k+1}, and the
// loop stops at the shorter of the labels and schema::kTnowPairs.
std::vector<WholeMonthGridLine> ReadWholeMonthGrid(Db& db, const std::string& kind) {
  const auto& labels = WholeMonthGridLabels(kind);
  std::vector<WholeMonthGridLine> lines;
  lines.reserve(labels.size());
  for (const auto& l : labels) lines.push_back({l, 0, 0});
  Stmt st = db.Prepare("SELECT * FROM TNOW WHERE TKIND = :KIND");
  st.Bind(":KIND", kind);
  if (st.Step()) {
    for (size_t k = 0; k < lines.size() && k < static_cast<size_t>(schema::kTnowPairs); ++k) {
      const std::string n = std::to_string(k + 1);
      lines[k].persons = st.Int("TN" + n);
      lines[k].amount = st.Int("TS" + n);
    }
  }
  return lines;
}

std::vector<ChangeListRow> ReadPrintedChangeList(Db& db, const std::string& kind, const std::string& flag) {
  return ReadChangeRows(db, kPrintedChangeListSql, kind, flag);
}

std::vector<ChangeListRow> ReadChangeRows(Db& db, const std::string& sql, const std::string& kind,
                                          const std::string& flag) {
  std::vector<ChangeListRow> rows;
  Stmt st = db.Prepare(sql);
  st.Bind(":KIND", kind);
  // seq is the 1-based position in the statement's order, so the ORDER BY of sql fixes the
  // numbering. Only flag "1" makes HideWords mask the identity number and the birth date.
  while (st.Step()) {
    ChangeListRow r;
    r.seq = static_cast<int>(rows.size()) + 1;
    r.kindText = st.Text("KCNT");
    r.upd = st.Text("CUPDK");
    r.addk = st.Text("CADDK");
    r.idno = HideWords(st.Text("CIDNO"), flag);
    r.birth = HideWords(st.Text("CBIRD"), flag);
    r.month = st.Text("CPRDT");
    r.levk = st.Text("CLEVK2");
    r.leve = st.Text("CLEVE2");
    r.levkBefore = st.Text("CLEVK1");
    r.leveBefore = st.Text("CLEVE1");
    r.name = Utf8ToAnsi(st.Text("CNAME"));
    r.days = st.Int("CDAYS");
    r.total = st.Int("CREAL");
    r.employee = st.Int("CSMON");
    r.government = st.Int("CDMON");
    r.date = st.Text("CDATE");
    r.reason = Utf8ToAnsi(st.Text("CNOTE2"));
    r.formerAgency = st.Text("CNOTE1");
    rows.push_back(std::move(r));
  }
  return rows;
}

// Any copy other than 1 or 2 gets the copy 3 text.
std::string RoutingText(int copy) {
  switch (copy) {
    case 1:
      return report_text::kRoutingCopy1;
    case 2:
      return report_text::kRoutingCopy2;
    default:
      return report_text::kRoutingCopy3;
  }
}

std::string RoutingNote(int copy) {
  if (copy == 1) return WrapAtWidth(report_text::kNoteCopy1, report_text::kNoteCopy1Width);
  if (copy == 2) return WrapAtWidth(report_text::kNoteCopy2, report_text::kNoteCopy2Width);
  return "";
}

ContributionListModel BuildContributionList(TCalcDM1& calc, const ContributionListRequest& request) {
  return BuildContributionList(calc.MainDb(), request, calc.ReadMoney(request.month, request.kind));
}

ContributionListModel BuildContributionList(Db& db, const ContributionListRequest& request,
                                            const std::optional<MoneyRow>& money) {
  // The copy is checked before any query runs, so an invalid copy reads nothing and returns no
  // partial model.
  if (request.copy < 1 || request.copy > 3) throw std::invalid_argument("copy must be 1, 2 or 3");
  ContributionListModel m;
  m.copy = request.copy;
  m.kind = request.kind;
  // repage "1" on copy 1 is the flag that makes the change list mask identity numbers and birth
  // dates; copies 2 and 3 print them as stored.
  m.repage = request.copy == 1 ? "1" : "2";
  m.title = code::IsMilitary(request.kind) ? report_text::kTitleMilitary : report_text::kTitle;
  m.continuationTitle = report_text::kTitleContinued;
  m.continuedMark = report_text::kContinued;
  m.fullList = request.copy != 3;

  const AgencyHeader agency = ReadAgencyHeader(db, request.agencyCode);
  m.month = request.month.text();
  m.monthText = "作業月份：" + request.month.Label();
  m.kindCode = request.kind;
  m.levelCode = agency.level;
  m.agencyName = Utf8ToAnsi(agency.name);
  m.agencyCode = agency.code;

  m.amounts = ReadPaymentAmounts(db, money, request.kind);
  // ReadPaymentAmounts copies MLNOTE unchanged, so it is converted here like the other printed
  // texts.
  m.amounts.carryNote = Utf8ToAnsi(m.amounts.carryNote);
  m.totalInWords = AmountInWords(m.amounts.payableTotal);
  m.barcodes = MakePaymentBarcodes(request.month, request.kind, request.kind, m.amounts.payableTotal,
                                   m.amounts.payableEmployee, m.amounts.payableGovernment, agency, request.copy);
  m.routing = RoutingText(request.copy);
  m.routingNote = RoutingNote(request.copy);

  // Copy 3 carries the payment form only: grid and changes stay empty and their queries are
  // skipped.
  if (m.fullList) {
    m.grid = ReadWholeMonthGrid(db, request.kind);
    m.changes = ReadPrintedChangeList(db, request.kind, m.repage);
  }
  return m;
}

}  // namespace wm
