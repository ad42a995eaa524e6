#pragma once
// The data module, the one facade screens and commands use. It holds the
// three stores, each serving one thing:
//   SystemStore     the system database: agencies of this computer, users
//   AgencyStore     the open agency's main database and its shared queries
//   ReferenceFiles  the bureau's reference files (depm, sala)
// and does what spans them: opens and keys the system database, switches to
// an agency's main database and upgrades it, creates and deletes agencies.
// The stores' queries are offered here too, so a caller names one module.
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
#include "store/AgencyStore.h"
#include "store/Db.h"
#include "store/ReferenceFiles.h"
#include "store/Session.h"
#include "store/SystemStore.h"

namespace wm {

class Prompter;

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
inline constexpr const char* kZqryOpdepm = "select * from opdepm";
inline constexpr const char* kQryTRNHIST = "SELECT * FROM TRNHIST\nORDER BY HDEPM,HKIND,HUPDK,HLEVE";
}  // namespace sql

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

  // ---- The stores ----
  SystemStore& system() { return system_; }
  AgencyStore& agency() { return agency_; }
  ReferenceFiles& reference() { return reference_; }

  // ---- Connections ----
  Db& Database1() { return agency_.db(); }    // the open agency's main database
  Db& sysdb() { return system_.db(); }        // sys (sysbk only while the backup is written)
  Db& depmdb() { return reference_.depm(); }  // depm, opened read-only on first use
  Db& saladb() { return reference_.sala(); }  // sala, opened read-only on first use
  Db& restructure() { return restructure_; }  // agency restructuring target (batch code opens it)
  // Closes depm and sala, e.g. before a download replaces them.
  void CloseReferenceDatabases() { reference_.Close(); }

  void AddFollower(MainDatabaseFollower* follower) { agency_.AddFollower(follower); }
  void RemoveFollower(MainDatabaseFollower* follower) { agency_.RemoveFollower(follower); }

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
  void SwitchMainDatabase(const std::string& path, const std::string& password) { agency_.Switch(path, password); }
  void CloseMainDatabases() { agency_.Close(); }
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
  // as no data. A write that fails throws UserError naming the cause.

  // ---- Shared queries (system database) ----
  std::vector<std::string> ListAgencyCodes() { return system_.ListAgencyCodes(); }
  std::optional<AgencyDatabase> GetAgencyDatabase(const std::string& dcode) { return system_.GetAgencyDatabase(dcode); }
  void AddOperatingAgency(const std::string& dcode, const std::string& dbName, const std::string& password) {
    system_.AddOperatingAgency(dcode, dbName, password);
  }
  void DeleteOperatingAgency(const std::string& dcode) { system_.DeleteOperatingAgency(dcode); }
  void SetDefaultAgency(const std::string& dcode) { system_.SetDefaultAgency(dcode); }
  std::optional<std::string> GetDefaultAgency() { return system_.GetDefaultAgency(); }
  bool HasOperatingAgency() { return system_.HasOperatingAgency(); }
  void AddUser(const std::string& id, const std::string& name, const std::string& passwordHash,
               const std::string& tel) {
    system_.AddUser(id, name, passwordHash, tel);
  }
  bool CheckLogin(const std::string& id, const std::string& password) { return system_.CheckLogin(id, password); }
  bool HasOrdinaryUser() { return system_.HasOrdinaryUser(); }
  std::optional<UserRow> GetOrdinaryUser() { return system_.GetOrdinaryUser(); }
  void DeleteOrdinaryUsers() { system_.DeleteOrdinaryUsers(); }
  std::string GetUserTel() { return system_.GetUserTel(); }
  void SetUserPassword(const std::string& id, const std::string& password) { system_.SetUserPassword(id, password); }

  // ---- Shared queries (agency reference database) ----
  std::string GetAgencyName(const std::string& dcode) { return reference_.GetAgencyName(dcode); }
  std::optional<std::string> FindAgencyName(const std::string& dcode) { return reference_.FindAgencyName(dcode); }
  std::string GetAgencyLevel(const std::string& dcode) { return reference_.GetAgencyLevel(dcode); }
  using DepmRow = wm::DepmRow;
  std::optional<DepmRow> GetDepm(const std::string& dcode) { return reference_.GetDepm(dcode); }

  // ---- Shared queries (main database) ----
  std::string LatestWorkMonth() { return agency_.LatestWorkMonth(); }
  bool NobodyEnrolled() { return agency_.NobodyEnrolled(); }
  // scope "0" enrolled, "1" left, anything else everyone.
  std::string FindPersonByName(const std::string& namePrefix, const std::string& scope, const std::string& kind) {
    return agency_.FindPersonByName(namePrefix, scope, kind);
  }
  std::optional<std::pair<std::string, std::string>> GetNameAndBirth(const std::string& idno) {
    return agency_.GetNameAndBirth(idno);
  }
  void RefreshPersonFromHistory(const std::string& idno) { wm::RefreshPersonFromHistory(agency_.db(), idno); }
  void MarkMonthsStale() { wm::MarkMonthsStale(agency_.db()); }

  // Code-table lookups (KEYN): (code, text) of a kind ordered by code, one text.
  std::vector<std::pair<std::string, std::string>> Codes(const std::string& kind) { return agency_.Codes(kind); }
  std::string CodeText(const std::string& kind, const std::string& code) { return agency_.CodeText(kind, code); }
  // Reason text of a change: kind C4..C7 by change kind 1..4, C3 for "A".
  std::string ReasonText(const std::string& hupdk, const std::string& haddk) {
    return agency_.ReasonText(hupdk, haddk);
  }

  // ---- Shared queries (salary-point database) ----
  bool SalaryTableCovers(const std::string& date) { return reference_.SalaryTableCovers(date); }
  std::string LatestSalaryTableStart() { return reference_.LatestSalaryTableStart(); }
  std::string BaseSalary(const std::string& kind, const std::string& levk, const std::string& leve,
                         const std::string& date) {
    return reference_.BaseSalary(kind, levk, leve, date);
  }

  // ---- Writes ----
  // Runs fn in one transaction on the main database; on failure rolls back and
  // raises UserError(error text + "，資料寫入失敗，請重新處理").
  void Write(const std::function<void()>& fn) { agency_.Write(fn); }
  // The same, raising UserError("資料寫入失敗，請重新處理") alone (deletions).
  void WriteOrFail(const std::function<void()>& fn) { agency_.WriteOrFail(fn); }

 private:
  std::filesystem::path SysPath() const;
  std::filesystem::path SysBackupPath() const;
  void PointSysdbAt(const std::filesystem::path& file) { sysPath_ = file; }
  SystemDbResult OpenSystemDatabaseSteps();
  std::filesystem::path AgencyFile(const std::string& dcode) const;

  Session& session_;
  SystemStore system_;
  AgencyStore agency_;
  ReferenceFiles reference_;
  Db restructure_;
  std::filesystem::path sysPath_;  // the file sysdb is pointed at
};

}  // namespace wm
