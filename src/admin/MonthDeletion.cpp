/*
 * Removes one work month of change history and rebuilds roster rows from the history that remains.
 * DeleteMonth first scans the month's HIST rows and groups them by person, counting rows and
 * noting any transfer out. Then, in one transaction, it deletes each person's rows (and their
 * TRHIST rows for a transfer out), refreshes that person through RefreshPersonFromHistory and
 * steps the progress by their row count. RebuildPerson and RebuildAll use the same refresh.
 * RebuildAll first closes the databases, writes a backup archive and reopens them, then refreshes
 * every PERC person in batched transactions.
 */
#include "admin/MonthDeletion.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "admin/Backup.h"
#include "common/Machine.h"
#include "common/Prompter.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/HistRecord.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

namespace {
// Persons refreshed in one transaction of the whole-data run.
constexpr size_t kRebuildBatch = 1000;
}  // namespace

std::optional<WorkMonth> LatestHistoryMonth(Db& db) {
  // When the query gives no text the result is empty; otherwise it is whatever WorkMonth::Parse
  // makes of the text.
  const std::optional<std::string> latest = db.QueryText("SELECT MAX(HPRDT) FROM HIST ");
  return latest ? WorkMonth::Parse(*latest) : std::nullopt;
}

int64_t HistoryRowsOfMonth(Db& db, const WorkMonth& month) {
  // A missing count falls back to 0.
  return db.QueryInt("SELECT COUNT(*) FROM HIST WHERE HPRDT = :PRDT", {{":PRDT", month}}).value_or(0);
}

MonthDeletionResult DeleteMonth(Db& db, const WorkMonth& month, Progress& progress) {
  MonthDeletionResult r;
  // The month's rows per person, in table order of each person's first row.
  struct PersonRows {
    std::string idno;
    int64_t rows = 0;
    bool transferOut = false;
  };
  std::vector<PersonRows> persons;
  int64_t total = 0;
  {
    // Maps each HIDNO to its index in persons, so a person's repeated rows add to one entry while
    // persons keeps first-seen order; rows for A, B, A give [A with 2 rows, B with 1].
    std::unordered_map<std::string, size_t> at;
    Stmt st = db.Prepare("SELECT * FROM HIST WHERE HPRDT = :PRDT");
    st.Bind(":PRDT", month);
    const HistColumns cols(st);
    ChangeRecord h;
    while (st.Step()) {
      cols.Read(st, h);
      auto [it, added] = at.emplace(h.HIDNO, persons.size());
      if (added) persons.push_back({h.HIDNO});
      PersonRows& p = persons[it->second];
      ++p.rows;
      // One leave row with the transfer-out code is enough to mark the person, so their TRHIST row
      // of the month is deleted too.
      if (h.HUPDK == code::change::kLeave && h.HADDK == code::leave::kTransferOut) p.transferOut = true;
      ++total;
    }
  }
  // The total is the row count and each person steps it by their own rows, so the progress reaches
  // the total exactly at the end.
  progress.Start("", total);
  try {
    Transaction tx(db);
    Stmt hist = db.Prepare("DELETE FROM HIST WHERE HIDNO = :HIDNO AND HPRDT = :HPRDT");
    Stmt trhist = db.Prepare("DELETE FROM TRHIST WHERE HIDNO = :HIDNO AND HPRDT = :HPRDT");
    int64_t deleted = 0;
    for (const PersonRows& p : persons) {
      // The two prepared statements are reused for every person, so each is reset before it is
      // bound again.
      hist.Reset();
      hist.Bind(":HIDNO", p.idno).Bind(":HPRDT", month);
      hist.Run();
      if (p.transferOut) {
        trhist.Reset();
        trhist.Bind(":HIDNO", p.idno).Bind(":HPRDT", month);
        trhist.Run();
      }
      // The refresh runs after this person's deletes, so their roster row reflects only the
      // history that is left.
      RefreshPersonFromHistory(db, p.idno);
      deleted += p.rows;
      progress.Step(p.rows);
    }
    // Stale marks are written only when the month had rows.
    if (total > 0) MarkMonthsStale(db);
    tx.Commit();
    // Set only after Commit, so a failure leaves deleted at 0.
    r.deleted = deleted;
  } catch (const std::exception& e) {
    r.failed = true;
    r.error = e.what();
  }
  // Runs on both the success path and the failure path.
  progress.Finish();
  return r;
}

bool RebuildPerson(Db& db, const std::string& idno) {
  // An unknown person returns false before any transaction is opened.
  if (!db.Exists("SELECT * FROM PERC WHERE PIDNO = :PIDNO", {{":PIDNO", idno}})) return false;
  Transaction tx(db);
  RefreshPersonFromHistory(db, idno);
  tx.Commit();
  return true;
}

RebuildAllResult RebuildAll(TDM1& dm, Progress& progress) {
  RebuildAllResult r;
  Session& s = dm.session();
  const std::string agency = s.agencyCode;
  progress.Start(msg::kRebuildingCaption, 0);
  // All databases are closed before the program folder is archived.
  dm.CloseMainDatabases();
  dm.sysdb().Close();
  r.archive = s.programFolder / ProposedBackupName(s.GetClock().Now());
  try {
    WriteBackupArchive(s.programFolder, r.archive);
  } catch (...) {
    dm.KeySystemDatabase(MachineKey());
    if (auto entry = dm.GetAgencyDatabase(agency)) dm.SwitchMainDatabase(entry->path, entry->password);
    progress.Finish();
    throw;
  }
  // If the system database cannot be keyed, it is closed and the run ends with kSysBroken and
  // nothing rebuilt.
  if (!dm.KeySystemDatabase(MachineKey())) {
    dm.sysdb().Close();
    progress.Finish();
    r.failure = msg::kSysBroken;
    return r;
  }
  std::optional<AgencyDatabase> entry = dm.GetAgencyDatabase(agency);
  // The agency entry must exist, and its path, resolved through the session, must exist on disk.
  if (!entry || !fs::exists(s.Resolve(std::string_view(entry->path)))) {
    progress.Finish();
    r.failure = msg::kDbFileMissing;
    return r;
  }
  dm.SwitchMainDatabase(entry->path, entry->password);

  Db& db = dm.Database1();
  std::vector<std::string> ids;
  {
    // Ids are collected first and this statement ends before any batch transaction starts.
    Stmt st = db.Prepare("SELECT * FROM PERC ");
    while (st.Step()) ids.push_back(st.Text("PIDNO"));
  }
  progress.Start(msg::kRebuildingCaption, static_cast<int64_t>(ids.size()));
  // A commit waits for the disk: one per batch of persons, not one per person.
  for (size_t i = 0; i < ids.size();) {
    Transaction tx(db);
    int64_t done = 0;
    for (const size_t end = std::min(ids.size(), i + kRebuildBatch); i < end; ++i) {
      RefreshPersonFromHistory(db, ids[i]);
      ++done;
      progress.Step(1);
    }
    tx.Commit();
    r.persons += done;
  }
  progress.Finish();
  return r;
}

}  // namespace wm
