/*
 * Reads a change file in CSV form into rows keyed by the header's column names, then turns each
 * row into a batch change and posts them. ReadChangeRows checks the header and copies every data
 * row's fields, recording a field-count mismatch as the row's fault rather than stopping.
 * ToBatchChange maps the row's kind text to a change kind or to a fault. PostChangeRows runs all
 * the changes through BatchPoster in one transaction. It commits only when no row was refused;
 * otherwise it reports the refusals and writes nothing.
 */
#include "cli/ChangeCsv.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "cli/Csv.h"
#include "common/Errors.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace {

// The cast to unsigned char is needed because std::tolower on a negative char, such as a byte of
// UTF-8 text, is undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

enum class Kind { Join, Salary, Leave, Other, Case };

// Trimmed and case-insensitive, so " JOIN " gives Join; the code::change constants are accepted as
// well as the words.
std::optional<Kind> ParseKind(const std::string& text) {
  const std::string k = Lower(Trim(text));
  if (k == "join" || k == code::change::kJoin) return Kind::Join;
  if (k == "salary" || k == code::change::kSalary) return Kind::Salary;
  if (k == "leave" || k == code::change::kLeave) return Kind::Leave;
  if (k == "other" || k == code::change::kOther) return Kind::Other;
  if (k == "case_join" || k == "case_salary" || k == "case_return" || k == "case_transfer" || k == "case_early")
    return Kind::Case;
  return std::nullopt;
}

}  // namespace

const std::vector<CsvColumn>& ChangeCsvColumns() {
  // Built once; these names are the only headers ReadChangeRows accepts.
  static const std::vector<CsvColumn> columns = {
      {"kind",
       "join, salary, leave or other (or the change kind 2, 1, 3, 4); parental-leave self-payment cases: "
       "case_join, case_salary, case_return, case_transfer, case_early"},
      {"idno", "identity number of the person"},
      {"date", "effective date, ROC YYYMMDD (other changes: default the work month's first day)"},
      {"reason",
       "reason code: joining C5 (B = transfer in), salary change C4, leaving C6 (A = transfer out), "
       "other change C7 (A identity number, B name, C birth date)"},
      {"name", "joining: name"},
      {"birth", "joining: birth date, ROC YYYMMDD"},
      {"category", "joining: 1 civil servant, 2 educator, 3 military"},
      {"levk", "joining, salary change: salary-point kind (salary change: default the present kind)"},
      {"leve", "joining, salary change: salary point, 4 digits"},
      {"former_category", "transfer in (reason B): category at the former agency"},
      {"former_levk", "transfer in: salary-point kind at the former agency"},
      {"former_leve", "transfer in: salary point at the former agency"},
      {"target_agency", "transfer out (reason A): code of the receiving agency"},
      {"value", "other change: the corrected identity number, name or birth date"},
      {"case", "case changes: the case number (default the person's newest case)"},
      {"end_date", "case_join: expected end of the leave, ROC YYYMMDD (date is the start)"},
      {"payment", "case_join: C continued monthly payment (default), P deferred three years"},
      {"former_case", "case_join: the case number at the former agency, for a case taken over"},
  };
  return columns;
}

std::vector<ChangeRow> ReadChangeRows(std::string_view csvText) {
  std::vector<CsvRecord> records = ParseCsv(csvText);
  if (records.empty()) throw CsvError(1, "the file has no header row");
  const CsvRecord& header = records.front();
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < header.fields.size(); ++i) {
    // Names are trimmed and lowercased first, so "IDNO" and "idno" in one header count as the same
    // column appearing twice.
    std::string name = Lower(Trim(header.fields[i]));
    bool known = false;
    for (const auto& c : ChangeCsvColumns()) known = known || name == c.name;
    if (!known) throw CsvError(header.line, "unknown column \"" + header.fields[i] + "\"");
    if (!index.emplace(name, i).second) throw CsvError(header.line, "column \"" + name + "\" appears twice");
  }
  // Only kind and idno are mandatory; every other absent column reads as an empty string for each
  // row.
  for (const char* required : {"kind", "idno"})
    if (!index.count(required))
      throw CsvError(header.line, std::string("the header has no \"") + required + "\" column");

  std::vector<ChangeRow> rows;
  for (size_t k = 1; k < records.size(); ++k) {
    const CsvRecord& rec = records[k];
    // A row of empty fields (a spreadsheet's trailing line) is no row.
    if (std::all_of(rec.fields.begin(), rec.fields.end(), [](const std::string& f) { return Trim(f).empty(); }))
      continue;
    ChangeRow row;
    row.row = rec.line;
    // The mismatch is kept as a fault and reading continues. A header of 5 columns with a row of 3
    // gives that fault, and columns 4 and 5 read as empty.
    if (rec.fields.size() != header.fields.size())
      row.fault = "此列有 " + std::to_string(rec.fields.size()) + " 個欄位，標題列有 " +
                  std::to_string(header.fields.size()) + " 個";
    // Empty for a column the header lacks or a short row; values are not trimmed here.
    auto get = [&](const char* name) -> std::string {
      auto it = index.find(name);
      return it != index.end() && it->second < rec.fields.size() ? rec.fields[it->second] : std::string();
    };
    row.kind = get("kind");
    row.idno = get("idno");
    row.date = get("date");
    row.reason = get("reason");
    row.name = get("name");
    row.birth = get("birth");
    row.category = get("category");
    row.levk = get("levk");
    row.leve = get("leve");
    row.formerCategory = get("former_category");
    row.formerLevk = get("former_levk");
    row.formerLeve = get("former_leve");
    row.targetAgency = get("target_agency");
    row.value = get("value");
    row.caseNumber = get("case");
    row.endDate = get("end_date");
    row.payment = get("payment");
    row.formerCase = get("former_case");
    rows.push_back(std::move(row));
  }
  return rows;
}

BatchChange ToBatchChange(const ChangeRow& row) {
  BatchChange c;
  c.row = row.row;
  c.idno = row.idno;
  c.date = row.date;
  c.reason = row.reason;
  c.name = row.name;
  c.birth = row.birth;
  c.category = row.category;
  c.levk = row.levk;
  c.leve = row.leve;
  c.formerCategory = row.formerCategory;
  c.formerLevk = row.formerLevk;
  c.formerLeve = row.formerLeve;
  c.targetAgency = row.targetAgency;
  c.value = row.value;
  c.caseNumber = row.caseNumber;
  c.endDate = row.endDate;
  c.payment = row.payment;
  c.formerCase = row.formerCase;
  c.kind = row.kind;
  c.fault = row.fault;
  // ParseKind matched one of the "case_" words, so substr(5) is in range; "Case_Return" gives the
  // action "return".
  if (std::optional<Kind> kind = ParseKind(row.kind); kind == Kind::Case) {
    c.kind = code::change::kCase;
    c.caseAction = Lower(Trim(row.kind)).substr(5);
  } else if (kind) {
    // Join, Salary, Leave and Other map to "2", "1", "3" and "4".
    c.kind = *kind == Kind::Join ? "2" : *kind == Kind::Salary ? "1" : *kind == Kind::Leave ? "3" : "4";
  } else if (c.fault.empty()) {
    c.fault = "異動別「" + row.kind + "」有誤 (join, salary, leave, other)";
  }
  return c;
}

PostReport PostChangeRows(TDM1& dm, const std::vector<ChangeRow>& rows) {
  Db& db = dm.Database1();
  // Without an open agency there is no database to post to, so nothing is converted.
  if (!db.IsOpen()) throw UserError(msg::kChooseAgency);
  std::vector<BatchChange> changes;
  changes.reserve(rows.size());
  for (const ChangeRow& row : rows) changes.push_back(ToBatchChange(row));

  // Error codes whose low byte is 5 or 6 are treated as another program holding the database, and
  // are reported with kDatabaseBusy.
  auto busy = [](const DbError& e) { return (e.code() & 0xff) == 5 || (e.code() & 0xff) == 6; };
  PostReport report;
  try {
    Transaction tx(db);
    // A single PostAll call yields both the refusals and the posted records.
    BatchResult result = BatchPoster(dm).PostAll(changes);
    for (BatchRefusal& r : result.refusals) report.refusals.push_back({r.row, std::move(r.idno), std::move(r.message)});
    if (!report.refusals.empty()) return report;  // rolled back
    tx.Commit();
    // Posted rows are copied only after the commit, so posted stays empty whenever any refusal
    // exists.
    for (BatchPosted& p : result.posted) report.posted.push_back({p.row, std::move(p.record), std::move(p.caseEvent)});
  } catch (const DbError& e) {
    if (busy(e)) throw UserError(kDatabaseBusy);
    // Any other database error propagates unchanged.
    throw;
  }
  return report;
}

}  // namespace wm::cli
