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

void CopyOver(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A query on one of the program's files failed: the file is damaged, locked
// or gone. The error that reaches the screen or the command names the file.
[[noreturn]] void Unusable(const fs::path& file, const std::exception& e) {
  if (dynamic_cast<const DataFileError*>(&e) || dynamic_cast<const DbFileError*>(&e) ||
      dynamic_cast<const UserError*>(&e))
    throw;
  if (const auto* db = dynamic_cast<const DbError*>(&e)) throw DbFileError(file.string(), *db);
  throw DataFileError(file.string(), e.what());
}

void TellBackupNotice(const SystemDbResult& r, Prompter* p) {
  if (r.message.empty()) return;
  if (!p) throw UserError(r.message);
  p->ShowMessage(r.message);
}

}  // namespace

// ---------------------------------------------------------------- free helpers

void RefreshPersonFromHistory(Db& db, const std::string& idno) {
  Stmt hist = db.Prepare(sql::kHistLookQry);
  hist.Bind(":hidno", idno);
  const bool any = hist.Step();
  if (!db.Exists("select * from perc where pidno = :idno", {{":idno", idno}})) return;
  if (!any) {
    db.Exec("delete from perc where pidno = :idno", {{":idno", idno}});
    return;
  }
  const bool first = hist.Int("Hno") == 1;
  std::string text =
      "update perc set Pkind = :kind, Pdepm = :depm, Porga = :orga, Plevk = :levk, Pleve = :leve, Pcopk = :copk, "
      "Pupdk = :updk, Paddk = :addk, Pupdd = :updd, Pnote = :note, PFLAG = 'F'";
  if (first) text += ", Paddd = :addd";
  text += " where pidno = :idno";
  Stmt up = db.Prepare(text);
  up.Bind(":kind", hist.Get("HKIND"))
      .Bind(":depm", hist.Get("HDEPM"))
      .Bind(":orga", hist.Get("HORGA"))
      .Bind(":levk", hist.Get("HLEVK"))
      .Bind(":leve", hist.Get("HLEVE"))
      .Bind(":copk", hist.Get("HCOPK"))
      .Bind(":updk", hist.Get("HUPDK"))
      .Bind(":addk", hist.Get("HADDK"))
      .Bind(":updd", hist.Get("HDATE"))
      .Bind(":note", hist.Get("HNOTE"))
      .Bind(":idno", idno);
  if (first) up.Bind(":addd", hist.Get("HDATE"));
  up.Run();
}

void MarkMonthsStale(Db& db) {
  // Prepared once per connection: posting marks the months after every record.
  db.Exec("update Dirty set Dirty = 'T' where Dirty = 'F'", {});
}

void EnsureDirtyRow(Db& db, const WorkMonth& month) {
  if (db.Exists("select * from dirty where dprdt = :prdt", {{":prdt", month.text()}})) return;
  db.Exec("insert into dirty (DPRDT, Dirty) values (:prdt, 'T')", {{":prdt", month.text()}});
}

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

TDM1::TDM1(Session& session) : session_(session) {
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

Db& TDM1::depmdb() {
  if (!depmdb_.IsOpen()) depmdb_.Open(session_.Resolve(fs::path("depm")).string(), Db::ReadOnly);
  return depmdb_;
}

Db& TDM1::saladb() {
  if (!saladb_.IsOpen()) saladb_.Open(session_.Resolve(fs::path("sala")).string(), Db::ReadOnly);
  return saladb_;
}

fs::path TDM1::ReferenceFile(const char* name) const {
  return session_.Resolve(fs::path(name));
}

bool TDM1::HasReferenceFile(const char* name) const {
  std::error_code ec;
  return fs::exists(ReferenceFile(name), ec);
}

fs::path TDM1::MainFile() const {
  return fs::path(database1_.path());
}

void TDM1::CloseReferenceDatabases() {
  depmdb_.Close();
  saladb_.Close();
}

void TDM1::AddFollower(MainDatabaseFollower* follower) {
  if (follower && std::find(followers_.begin(), followers_.end(), follower) == followers_.end())
    followers_.push_back(follower);
}

void TDM1::RemoveFollower(MainDatabaseFollower* follower) {
  followers_.erase(std::remove(followers_.begin(), followers_.end(), follower), followers_.end());
}

// ---------------------------------------------------------------- system database

bool TDM1::KeySystemDatabase(const std::string& key) {
  try {
    KeyAndVacuum(sysdb_, sysPath_.string(), key);
    return true;
  } catch (const std::exception&) {
    sysdb_.Close();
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
    if (!fs::exists(backup)) {
      SystemDbResult r = BackupSystemDatabase();
      if (!r.ok && !r.message.empty()) return r;
    }
    return {true, {}};
  }

  // An unkeyed file, as installed: key it for this machine.
  sysdb_.Close();
  if (KeySystemDatabase("")) {
    RekeyDatabase(sysdb_, machineKey);
    return {true, {}};
  }

  if (!fs::exists(backup)) return {false, msg::kSysBroken};

  // The computer's name changed: the backup opens with the network key.
  sysdb_.Close();
  const fs::path saved = session_.Resolve(fs::path("systmp"));
  CopyToOwnerOnlyFile(sys, saved);
  CopyOver(backup, sys);
  auto restore = [&] {
    sysdb_.Close();
    CopyOver(saved, sys);
    std::error_code ec;
    fs::remove(saved, ec);
  };
  try {
    if (KeySystemDatabase(NetworkKey())) {
      RekeyDatabase(sysdb_, machineKey);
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
    sysdb_.Close();
    RemoveDatabaseFiles(building);
    PointSysdbAt(sys);
    if (!KeySystemDatabase(machineKey)) return {false, msg::kSysReopenFailed};
    return {false, {}};
  };
  try {
    sysdb_.Close();
    CopyToOwnerOnlyFile(sys, building);
    ReachedStep("sysbk.copied");
    PointSysdbAt(building);
    if (!KeySystemDatabase(machineKey)) {
      // The backup was not written. Unlike older releases, which left sysdb
      // pointed at the backup here, go back to sys so the run can go on.
      return reopenSys();
    }
    RekeyDatabase(sysdb_, NetworkKey());
    sysdb_.Close();
    ReachedStep("sysbk.keyed");
    fs::rename(building, backup);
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
  for (const char* name : {"sysbk.new", "sysbk.new.rekey", "sys.rekey", "sysbk.rekey", "info.new"})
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
      fs::rename(entry, AgencyFile(dcode), ec);
      if (!ec) continue;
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

void TDM1::CloseMainDatabases() {
  database1_.Close();
  for (MainDatabaseFollower* f : followers_) f->CloseMainDatabase();
}

void TDM1::SwitchMainDatabase(const std::string& path, const std::string& password) {
  CloseMainDatabases();
  const std::string full = AnsiToUtf8(session_.Resolve(std::string_view(path)).string());
  try {
    KeyAndVacuum(database1_, full, password);
    for (MainDatabaseFollower* f : followers_) f->SwitchMainDatabase(full, password);
  } catch (...) {
    CloseMainDatabases();
    throw;
  }
}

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
  UpgradeMainDatabase(database1_, true);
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
  fs::create_directories(target.parent_path());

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
  if (database1_.IsOpen() && fs::exists(database1_.path()) && fs::exists(target) &&
      fs::equivalent(fs::path(database1_.path()), target))
    CloseMainDatabases();

  const std::optional<AgencyDatabase> former = GetAgencyDatabase(dcode);
  auto storeEntry = [&](const std::string& dbName, const std::string& pw) {
    Transaction tx(sysdb_);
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
  std::error_code ec;
  fs::rename(building, target, ec);
  if (ec) {
    RemoveEntry(building);
    if (former) {
      storeEntry(former->path, former->password);
    } else {
      DeleteOperatingAgency(dcode);
    }
    throw fs::filesystem_error("cannot move the new database into place", building, target, ec);
  }
  ReachedStep("agency.renamed");
  TellBackupNotice(BackupSystemDatabase(), p);
  return target;
}

void TDM1::DeleteAgency(const std::string& dcode, Prompter* p) {
  if (dcode == session_.agencyCode) throw UserError(dcode + msg::kAgencyInUseSuffix);
  if (IsWellFormedAgencyCode(dcode)) {
    const fs::path file = AgencyFile(dcode);
    if (database1_.IsOpen() && fs::exists(file) && fs::exists(database1_.path()) &&
        fs::equivalent(fs::path(database1_.path()), file))
      CloseMainDatabases();
    if (fs::exists(file)) fs::remove(file);
  }
  DeleteOperatingAgency(dcode);
  TellBackupNotice(BackupSystemDatabase(), p);
}

// ---------------------------------------------------------------- system database queries

std::vector<std::string> TDM1::ListAgencyCodes() {
  std::vector<std::string> codes;
  if (!sysdb_.IsOpen()) return codes;  // no system database open: nothing to list
  try {
    Stmt st = sysdb_.Prepare("SELECT DCODE FROM OPDEPM");
    while (st.Step()) codes.push_back(st.Text(0));
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
  return codes;
}

std::optional<AgencyDatabase> TDM1::GetAgencyDatabase(const std::string& dcode) {
  try {
    Stmt st = sysdb_.Prepare("select db_name,db_pw from opdepm where dcode = :dcode");
    st.Bind(":dcode", dcode);
    if (!st.Step()) return std::nullopt;
    const std::string protectedPassword = st.Text(1);
    return AgencyDatabase{st.Text(0), protectedPassword.empty() ? std::string() : UnprotectString(protectedPassword)};
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

void TDM1::AddOperatingAgency(const std::string& dcode, const std::string& dbName, const std::string& password) {
  try {
    if (sysdb_.Exists("select * from opdepm where dcode = :dcode", {{":dcode", dcode}})) return;
    sysdb_.Exec("insert into opdepm (DCODE, db_name, db_pw, is_default) values (:dcode, :dbname, :dbpw, 'F')",
                {{":dcode", dcode}, {":dbname", AnsiToUtf8(dbName)}, {":dbpw", ProtectString(password)}});
  } catch (const std::exception&) {
    throw UserError(msg::kAddAgencyFailed);
  }
}

void TDM1::DeleteOperatingAgency(const std::string& dcode) {
  sysdb_.Exec("delete from opdepm where dcode = :dcode", {{":dcode", dcode}});
}

void TDM1::SetDefaultAgency(const std::string& dcode) {
  sysdb_.Exec("update opdepm set is_default = 'F' ");
  sysdb_.Exec("update opdepm set is_default = 'T' where dcode = :depm", {{":depm", dcode}});
}

std::optional<std::string> TDM1::GetDefaultAgency() {
  if (!sysdb_.IsOpen()) return std::nullopt;  // no system database open: nothing to list
  try {
    return sysdb_.QueryText("select dcode from opdepm where is_default = 'T' ");
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

bool TDM1::HasOperatingAgency() {
  if (!sysdb_.IsOpen()) return false;  // no system database open: nothing to list
  try {
    return sysdb_.Exists("select * from opdepm");
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

bool TDM1::AddUser(const std::string& id, const std::string& name, const std::string& passwordHash,
                   const std::string& tel) {
  try {
    sysdb_.Exec(
        "insert into sysuser (USER_ID,USER_NAME,USER_PSW,USER_TEL) values (:UserId,:UserName,:UserPasswd,:UserTel)",
        {{":UserId", id}, {":UserName", AnsiToUtf8(name)}, {":UserPasswd", passwordHash}, {":UserTel", tel}});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TDM1::CheckLogin(const std::string& id, const std::string& password) {
  try {
    return sysdb_.Exists("select * from sysuser where USER_ID = :USERID and USER_PSW = :USERPSW",
                         {{":USERID", id}, {":USERPSW", PasswordHash(password)}});
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

bool TDM1::HasOrdinaryUser() {
  try {
    return sysdb_.Exists("select * from sysuser where USER_ID <> 'Admin'");
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

std::optional<UserRow> TDM1::GetOrdinaryUser() {
  try {
    Stmt st = sysdb_.Prepare("select * from sysuser where USER_ID <> 'Admin'");
    if (!st.Step()) return std::nullopt;
    return UserRow{st.Text(0), Utf8ToAnsi(st.Text(1)), st.Text(2), st.Text(3)};
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

bool TDM1::DeleteOrdinaryUsers() {
  try {
    sysdb_.Exec("delete from sysuser where USER_ID <> 'Admin'");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TDM1::GetUserTel() {
  try {
    return sysdb_.QueryText("select USER_TEL from sysuser where USER_ID <> 'Admin'").value_or("");
  } catch (const std::exception& e) {
    Unusable(SysPath(), e);
  }
}

bool TDM1::SetUserPassword(const std::string& id, const std::string& password) {
  try {
    sysdb_.Exec("update sysuser set USER_PSW = :USERPSW where USER_ID = :USERID",
                {{":USERPSW", PasswordHash(password)}, {":USERID", id}});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- agency reference queries

std::optional<std::string> TDM1::FindAgencyName(const std::string& dcode) {
  if (!HasReferenceFile("depm")) return std::nullopt;  // not downloaded yet: no data
  try {
    Stmt st = depmdb().Prepare("select dname from depm where dcode = :dcode");
    st.Bind(":dcode", dcode);
    if (!st.Step()) return std::nullopt;
    return Utf8ToAnsi(st.Text(0));
  } catch (const std::exception& e) {
    Unusable(ReferenceFile("depm"), e);
  }
}

std::string TDM1::GetAgencyName(const std::string& dcode) {
  return FindAgencyName(dcode).value_or("");
}

std::string TDM1::GetAgencyLevel(const std::string& dcode) {
  if (!HasReferenceFile("depm")) return {};  // not downloaded yet: no data
  try {
    return depmdb().QueryText("select dorga from depm where dcode = :dcode", {{":dcode", dcode}}).value_or("");
  } catch (const std::exception& e) {
    Unusable(ReferenceFile("depm"), e);
  }
}

std::optional<TDM1::DepmRow> TDM1::GetDepm(const std::string& dcode) {
  if (!HasReferenceFile("depm")) return std::nullopt;  // not downloaded yet: no data
  try {
    Stmt st = depmdb().Prepare("select dcode, dname, dorga, daddr from depm where dcode = :dcode");
    st.Bind(":dcode", dcode);
    if (!st.Step()) return std::nullopt;
    return DepmRow{st.Text(0), Utf8ToAnsi(st.Text(1)), st.Text(2), Utf8ToAnsi(st.Text(3))};
  } catch (const std::exception& e) {
    Unusable(ReferenceFile("depm"), e);
  }
}

// ---------------------------------------------------------------- main database queries

std::string TDM1::LatestWorkMonth() {
  try {
    return database1_.QueryText("select max(hprdt) from hist").value_or("");
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
}

bool TDM1::NobodyEnrolled() {
  try {
    return !database1_.Exists("select * from perc where pupdk <> '3' ");
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
}

std::string TDM1::FindPersonByName(const std::string& namePrefix, const std::string& scope, const std::string& kind) {
  std::string text = "select * from perc where pname like :pname and pkind = :pkind\n";
  if (scope == "0")
    text += "and PUPDK <> '3' order by pname";
  else if (scope == "1")
    text += "and PUPDK = '3' order by pname";
  else
    text += "order by pname";
  try {
    Stmt st = database1_.Prepare(text);
    st.Bind(":pname", namePrefix + "%").Bind(":pkind", kind);
    if (!st.Step()) return {};
    return st.Text(0);
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
}

bool TDM1::RenamePerson(const std::string& idno, const std::string& name, const std::string& date) {
  try {
    database1_.Exec("update perc set PNAME = :cname,PUPDK = '4',PADDK = 'B',PUPDD = :cupdd where PIDNO = :cidno",
                    {{":cname", name}, {":cupdd", date}, {":cidno", idno}});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::pair<std::string, std::string>> TDM1::GetNameAndBirth(const std::string& idno) {
  try {
    Stmt st = database1_.Prepare("SELECT pname,pbird FROM perc where pidno = :pidno");
    st.Bind(":pidno", idno);
    if (!st.Step()) return std::nullopt;
    return std::make_pair(Utf8ToAnsi(st.Text(0)), st.Text(1));
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
}

void TDM1::ClearTable(const std::string& name) {
  // A table name cannot be bound: accept only an existing table's plain name.
  const bool plain = !name.empty() &&
                     std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
  if (!plain || !database1_.TableExists(name)) throw DbError("no table " + name, 1);
  database1_.Exec("delete from " + name);
}

std::vector<std::pair<std::string, std::string>> TDM1::Codes(const std::string& kind) {
  std::vector<std::pair<std::string, std::string>> rows;
  try {
    Stmt st = database1_.Prepare("select Kcde_2, Kcnt from keyn where Kcde_1 = :kind order by Kcde_2");
    st.Bind(":kind", kind);
    while (st.Step()) rows.emplace_back(st.Text(0), Utf8ToAnsi(st.Text(1)));
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
  return rows;
}

std::string TDM1::CodeText(const std::string& kind, const std::string& code) {
  try {
    Stmt st = database1_.Prepare("select * from keyn where kcde_1 = :code1 and kcde_2 = :code2");
    st.Bind(":code1", kind).Bind(":code2", code);
    if (!st.Step()) return {};
    return Utf8ToAnsi(st.Text("Kcnt"));
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
}

std::string TDM1::ReasonText(const std::string& hupdk, const std::string& haddk) {
  const char* kind = ReasonTable(hupdk);
  return kind ? CodeText(kind, haddk) : std::string();
}

std::string TDM1::CcodeName(const std::string& code) {
  try {
    return Utf8ToAnsi(
        database1_.QueryText("select Code2 from ccode where Code1 = :code", {{":code", code}}).value_or(""));
  } catch (const std::exception& e) {
    Unusable(MainFile(), e);
  }
}

// ---------------------------------------------------------------- salary-point queries

bool TDM1::SalaryTableCovers(const std::string& date) {
  if (!HasReferenceFile("sala")) return false;  // not downloaded yet: no data
  try {
    return saladb()
               .QueryInt(std::string("select count(*) from sala where ") + sql::kSalaInForce, {{":sdate", date}})
               .value_or(0) > 0;
  } catch (const std::exception& e) {
    Unusable(ReferenceFile("sala"), e);
  }
}

std::string TDM1::LatestSalaryTableStart() {
  if (!HasReferenceFile("sala")) return {};  // not downloaded yet: no data
  try {
    const std::optional<SalaRow> newest = NewestSalaRow(saladb());
    return newest ? newest->ssdat : std::string();
  } catch (const std::exception& e) {
    Unusable(ReferenceFile("sala"), e);
  }
}

std::string TDM1::BaseSalary(const std::string& kind, const std::string& levk, const std::string& leve,
                             const std::string& date) {
  if (!HasReferenceFile("sala")) return {};  // not downloaded yet: no data
  try {
    return saladb()
        .QueryText(std::string("select slevm from sala where ") + sql::kSalaInForce +
                       " and skind = :skind and slevk = :slevk and sleve = :sleve",
                   {{":sdate", date}, {":skind", kind}, {":slevk", levk}, {":sleve", leve}})
        .value_or("");
  } catch (const std::exception& e) {
    Unusable(ReferenceFile("sala"), e);
  }
}

// ---------------------------------------------------------------- writes

void TDM1::Write(const std::function<void()>& fn) {
  WriteInTransaction(database1_, fn);
}

void TDM1::WriteOrFail(const std::function<void()>& fn) {
  try {
    WriteInTransaction(database1_, fn);
  } catch (const UserError&) {
    throw UserError(kWriteFailed);
  }
}

}  // namespace wm
