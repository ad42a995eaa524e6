#include "store/TDM1.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Machine.h"
#include "common/Prompter.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/FileErrors.h"
#include "store/SafeFiles.h"
#include "store/SalaRecord.h"
#include "store/Schema.h"

namespace fs = std::filesystem;

namespace wm {

using namespace code;
namespace {

bool IEquals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return IEquals(n, name); });
}

// Replaces the database to with a copy of the database from, as one guarded
// step (built beside to, then put in its place with its journals removed).
void CopyOver(const fs::path& from, const fs::path& to) {
  fs::path building = to;
  building += ".new";
  try {
    CopyDatabaseFile(from, building);
    ReplaceDatabaseFile(building, to);
  } catch (...) {
    RemoveDatabaseFiles(building);
    throw;
  }
}

// The agencies (every column of opdepm) of a system database, in code order;
// nothing when it does not open with key.
std::optional<std::vector<std::vector<std::string>>> Agencies(const fs::path& file, const std::string& key) {
  try {
    Db db(file.string(), key, Db::ReadOnly);
    std::vector<std::vector<std::string>> rows;
    Stmt st = db.Prepare("select * from opdepm order by dcode");
    while (st.Step()) {
      std::vector<std::string> row;
      for (int i = 0; i < st.ColumnCount(); ++i) row.push_back(st.Text(i));
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TellBackupNotice(const SystemDbResult& r, Prompter* p) {
  if (r.message.empty()) return;
  if (!p) throw UserError(r.message);
  p->ShowMessage(r.message);
}

}  // namespace

// ---------------------------------------------------------------- free helpers

std::string AgencyPassword(const std::string& dcode, const CivilTime& t) {
  char buf[32];
  snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour, t.minute,
           t.second);
  return dcode + buf;
}

bool IsWellFormedAgencyCode(std::string_view dcode) {
  if (dcode.size() != 10) return false;
  return std::all_of(dcode.begin(), dcode.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

// ---------------------------------------------------------------- TDM1

TDM1::TDM1(Session& session) : session_(session), system_(session), agency_(session), reference_(session) {
  sysPath_ = SysPath();
}

TDM1::~TDM1() = default;

fs::path TDM1::SysPath() const {
  return session_.Resolve(fs::path("sys"));
}
fs::path TDM1::SysBackupPath() const {
  return session_.Resolve(fs::path("sysbk"));
}

fs::path TDM1::AgencyFile(const std::string& dcode) const {
  if (!IsWellFormedAgencyCode(dcode)) throw UserError(msg::kBadAgencyCode);
  return session_.Resolve(fs::path("DBS") / dcode);
}

// ---------------------------------------------------------------- system database

bool TDM1::KeySystemDatabase(const std::string& key) {
  try {
    KeyAndVacuum(system_.db(), sysPath_.string(), key);
    return true;
  } catch (const std::exception&) {
    system_.db().Close();
    return false;
  }
}

void TDM1::RekeyDatabase(Db& connection, const std::string& key) {
  connection.Rekey(key);
}

SystemDbResult TDM1::OpenSystemDatabase() {
  SystemDbResult r;
  try {
    r = OpenSystemDatabaseSteps();
  } catch (const std::exception&) {
    return {false, msg::kSysUnexpected};
  }
  if (r.ok) {
    try {
      FinishInterruptedWork();
    } catch (const std::exception&) {
      // A leftover that cannot be removed now is tried again at the next start.
    }
  }
  return r;
}

SystemDbResult TDM1::OpenSystemDatabaseSteps() {
  const fs::path sys = SysPath();
  const fs::path backup = SysBackupPath();
  if (!fs::exists(sys)) return {false, msg::kSysMissing};
  PointSysdbAt(sys);
  const std::string machineKey = MachineKey();

  if (KeySystemDatabase(machineKey)) {
    // sysbk must list the same agencies with the same keys: a stop between
    // a write of sys and its backup left it behind, and after a rename of
    // the computer it is all there is.
    bool agree = fs::exists(backup);
    if (agree) {
      const auto inSys = Agencies(sys, machineKey);
      agree = inSys && inSys == Agencies(backup, NetworkKey());
    }
    if (!agree) {
      SystemDbResult r = BackupSystemDatabase();
      if (!r.ok && !r.message.empty()) return r;
    }
    return {true, {}};
  }

  // An unkeyed file, as installed: key it for this machine.
  system_.db().Close();
  if (KeySystemDatabase("")) {
    RekeyDatabase(system_.db(), machineKey);
    return {true, {}};
  }

  if (!fs::exists(backup)) return {false, msg::kSysBroken};

  // The computer's name changed: the backup opens with the network key.
  system_.db().Close();
  const fs::path saved = session_.Resolve(fs::path("systmp"));
  CopyToOwnerOnlyFile(sys, saved);
  CopyOver(backup, sys);
  auto restore = [&] {
    system_.db().Close();
    CopyOver(saved, sys);
    std::error_code ec;
    fs::remove(saved, ec);
  };
  try {
    if (KeySystemDatabase(NetworkKey())) {
      RekeyDatabase(system_.db(), machineKey);
      std::error_code ec;
      fs::remove(saved, ec);
      return {true, {}};
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return {false, msg::kSysBroken};
}

SystemDbResult TDM1::BackupSystemDatabase() {
  const fs::path sys = SysPath();
  const fs::path backup = SysBackupPath();
  // The backup is built beside sysbk and renamed over it once it is keyed:
  // a stop at any moment leaves the former backup or the new one whole.
  fs::path building = backup;
  building += ".new";
  const std::string machineKey = MachineKey();
  auto reopenSys = [&]() -> SystemDbResult {
    system_.db().Close();
    RemoveDatabaseFiles(building);
    PointSysdbAt(sys);
    if (!KeySystemDatabase(machineKey)) return {false, msg::kSysReopenFailed};
    return {false, {}};
  };
  try {
    system_.db().Close();
    CopyDatabaseFile(sys, building);
    ReachedStep("sysbk.copied");
    PointSysdbAt(building);
    if (!KeySystemDatabase(machineKey)) {
      // The backup was not written. Unlike older releases, which left sysdb
      // pointed at the backup here, go back to sys so the run can go on.
      return reopenSys();
    }
    RekeyDatabase(system_.db(), NetworkKey());
    system_.db().Close();
    ReachedStep("sysbk.keyed");
    ReplaceDatabaseFile(building, backup);
    ReachedStep("sysbk.renamed");
    PointSysdbAt(sys);
    if (!KeySystemDatabase(machineKey)) return {false, msg::kSysReopenFailed};
    return {true, {}};
  } catch (const std::exception&) {
    return reopenSys();
  }
}

void TDM1::FinishInterruptedWork() {
  // Files a stopped run may have left beside the system database.
  // Their journals go with them: played back into the next file of that
  // name, a journal would spoil it.
  for (const char* name : {"sysbk.new", "sysbk.new.rekey", "sys.rekey", "sysbk.rekey", "info.new", "sys.new"})
    RemoveDatabaseFiles(session_.Resolve(fs::path(name)));

  const fs::path dbs = session_.Resolve(fs::path("DBS"));
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dbs, ec))) return;
  std::vector<fs::path> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dbs, ec)) entries.push_back(e.path());
  auto endsWith = [](const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  auto isTemporary = [&](const std::string& s) {
    return endsWith(s, ".new") || endsWith(s, ".rekey") || endsWith(s, ".posting");
  };
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (IsDatabaseSidecar(name)) continue;  // below, once their databases are dealt with
    if (endsWith(name, ".rekey") || endsWith(name, ".posting")) {
      RemoveDatabaseFiles(entry);
      continue;
    }
    if (!endsWith(name, ".new")) continue;
    // A complete new database whose key sys already holds, while the file in
    // place does not open with it: the swap was stopped just before its
    // rename, so finish it. Anything else is a leftover.
    const std::string dcode = name.substr(0, name.size() - 4);
    bool finish = false;
    try {
      const std::optional<AgencyDatabase> entryDb =
          IsWellFormedAgencyCode(dcode) ? GetAgencyDatabase(dcode) : std::nullopt;
      if (entryDb && fs::is_regular_file(fs::symlink_status(entry)) &&
          session_.Resolve(std::string_view(entryDb->path)) == AgencyFile(dcode)) {
        auto opens = [&](const fs::path& file) {
          if (!fs::is_regular_file(fs::symlink_status(file))) return false;
          try {
            Db db(file.string(), entryDb->password, Db::ReadOnly);
            return db.Verify();
          } catch (const std::exception&) {
            return false;
          }
        };
        finish = opens(entry) && !opens(AgencyFile(dcode));
      }
    } catch (const std::exception&) {
      finish = false;
    }
    if (finish) {
      try {
        ReplaceDatabaseFile(entry, AgencyFile(dcode));
        continue;
      } catch (const std::exception&) {
        // left for the next start
        continue;
      }
    }
    RemoveDatabaseFiles(entry);
  }
  for (const fs::path& entry : entries) {
    std::string_view stem;
    const std::string name = entry.filename().string();
    if (IsDatabaseSidecar(name, &stem) && isTemporary(std::string(stem))) RemoveEntry(entry);
  }
}

// ---------------------------------------------------------------- main database

AgencyOpenOutcome TDM1::OpenAgency(const std::string& dcode, Prompter& p) {
  if (dcode.empty()) {
    p.ShowMessage(msg::kChooseAgency);
    return {AgencyOpenOutcome::NoAgencyChosen, msg::kChooseAgency};
  }
  std::optional<AgencyDatabase> entry = GetAgencyDatabase(dcode);
  if (!entry) return {AgencyOpenOutcome::NotFound, {}};
  const fs::path file = session_.Resolve(std::string_view(entry->path));
  if (!fs::exists(file)) {
    p.ShowMessage(msg::kDbFileMissing);
    return {AgencyOpenOutcome::FileMissing, msg::kDbFileMissing};
  }
  session_.ClearAgency();
  try {
    SwitchMainDatabase(file.string(), entry->password);
  } catch (const std::exception& e) {
    Unusable(file, e);
  }
  session_.agencyCode = dcode;
  session_.agencyName = GetAgencyName(dcode);
  session_.agencyLevel = GetAgencyLevel(dcode);
  try {
    SetDefaultAgency(dcode);
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
  try {
    UpgradeMainDatabase();
  } catch (const std::exception& e) {
    Unusable(file, e);
  }
  if (session_.agencyName.empty()) {
    p.ShowMessage(msg::kNotPayingAgency);
    return {AgencyOpenOutcome::NotPaying, msg::kNotPayingAgency};
  }
  return {AgencyOpenOutcome::Opened, {}};
}

void TDM1::UpgradeMainDatabase() {
  UpgradeMainDatabase(agency_.db(), true);
}

void TDM1::UpgradeMainDatabase(Db& db, bool rebuildHist) {
  // 1. The code row of parental-leave full self-payment.
  if (!db.Exists("select * from keyn where kcde_1 = 'C3' and kcde_2 = 'A' "))
    db.Exec("insert into keyn (Kcde_1 ,Kcde_2 ,Kcnt) values ('C3','A', :kcnttext)",
            {{":kcnttext", AnsiToUtf8(msg::kParentalSelfPayment)}});

  // 2. HIST keyed on HVDAT instead of HDATE. One transaction, so that a
  // failure (e.g. rows that collide under the new key) leaves HIST as it was.
  if (rebuildHist && Contains(db.PrimaryKey("HIST"), "HDATE")) {
    Transaction tx(db);
    db.Exec("DROP TABLE IF EXISTS HIST1");  // a copy left by an interrupted rebuild
    db.Exec(schema::kCreateHist1);
    db.Exec("INSERT INTO HIST1 SELECT * FROM HIST");
    db.Exec("DROP TABLE HIST");
    db.Exec("ALTER TABLE HIST1 RENAME TO HIST");
    tx.Commit();
  }

  // 3. Back pay of salary-adjustment differences.
  if (!db.TableExists("Diff")) db.Exec(schema::kCreateDiff);

  // 4. Parental-leave self-payment cases and their total in MONEY.
  if (!db.TableExists("NUR_MAIN")) db.Exec(schema::kCreateNurMain);
  if (!db.TableExists("NUR_HIST")) db.Exec(schema::kCreateNurHist);
  if (!Contains(db.Columns("NUR_HIST"), "PEDDT")) db.Exec(schema::kAddNurHistPeddt);
  if (!db.TableExists("NUR_Clist")) db.Exec(schema::kCreateNurClist);
  if (!Contains(db.Columns("MONEY"), "MNSMONY")) db.Exec("ALTER TABLE MONEY ADD [MNSMONY] INTEGER");

  // 5. The delivery log of the declaration files.
  db.Exec(schema::kCreateDeliveryLog);

  // 6. Whether the clerk allows the mail login without STARTTLS.
  if (!Contains(db.Columns("SetMail"), "PLAINAUTH")) db.Exec("ALTER TABLE SetMail ADD [PLAINAUTH] VARCHAR (1)");

  schema::EnsureMainIndexes(db);
}

// ---------------------------------------------------------------- agencies

bool TDM1::AgencyExists(const std::string& dcode) {
  if (IsWellFormedAgencyCode(dcode) && fs::exists(AgencyFile(dcode))) return true;
  return GetAgencyDatabase(dcode).has_value();
}

fs::path TDM1::CreateAgencyDatabase(const std::string& dcode, const Clock& clock, Prompter* p) {
  const fs::path target = AgencyFile(dcode);  // refuses a malformed code
  const fs::path templ = session_.Resolve(fs::path("winmirl.db"));
  if (!fs::exists(templ)) throw UserError(msg::kDbFileMissing);
  CreateOwnerOnlyFolders(target.parent_path());

  const std::string password = AgencyPassword(dcode, clock.Now());
  const std::optional<DepmRow> depm = GetDepm(dcode);

  // Build the keyed copy beside the target; then store its key, then move it
  // into place. A stop before the key is stored leaves the former agency as
  // it was; a stop after it leaves a complete new file that the next start
  // moves into place (FinishInterruptedWork).
  fs::path building = target;
  building += ".new";
  CopyToOwnerOnlyFile(templ, building);
  ReachedStep("agency.copied");
  try {
    Db db(building.string(), "", Db::ReadWrite);
    RekeyDatabase(db, password);
    const Params values = {{":code1", dcode},
                           {":code2", AnsiToUtf8(depm ? depm->dname : "")},
                           {":code3", AnsiToUtf8(depm ? depm->daddr : "")},
                           {":code4", depm ? depm->dorga : ""}};
    if (std::optional<int64_t> row = db.QueryInt("select rowid from ccode limit 1")) {
      Params withRow = values;
      withRow.emplace_back(":rid", *row);
      db.Exec("update ccode set Code1 = :code1, Code2 = :code2, Code3 = :code3, Code4 = :code4 where rowid = :rid",
              withRow);
    } else {
      db.Exec("insert into ccode (Code1, Code2, Code3, Code4) values (:code1, :code2, :code3, :code4)", values);
    }
  } catch (const DbError& e) {
    RemoveDatabaseFiles(building);
    // The clerk reads what failed, never the statement.
    throw DbError(std::string(msg::kAddAgencyFailed) + "（" + WithoutStatement(e.what()) + "）", e.code());
  } catch (...) {
    RemoveDatabaseFiles(building);
    throw;
  }
  ReachedStep("agency.built");

  // Never replace a file under an open connection.
  if (agency_.db().IsOpen() && fs::exists(agency_.db().path()) && fs::exists(target) &&
      fs::equivalent(fs::path(agency_.db().path()), target))
    CloseMainDatabases();

  const std::optional<AgencyDatabase> former = GetAgencyDatabase(dcode);
  auto storeEntry = [&](const std::string& dbName, const std::string& pw) {
    Transaction tx(system_.db());
    DeleteOperatingAgency(dcode);
    AddOperatingAgency(dcode, dbName, pw);
    tx.Commit();
  };
  try {
    storeEntry("DBS/" + dcode, password);
  } catch (...) {
    RemoveEntry(building);
    throw;
  }
  ReachedStep("agency.stored");
  try {
    ReplaceDatabaseFile(building, target);
  } catch (const std::exception& e) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(building, ec))) throw;  // in place: only its folder's flush failed
    RemoveEntry(building);
    if (former) {
      storeEntry(former->path, former->password);
    } else {
      DeleteOperatingAgency(dcode);
    }
    if (dynamic_cast<const DataBusy*>(&e)) throw UserError(e.what());
    throw;
  }
  ReachedStep("agency.renamed");
  TellBackupNotice(BackupSystemDatabase(), p);
  return target;
}

void TDM1::DeleteAgency(const std::string& dcode, Prompter* p) {
  if (dcode == session_.agencyCode) throw UserError(dcode + msg::kAgencyInUseSuffix);
  if (IsWellFormedAgencyCode(dcode)) {
    const fs::path file = AgencyFile(dcode);
    if (agency_.db().IsOpen() && fs::exists(file) && fs::exists(agency_.db().path()) &&
        fs::equivalent(fs::path(agency_.db().path()), file))
      CloseMainDatabases();
    if (fs::exists(file)) fs::remove(file);
  }
  DeleteOperatingAgency(dcode);
  TellBackupNotice(BackupSystemDatabase(), p);
}

}  // namespace wm
