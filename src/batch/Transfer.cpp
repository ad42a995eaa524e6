/*
 * Carries out the three stages of a batch staff transfer between agencies. The releasing agency
 * checks the request, plans who leaves, and posts each person's leaving together with a trhist
 * record in one all-or-none transaction. The export reads those trhist rows, joined with the
 * roster for name and birth date, into one keyed transfer database per receiving agency; it marks
 * them IS_TRAN in a main-database transaction that commits only after the file holds its final
 * name. The receiving agency opens the file, checks its name, a repeat import and the key, and
 * checks every row by the joining rules before any backup or write. It then posts the joinings and
 * keeps a copy of the file in IMPBACKUP, and that copy lets a later open detect a repeat.
 */
#include "batch/Transfer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/Crypto.h"
#include "common/Prompter.h"
#include "common/RocDate.h"
#include "common/Text.h"
#include "personnel/BatchPoster.h"
#include "personnel/PersonnelOps.h"
#include "store/Accounts.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/PercRecord.h"
#include "store/SafeFiles.h"
#include "store/Schema.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

// The leaving record and the trhist record both call this, so their HUPDK/HADDK pairs always swap
// together: "A"/"3" instead of "3"/"A" when Pupdk is kSelfPay and Paddk is not kEnd.
bool SelfPaymentContinues(const PersonRow& p) {
  return p.Pupdk == code::change::kSelfPay && p.Paddk != code::selfpay::kEnd;
}

// An empty source field is bound as SQL NULL rather than as empty text, so optional columns of
// trhist and TRNHIST stay NULL.
Param Nullable(const char* name, const std::string& s) {
  return s.empty() ? Param(name, nullptr) : Param(name, s);
}

// Reads the whole file into memory and hashes it, so two files compare by their bytes rather than
// by their names or dates.
std::string DigestOf(const fs::path& file) {
  return Sha512Hex(ReadWholeFile(file));
}

// Appends to the last path component without a separator, e.g. "a_b" with ".new" gives "a_b.new";
// an existing extension is kept, not replaced.
fs::path WithSuffix(fs::path p, const char* suffix) {
  p += suffix;
  return p;
}

// The roster row of a person who joins by the transfer and is not on the
// roster yet.
PersonRow NewPersonFrom(const TransferRow& row, const ChangeRecord& c) {
  // Identity, name, birth date and level fields come from the file row, while department,
  // organisation and the change pair come from the joining record c, so the new row names this
  // agency; PFLAG "F" leaves the person unticked for PlanTransferOut.
  PersonRow n;
  n.Pidno = row.HIDNO;
  n.Pname = row.Pname;
  n.Pbird = row.Pbird;
  n.Pkind = row.HKIND;
  n.Pdepm = c.HDEPM;
  n.Porga = c.HORGA;
  n.Plevk = row.HLEVK;
  n.Pleve = row.HLEVE;
  n.Pcopk = row.HCOPK;
  n.Pupdk = c.HUPDK;
  n.Paddk = c.HADDK;
  n.Pupdd = row.HDATE;
  n.Paddd = row.HDATE;
  n.Pnote = transfer_msg::kImportNote;
  n.PFLAG = "F";
  return n;
}

}  // namespace

namespace transfer_msg {
// E.g. RefusedRow(3, id, m) gives "第3筆 " + id + "：" + m; TransferFileRefused joins one such line
// per refused row.
std::string RefusedRow(size_t row, const std::string& idno, const std::string& message) {
  return "第" + std::to_string(row) + "筆 " + idno + "：" + message;
}
}  // namespace transfer_msg

// ---------------------------------------------------------------- transfer out

void CheckTransferOut(TDM1& dm, const TransferOutRequest& r) {
  // The first failing check throws; the field key is "" when either date is missing, before
  // anything is parsed.
  if (r.date.empty() || !r.workMonth) throw FieldRefusal("", transfer_msg::kEnterDates);
  const WorkMonth& month = *r.workMonth;
  ScriptedPrompter said;
  // ScriptedPrompter captures the message IsValidRocDate would have shown, and that message
  // becomes the HDATE refusal text.
  if (!IsValidRocDate(r.date, &said)) throw FieldRefusal("HDATE", said.LastMessage());
  if (std::optional<std::string> error = WorkMonthError(month.text(), dm.session().GetClock()))
    throw FieldRefusal("HPRDT", *error);
  const std::string latest = dm.LatestWorkMonth();
  // An empty latest means no change exists yet; otherwise a month earlier than the latest is
  // refused.
  if (!latest.empty() && month < latest) throw FieldRefusal("HPRDT", transfer_msg::kLaterChanges);
  // Characters 5-6 of a seven-digit date are its day, e.g. "1150115" gives "15" and is refused;
  // the message depends on whether the work month contains the date.
  if (r.date.substr(5, 2) != "01") {
    throw FieldRefusal(
        "HDATE", !month.Contains(r.date) ? posting_msg::kTransferNextFirst : posting_msg::kLeaveTransferThisMonth);
  }
  if (r.target.size() != 10 || !dm.FindAgencyName(r.target)) throw FieldRefusal("TRDEP", transfer_msg::kChooseTarget);
}

// Lists movable roster rows of the requested kind, highest level first and then by identity
// number. A given chosen set replaces the PFLAG "T" ticks, and listed collects every row of the
// kind, so a chosen number not among them goes to unknown instead of vanishing.
TransferOutPlan PlanTransferOut(TDM1& dm, const TransferOutRequest& r) {
  TransferOutPlan plan;
  std::set<std::string> listed;
  Stmt st = dm.Database1().Prepare(std::string("SELECT * FROM perc WHERE ") + sql::kPercMovable +
                                   " AND PKIND = :kind ORDER BY PLEVE DESC, PIDNO");
  st.Bind(":kind", r.kind);
  const PercColumns cols(st);
  while (st.Step()) {
    PersonRow p = cols.Read(st);
    listed.insert(p.Pidno);
    const bool chosen = r.chosen ? r.chosen->count(p.Pidno) > 0 : p.PFLAG == "T";
    if (chosen) plan.persons.push_back(std::move(p));
  }
  if (r.chosen)
    for (const std::string& id : *r.chosen)
      if (!listed.count(id)) plan.unknown.push_back(id);
  return plan;
}

// The current level and update date become the old values (Holek, Holev, Hodat). CheckChange runs
// before the posting, so a refused record throws before anything is written and rolls back the
// surrounding run.
ChangeRecord PostTransferLeaving(TDM1& dm, const PersonRow& p, const WorkMonth& month, const std::string& date) {
  ChangeRecord c;
  c.HIDNO = p.Pidno;
  c.HKIND = p.Pkind;
  c.HDEPM = p.Pdepm;
  c.HORGA = p.Porga;
  c.HLEVK = p.Plevk;
  c.HLEVE = p.Pleve;
  c.HCOPK = p.Pcopk;
  c.HUPDK = SelfPaymentContinues(p) ? "A" : "3";
  c.HADDK = SelfPaymentContinues(p) ? "3" : "A";
  c.HPRDT = month.text();
  c.HDATE = date;
  c.Holek = p.Plevk;
  c.Holev = p.Pleve;
  c.Hodat = p.Pupdd;
  CheckChange(dm.Database1(), month, c);
  PostChangeInTransaction(dm.Database1(), month, c);
  return c;
}

// Delete-then-insert keeps at most one trhist row per person and work month, so a repeated run of
// the month replaces its target and date; HFLAG starts as "F", unticked for export.
void RecordTransfer(Db& db, const PersonRow& p, const WorkMonth& month, const std::string& target,
                    const std::string& date) {
  db.Exec("delete from trhist where hidno = :hidno and hprdt = :hprdt",
          {{":hidno", p.Pidno}, {":hprdt", month.text()}});
  db.Exec(
      "insert into trhist (HIDNO, HPRDT, HLEVE, HDATE, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, HFLAG, TRDEP) "
      "values (:HIDNO, :HPRDT, :HLEVE, :HDATE, :HUPDK, :HDEPM, :HKIND, :HORGA, :HADDK, :HLEVK, :HCOPK, 'F', :TRDEP)",
      {{":HIDNO", p.Pidno},
       {":HPRDT", month.text()},
       Nullable(":HLEVE", p.Pleve),
       {":HDATE", date},
       {":HUPDK", SelfPaymentContinues(p) ? "A" : "3"},
       Nullable(":HDEPM", p.Pdepm),
       Nullable(":HKIND", p.Pkind),
       Nullable(":HORGA", p.Porga),
       {":HADDK", SelfPaymentContinues(p) ? "3" : "A"},
       Nullable(":HLEVK", p.Plevk),
       Nullable(":HCOPK", p.Pcopk),
       {":TRDEP", target}});
}

TransferOutRun RunTransferOut(TDM1& dm, const TransferOutRequest& r, Progress& progress, const AgencyBackup& backup) {
  CheckTransferOut(dm, r);
  TransferOutRun run;
  // The first plan only decides whether there is anyone to move; nobody means no backup and no
  // transaction.
  if (PlanTransferOut(dm, r).persons.empty()) return run;
  if (backup) run.backup = backup(dm);
  Db& db = dm.Database1();
  const WorkMonth month = *r.workMonth;  // checked by CheckTransferOut
  PostAllOrNone(db, progress, "", [&] {
    run.plan = PlanTransferOut(dm, r);  // again, under the write lock
    BatchSteps steps;
    steps.count = run.plan.persons.size();
    steps.who = [&](size_t i) { return BatchRefusal{i + 1, run.plan.persons[i].Pidno, {}}; };
    steps.post = [&](size_t i) {
      const PersonRow& p = run.plan.persons[i];
      PostTransferLeaving(dm, p, month, r.date);
      RecordTransfer(db, p, month, r.target, r.date);
      ++run.posted;
    };
    // Zeroes posted so that a repeated pass of the steps does not add to the count of a
    // rolled-back pass.
    steps.restart = [&] { run.posted = 0; };
    return steps;
  });
  return run;
}

// ---------------------------------------------------------------- export

std::string TransferFileName(const std::string& from, const std::string& to) {
  // Two ten-character codes give a 21-character name, e.g. "AAAAAAAAAA_BBBBBBBBBB";
  // OpenTransferFile reads the receiving code back from characters 12-21.
  return from + "_" + to;
}

std::vector<ExportedFile> ExportTransfers(TDM1& dm, const WorkMonth& month, const std::string& target,
                                          const fs::path& folder, const std::string& password,
                                          const std::function<bool(const fs::path&)>& replace, bool onlyTicked) {
  PasswordPolicy policy;
  // The password is checked before any folder or file is created.
  if (std::string refusal = CheckPasswordPolicy(password, policy); !refusal.empty()) throw UserError(refusal);
  Db& db = dm.Database1();
  const std::string& from = dm.session().agencyCode;
  std::vector<std::string> targets;
  if (!target.empty()) {
    targets.push_back(target);
  } else {
    Stmt st = db.Prepare("SELECT distinct trdep FROM trhist where hprdt = :hprdt order by trdep");
    st.Bind(":hprdt", month.text());
    while (st.Step()) targets.push_back(st.Text(0));
  }
  std::vector<ExportedFile> done;
  CreateOwnerOnlyFolders(folder);
  for (const std::string& to : targets) {
    // The code names a file: only a well-formed agency code is used.
    if (!IsWellFormedAgencyCode(to)) throw UserError(std::string(msg::kBadAgencyCode) + to);
    ExportedFile out{to, folder / TransferFileName(from, to), 0};
    // A whole file is replaced when the question says so; one cut short (or
    // not opening with this password) is no transfer file and is written again.
    if (fs::exists(fs::symlink_status(out.file)) && IsWholeTransferFile(out.file, password) &&
        (!replace || !replace(out.file)))
      continue;
    const fs::path building = WithSuffix(out.file, ".new");
    // Leftovers of an earlier build that was cut short are removed before Db::Create makes the
    // file anew.
    RemoveDatabaseFiles(building);
    std::string current;
    // Set once the final name holds the new file, so the catch removes that too; a published file
    // never outlives uncommitted IS_TRAN marks.
    bool renamed = false;
    try {
      Db file(building.string(), password, Db::Create);
      RestrictToOwner(building);
      schema::CreateTransferTables(file);
      Transaction fileTx(file);
      Transaction mainTx(db);
      Stmt rows = db.Prepare(
          "select t.*, p.pname as PNAME_, p.pbird as PBIRD_ from trhist t left join perc p on p.pidno = t.hidno "
          "where t.trdep = :trdep and t.hprdt = :hprdt order by t.hleve, t.hidno");
      rows.Bind(":trdep", to).Bind(":hprdt", month.text());
      const std::string level = dm.GetAgencyLevel(to);
      while (rows.Step()) {
        // A row without HFLAG "T" is neither written nor marked IS_TRAN, so it stays for a later
        // export.
        if (onlyTicked && rows.Text("HFLAG") != "T") continue;
        current = rows.Text("HIDNO");
        // For such a row the file gets HUPDK/HADDK "A"/"2", otherwise "2"/"B"; HDEPM becomes the
        // receiving code, and the former department goes to Hodep.
        const bool selfPayment =
            rows.Text("HUPDK") == code::change::kSelfPay && rows.Text("HADDK") == code::selfpay::kEnd;
        // Hodat carries the person's category: the receiving agency's
        // joining by transfer reads it as the former category.
        file.Exec(
            "insert into TRNHIST (HIDNO, HPRDT, HLEVE, HVDAT, HDATE, HUPDK, HDEPM, HKIND, HORGA, HADDK, HLEVK, HCOPK, "
            "HNOTE, Hodep, Holek, HFLAG, Holev, Hodat, Pname, Pbird) values (:HIDNO, :HPRDT, :HLEVE, :HVDAT, :HDATE, "
            ":HUPDK, :HDEPM, :HKIND, :HORGA, :HADDK, :HLEVK, :HCOPK, :HNOTE, :Hodep, :Holek, 'F', :Holev, :Hodat, "
            ":Pname, :Pbird)",
            {{":HIDNO", current},
             {":HPRDT", rows.Text("HPRDT")},
             {":HLEVE", rows.Text("HLEVE")},
             {":HVDAT", rows.Text("HDATE")},
             {":HDATE", rows.Text("HDATE")},
             {":HUPDK", selfPayment ? "A" : "2"},
             {":HDEPM", to},
             {":HKIND", rows.Text("HKIND")},
             Nullable(":HORGA", level),
             {":HADDK", selfPayment ? "2" : "B"},
             {":HLEVK", rows.Text("HLEVK")},
             Nullable(":HCOPK", rows.Text("HCOPK")),
             {":HNOTE", transfer_msg::kTransferNote},
             {":Hodep", rows.Text("HDEPM")},
             {":Holek", rows.Text("HLEVK")},
             {":Holev", rows.Text("HLEVE")},
             {":Hodat", rows.Text("HKIND")},
             Nullable(":Pname", rows.Text("PNAME_")),
             Nullable(":Pbird", rows.Text("PBIRD_"))});
        // The mark joins mainTx and lasts only if mainTx commits after the rename.
        db.Exec("update trhist set IS_TRAN = 'T' where hidno = :hidno and hprdt = :hprdt",
                {{":hidno", current}, {":hprdt", month.text()}});
        ++out.rows;
      }
      ReachedStep("transfer-file.rows");
      fileTx.Commit();
      file.Close();
      current.clear();
      // Only a file that opens with the password and holds every row takes
      // the final name.
      if (!IsWholeTransferFile(building, password) && out.rows > 0) throw UserError(transfer_msg::kExportNotWhole);
      ReachedStep("transfer-file.built");
      // The old final file and its journals go before the rename, so no stale sidecar sits beside
      // the new file.
      RemoveDatabaseFiles(out.file);
      PublishFile(building, out.file);
      renamed = true;
      mainTx.Commit();
    } catch (const std::exception& e) {
      RemoveDatabaseFiles(building);
      if (renamed) RemoveDatabaseFiles(out.file);
      // current is cleared after the file's commit, so a later failure is not pinned on the last
      // person written.
      throw BatchRunFailure(current, e.what());
    }
    done.push_back(std::move(out));
  }
  return done;
}

// symlink_status means a link at the path is not followed and counts as not whole. A "-journal" or
// "-wal" beside the file, a failed Verify, an empty TRNHIST or any exception all give false.
bool IsWholeTransferFile(const fs::path& file, const std::string& password) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
  for (const char* suffix : {"-journal", "-wal"})
    if (fs::exists(fs::symlink_status(WithSuffix(file, suffix), ec))) return false;  // a write cut short
  try {
    Db db(file.string(), password, Db::ReadOnly);
    if (!db.Verify()) return false;
    return db.QueryInt("select count(*) from TRNHIST").value_or(0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- transfer in

namespace {

// True when the agency's history holds a joining a transfer-in of file posts.
bool HoldsJoiningsOf(Db& db, const TransferFile& file) {
  // A match needs the same identity number, HVDAT equal to the row's HDATE, and a joining or
  // self-payment code, which is exactly what TransferInRecord posts for that row.
  for (const TransferRow& row : file.rows) {
    if (db.Exists("SELECT 1 FROM HIST WHERE HIDNO = :HIDNO AND HVDAT = :HVDAT AND HUPDK IN (:JOIN, :SELF)",
                  {{":HIDNO", row.HIDNO},
                   {":HVDAT", row.HDATE},
                   {":JOIN", code::change::kJoin},
                   {":SELF", code::change::kSelfPay}}))
      return true;
  }
  return false;
}

}  // namespace

TransferFile OpenTransferFile(TDM1& dm, const fs::path& path, const std::string& password) {
  if (password.empty()) throw UserError(transfer_msg::kEnterPasswordFirst);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw UserError(transfer_msg::kFileNotFoundPrefix + path.string() + transfer_msg::kFileNotFoundSuffix);
  const std::string name = path.filename().string();
  // The name becomes the name of the kept copy: one plain name, nothing else.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
      name.size() > 100)
    throw UserError(transfer_msg::kBadFileName);
  const std::string code = dm.session().agencyCode;
  // Shorter names are refused before substr; e.g. in "AAAAAAAAAA_BBBBBBBBBB" characters 11-20 must
  // equal this agency's code.
  if (name.size() < 21 || name.substr(11, 10) != code) throw UserError(name + transfer_msg::kNotForThisAgency);
  const fs::path kept = dm.session().programFolder / "IMPBACKUP" / name;
  // An identical kept copy alone does not refuse the file; the refusal also needs the joinings in
  // HIST to be present.
  const bool keptCopy = fs::is_regular_file(kept, ec) && DigestOf(kept) == DigestOf(path);
  TransferFile file;
  file.path = path;
  try {
    Db db;
    // The file is refused as a wrong password only when KeyAndVacuum returns false and Verify also
    // fails.
    if (!KeyAndVacuum(db, path.string(), password) && !db.Verify()) throw UserError(transfer_msg::kWrongPassword);
    Stmt st = db.Prepare(sql::kQryTRNHIST);
    while (st.Step()) {
      TransferRow r;
      r.HIDNO = st.Text("HIDNO");
      r.HPRDT = st.Text("HPRDT");
      r.HLEVE = st.Text("HLEVE");
      r.HVDAT = st.Text("HVDAT");
      r.HDATE = st.Text("HDATE");
      r.HUPDK = st.Text("HUPDK");
      r.HDEPM = st.Text("HDEPM");
      r.HKIND = st.Text("HKIND");
      r.HORGA = st.Text("HORGA");
      r.HADDK = st.Text("HADDK");
      r.HLEVK = st.Text("HLEVK");
      r.HCOPK = st.Text("HCOPK");
      r.HNOTE = st.Text("HNOTE");
      r.Hodep = st.Text("Hodep");
      r.Holek = st.Text("Holek");
      r.HFLAG = st.Text("HFLAG");
      r.Holev = st.Text("Holev");
      r.Hodat = st.Text("Hodat");
      r.Pname = st.Text("Pname");
      r.Pbird = st.Text("Pbird");
      file.rows.push_back(std::move(r));
    }
  } catch (const UserError&) {
    // UserError messages pass through unchanged; any other failure while reading becomes the
    // wrong-password message.
    throw;
  } catch (const std::exception&) {
    throw UserError(transfer_msg::kWrongPassword);
  }
  // The kept copy says the file was imported; the data must say so too: a
  // restore of an archive made before the import took its joinings away, and
  // the file may then be imported again.
  if (keptCopy && HoldsJoiningsOf(dm.Database1(), file)) throw UserError(name + transfer_msg::kAlreadyImported);
  return file;
}

// HPRDT is the importer's work month, not the file's. HVDAT and HDATE are the row's effective
// date, which HoldsJoiningsOf searches for, and HORGA is "A" for a military kind, else this
// agency's level.
ChangeRecord TransferInRecord(const TransferRow& row, const std::string& agencyCode, const std::string& agencyLevel,
                              const WorkMonth& workMonth) {
  ChangeRecord c;
  c.HIDNO = row.HIDNO;
  c.HKIND = row.HKIND;
  c.HLEVK = row.HLEVK;
  c.HLEVE = row.HLEVE;
  c.HCOPK = row.HCOPK;
  c.HDEPM = agencyCode;
  c.HORGA = code::IsMilitary(row.HKIND) ? "A" : agencyLevel;
  const bool selfPayment = row.HUPDK == code::change::kSelfPay && row.HADDK == code::selfpay::kStart;
  c.HUPDK = selfPayment ? code::change::kSelfPay : code::change::kJoin;
  c.HADDK = selfPayment ? code::selfpay::kStart : code::join::kTransferIn;
  c.HPRDT = workMonth.text();
  c.HDATE = row.HDATE;
  c.HVDAT = row.HDATE;
  c.Holek = row.HLEVK;
  c.Holev = row.HLEVE;
  c.Hodat = row.Hodat;
  c.Hodep = row.Hodep;
  c.HNOTE = transfer_msg::kImportNote;
  return c;
}

// The lambda runs in the base initializer while refusals is still intact; only then is it moved
// into refusals_.
TransferFileRefused::TransferFileRefused(std::vector<TransferRowRefusal> refusals)
    : UserError([&] {
        std::string text = transfer_msg::kFileRefused;
        for (const TransferRowRefusal& r : refusals) text += "\n" + transfer_msg::RefusedRow(r.row, r.idno, r.message);
        return text;
      }()),
      refusals_(std::move(refusals)) {}

std::vector<TransferRowRefusal> CheckTransferRows(TDM1& dm, const TransferFile& file, const WorkMonth& workMonth) {
  Db& db = dm.Database1();
  std::optional<AgencyRecord> agency = ReadAgencyRecord(db, dm.session().agencyCode);
  // A missing or incomplete agency record stops the whole check, because every joining needs its
  // code and level.
  if (!agency || !agency->Complete()) throw UserError(personnel_msg::kAgencyRecordBroken);
  BatchPoster rules({dm, workMonth});
  std::vector<TransferRowRefusal> refusals;
  for (size_t i = 0; i < file.rows.size(); ++i) {
    const TransferRow& row = file.rows[i];
    try {
      const JoinerLookup who = LookUpJoiner(db, row.HIDNO);
      // This mirrors the skip in RunTransferIn, so an enrolled person is never refused here.
      if (who.status == JoinerStatus::Enrolled) continue;  // reported and skipped by the import
      const ChangeRecord c = TransferInRecord(row, agency->code, agency->level, workMonth);
      // The roster row as the import stores it: a person who left keeps theirs.
      rules.CheckJoin(c, who.row ? *who.row : NewPersonFrom(row, c));
    } catch (const UserError& e) {
      // Only UserError is collected, with a 1-based index; any other exception ends the check and
      // propagates.
      refusals.push_back({i + 1, row.HIDNO, e.what()});
    }
  }
  return refusals;
}

TransferInRun RunTransferIn(TDM1& dm, const TransferFile& file, const WorkMonth& workMonth,
                            const std::set<std::string>& chosen, Progress& progress, const AgencyBackup& backup) {
  Db& db = dm.Database1();
  const Session& s = dm.session();
  std::optional<AgencyRecord> agency = ReadAgencyRecord(db, s.agencyCode);
  if (!agency || !agency->Complete()) throw UserError(personnel_msg::kAgencyRecordBroken);
  const std::string latest = dm.LatestWorkMonth();
  // This is the same later-month refusal as the transfer out, checked before the rows.
  if (!latest.empty() && workMonth < latest) throw FieldRefusal("HPRDT", transfer_msg::kLaterChanges);
  // The joinings pass the rules of every joining, or nothing of the file is imported.
  if (std::vector<TransferRowRefusal> refused = CheckTransferRows(dm, file, workMonth); !refused.empty())
    throw TransferFileRefused(std::move(refused));

  TransferInRun run;
  if (backup) run.backup = backup(dm);
  BatchSteps steps;
  steps.count = file.rows.size();
  steps.who = [&](size_t i) { return BatchRefusal{i + 1, file.rows[i].HIDNO, {}}; };
  steps.post = [&](size_t i) {
    const TransferRow& row = file.rows[i];
    // The chosen filter applies only at posting; CheckTransferRows checked every row, chosen or
    // not.
    if (!chosen.empty() && !chosen.count(row.HIDNO)) return;
    std::optional<PersonRow> p = ReadPerson(db, row.HIDNO);
    // The same enrolled test as CheckTransferRows; restart clears this list so a repeated pass
    // does not report a person twice.
    if (p && IsEnrolled(*p)) {
      run.alreadyEnrolled.push_back(row.HIDNO);
      return;
    }
    ChangeRecord c = TransferInRecord(row, agency->code, agency->level, workMonth);
    std::optional<PersonRow> person;
    // A person who left keeps their existing roster row; only an unknown identity number gets a
    // new one.
    if (!p) person = NewPersonFrom(row, c);
    CheckChange(db, workMonth, c, person);
    PostChangeInTransaction(db, workMonth, c, person);
    ++run.posted;
  };
  steps.restart = [&] {
    run.posted = 0;
    run.alreadyEnrolled.clear();
  };
  PostAllOrNone(db, progress, "", [&] { return steps; });
  // The file is kept under its own (checked) name, replacing an older copy.
  const fs::path kept = s.programFolder / "IMPBACKUP" / file.path.filename();
  CreateOwnerOnlyFolders(kept.parent_path());
  CopyToOwnerOnlyFile(file.path, kept);
  run.kept = kept;
  return run;
}

}  // namespace wm
