/*
 * Reads the ministry's appraisal result file, matches each detail line against the roster, and
 * plans and posts a one-point salary step for every eligible person. LoadAppraisalFile splits the
 * bytes into lines and checks the header against the open agency's record and the depm table. It
 * then builds one MocsRow per 150-byte "F" line and collects, in agencies, the agency codes that
 * Problems and ProblemCsv filter on. PlanAppraisalFile turns the eligible rows into plan entries
 * using the point table in force on 1 January of the file's year. RunAppraisalFile makes that plan
 * again, refuses or returns early, writes the backup and posts all or none through AppraisalSteps.
 */
#include "batch/AppraisalFile.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "common/Prompter.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/SalaRecord.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

namespace {

// Every header and detail line must be exactly this long, and column 150 (index 149) holds its
// mark.
constexpr size_t kLineBytes = 150;

// Columns count from 1.
std::string Col(std::string_view line, size_t from, size_t to) {
  // Callers pass only lines already checked to be 150 bytes long, so every column range used here
  // stays inside the line; for example, Col(line, 11, 13) is substr(10, 3).
  return std::string(line.substr(from - 1, to - from + 1));
}

// A final line break adds no empty line: with "H\nD\n" the loop stops when start reaches the size,
// giving two lines; stripping one '\r' lets CR LF files split the same way.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The person's point in the file's grade kind, "" when it cannot be had.
std::string PointInKind(TDM1& dm, const MocsRow& r, const std::string& date) {
  // The lookups below translate the point across kinds. They read the amount (slevm) of the
  // person's point in their own kind, then the point carrying that same amount in the file's grade
  // kind. Either lookup finding nothing gives "".
  if (r.plevk == r.gradeKind) return r.pleve;
  Db& sala = dm.saladb();
  // The ministry's table of both grade kinds: sala8 when the salary-point
  // file has it, else the table in force on the effective date.
  const bool own = sala.TableExists("sala8");
  const std::string table = own ? "sala8" : "sala";
  // Only the sala table gets the in-force clause, so :sdate is bound only in that case.
  const std::string inForce = own ? "" : std::string(" and ") + sql::kSalaInForce;
  Params p = {{":levk", r.plevk}, {":leve", r.pleve}};
  if (!own) p.push_back({":sdate", date});
  std::optional<std::string> amount = sala.QueryText(
      "select slevm from " + table + " where skind = '1' and slevk = :levk and sleve = :leve" + inForce, p);
  if (!amount) return {};
  Params q = {{":levk", r.gradeKind}, {":m", *amount}};
  if (!own) q.push_back({":sdate", date});
  return sala
      .QueryText("select sleve from " + table + " where skind = '1' and slevk = :levk and slevm = :m" + inForce, q)
      .value_or("");
}

}  // namespace

std::string FilePoint(std::string_view first, std::string_view second, std::string_view third) {
  auto blank = [](std::string_view s) { return Trim(s).empty(); };
  // Blank means nothing left after Trim, but the chosen form is used untrimmed; with first "123",
  // second "   " and third "456", third is used and the result is "0456".
  std::string_view chosen = !blank(second) ? second : !blank(third) ? third : first;
  return "0" + std::string(chosen);
}

std::vector<const MocsRow*> AppraisalFileLoad::Eligible() const {
  // The pointers point into rows, so they stay valid only while the load and its rows are left
  // unchanged.
  std::vector<const MocsRow*> out;
  for (const MocsRow& r : rows)
    if (r.eligible) out.push_back(&r);
  return out;
}

std::vector<const MocsRow*> AppraisalFileLoad::Problems() const {
  std::vector<const MocsRow*> out;
  for (const MocsRow& r : rows)
    if (!r.eligible && std::find(agencies.begin(), agencies.end(), r.depm) != agencies.end()) out.push_back(&r);
  // The sort compares pleve as strings and keeps file order on ties; rows of persons not on the
  // roster have an empty pleve and sort last.
  std::stable_sort(out.begin(), out.end(), [](const MocsRow* a, const MocsRow* b) { return a->pleve > b->pleve; });
  return out;
}

std::string AppraisalFileLoad::LoadedText() const {
  size_t problems = 0;
  for (const MocsRow& r : rows)
    if (!r.eligible) ++problems;
  const size_t eligible = rows.size() - problems;
  // rows counts only the well-formed detail lines read. With 10 lines after the header and 8 rows,
  // the text is "載入筆數： 8(檔案總筆數:10) 筆".
  if (eligible + problems == lines) return "載入筆數： " + std::to_string(lines) + " 筆";
  return "載入筆數： " + std::to_string(eligible + problems) + "(檔案總筆數:" + std::to_string(lines) + ") 筆";
}

AppraisalFileLoad LoadAppraisalFile(TDM1& dm, std::string_view bytes) {
  const Session& s = dm.session();
  std::optional<AgencyRecord> agency = ReadAgencyRecord(dm.Database1(), s.agencyCode);
  if (!agency || !agency->Complete()) throw UserError(personnel_msg::kAgencyRecordBroken);
  const std::vector<std::string_view> lines = Lines(bytes);
  // The header must be a 150-byte first line marked 'E'; anything else refuses the whole file
  // before any detail line is read.
  if (lines.empty() || lines[0].size() != kLineBytes || lines[0][kLineBytes - 1] != 'E')
    throw UserError(appraisal_file_msg::kFileError);
  AppraisalFileLoad load;
  load.agency = Col(lines[0], 1, 10);
  load.year = Col(lines[0], 11, 13);
  // The header's agency must share its first five characters with the open agency's code and must
  // also exist in the depm table.
  if (load.agency.substr(0, 5) != agency->code.substr(0, 5) ||
      !dm.depmdb().Exists("select dname from depm where dcode = :dcode", {{":dcode", load.agency}}))
    throw UserError(appraisal_file_msg::kFileError);
  load.agencies.push_back(agency->code);
  load.lines = lines.size() - 1;
  // A trailing line break is no line.
  if (!bytes.empty() && bytes.back() == '\n' && load.lines > 0 && lines.back().empty()) --load.lines;
  // The three-digit year gives the effective date, for example "114" becomes "1140101".
  const std::string date = load.year + "0101";

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Lines skipped here still count in load.lines, which is what LoadedText reports as the file
    // total.
    if (line.size() != kLineBytes || line[kLineBytes - 1] != 'F') continue;
    MocsRow r;
    r.year = load.year;
    r.idno = Trim(Col(line, 11, 20));
    r.depm = Col(line, 40, 49);
    r.formerPoint = FilePoint(Col(line, 72, 74), Col(line, 75, 77), Col(line, 142, 144));
    r.approvedPoint = FilePoint(Col(line, 127, 129), Col(line, 130, 132), Col(line, 145, 147));
    r.gradeKind = line[120] == 'G' ? "2" : "1";
    std::optional<PersonRow> p = ReadPerson(dm.Database1(), r.idno);
    // A person missing from the roster keeps empty roster fields, and that line's depm is not
    // added to agencies.
    if (!p) {
      r.memo = appraisal_file_msg::kNotInSystem;
    } else {
      if (std::find(load.agencies.begin(), load.agencies.end(), r.depm) == load.agencies.end())
        load.agencies.push_back(r.depm);
      r.name = p->Pname;
      r.pleve = p->Pleve;
      r.plevk = p->Plevk;
      r.pkind = p->Pkind;
      r.porga = p->Porga;
      r.pcopk = p->Pcopk;
      const std::string point = PointInKind(dm, r, date);
      // The first matching reason wins. Both points come from FilePoint as four characters, so the
      // string comparison orders them as numbers: approved "0475" against former "0460" counts as
      // promoted.
      if (point.empty() || point != r.formerPoint)
        r.memo = appraisal_file_msg::kPointDiffers;
      else if (p->Pupdk == code::change::kLeave)
        r.memo = appraisal_file_msg::kHasLeft;
      else if (p->Pupdk == code::change::kSelfPay)
        r.memo = appraisal_file_msg::kSelfPayment;
      else if (!(r.approvedPoint > r.formerPoint))
        r.memo = appraisal_file_msg::kNotPromoted;
      else
        r.eligible = true;
    }
    load.rows.push_back(std::move(r));
  }
  return load;
}

std::string ProblemCsv(const AppraisalFileLoad& load, size_t* replaced) {
  std::string text = std::string(appraisal_file_msg::kCsvHeader) + "\r\n";
  for (const MocsRow* r : load.Problems())
    text += r->idno + "," + r->name + "," + r->pleve + "," + r->approvedPoint + "," + r->memo + "\r\n";
  // The header and every row end in CR LF before the whole text is converted at once, so replaced
  // counts all characters that had no CP950 form.
  return Utf8ToCp950Lossy(text, replaced);
}

std::string ProblemCsvNote(size_t replaced) {
  if (replaced == 0) return {};
  return "問題資料表中有 " + std::to_string(replaced) + " 個字沒有 Big5 (CP950) 碼，已以「?」代替";
}

namespace {

AppraisalRequest FileRequest(const AppraisalFileLoad& load, const WorkMonth& workMonth) {
  AppraisalRequest r;
  r.date = load.year + "0101";
  r.workMonth = workMonth;
  // The request keeps its defaults for mode (Step) and reason (the appraisal reason), and it has
  // no chosen set or given point.
  r.kind = code::category::kEducator;  // the date is checked as the file gives it
  return r;
}

}  // namespace

AppraisalPlan PlanAppraisalFile(TDM1& dm, const AppraisalFileLoad& load, const WorkMonth& workMonth) {
  const AppraisalRequest r = FileRequest(load, workMonth);
  // The date and work month built from the file go through the same checks as a screen request
  // before any table is read.
  CheckAppraisalRequest(r);
  const PointLadder ladder = PointLadder::InForce(dm, r.date);
  if (ladder.Empty())
    throw UserError(dm.session().online ? personnel_msg::kNoSalaryTableOnline : personnel_msg::kNoSalaryTableOffline);
  AppraisalPlan plan;
  // Entries follow Eligible's order, which is file order, not the highest point first.
  for (const MocsRow* m : load.Eligible()) {
    AppraisalEntry e;
    e.person.Pidno = m->idno;
    e.person.Pname = m->name;
    e.person.Pkind = m->pkind;
    e.person.Plevk = m->plevk;
    e.person.Pleve = m->pleve;
    e.person.Porga = m->porga;
    e.person.Pcopk = m->pcopk;
    e.person.Pdepm = m->depm;
    e.person.Pupdd = m->pkind;  // Hodat: the person's category
    // The step starts from the roster's kind and point, not the file's approved point. An empty
    // result from Next is recorded with the top-of-table reason.
    e.newPoint = ladder.Next(m->pkind, m->plevk, m->pleve);
    if (e.newPoint.empty()) e.skipped = appraisal_msg::kSkipTop;
    plan.entries.push_back(std::move(e));
  }
  // Only reads: it fills refusedIdno and refusal when a change on the same date already exists.
  FindRunRefusal(dm.Database1(), r, plan);
  return plan;
}

AppraisalRun RunAppraisalFile(TDM1& dm, const AppraisalFileLoad& load, const WorkMonth& workMonth, Progress& progress,
                              const AgencyBackup& backup) {
  // Built the same way as inside the plan, so the posted records carry the same date and work
  // month that were checked.
  const AppraisalRequest r = FileRequest(load, workMonth);
  AppraisalRun run;
  run.plan = PlanAppraisalFile(dm, load, workMonth);
  // A refusal stops the run before any backup is made; a plan with no changes returns with no
  // backup and no records written.
  if (run.plan.Refused()) throw BatchRunFailure(run.plan.refusedIdno, run.plan.refusal);
  if (run.plan.Changes() == 0) return run;
  if (backup) run.backup = backup(dm);
  // AppraisalSteps posts each changing entry of run.plan and counts it in run.posted; any refusal
  // rolls back every record.
  PostAllOrNone(dm.Database1(), progress, appraisal_msg::kRunning,
                [&] { return AppraisalSteps(dm.Database1(), workMonth, r, run); });
  return run;
}

}  // namespace wm
