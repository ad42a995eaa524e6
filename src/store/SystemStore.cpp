/*
 * Reads and writes the system database's agency list (opdepm) and user accounts (sysuser) through
 * one Db connection, which TDM1 opens and keys through db(). Reads run inside ReadingFile with the
 * sys path, so a failure names that file. The agency listing reads return nothing when no
 * connection is open. Most writes catch failures and raise UserError, either through NotWritten or
 * with a fixed message. Agency keys are stored protected and given back unprotected. User
 * passwords are stored and compared as PasswordHash values.
 */
#include "store/SystemStore.h"

#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/Text.h"
#include "store/FileErrors.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm {

namespace {

// A write to the system database that failed: what was not written, then
// the cause without its statement.
[[noreturn]] void NotWritten(const char* what, const std::exception& e) {
  // The clerk sees the label, a full-width colon, then the error text with its SQL statement
  // removed.
  throw UserError(std::string(what) + "：" + WithoutStatement(e.what()));
}

}  // namespace

SystemStore::SystemStore(Session& session) : session_(session) {}

std::filesystem::path SystemStore::File() const {
  return session_.Resolve(std::filesystem::path("sys"));
}

// ---------------------------------------------------------------- agencies

std::vector<std::string> SystemStore::ListAgencyCodes() {
  std::vector<std::string> codes;
  if (!db_.IsOpen()) return codes;  // no system database open: nothing to list
  ReadingFile(File(), [&] {
    Stmt st = db_.Prepare("SELECT DCODE FROM OPDEPM");
    while (st.Step()) codes.push_back(st.Text(0));
  });
  return codes;
}

std::optional<AgencyDatabase> SystemStore::GetAgencyDatabase(const std::string& dcode) {
  return ReadingFile(File(), [&]() -> std::optional<AgencyDatabase> {
    Stmt st = db_.Prepare("select db_name,db_pw from opdepm where dcode = :dcode");
    st.Bind(":dcode", dcode);
    if (!st.Step()) return std::nullopt;
    // An empty stored key stays empty instead of going through UnprotectString; any other value is
    // unprotected before it is returned.
    const std::string protectedPassword = st.Text(1);
    return AgencyDatabase{st.Text(0), protectedPassword.empty() ? std::string() : UnprotectString(protectedPassword)};
  });
}

void SystemStore::AddOperatingAgency(const std::string& dcode, const std::string& dbName, const std::string& password) {
  try {
    // A code that is already listed is left untouched, so its file name and key are kept; a new
    // row is always inserted as not default.
    if (db_.Exists("select * from opdepm where dcode = :dcode", {{":dcode", dcode}})) return;
    db_.Exec("insert into opdepm (DCODE, db_name, db_pw, is_default) values (:dcode, :dbname, :dbpw, 'F')",
             {{":dcode", dcode}, {":dbname", AnsiToUtf8(dbName)}, {":dbpw", ProtectString(password)}});
  } catch (const std::exception&) {
    // Any failure, including one in the existence check, is reported only by the fixed message,
    // and its cause is dropped.
    throw UserError(msg::kAddAgencyFailed);
  }
}

void SystemStore::DeleteOperatingAgency(const std::string& dcode) {
  db_.Exec("delete from opdepm where dcode = :dcode", {{":dcode", dcode}});
}

void SystemStore::SetDefaultAgency(const std::string& dcode) {
  // Every flag is cleared first and then only dcode's row is set, so an unknown code leaves no
  // agency marked as default.
  db_.Exec("update opdepm set is_default = 'F' ");
  db_.Exec("update opdepm set is_default = 'T' where dcode = :depm", {{":depm", dcode}});
}

std::optional<std::string> SystemStore::GetDefaultAgency() {
  if (!db_.IsOpen()) return std::nullopt;  // no system database open: nothing to list
  return ReadingFile(File(), [&] { return db_.QueryText("select dcode from opdepm where is_default = 'T' "); });
}

bool SystemStore::HasOperatingAgency() {
  if (!db_.IsOpen()) return false;  // no system database open: nothing to list
  return ReadingFile(File(), [&] { return db_.Exists("select * from opdepm"); });
}

// ---------------------------------------------------------------- users

void SystemStore::AddUser(const std::string& id, const std::string& name, const std::string& passwordHash,
                          const std::string& tel) {
  try {
    db_.Exec(
        "insert into sysuser (USER_ID,USER_NAME,USER_PSW,USER_TEL) values (:UserId,:UserName,:UserPasswd,:UserTel)",
        {{":UserId", id}, {":UserName", AnsiToUtf8(name)}, {":UserPasswd", passwordHash}, {":UserTel", tel}});
  } catch (const std::exception& e) {
    NotWritten("使用者資料無法寫入", e);
  }
}

bool SystemStore::CheckLogin(const std::string& id, const std::string& password) {
  return ReadingFile(File(), [&] {
    // The given password is hashed here and compared with the stored value; AddUser stores its
    // passwordHash argument as given, so callers must hash it the same way.
    return db_.Exists("select * from sysuser where USER_ID = :USERID and USER_PSW = :USERPSW",
                      {{":USERID", id}, {":USERPSW", PasswordHash(password)}});
  });
}

bool SystemStore::HasOrdinaryUser() {
  return ReadingFile(File(), [&] { return db_.Exists("select * from sysuser where USER_ID <> 'Admin'"); });
}

std::optional<UserRow> SystemStore::GetOrdinaryUser() {
  return ReadingFile(File(), [&]() -> std::optional<UserRow> {
    // Every account except 'Admin' counts as ordinary. Only the first such row is read, with
    // columns taken by position from select *.
    Stmt st = db_.Prepare("select * from sysuser where USER_ID <> 'Admin'");
    if (!st.Step()) return std::nullopt;
    // The name is turned back with Utf8ToAnsi, the reverse of AddUser's AnsiToUtf8.
    return UserRow{st.Text(0), Utf8ToAnsi(st.Text(1)), st.Text(2), st.Text(3)};
  });
}

void SystemStore::DeleteOrdinaryUsers() {
  try {
    db_.Exec("delete from sysuser where USER_ID <> 'Admin'");
  } catch (const std::exception& e) {
    NotWritten("原使用者資料無法刪除", e);
  }
}

std::string SystemStore::GetUserTel() {
  return ReadingFile(File(), [&] {
    // When the query yields no value, the result is an empty string.
    return db_.QueryText("select USER_TEL from sysuser where USER_ID <> 'Admin'").value_or("");
  });
}

void SystemStore::SetUserPassword(const std::string& id, const std::string& password) {
  try {
    // The password is hashed before it is stored, matching what CheckLogin compares.
    db_.Exec("update sysuser set USER_PSW = :USERPSW where USER_ID = :USERID",
             {{":USERPSW", PasswordHash(password)}, {":USERID", id}});
  } catch (const std::exception& e) {
    NotWritten("使用者密碼無法寫入", e);
  }
}

}  // namespace wm
