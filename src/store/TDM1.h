#pragma once
// The main data module: owns every database connection of the run, opens and
// keys the system database, switches to an agency's main database and
// upgrades it, creates and deletes agencies, and offers the small shared
// queries and the roster refresh that the screens and batch operations use.
//
// No user interface here: results carry their message, or a Prompter is given
// the message to show.
//
// Files (relative to Session::programFolder):
//   sys        system database, keyed with MachineKey()
//   sysbk      its backup, keyed with NetworkKey()
//   winmirl.db template of a main database (no key)
//   DBS/<code> main database of one agency, keyed with its agency password
//   depm, sala reference databases (no key, opened read-only on first use)
//
// Agency password: the agency code followed by the creation date and time as
// "YYYY/MM/DD HH:MM:SS" (Gregorian, 24-hour, zero-padded), e.g.
// "3760000000" + "2024/05/01 09:30:00". It is stored only protected
// (ProtectString) in opdepm.db_pw.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "store/Db.h"
#include "store/Session.h"

namespace wm {

class Prompter;

// Anything else that holds a connection to the open main database (the
// calculation module) registers itself with TDM1::AddFollower and is switched
// and closed together with TDM1's own connection.
class MainDatabaseFollower {
 public:
  virtual ~MainDatabaseFollower() = default;
  // Connect to path (absolute), key with password (empty: unkeyed file) and
  // check the key; throw when it does not open.
  virtual void SwitchMainDatabase(const std::string& path, const std::string& password) = 0;
  virtual void CloseMainDatabase() = 0;
};

// Outcome of opening or backing up the system database.
struct SystemDbResult {
  bool ok = false;
  std::string message;  // what to show; empty when there is nothing to say
};

// Outcome of TDM1::OpenAgency. The message has already been given to the
// Prompter; it is repeated here for logs and the command-line tool.
struct AgencyOpenOutcome {
  enum Status {
    Opened,          // main database open and upgraded, work may start
    NoAgencyChosen,  // empty code: "請先選擇繳費機關"
    NotFound,        // the code is not an operating agency: nothing happened, no message
    FileMissing,     // "資料庫檔案不存在!請查明!"
    NotPaying,       // opened, but depm has no name: "此機關代碼為不繳費機關!"
  };
  Status status = NotFound;
  std::string message;
  bool WorkAllowed() const { return status == Opened; }
};

struct AgencyDatabase {
  std::string path;      // as stored in opdepm.db_name (relative to the program folder)
  std::string password;  // unprotected
};

struct UserRow {
  std::string id, name, passwordHash, tel;
};

// Texts of the system (messages of this module).
namespace msg {
inline constexpr const char* kSysMissing = "系統檔案不存在!請查明!";
inline constexpr const char* kSysBroken = "系統檔案錯誤!請查明!";
inline constexpr const char* kSysUnexpected = "系統發生錯誤!請查明!";
inline constexpr const char* kSysReopenFailed = "系統資料檔開啟失敗";
inline constexpr const char* kChooseAgency = "請先選擇繳費機關";
inline constexpr const char* kDbFileMissing = "資料庫檔案不存在!請查明!";
inline constexpr const char* kNotPayingAgency = "此機關代碼為不繳費機關!";
inline constexpr const char* kAddAgencyFailed = "新增繳費機關資料失敗!";
inline constexpr const char* kBadAgencyCode = "機關代碼有誤!";
inline constexpr const char* kAgencyInUseSuffix = "目前正在作業中,不可刪除!";
inline constexpr const char* kParentalSelfPayment = "育嬰全額自繳";
}  // namespace msg

// SQL of the shared datasets, for screens that bind to them. Statements kept
// as several lines are joined with line breaks.
namespace sql {
inline constexpr const char* kPercQry = "select * from perc order by pleve desc";
inline constexpr const char* kHistLookQry = "select * from hist where hidno = :hidno order by hno desc";
inline constexpr const char* kQuery1 =
    "select * from hist where hidno = :idno and hdepm = :depm and hupdk = '2' and hprdt <= :prdt\norder by hprdt";
inline constexpr const char* kQryHist = "SELECT * FROM HIST WHERE HPRDT = :PRDT \nORDER BY HKIND,HIDNO,HNO";
inline constexpr const char* kQryHist3A =
    "SELECT * FROM HIST WHERE HUPDK = '3' AND HADDK = 'A' AND HPRDT = :PRDT\nORDER BY HDEPM,HKIND,HUPDK,HLEVE";
inline constexpr const char* kQryMoney = "SELECT * FROM MONEY\nWHERE  MPRDT = :PRDT\nORDER BY MKIND";
inline constexpr const char* kQryNurHist = "SELECT * \nFROM NUR_HIST \nWHERE HPRDT = :PRDT \nORDER BY HKIND,SN,HNO";
inline constexpr const char* kNurMainQry = "select * from NUR_MAIN \norder by idno,sn";
inline constexpr const char* kZqryOpdepm = "select * from opdepm";
inline constexpr const char* kZqryDepm = "select * from depm\norder by dcode";
inline constexpr const char* kQryTRNHIST = "SELECT * FROM TRNHIST\nORDER BY HDEPM,HKIND,HUPDK,HLEVE";
}  // namespace sql

// ---- Roster helpers on any main-database connection -----------------------
// They neither begin nor commit: call them inside the caller's transaction.

// Makes the PERC row of idno mirror the person's newest HIST row (by Hno), or
// deletes it when no HIST row is left. Nothing happens without a PERC row.
void RefreshPersonFromHistory(Db& db, const std::string& idno);
// Every Dirty row reading 'F' becomes 'T'.
void MarkMonthsStale(Db& db);
// Gives month a Dirty row ('T') when it has none.
void EnsureDirtyRow(Db& db, const WorkMonth& month);

// The text of the agency password of an agency created at time t.
std::string AgencyPassword(const std::string& dcode, const CivilTime& t);
// True for exactly 10 characters of 0-9 and A-Z.
bool IsWellFormedAgencyCode(std::string_view dcode);

class TDM1 {
 public:
  explicit TDM1(Session& session);
  ~TDM1();
  TDM1(const TDM1&) = delete;
  TDM1& operator=(const TDM1&) = delete;

  Session& session() { return session_; }
  const Session& session() const { return session_; }

  // ---- Connections ----
  Db& Database1() { return database1_; }      // the open agency's main database
  Db& sysdb() { return sysdb_; }              // sys (sysbk only while the backup is written)
  Db& depmdb();                               // depm, opened read-only on first use
  Db& saladb();                               // sala, opened read-only on first use
  Db& restructure() { return restructure_; }  // agency restructuring target (batch code opens it)
  Db& transfer() { return transfer_; }        // batch transfer database (batch code opens it)
  // Closes depm and sala, e.g. before a download replaces them.
  void CloseReferenceDatabases();

  void AddFollower(MainDatabaseFollower* follower);
  void RemoveFollower(MainDatabaseFollower* follower);

  // ---- System database ----
  // The start-up procedure: machine key; an unkeyed file is keyed with the
  // machine key; after a computer rename, recovery from sysbk with the
  // network key. Never throws.
  SystemDbResult OpenSystemDatabase();
  // Connects sysdb to the file it points at, keys it and runs "vacuum"; true
  // when that succeeds (a wrong key makes it fail; sysdb is then closed).
  bool KeySystemDatabase(const std::string& key);
  // Changes the key of an open connection (an unkeyed file becomes encrypted).
  static void RekeyDatabase(Db& connection, const std::string& key);
  // Writes sysbk (a copy of sys under the network key) and reopens sys.
  // ok false with a message when sys could not be reopened afterwards; ok
  // false without a message when the backup was not written.
  SystemDbResult BackupSystemDatabase();
  // Run by OpenSystemDatabase once sys is open: removes the temporary files a
  // stopped run left in the program folder and DBS (.new, .rekey, .posting),
  // and finishes an agency replacement stopped after sys stored the new key.
  void FinishInterruptedWork();

  // ---- Main database ----
  // Closes this module's and every follower's main connection, then connects
  // each to path (relative paths against the program folder), keys it with
  // password and runs "vacuum". Throws DbError when the file does not open
  // with that password.
  void SwitchMainDatabase(const std::string& path, const std::string& password);
  void CloseMainDatabases();
  // The agency switch of the main window. Shows its message through p and
  // sets the session's agency values. Throws when the database fails to open.
  AgencyOpenOutcome OpenAgency(const std::string& dcode, Prompter& p);
  // Brings an older main database up to date (idempotent). Throws on failure.
  void UpgradeMainDatabase();
  // The steps that need no rebuild of HIST (1, 3 and 4), on any connection.
  static void UpgradeMainDatabase(Db& db, bool rebuildHist = true);

  // ---- Agencies ----
  // True when DBS/<dcode> exists or opdepm holds the code: the caller asks
  // before CreateAgencyDatabase replaces it.
  bool AgencyExists(const std::string& dcode);
  // Creates DBS/<dcode> from winmirl.db, keyed with a new agency password
  // made from the clock, records it in opdepm (replacing an existing entry:
  // ask first, see AgencyExists), writes the agency's Ccode row from depm
  // (empty name for a code depm does not know) and backs up the system
  // database. Refuses a malformed code with UserError("機關代碼有誤!") and a
  // missing template with UserError("資料庫檔案不存在!請查明!"). Returns the
  // new file's path. When the system database cannot be reopened after the
  // backup, "系統資料檔開啟失敗" goes to p, or is raised as UserError without
  // one (the agency exists by then).
  std::filesystem::path CreateAgencyDatabase(const std::string& dcode, const Clock& clock, Prompter* p = nullptr);
  std::filesystem::path CreateAgencyDatabase(const std::string& dcode, const Clock& clock, Prompter& p) {
    return CreateAgencyDatabase(dcode, clock, &p);
  }
  // Deletes DBS/<dcode> and its opdepm row, then backs up the system database
  // (its notice as above). Refuses the open agency with
  // UserError(code + "目前正在作業中,不可刪除!"); the caller has asked first.
  void DeleteAgency(const std::string& dcode, Prompter* p = nullptr);
  void DeleteAgency(const std::string& dcode, Prompter& p) { DeleteAgency(dcode, &p); }

  // ---- Shared queries ----
  // A query whose file cannot be read (damaged, locked, not open) throws
  // an error naming the file (DbFileError, or DataFileError for a failure
  // outside the database, store/FileErrors.h); a missing depm or sala reads
  // as no data.
  // Only AddUser, DeleteOrdinaryUsers, SetUserPassword and RenamePerson
  // answer false on failure.

  // ---- Shared queries (system database) ----
  std::vector<std::string> ListAgencyCodes();
  std::optional<AgencyDatabase> GetAgencyDatabase(const std::string& dcode);
  void AddOperatingAgency(const std::string& dcode, const std::string& dbName, const std::string& password);
  void DeleteOperatingAgency(const std::string& dcode);
  void SetDefaultAgency(const std::string& dcode);
  std::optional<std::string> GetDefaultAgency();
  bool HasOperatingAgency();
  bool AddUser(const std::string& id, const std::string& name, const std::string& passwordHash, const std::string& tel);
  bool CheckLogin(const std::string& id, const std::string& password);
  bool HasOrdinaryUser();
  std::optional<UserRow> GetOrdinaryUser();
  bool DeleteOrdinaryUsers();
  std::string GetUserTel();
  bool SetUserPassword(const std::string& id, const std::string& password);

  // ---- Shared queries (agency reference database) ----
  std::string GetAgencyName(const std::string& dcode);
  std::optional<std::string> FindAgencyName(const std::string& dcode);  // found or not
  std::string GetAgencyLevel(const std::string& dcode);
  struct DepmRow {
    std::string dcode, dname, dorga, daddr;
  };
  std::optional<DepmRow> GetDepm(const std::string& dcode);

  // ---- Shared queries (main database) ----
  std::string LatestWorkMonth();
  bool NobodyEnrolled();
  // scope "0" enrolled, "1" left, anything else everyone.
  std::string FindPersonByName(const std::string& namePrefix, const std::string& scope, const std::string& kind);
  bool RenamePerson(const std::string& idno, const std::string& name, const std::string& date);
  std::optional<std::pair<std::string, std::string>> GetNameAndBirth(const std::string& idno);
  // Empties a work table (Mocs, DepmTmp); the name must be an existing table.
  void ClearTable(const std::string& name);
  void RefreshPersonFromHistory(const std::string& idno) { wm::RefreshPersonFromHistory(database1_, idno); }
  void MarkMonthsStale() { wm::MarkMonthsStale(database1_); }
  void EnsureDirtyRow(const WorkMonth& month) { wm::EnsureDirtyRow(database1_, month); }

  // Code-table lookups (KEYN): (code, text) of a kind ordered by code, one text.
  std::vector<std::pair<std::string, std::string>> Codes(const std::string& kind);
  std::string CodeText(const std::string& kind, const std::string& code);
  // Reason text of a change: kind C4..C7 by change kind 1..4, C3 for "A".
  std::string ReasonText(const std::string& hupdk, const std::string& haddk);
  // Agency name of the agency's own record (Ccode by Code1).
  std::string CcodeName(const std::string& code);

  // ---- Shared queries (salary-point database) ----
  bool SalaryTableCovers(const std::string& date);
  std::string LatestSalaryTableStart();
  std::string BaseSalary(const std::string& kind, const std::string& levk, const std::string& leve,
                         const std::string& date);

  // ---- Writes ----
  // Runs fn in one transaction on the main database; on failure rolls back and
  // raises UserError(error text + "，資料寫入失敗，請重新處理").
  void Write(const std::function<void()>& fn);
  // The same, raising UserError("資料寫入失敗，請重新處理") alone (deletions).
  void WriteOrFail(const std::function<void()>& fn);

 private:
  std::filesystem::path SysPath() const;
  std::filesystem::path SysBackupPath() const;
  void PointSysdbAt(const std::filesystem::path& file) { sysPath_ = file; }
  SystemDbResult OpenSystemDatabaseSteps();
  std::filesystem::path AgencyFile(const std::string& dcode) const;
  // The files that query errors name: depm or sala, the open main database.
  std::filesystem::path ReferenceFile(const char* name) const;
  bool HasReferenceFile(const char* name) const;  // a missing one reads as no data
  std::filesystem::path MainFile() const;

  Session& session_;
  Db database1_;
  Db sysdb_;
  Db depmdb_;
  Db saladb_;
  Db restructure_;
  Db transfer_;
  std::filesystem::path sysPath_;  // the file sysdb is pointed at
  std::vector<MainDatabaseFollower*> followers_;
};

}  // namespace wm
