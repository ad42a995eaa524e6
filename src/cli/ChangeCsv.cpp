#include "cli/ChangeCsv.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>

#include "cli/Csv.h"
#include "common/Errors.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace {

// Refusals of this command where a screen's list or selection leaves no room
// for the mistake.
const char* const kNotInRoster = "名冊中沒有此身分證號";
const char* const kNotCurrentStaff = "此人不是現職人員，不能辦理退離";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The rule's message without the write-failure text the posting adds.
std::string RuleMessage(std::string message) {
  const std::string suffix = kWriteFailedSuffix;
  if (message.size() > suffix.size() && message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
    message.erase(message.size() - suffix.size());
  return message;
}

enum class Kind { Join, Salary, Leave, Other };

std::optional<Kind> ParseKind(const std::string& text) {
  const std::string k = Lower(Trim(text));
  if (k == "join" || k == "2") return Kind::Join;
  if (k == "salary" || k == "1") return Kind::Salary;
  if (k == "leave" || k == "3") return Kind::Leave;
  if (k == "other" || k == "4") return Kind::Other;
  return std::nullopt;
}

// The person class of the roster list a person is on (RosterFilter).
std::string PersonClassOf(const PersonRow& p) {
  if (p.Pupdk == "3" || (p.Pupdk == "A" && p.Paddk == "3")) return "1";
  if (p.Pupdk == "A" && (p.Paddk == "1" || p.Paddk == "2")) return "2";
  return "0";
}

// Posts one row the way its screen does: the record starts as the screen
// starts it, takes the row's values as the screen's fields take typed values
// (field checks, values from the screen's lists), then the screen's own
// checks and its posting run.
class RowPoster {
 public:
  explicit RowPoster(TDM1& dm) : dm_(dm), db_(dm.Database1()), session_(dm.session()) {}

  ChangeRecord Post(const ChangeRow& row) {
    if (!row.fault.empty()) throw UserError(row.fault);
    std::optional<Kind> kind = ParseKind(row.kind);
    if (!kind) throw UserError("異動別「" + row.kind + "」有誤 (join, salary, leave, other)");
    switch (*kind) {
      case Kind::Join:
        return Join(row);
      case Kind::Salary:
        return Salary(row);
      case Kind::Leave:
        return Leave(row);
      case Kind::Other:
        return Other(row);
    }
    throw UserError("異動別有誤");
  }

 private:
  const std::string& Month() const { return session_.workMonth; }

  // A code must be one of the screen's list (code table KEYN).
  void CheckCode(const char* group, const std::string& code, const std::string& what) {
    if (!code.empty() && dm_.CodeText(group, code).empty()) throw UserError(what + "「" + code + "」不在代碼表中");
  }

  // A point must be one of the list the screen offers: the salary-point
  // table's points for the category and kind on the work month's first day.
  void CheckPoint(const std::string& category, const std::string& levk, const std::string& leve) {
    if (category.empty() || levk.empty() || leve.empty()) return;
    std::vector<std::string> points = SalaryPointsInForce(dm_.saladb(), category, levk, FirstOfMonth(Month()));
    if (std::find(points.begin(), points.end(), leve) == points.end())
      throw UserError("俸(薪)點「" + leve + "」不在" + Month() + "的薪點表中");
  }

  PersonRow RosterRow(const ChangeRow& row) {
    std::optional<PersonRow> p = ReadPerson(db_, Upper(Trim(row.idno)));
    if (!p) throw UserError(kNotInRoster);
    return *p;
  }

  ChangeRecord Join(const ChangeRow& row) {
    JoinerLookup who = LookUpJoiner(db_, Upper(Trim(row.idno)));
    if (who.status == JoinerStatus::Enrolled) throw UserError(personnel_msg::kAlreadyJoined);
    PersonRow p;
    if (who.row) {
      p = *who.row;  // joins again: name and birth date may be changed
    } else {
      p.Pidno = Upper(Trim(row.idno));
    }
    if (!Trim(row.name).empty()) p.Pname = Trim(row.name);
    if (!Trim(row.birth).empty()) p.Pbird = Trim(row.birth);
    ChangeRecord r = NewJoining(session_);
    r.HIDNO = p.Pidno;
    r.HKIND = Trim(row.category);
    r.HLEVK = Trim(row.levk);
    r.HLEVE = Trim(row.leve);
    r.HADDK = Upper(Trim(row.reason));
    r.HDATE = Trim(row.date);
    r.Hodat = Trim(row.formerCategory);
    r.Holek = Trim(row.formerLevk);
    r.Holev = Trim(row.formerLeve);
    ValidateFields(r, Month());
    if (!p.Pbird.empty()) ValidatePbird(p.Pbird);
    CheckCode("C1", r.HKIND, "身分別");
    CheckCode("C8", r.HLEVK, "俸點類別");
    CheckCode("C5", r.HADDK, "加入原因");
    CheckPoint(r.HKIND, r.HLEVK, r.HLEVE);
    CheckJoining(dm_, r, p);
    return PostJoining(dm_, r, p);
  }

  ChangeRecord Salary(const ChangeRow& row) {
    const PersonRow p = RosterRow(row);
    // The record's kind follows the roster list the person is on.
    const std::string saved = session_.personClass;
    session_.personClass = PersonClassOf(p);
    ChangeRecord r;
    try {
      r = NewSalaryChange(dm_, p);
    } catch (...) {
      session_.personClass = saved;
      throw;
    }
    const bool ordinary = session_.personClass == "0";
    session_.personClass = saved;
    if (ordinary) r.HADDK = Upper(Trim(row.reason));
    if (!Trim(row.levk).empty()) r.HLEVK = Trim(row.levk);
    if (!Trim(row.leve).empty()) r.HLEVE = Trim(row.leve);  // else the screen's default, one step up
    r.HDATE = Trim(row.date);
    ValidateFields(r, Month());
    if (ordinary) CheckCode("C4", r.HADDK, "變更原因");
    CheckCode("C8", r.HLEVK, "俸點類別");
    CheckPoint(r.HKIND, r.HLEVK, r.HLEVE);
    return PostSalaryChange(dm_, r, p);
  }

  ChangeRecord Leave(const ChangeRow& row) {
    const PersonRow p = RosterRow(row);
    if (PersonClassOf(p) != "0") throw UserError(kNotCurrentStaff);
    ChangeRecord r = NewLeaving(session_);
    r.HIDNO = p.Pidno;
    r.HDATE = Trim(row.date);
    r.HADDK = Upper(Trim(row.reason));
    ValidateHDATE(r, Month());
    ValidateHADDK(r);
    if (r.HADDK == "Z") throw UserError("退離原因「Z」只用於退離後變俸");
    CheckCode("C6", r.HADDK, "退離原因");
    std::string target;
    if (r.HADDK == "A") {
      target = Upper(Trim(row.targetAgency));
      if (!target.empty() && !dm_.FindAgencyName(target)) throw UserError(msg::kBadAgencyCode);
    }
    CheckLeaving(r, p, target, Month());
    // From 10609 on the screen asks, for a parental leave without pay, whether
    // a full self-payment follows (LeavingOffersSelfPayment); here the answer
    // is no: the leave alone.
    return PostLeaving(dm_, r, p, target);
  }

  ChangeRecord Other(const ChangeRow& row) {
    const PersonRow p = RosterRow(row);
    OtherChange c;
    c.option = Upper(Trim(row.reason));
    c.newValue = Trim(row.value);
    if (c.option == "A") c.newValue = Upper(c.newValue);
    c.date = Trim(row.date);
    if (c.date.empty()) c.date = FirstOfMonth(Month());
    CheckCode("C7", c.option, "異動選項");
    return PostOtherChange(dm_, p, c);
  }

  TDM1& dm_;
  Db& db_;
  Session& session_;
};

// Removes a file when it goes out of scope, unless kept.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path p) : path_(std::move(p)) {}
  ~TempFile() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace

const std::vector<CsvColumn>& ChangeCsvColumns() {
  static const std::vector<CsvColumn> columns = {
      {"kind", "join, salary, leave or other (or the change kind 2, 1, 3, 4)"},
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
  };
  return columns;
}

std::vector<ChangeRow> ReadChangeRows(std::string_view csvText) {
  std::vector<CsvRecord> records = ParseCsv(csvText);
  if (records.empty()) throw CsvError(1, "the file has no header row");
  const CsvRecord& header = records.front();
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < header.fields.size(); ++i) {
    std::string name = Lower(Trim(header.fields[i]));
    bool known = false;
    for (const auto& c : ChangeCsvColumns()) known = known || name == c.name;
    if (!known) throw CsvError(header.line, "unknown column \"" + header.fields[i] + "\"");
    if (!index.emplace(name, i).second) throw CsvError(header.line, "column \"" + name + "\" appears twice");
  }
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
    if (rec.fields.size() != header.fields.size())
      row.fault = "此列有 " + std::to_string(rec.fields.size()) + " 個欄位，標題列有 " +
                  std::to_string(header.fields.size()) + " 個";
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
    rows.push_back(std::move(row));
  }
  return rows;
}

PostReport PostChangeRows(TDM1& dm, const std::vector<ChangeRow>& rows) {
  // Every screen operation commits on its own; the file is all or nothing
  // because the rows go into a copy of the agency's database that replaces
  // the database only when every row passed.
  Session& session = dm.session();
  std::optional<AgencyDatabase> agency = dm.GetAgencyDatabase(session.agencyCode);
  if (!agency) throw UserError(msg::kChooseAgency);
  const std::filesystem::path original = session.Resolve(std::string_view(agency->path));
  TempFile copy(original.string() + ".posting");

  PostReport report;
  std::vector<PostedRow> posted;
  dm.CloseMainDatabases();
  try {
    std::filesystem::copy_file(original, copy.path(), std::filesystem::copy_options::overwrite_existing);
    dm.SwitchMainDatabase(copy.path().string(), agency->password);
    RowPoster poster(dm);
    for (const ChangeRow& row : rows) {
      try {
        posted.push_back({row.row, poster.Post(row)});
      } catch (const UserError& e) {
        report.refusals.push_back({row.row, Upper(Trim(row.idno)), RuleMessage(e.what())});
      } catch (const DbError& e) {
        report.refusals.push_back({row.row, Upper(Trim(row.idno)), e.what()});
      }
    }
    dm.CloseMainDatabases();
    if (report.refusals.empty()) {
      std::filesystem::rename(copy.path(), original);
      copy.Keep();
      report.posted = std::move(posted);
    }
  } catch (...) {
    dm.CloseMainDatabases();
    try {
      dm.SwitchMainDatabase(agency->path, agency->password);
    } catch (...) {
    }
    throw;
  }
  dm.SwitchMainDatabase(agency->path, agency->password);
  return report;
}

}  // namespace wm::cli
