#include "personnel/BatchPoster.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

#include "common/Errors.h"
#include "common/IdNumber.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/Cases.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

using namespace code;

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A value as a screen's field takes it.
std::string Typed(const std::string& s) {
  return Trim(s);
}
std::string TypedCode(const std::string& s) {
  return Upper(Trim(s));
}

}  // namespace

std::string PersonClassOf(const PersonRow& p) {
  return code::PersonClassOf(p.Pupdk, p.Paddk);
}

BatchPoster::BatchPoster(const PostingContext& at) : at_(at) {}

// ---------------------------------------------------------------- the road

namespace {

// One step in a savepoint of its own: kept when it posts, taken back when it
// is refused (the refusal's text in refusal). A failure that ended the
// transaction, or any other exception, is thrown.
bool StepInSavepoint(Db& db, const std::function<void()>& post, std::string& refusal) {
  Savepoint savepoint(db, "batch_change");
  try {
    post();
    savepoint.Release();
    return true;
  } catch (const UserError& e) {
    savepoint.Undo();
    refusal = e.what();
  } catch (const DbError& e) {
    // A refused write (a repeated key) ends only the step; a failure that
    // ended the whole transaction ends the batch.
    if (!db.InTransaction()) throw;
    savepoint.Undo();
    refusal = e.what();
  }
  return false;
}

void RequireTransaction(Db& db) {
  if (!db.InTransaction()) throw std::logic_error("a batch needs the caller's transaction");
}

}  // namespace

// Every step first runs inside one savepoint of the whole batch: a savepoint
// journals each page it changes once (and, in a keyed database, encrypts the
// copy), so a savepoint per step would journal the pages every step touches
// again. When any step is refused, the whole batch is taken back and runs
// again with a savepoint per step, so that a refused step leaves nothing and
// the others stay, as they would have, and every refusal is found.
std::vector<BatchRefusal> RunBatchSteps(Db& db, const BatchSteps& steps, Progress& progress,
                                        const std::string& caption) {
  RequireTransaction(db);
  const auto total = static_cast<int64_t>(steps.count);
  progress.Start(caption, total);
  {
    Savepoint all(db, "batch_all");
    try {
      for (size_t i = 0; i < steps.count; ++i) {
        steps.post(i);
        progress.Step();
      }
      all.Release();
      return {};
    } catch (const UserError&) {
    } catch (const DbError&) {
      if (!db.InTransaction()) throw;
    }
    all.Undo();
  }
  if (steps.restart) steps.restart();
  progress.Start(caption, total);
  std::vector<BatchRefusal> refusals;
  for (size_t i = 0; i < steps.count; ++i) {
    std::string refusal;
    if (!StepInSavepoint(db, [&] { steps.post(i); }, refusal)) {
      BatchRefusal r = steps.who(i);
      r.message = std::move(refusal);
      refusals.push_back(std::move(r));
    }
    progress.Step();
  }
  return refusals;
}

void PostAllOrNone(Db& db, Progress& progress, const std::string& caption, const std::function<BatchSteps()>& plan,
                   const std::function<void()>& beforeCommit) {
  BatchSteps steps;
  size_t running = 0;
  try {
    Transaction tx(db);
    steps = plan();
    BatchSteps tracked = steps;
    tracked.post = [&](size_t i) {
      running = i;
      steps.post(i);
    };
    std::vector<BatchRefusal> refusals = RunBatchSteps(db, tracked, progress, caption);
    if (!refusals.empty()) {
      BatchRefusal first = std::move(refusals.front());
      refusals.erase(refusals.begin());
      throw BatchRunFailure(std::move(first.idno), std::move(first.message), std::move(refusals));
    }
    running = steps.count;
    if (beforeCommit) beforeCommit();
    tx.Commit();
  } catch (const BatchRunFailure&) {
    progress.Finish();
    throw;
  } catch (const std::exception& e) {
    progress.Finish();
    throw BatchRunFailure(running < steps.count ? steps.who(running).idno : std::string(), e.what());
  }
  progress.Finish();
}

BatchRunFailure::BatchRunFailure(std::string idno, std::string rule, std::vector<BatchRefusal> others)
    : UserError([&] {
        std::string text = rule + "\n" + idno + kWriteFailed;
        for (const BatchRefusal& r : others) text += "\n" + r.idno + "：" + r.message;
        return text;
      }()),
      idno_(std::move(idno)),
      rule_(std::move(rule)),
      others_(std::move(others)) {}

// ---------------------------------------------------------------- changes

BatchResult BatchPoster::PostAll(const std::vector<BatchChange>& changes) {
  NullProgress progress;
  return PostAll(changes, progress);
}

BatchResult BatchPoster::PostAll(const std::vector<BatchChange>& changes, Progress& progress) {
  BatchResult result;
  result.posted.reserve(changes.size());
  BatchSteps steps;
  steps.count = changes.size();
  steps.who = [&](size_t i) { return BatchRefusal{changes[i].row, TypedCode(changes[i].idno), {}}; };
  steps.post = [&](size_t i) {
    const BatchChange& c = changes[i];
    if (!c.fault.empty()) throw UserError(c.fault);
    result.posted.push_back(PostOne(c));
  };
  steps.restart = [&] { result.posted.clear(); };
  result.refusals = RunBatchSteps(at_.db(), steps, progress);
  return result;
}

bool BatchPoster::Post(const BatchChange& c, BatchResult& result) {
  Db& db = at_.db();
  RequireTransaction(db);
  std::string refusal = c.fault;
  if (refusal.empty() && StepInSavepoint(db, [&] { result.posted.push_back(PostOne(c)); }, refusal)) return true;
  result.refusals.push_back({c.row, TypedCode(c.idno), std::move(refusal)});
  return false;
}

BatchPosted BatchPoster::PostOne(const BatchChange& c) {
  if (Trim(c.kind) == "C") {
    CaseEvent event = Case(c);
    ChangeRecord r;
    r.HIDNO = event.HIDNO;
    r.HUPDK = event.HUPDK;
    r.HADDK = event.HADDK;
    r.HDATE = event.HDATE;
    r.HPRDT = event.HPRDT;
    r.Hno = event.HNO;
    return {c.row, std::move(r), std::move(event)};
  }
  return {c.row, Posted(c)};
}

ChangeRecord BatchPoster::Posted(const BatchChange& c) {
  const std::string kind = Trim(c.kind);
  if (kind == change::kJoin) return Join(c);
  if (kind == change::kSalary) return Salary(c);
  if (kind == change::kLeave) return Leave(c);
  if (kind == change::kOther) return Other(c);
  throw UserError("異動別「" + c.kind + "」有誤");
}

// A code must be one of the screen's list (code table KEYN).
void BatchPoster::CheckCode(const char* group, const std::string& code, const std::string& what) {
  if (code.empty()) return;
  auto key = std::make_pair(std::string(group), code);
  auto it = codes_.find(key);
  if (it == codes_.end()) it = codes_.emplace(key, !at_.dm.CodeText(group, code).empty()).first;
  if (!it->second) throw UserError(what + "「" + code + "」不在代碼表中");
}

// A point must be one of the list the screen offers: the salary-point table's
// points for the category and kind on the work month's first day.
void BatchPoster::CheckPoint(const std::string& category, const std::string& levk, const std::string& leve) {
  if (category.empty() || levk.empty() || leve.empty()) return;
  const WorkMonth& month = at_.month;
  const std::vector<std::string>& points = PointsInForce(category, levk);
  if (std::find(points.begin(), points.end(), leve) == points.end())
    throw UserError("俸(薪)點「" + leve + "」不在" + month.text() + "的薪點表中");
}

const std::vector<std::string>& BatchPoster::PointsInForce(const std::string& category, const std::string& levk) {
  auto key = std::make_pair(category, levk);
  auto it = points_.find(key);
  if (it == points_.end())
    it =
        points_.emplace(key, SalaryPointsInForce(at_.dm.saladb(), category, levk, at_.month.FirstDay())).first;
  return it->second;
}

PersonRow BatchPoster::RosterRow(const BatchChange& c) {
  std::optional<PersonRow> p = ReadPerson(at_.db(), TypedCode(c.idno));
  if (!p) throw UserError(batch_msg::kNotInRoster);
  if (!c.personClass.empty() && c.personClass != PersonClassOf(*p)) throw UserError(batch_msg::kNotOfPersonClass);
  return *p;
}

ChangeRecord BatchPoster::Join(const BatchChange& c) {
  JoinerLookup who = LookUpJoiner(at_.db(), TypedCode(c.idno));
  if (who.status == JoinerStatus::Enrolled) throw UserError(personnel_msg::kAlreadyJoined);
  PersonRow p;
  if (who.row) {
    p = *who.row;  // joins again: name and birth date may be changed
  } else {
    p.Pidno = TypedCode(c.idno);
  }
  if (!Typed(c.name).empty()) p.Pname = Typed(c.name);
  if (!Typed(c.birth).empty()) p.Pbird = Typed(c.birth);
  ChangeRecord r = NewJoining(at_.dm.session());
  r.HPRDT = at_.month.text();
  r.HIDNO = p.Pidno;
  r.HKIND = Typed(c.category);
  r.HLEVK = Typed(c.levk);
  r.HLEVE = Typed(c.leve);
  r.HADDK = TypedCode(c.reason);
  r.HDATE = Typed(c.date);
  r.Hodat = Typed(c.formerCategory);
  r.Holek = Typed(c.formerLevk);
  r.Holev = Typed(c.formerLeve);
  CheckJoin(r, p);
  return PostJoiningInTransaction(at_, r, p);
}

void BatchPoster::CheckJoin(const ChangeRecord& r, const PersonRow& p) {
  ValidateFields(r, at_.month);
  if (!p.Pbird.empty()) ValidatePbird(p.Pbird);
  CheckCode("C1", r.HKIND, "身分別");
  CheckCode("C8", r.HLEVK, "俸點類別");
  if (const char* reasons = ReasonTable(r.HUPDK)) CheckCode(reasons, r.HADDK, "加入原因");
  // The category and kind agree before the point is looked for in their list.
  CheckJoining(at_, r, p);
  CheckPoint(r.HKIND, r.HLEVK, r.HLEVE);
}

ChangeRecord BatchPoster::Salary(const BatchChange& c) {
  const PersonRow p = RosterRow(c);
  // The record's kind follows the roster list the change is made from.
  const std::string personClass = c.personClass.empty() ? PersonClassOf(p) : c.personClass;
  ChangeRecord r = NewSalaryChange(at_, p, personClass, PointsInForce(p.Pkind, p.Plevk));
  const bool ordinary = personClass == person::kCurrent;
  if (ordinary) r.HADDK = TypedCode(c.reason);
  if (!Typed(c.levk).empty()) r.HLEVK = Typed(c.levk);
  if (!Typed(c.leve).empty()) r.HLEVE = Typed(c.leve);  // else the screen's default, one step up
  r.HDATE = Typed(c.date);
  ValidateFields(r, at_.month);
  if (ordinary) CheckCode(ReasonTable(change::kSalary), r.HADDK, "變更原因");
  CheckCode("C8", r.HLEVK, "俸點類別");
  CheckPoint(r.HKIND, r.HLEVK, r.HLEVE);
  return PostSalaryChangeInTransaction(at_, r, p);
}

ChangeRecord BatchPoster::Leave(const BatchChange& c) {
  const PersonRow p = RosterRow(c);
  if (PersonClassOf(p) != "0") throw UserError(batch_msg::kNotCurrentStaff);
  const WorkMonth& month = at_.month;
  ChangeRecord r = NewLeaving(at_.dm.session());
  r.HPRDT = month.text();
  r.HIDNO = p.Pidno;
  r.HDATE = Typed(c.date);
  r.HADDK = TypedCode(c.reason);
  ValidateHDATE(r, month);
  ValidateHADDK(r);
  if (r.HADDK == leave::kPointAfterLeft) throw UserError(batch_msg::kZOnlyAfterLeaving);
  CheckCode(ReasonTable(change::kLeave), r.HADDK, "退離原因");
  std::string target;
  if (r.HADDK == leave::kTransferOut) {
    target = TypedCode(c.targetAgency);
    if (!target.empty() && !at_.dm.FindAgencyName(target)) throw UserError(msg::kBadAgencyCode);
  }
  CheckLeaving(r, p, target, month);
  // From 10609 on the screen asks, for a parental leave without pay, whether
  // a full self-payment follows (LeavingOffersSelfPayment); a batch answers
  // no: the leave alone.
  return PostLeavingInTransaction(at_, r, p, target);
}

ChangeRecord BatchPoster::Other(const BatchChange& c) {
  const PersonRow p = RosterRow(c);
  OtherChange o;
  o.option = TypedCode(c.reason);
  o.newValue = Typed(c.value);
  if (o.option == "A") o.newValue = Upper(o.newValue);
  o.date = Typed(c.date);
  if (o.date.empty()) o.date = at_.month.FirstDay();
  CheckCode(ReasonTable(change::kOther), o.option, "異動選項");
  return PostOtherChangeInTransaction(at_, p, o);
}

// A case event by the rules of the case screens: a joining completed from the
// roster as the joining screen completes it, the other events on the case
// named (or the person's newest case).
CaseEvent BatchPoster::Case(const BatchChange& c) {
  Db& db = at_.db();
  const std::string action = Trim(c.caseAction);
  const std::string idno = TypedCode(c.idno);
  if (action == "join") {
    if (!IsValidIdNumber(idno)) throw UserError(personnel_msg::kBadIdNumber);
    CaseRecord k = NewCase(at_.dm.session());
    k.HPRDT = at_.month.text();
    k.IDNO = idno;
    if (std::optional<PersonRow> p = ReadPerson(db, idno)) {
      k.NAME = p->Pname;
      k.KIND = p->Pkind;
      k.LEVK = p->Plevk;
      k.LEVE = p->Pleve;
    }
    if (!Typed(c.name).empty()) k.NAME = Typed(c.name);
    if (!Typed(c.category).empty()) k.KIND = Typed(c.category);
    if (!Typed(c.levk).empty()) k.LEVK = Typed(c.levk);
    if (!Typed(c.leve).empty()) k.LEVE = Typed(c.leve);
    k.STDT = Typed(c.date);
    k.EDDT = Typed(c.endDate);
    k.SN_PRE = TypedCode(c.formerCase);
    const std::string payment = TypedCode(c.payment);
    if (!payment.empty() && payment != "C" && payment != "P") throw UserError("繳費方式「" + payment + "」有誤 (C, P)");
    SetPaymentChoice(k, payment == "P");
    CheckCode("C1", k.KIND, "身分別");
    CheckCode("C8", k.LEVK, "俸點類別");
    // The case's own rules first (a kind that does not go with the category
    // is that, not a point missing from a list), then the screen's list.
    CheckCaseJoining(at_, k);
    CheckPoint(k.KIND, k.LEVK, k.LEVE);
    const CaseRecord stored = PostCaseJoiningInTransaction(at_, k);
    return ReadCaseEvents(db, stored.SN).front();
  }
  // The case changed.
  std::string sn = TypedCode(c.caseNumber);
  if (sn.empty()) {
    std::vector<CaseRecord> cases = ReadCasesOf(db, idno);
    if (cases.empty()) throw UserError(case_msg::kNoSuchCase);
    sn = cases.front().SN;
  }
  std::optional<CaseRecord> k = ReadCase(db, sn);
  if (!k || k->IDNO != idno) throw UserError(case_msg::kNoSuchCase);
  if (action == "salary") {
    const std::string levk = Typed(c.levk).empty() ? k->LEVK : Typed(c.levk);
    CheckCode("C8", levk, "俸點類別");
    CheckCaseSalaryChange(db, *k, Typed(c.date), levk, Typed(c.leve), at_.month);
    CheckPoint(k->KIND, levk, Typed(c.leve));
    return PostCaseSalaryChangeInTransaction(at_, sn, Typed(c.date), levk, Typed(c.leve));
  }
  if (action == "return") return PostCaseExitInTransaction(at_, sn, "4", Typed(c.date));
  if (action == "transfer") {
    const std::string target = TypedCode(c.targetAgency);
    if (!target.empty() && !at_.dm.FindAgencyName(target)) throw UserError(msg::kBadAgencyCode);
    return PostCaseExitInTransaction(at_, sn, "5", Typed(c.date), target);
  }
  if (action == "early") return PostEarlyPaymentInTransaction(at_, sn).event;
  throw UserError("育嬰自繳異動「" + c.caseAction + "」有誤");
}

}  // namespace wm
