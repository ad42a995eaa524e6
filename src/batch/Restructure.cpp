/*
 * Moves the open agency's movable staff into a newly created agency database. Each person gets
 * leaving and transfer records in the old database and a first history row plus a roster row in
 * the new one. RestructureAgency checks the request fields in order, counts the staff and asks for
 * confirmation, asking again when the new agency already exists. It then writes the backup,
 * creates and keys the new database, and posts all or none. The old side runs through
 * PostAllOrNone, and the new side runs in its own transaction guarded by a savepoint that a
 * restart undoes.
 */
#include "batch/Restructure.h"

#include "batch/Transfer.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/PercRecord.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

namespace {

// The staff the new agency takes over.
const std::string kStaff = std::string("select * from perc where ") + sql::kPercMovable;

Param Nullable(const char* name, const std::string& s) {
  // An empty text is bound as SQL NULL rather than as an empty string.
  return s.empty() ? Param(name, nullptr) : Param(name, s);
}

// The person's first record and roster row in the new agency's database.
void CopyToRestructuredAgency(Db& to, const PersonRow& p, const WorkMonth& month, const std::string& level,
                              const std::string& code, const std::string& date) {
  // A person on self-payment whose Paddk is not the end code gets change codes "A"/"2"; everyone
  // else gets "2"/"B".
  const bool selfPayment = p.Pupdk == code::change::kSelfPay && p.Paddk != code::selfpay::kEnd;
  const std::string updk = selfPayment ? "A" : "2", addk = selfPayment ? "2" : "B";
  // The effective date fills HDATE, HVDAT and Hodat. Hodep, Holek and Holev keep the person's
  // values from the old agency, and Hno starts at 1.
  to.Exec(
      "insert into hist (HIDNO, HPRDT, HLEVE, HDATE, HVDAT, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HNOTE, "
      "Hodep, Holek, Holev, Hodat, Hno) values (:HIDNO, :HPRDT, :HLEVE, :HDATE, :HDATE, :HUPDK, :HDEPM, :HKIND, "
      ":HORGA, :HADDK, :HLEVK, :HCOPK, :HNOTE, :Hodep, :Holek, :Holev, :HDATE, 1)",
      {{":HIDNO", p.Pidno},
       {":HPRDT", month.text()},
       {":HLEVE", p.Pleve},
       {":HDATE", date},
       {":HUPDK", updk},
       {":HDEPM", code},
       Nullable(":HKIND", p.Pkind),
       Nullable(":HORGA", level),
       {":HADDK", addk},
       Nullable(":HLEVK", p.Plevk),
       Nullable(":HCOPK", p.Pcopk),
       {":HNOTE", restructure_msg::kNote},
       Nullable(":Hodep", p.Pdepm),
       Nullable(":Holek", p.Plevk),
       Nullable(":Holev", p.Pleve)});
  // The roster row takes the new agency's code and level and the effective date as PUPDD, and it
  // starts unticked (PFLAG 'F').
  to.Exec(
      "insert into perc (PIDNO, PNAME, PBIRD, PKIND, PDEPM, PORGA, PLEVK, PLEVE, PCOPK, PUPDK, PADDK, PUPDD, PNOTE, "
      "PADDD, PFLAG) values (:PIDNO, :PNAME, :PBIRD, :PKIND, :PDEPM, :PORGA, :PLEVK, :PLEVE, :PCOPK, :PUPDK, :PADDK, "
      ":PUPDD, :PNOTE, :PADDD, 'F')",
      {{":PIDNO", p.Pidno},
       Nullable(":PNAME", p.Pname),
       Nullable(":PBIRD", p.Pbird),
       Nullable(":PKIND", p.Pkind),
       {":PDEPM", code},
       Nullable(":PORGA", level),
       Nullable(":PLEVK", p.Plevk),
       Nullable(":PLEVE", p.Pleve),
       Nullable(":PCOPK", p.Pcopk),
       {":PUPDK", updk},
       {":PADDK", addk},
       {":PUPDD", date},
       {":PNOTE", restructure_msg::kNote},
       Nullable(":PADDD", p.Paddd)});
}

}  // namespace

std::string restructure_msg::Confirm(const std::string& fromCode, const std::string& fromName,
                                    const std::string& toCode, const std::string& toName, size_t persons) {
  return "確定要執行機關改制？\n改制前：" + fromCode + " " + fromName + "\n改制後：" + toCode + " " + toName +
         "\n移轉人數：" + std::to_string(persons) + " 人";
}

RestructureRun RestructureAgency(TDM1& dm, const RestructureRequest& r, Prompter& prompter, Progress& progress,
                                 const AgencyBackup& backup) {
  Session& s = dm.session();
  // A missing date or work month refuses the whole request before the target agency is looked up.
  if (r.date.empty() || !r.workMonth) throw FieldRefusal("", restructure_msg::kIncomplete);
  const WorkMonth& month = *r.workMonth;
  std::optional<TDM1::DepmRow> target =
      IsWellFormedAgencyCode(r.newCode) ? dm.GetDepm(r.newCode) : std::optional<TDM1::DepmRow>();
  // The target must be a well-formed code with a name, address and level in the agency list, and
  // it must differ from the open agency.
  if (!target || target->dname.empty() || target->daddr.empty() || target->dorga.empty() || r.newCode == s.agencyCode)
    throw FieldRefusal("CODE", restructure_msg::kIncompleteAgency);
  ScriptedPrompter said;
  // The scripted prompter catches the message the date check would show, so it can be raised as
  // the date field's refusal.
  if (!IsValidRocDate(r.date, &said)) throw FieldRefusal("HDATE", said.LastMessage());
  if (std::optional<std::string> error = WorkMonthError(month.text(), s.GetClock()))
    throw FieldRefusal("HPRDT", *error);
  const std::string latest = dm.LatestWorkMonth();
  // A work month earlier than the latest one already recorded is refused.
  if (!latest.empty() && month < latest) throw FieldRefusal("HPRDT", transfer_msg::kLaterChanges);
  // The date is YYYMMDD, so this takes the day. For "1140115" the day is "15", and the message
  // depends on whether the work month contains that date.
  if (r.date.substr(5, 2) != "01")
    throw FieldRefusal("HDATE", !month.Contains(r.date) ? posting_msg::kTransferNextFirst
                                                                   : posting_msg::kLeaveTransferThisMonth);
  if (dm.NobodyEnrolled()) throw FieldRefusal("", restructure_msg::kNobodyLeft);

  RestructureRun run;
  size_t persons = 0;
  {
    Stmt st = dm.Database1().Prepare(kStaff);
    while (st.Step()) ++persons;
  }
  if (!prompter.AskYesNo(restructure_msg::Confirm(s.agencyCode, s.agencyName, r.newCode, target->dname, persons)))
    return run;
  if (dm.AgencyExists(r.newCode) && !prompter.AskYesNo(restructure_msg::kRebuild)) return run;
  if (backup) run.backup = backup(dm);
  // The new database: the template, keyed with a new agency password,
  // registered, its agency record from the agency list.
  run.database = dm.CreateAgencyDatabase(r.newCode, s.GetClock(), &prompter);
  std::optional<AgencyDatabase> made = dm.GetAgencyDatabase(r.newCode);
  if (!made) throw UserError(msg::kDbFileMissing);
  Db& to = dm.restructure();
  Db& from = dm.Database1();
  // The new database opens under its own path and password, resolved against the session, before
  // any rows are written to it.
  KeyAndVacuum(to, s.Resolve(std::string_view(made->path)).string(), made->password);

  std::vector<PersonRow> staff;
  try {
    // The new agency's rows are written in its own transaction, committed
    // just before the old agency's: a failure before that leaves both as
    // they were.
    Transaction toTx(to);
    // What the steps wrote there is taken back with them when they run again.
    std::optional<Savepoint> written;
    PostAllOrNone(
        from, progress, "",
        [&] {
          // The step builder may run again on a restart, so the staff list is read afresh each
          // time.
          staff.clear();
          Stmt st = from.Prepare(kStaff);
          const PercColumns cols(st);
          while (st.Step()) staff.push_back(cols.Read(st));
          BatchSteps steps;
          steps.count = staff.size();
          // A refusal names the person's 1-based position and identity number.
          steps.who = [&](size_t i) { return BatchRefusal{i + 1, staff[i].Pidno, {}}; };
          steps.post = [&](size_t i) {
            const PersonRow& p = staff[i];
            // For each person the old database gets the leaving and the transfer record first, and
            // only then are the new database's rows written.
            PostTransferLeaving(dm, p, month, r.date);
            RecordTransfer(from, p, month, r.newCode, r.date);
            CopyToRestructuredAgency(to, p, month, target->dorga, r.newCode, r.date);
            ++run.moved;
          };
          // A restart zeroes the count, undoes the new database's rows back to the savepoint and
          // opens a fresh one; the savepoint is set before the steps are returned, so it always
          // exists here.
          steps.restart = [&] {
            run.moved = 0;
            written->Undo();
            written.emplace(to, "restructure_rows");
          };
          written.emplace(to, "restructure_rows");
          return steps;
        },
        [&] {
          // The new database's rows are committed and the database is closed in this final
          // callback.
          written->Release();
          toTx.Commit();
          to.Close();
        });
  } catch (...) {
    // The new database is closed on any failure and the error passes on unchanged.
    to.Close();
    throw;
  }
  // done becomes true only after both databases have committed.
  run.done = true;
  return run;
}

}  // namespace wm
