/*
 * Runs a batch change of salary points for the current staff of one category.
 * CheckAppraisalRequest validates the request. The PointLadder built from the salary table in
 * force on the date gives each level kind its points in order. Plan turns each selected person
 * into an entry with a new point or a reason for skipping. FindRunRefusal refuses the whole run
 * when a planned person already has a point change on that date. RunAppraisal plans once to refuse
 * or stop early, can back up the agency database, then replans and posts inside PostAllOrNone
 * through the steps from AppraisalSteps.
 */
#include "batch/Appraisal.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/Prompter.h"
#include "common/RocDate.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/PercRecord.h"
#include "store/SafeFiles.h"
#include "store/SalaRecord.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

bool AllDigits(const std::string& s, size_t n) {
  // True only for exactly n characters, all ASCII digits; AllDigits("", 7) is false.
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The new point of one person, or why the person is skipped.
void Decide(const PointLadder& ladder, const AppraisalRequest& r, AppraisalEntry& e) {
  const PersonRow& p = e.person;
  // A given point is used as it is, without being looked up in the ladder.
  if (r.mode == AppraisalMode::GivenPoint) {
    e.newPoint = r.point;
    return;
  }
  // Grades moves 1 to 3 steps (a request of 5 moves 3, a request of 0 moves 1); every other ladder
  // mode moves one step.
  const int steps = r.mode == AppraisalMode::Grades ? std::clamp(r.grades, 1, 3) : 1;
  std::string point = p.Pleve;
  for (int i = 0; i < steps; ++i) {
    std::string next = ladder.Next(p.Pkind, p.Plevk, point);
    // With ladder [a, b, c] and Pleve b, two steps reach c and then find no next point after it. c
    // is in the table, so the person is skipped as at the top. A Pleve that is not in the table
    // fails on the first step and is skipped as not in the table.
    if (next.empty()) {
      e.skipped = ladder.Has(p.Pkind, p.Plevk, point) ? appraisal_msg::kSkipTop : appraisal_msg::kSkipNotInTable;
      return;
    }
    point = std::move(next);
  }
  e.newPoint = point;
}

AppraisalPlan Plan(TDM1& dm, const PointLadder& ladder, const AppraisalRequest& r) {
  AppraisalPlan plan;
  // Only the current personnel rows of the kind, highest point first, which is also the order of
  // the entries and of the summary lines.
  Stmt st = dm.Database1().Prepare(std::string("select * from perc where pkind = :pkind and ") + sql::kPercCurrent +
                                   " \norder by pleve desc");
  st.Bind(":pkind", r.kind);
  const PercColumns cols(st);
  std::set<std::string> listed;
  while (st.Step()) {
    AppraisalEntry e;
    e.person = cols.Read(st);
    listed.insert(e.person.Pidno);
    // An explicit chosen set replaces the PFLAG tick. positiveList keeps the ticked persons when
    // true and the unticked ones when false.
    const bool ticked = r.chosen ? r.chosen->count(e.person.Pidno) > 0 : e.person.PFLAG == "T";
    if (ticked != r.positiveList) continue;
    Decide(ladder, r, e);
    plan.entries.push_back(std::move(e));
  }
  // Chosen numbers not found among the current persons of the kind still get an entry, skipped as
  // not listed, so the summary names them.
  if (r.chosen)
    for (const std::string& idno : *r.chosen)
      if (!listed.count(idno)) {
        AppraisalEntry e;
        e.person.Pidno = idno;
        e.skipped = appraisal_msg::kNotListed;
        plan.entries.push_back(std::move(e));
      }
  // Called last, so the refusal looks only at the entries just planned.
  FindRunRefusal(dm.Database1(), r, plan);
  return plan;
}

PointLadder LadderOrRefuse(TDM1& dm, const AppraisalRequest& r) {
  PointLadder ladder = PointLadder::InForce(dm, r.date);
  if (ladder.Empty())
    throw UserError(dm.session().online ? personnel_msg::kNoSalaryTableOnline : personnel_msg::kNoSalaryTableOffline);
  return ladder;
}

}  // namespace

std::optional<WorkMonth> MonthOfField(std::string_view text) {
  // Only a five-character text is parsed; any other length gives no month.
  return text.size() == 5 ? WorkMonth::Parse(text) : std::nullopt;
}

void CheckAppraisalRequest(const AppraisalRequest& r) {
  // The checks run in this order, and the first failure is thrown: date and month both empty, then
  // the date's seven digits, the month, the civil-category date, and last the point and reason.
  if (r.date.empty() && !r.workMonth) throw FieldRefusal("", appraisal_msg::kIncomplete);
  if (!AllDigits(r.date, 7)) throw FieldRefusal("HDATE", appraisal_msg::kWholeDate);
  if (!r.workMonth) throw FieldRefusal("HPRDT", appraisal_msg::kWholeMonth);
  // The date is known to be seven digits here. For the civil category its last four must be 0101,
  // so 1120101 passes and 1120701 is refused.
  if (r.kind == code::category::kCivil && r.date.substr(3, 4) != "0101")
    throw FieldRefusal("HDATE", posting_msg::kAppraisalDate);
  // A run without its point or reason would be refused by the posting rules
  // at its first person; it is refused before it starts.
  if ((r.mode == AppraisalMode::GivenPoint && r.point.empty()) || r.reason.empty())
    throw FieldRefusal("", appraisal_msg::kIncomplete);
}

// ---------------------------------------------------------------- point ladder

PointLadder PointLadder::InForce(TDM1& dm, const std::string& date) {
  PointLadder ladder;
  Stmt st = dm.saladb().Prepare(std::string("select skind, slevk, sleve from sala where ") + sql::kSalaInForce +
                                " order by skind, slevk, sleve");
  // Rows come sorted by kind, level kind and point, so each list in the ladder is in ascending
  // text order, the order that Next steps through.
  st.Bind(":sdate", date);
  while (st.Step()) ladder.Add(st.Text(0), st.Text(1), st.Text(2));
  return ladder;
}

void PointLadder::Add(const std::string& kind, const std::string& levk, const std::string& point) {
  points_[{kind, levk}].push_back(point);
}

bool PointLadder::Has(const std::string& kind, const std::string& levk, const std::string& point) const {
  auto it = points_.find({kind, levk});
  return it != points_.end() && std::find(it->second.begin(), it->second.end(), point) != it->second.end();
}

std::string PointLadder::Next(const std::string& kind, const std::string& levk, const std::string& current) const {
  auto it = points_.find({kind, levk});
  if (it == points_.end()) return {};
  const std::vector<std::string>& v = it->second;
  auto at = std::find(v.begin(), v.end(), current);
  // There is no next point when the point is absent, is the last one, or is followed by a copy of
  // itself; in [a, b, c], Next(b) is c and Next(c) is empty.
  if (at == v.end() || at + 1 == v.end() || *(at + 1) == current) return {};
  return *(at + 1);
}

// ---------------------------------------------------------------- plan

size_t AppraisalPlan::Changes() const {
  return static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [](const AppraisalEntry& e) { return e.skipped.empty(); }));
}
size_t AppraisalPlan::Skipped() const {
  // Every entry either has a skip reason or has none, so the two counts add up to the number of
  // entries.
  return entries.size() - Changes();
}

AppraisalPlan PlanAppraisal(TDM1& dm, const AppraisalRequest& r) {
  return Plan(dm, LadderOrRefuse(dm, r), r);
}

void FindRunRefusal(Db& db, const AppraisalRequest& r, AppraisalPlan& plan) {
  // Cleared first, so replanning never keeps the refusal of an earlier plan.
  plan.refusal.clear();
  plan.refusedIdno.clear();
  // The persons with a salary-point change on the date in the month, read
  // once (HasSalaryChangeOnDate for each person asked as many times).
  std::set<std::string> changedOnDate;
  {
    Stmt st = db.Prepare("select hidno from hist where hprdt = :sprdt and hdate = :sdate and hupdk = '1'");
    st.Bind(":sprdt", r.workMonth ? r.workMonth->text() : std::string()).Bind(":sdate", r.date);
    while (st.Step()) changedOnDate.insert(st.Text(0));
  }
  for (const AppraisalEntry& e : plan.entries) {
    // Skipped persons get no change, so their earlier changes never refuse the run; only the first
    // clash in entry order is reported.
    if (!e.skipped.empty()) continue;
    if (changedOnDate.count(e.person.Pidno)) {
      plan.refusedIdno = e.person.Pidno;
      plan.refusal = posting_msg::kOneSalaryChangePerDate;
      return;
    }
  }
}

std::string AppraisalDoneText(const AppraisalRun& run) {
  std::string text = std::string(appraisal_msg::kDone) + "\n變俸：" + std::to_string(run.posted) + " 人，略過：" +
                     std::to_string(run.plan.Skipped()) + " 人";
  // The backup line appears only when a backup path was recorded.
  if (!run.backup.empty()) text += "\n執行前已備份至 " + run.backup.string();
  return text;
}

std::string AppraisalSummary(const AppraisalPlan& plan, size_t maxLines) {
  std::ostringstream s;
  if (plan.Refused()) s << "無法執行：" << plan.refusal << "（" << plan.refusedIdno << " 已有相同生效日之變俸）\n";
  s << "將變俸：" << plan.Changes() << " 人，略過：" << plan.Skipped() << " 人";
  size_t shown = 0;
  bool header = false;
  for (const AppraisalEntry& e : plan.entries) {
    if (!e.skipped.empty()) continue;
    if (!header) s << "\n【變俸】", header = true;
    // shown counts every entry, but only the first maxLines are written: with maxLines 2 and five
    // changes, two lines appear, then "…另 3 人".
    if (shown++ < maxLines)
      s << "\n" << e.person.Pidno << " " << e.person.Pname << " " << e.person.Pleve << "→" << e.newPoint;
  }
  if (shown > maxLines) s << "\n…另 " << shown - maxLines << " 人";
  // Reset so the skipped list gets its own limit of maxLines.
  shown = 0;
  header = false;
  for (const AppraisalEntry& e : plan.entries) {
    if (e.skipped.empty()) continue;
    if (!header) s << "\n【略過】", header = true;
    if (shown++ < maxLines)
      s << "\n" << e.person.Pidno << " " << e.person.Pname << " " << e.person.Pleve << "：" << e.skipped;
  }
  if (shown > maxLines) s << "\n…另 " << shown - maxLines << " 人";
  return s.str();
}

// ---------------------------------------------------------------- backup

fs::path CopyAgencyToBackupFolder(TDM1& dm) {
  const Session& s = dm.session();
  std::optional<AgencyDatabase> db = dm.GetAgencyDatabase(s.agencyCode);
  // The agency must have a database entry; without one nothing is copied.
  if (!db) throw UserError(msg::kDbFileMissing);
  const fs::path from = s.Resolve(std::string_view(db->path));
  const fs::path folder = s.programFolder / "BACKUP";
  CreateOwnerOnlyFolders(folder);
  const CivilTime t = s.GetClock().Now();
  char stamp[32];
  // The local clock time, year to second, each part zero-padded to its width, gives one name per
  // second.
  snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute,
           t.second);
  // The agency code was checked when the agency was made (ten letters and digits).
  fs::path to = folder / (s.agencyCode + "-" + stamp + ".db");
  // Copies made within the same second get -2, -3 and so on, so an earlier backup is never
  // overwritten.
  for (int n = 2; fs::exists(to); ++n) to = folder / (s.agencyCode + "-" + stamp + "-" + std::to_string(n) + ".db");
  CopyDatabaseFile(from, to);
  return to;
}

// ---------------------------------------------------------------- run

ChangeRecord AppraisalRecord(const PersonRow& p, const AppraisalRequest& r, const std::string& newPoint) {
  ChangeRecord c;
  c.HIDNO = p.Pidno;
  c.HKIND = p.Pkind;
  c.HDEPM = p.Pdepm;
  c.HORGA = p.Porga;
  // The level kind stays as it was and only the point changes; the old level kind, point and date
  // go into Holek, Holev and Hodat.
  c.HLEVK = p.Plevk;
  c.HLEVE = newPoint;
  c.HUPDK = code::change::kSalary;
  c.HADDK = r.reason;
  c.HCOPK = p.Pcopk;
  c.HPRDT = r.workMonth ? r.workMonth->text() : std::string();
  c.HDATE = r.date;
  c.HVDAT = r.date;
  c.Holek = p.Plevk;
  c.Holev = p.Pleve;
  c.Hodat = p.Pupdd;
  return c;
}

AppraisalRun RunAppraisal(TDM1& dm, const AppraisalRequest& r, Progress& progress, const AgencyBackup& backup) {
  CheckAppraisalRequest(r);
  const PointLadder ladder = LadderOrRefuse(dm, r);
  AppraisalRun run;
  {
    const AppraisalPlan before = Plan(dm, ladder, r);
    // This first plan decides, before any backup, whether the run is refused or has nothing to
    // post; with no changes it returns that plan, with posted 0 and no backup.
    if (before.Refused()) throw BatchRunFailure(before.refusedIdno, before.refusal);
    if (before.Changes() == 0) {
      run.plan = before;
      return run;
    }
  }
  // The backup callback is optional; without one run.backup stays empty and the done text leaves
  // out the backup line.
  if (backup) run.backup = backup(dm);

  Db& db = dm.Database1();
  // The records carry the month entered on the screen (checked by the plan).
  const WorkMonth month = *r.workMonth;
  progress.Start(appraisal_msg::kRunning, 0);
  PostAllOrNone(db, progress, appraisal_msg::kRunning, [&] {
    run.plan = Plan(dm, ladder, r);  // again, under the write lock
    return AppraisalSteps(db, month, r, run);
  });
  return run;
}

BatchSteps AppraisalSteps(Db& db, const WorkMonth& month, const AppraisalRequest& r, AppraisalRun& run) {
  BatchSteps steps;
  steps.count = run.plan.entries.size();
  // Reports the 1-based position and the person's number for the step that failed.
  steps.who = [&run](size_t i) { return BatchRefusal{i + 1, run.plan.entries[i].person.Pidno, {}}; };
  // month is copied, but db, r and run are held by reference and must outlive the steps, as they
  // do inside RunAppraisal.
  steps.post = [&db, month, &r, &run](size_t i) {
    const AppraisalEntry& e = run.plan.entries[i];
    // Skipped entries are passed over, so only entries with a new point are checked and posted.
    if (!e.skipped.empty()) return;
    ChangeRecord c = AppraisalRecord(e.person, r, e.newPoint);
    CheckChange(db, month, c);
    PostChangeInTransaction(db, month, c);
    ++run.posted;
  };
  // When the steps restart, the count goes back to zero, so posted reflects only the last pass.
  steps.restart = [&run] { run.posted = 0; };
  return steps;
}

}  // namespace wm
