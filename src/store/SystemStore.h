#pragma once
// The system database (sys): the operating agencies of this computer with
// their files and keys, the default agency, and the user accounts. Opening,
// keying and backing it up are TDM1's (they involve the other files).
//
// A read that fails throws an error naming the file (store/FileErrors.h); a
// write that fails throws UserError naming what was not written and why.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/Db.h"

namespace wm {

class Session;

struct AgencyDatabase {
  std::string path;      // as stored in opdepm.db_name (relative to the program folder)
  std::string password;  // unprotected
};

struct UserRow {
  std::string id, name, passwordHash, tel;
};

class SystemStore {
 public:
  explicit SystemStore(Session& session);

  Db& db() { return db_; }
  std::filesystem::path File() const;  // the program folder's sys

  // ---- Operating agencies (opdepm) ----
  std::vector<std::string> ListAgencyCodes();  // none while no system database is open
  std::optional<AgencyDatabase> GetAgencyDatabase(const std::string& dcode);
  // Adds the agency unless it is listed; UserError("新增繳費機關資料失敗!") on failure.
  void AddOperatingAgency(const std::string& dcode, const std::string& dbName, const std::string& password);
  void DeleteOperatingAgency(const std::string& dcode);
  void SetDefaultAgency(const std::string& dcode);
  std::optional<std::string> GetDefaultAgency();
  bool HasOperatingAgency();

  // ---- Users (sysuser) ----
  void AddUser(const std::string& id, const std::string& name, const std::string& passwordHash, const std::string& tel);
  bool CheckLogin(const std::string& id, const std::string& password);
  bool HasOrdinaryUser();
  std::optional<UserRow> GetOrdinaryUser();
  void DeleteOrdinaryUsers();
  std::string GetUserTel();
  void SetUserPassword(const std::string& id, const std::string& password);

 private:
  Session& session_;
  Db db_;
};

}  // namespace wm
