#pragma once
// The open agency's main database (DBS/<code>): the connection that every
// other holder of the main database follows, the small shared queries of the
// screens, the roster refresh and the month staleness, and the write scope.
//
// A read that fails throws an error naming the file (store/FileErrors.h).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/Db.h"

namespace wm {

class Session;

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

// ---- Roster helpers on any main-database connection -----------------------
// They neither begin nor commit: call them inside the caller's transaction.

// Makes the PERC row of idno mirror the person's newest HIST row (by Hno), or
// deletes it when no HIST row is left. Nothing happens without a PERC row.
void RefreshPersonFromHistory(Db& db, const std::string& idno);
// Every Dirty row reading 'F' becomes 'T'.
void MarkMonthsStale(Db& db);

class AgencyStore {
 public:
  explicit AgencyStore(Session& session);

  Db& db() { return db_; }
  std::filesystem::path File() const;  // the open agency's file

  // ---- The connection and its followers ----
  void AddFollower(MainDatabaseFollower* follower);
  void RemoveFollower(MainDatabaseFollower* follower);
  // Closes this connection and every follower's, then connects each to path
  // (relative paths against the program folder), keys it with password and
  // runs "vacuum". Throws DbError when the file does not open with that
  // password (everything closed).
  void Switch(const std::string& path, const std::string& password);
  void Close();

  // ---- Shared queries ----
  std::string LatestWorkMonth();
  bool NobodyEnrolled();
  // The first identity number whose name starts with namePrefix in the
  // category kind; scope "0" enrolled, "1" left, anything else everyone.
  std::string FindPersonByName(const std::string& namePrefix, const std::string& scope, const std::string& kind);
  std::optional<std::pair<std::string, std::string>> GetNameAndBirth(const std::string& idno);
  // Code-table lookups (KEYN): (code, text) of a kind ordered by code, one text.
  std::vector<std::pair<std::string, std::string>> Codes(const std::string& kind);
  std::string CodeText(const std::string& kind, const std::string& code);
  // Reason text of a change: kind C4..C7 by change kind 1..4, C3 for "A".
  std::string ReasonText(const std::string& hupdk, const std::string& haddk);

  // ---- Writes ----
  // Runs fn in one transaction; on failure rolls back and raises
  // UserError(error text + "，資料寫入失敗，請重新處理").
  void Write(const std::function<void()>& fn);
  // The same, raising UserError("資料寫入失敗，請重新處理") alone (deletions).
  void WriteOrFail(const std::function<void()>& fn);

 private:
  Session& session_;
  Db db_;
  std::vector<MainDatabaseFollower*> followers_;
};

}  // namespace wm
