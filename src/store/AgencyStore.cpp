/*
 * Keeps the open agency file's connection together with the follower connections that must move
 * with it, and runs the screens' small queries and writes on it. Switch closes everything,
 * resolves the path through the session, keys and vacuums the file, then gives each follower the
 * same absolute path and password. Every shared query runs inside ReadingFile with File(), so a
 * failed read names the file. The two roster helpers take any connection and rely on the caller's
 * transaction.
 */
#include "store/AgencyStore.h"

#include <algorithm>

#include "common/Errors.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/FileErrors.h"
#include "store/Session.h"

namespace wm {

namespace {

constexpr const char* kNewestChange = "select * from hist where hidno = :hidno order by hno desc";

}  // namespace

// ---------------------------------------------------------------- roster helpers

void RefreshPersonFromHistory(Db& db, const std::string& idno) {
  // The statement stays on the newest row (highest hno), so its columns are read after the update
  // text is built.
  Stmt hist = db.Prepare(kNewestChange);
  hist.Bind(":hidno", idno);
  const bool any = hist.Step();
  if (!db.Exists("select * from perc where pidno = :idno", {{":idno", idno}})) return;
  if (!any) {
    db.Exec("delete from perc where pidno = :idno", {{":idno", idno}});
    return;
  }
  // An Hno of 1 means the newest change is also the first, so its date also sets Paddd. The
  // placeholder is added and bound only then, because binding a name the text lacks throws.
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

// Every 'F' becomes 'T', so a later posting finds the months it must recalculate.
void MarkMonthsStale(Db& db) {
  // Prepared once per connection: posting marks the months after every record.
  db.Exec("update Dirty set Dirty = 'T' where Dirty = 'F'", {});
}

// ---------------------------------------------------------------- the connection

AgencyStore::AgencyStore(Session& session) : session_(session) {}

std::filesystem::path AgencyStore::File() const {
  return std::filesystem::path(db_.path());
}

void AgencyStore::AddFollower(MainDatabaseFollower* follower) {
  // A null pointer or a duplicate is ignored, so each follower is switched and closed once.
  if (follower && std::find(followers_.begin(), followers_.end(), follower) == followers_.end())
    followers_.push_back(follower);
}

void AgencyStore::RemoveFollower(MainDatabaseFollower* follower) {
  followers_.erase(std::remove(followers_.begin(), followers_.end(), follower), followers_.end());
}

void AgencyStore::Close() {
  db_.Close();
  for (MainDatabaseFollower* f : followers_) f->CloseMainDatabase();
}

void AgencyStore::Switch(const std::string& path, const std::string& password) {
  Close();
  // A relative path is resolved against the session's folder and passed to the engine as UTF-8.
  const std::string full = AnsiToUtf8(session_.Resolve(std::string_view(path)).string());
  try {
    KeyAndVacuum(db_, full, password);
    for (MainDatabaseFollower* f : followers_) f->SwitchMainDatabase(full, password);
  } catch (...) {
    Close();
    throw;
  }
}

// ---------------------------------------------------------------- shared queries

std::string AgencyStore::LatestWorkMonth() {
  // max over an empty hist is NULL, which comes back as "".
  return ReadingFile(File(), [&] { return db_.QueryText("select max(hprdt) from hist").value_or(""); });
}

bool AgencyStore::NobodyEnrolled() {
  return ReadingFile(File(), [&] { return !db_.Exists("select * from perc where pupdk <> '3' "); });
}

std::string AgencyStore::FindPersonByName(const std::string& namePrefix, const std::string& scope,
                                          const std::string& kind) {
  std::string text = "select * from perc where pname like :pname and pkind = :pkind\n";
  // Scope "0" keeps rows whose change kind is not '3', "1" keeps only those, and anything else
  // filters nothing.
  if (scope == "0")
    text += "and PUPDK <> '3' order by pname";
  else if (scope == "1")
    text += "and PUPDK = '3' order by pname";
  else
    text += "order by pname";
  return ReadingFile(File(), [&]() -> std::string {
    Stmt st = db_.Prepare(text);
    // With prefix "Li", the pattern is "Li%". The first row in name order wins, and no match gives
    // "".
    st.Bind(":pname", namePrefix + "%").Bind(":pkind", kind);
    if (!st.Step()) return {};
    return st.Text(0);
  });
}

std::optional<std::pair<std::string, std::string>> AgencyStore::GetNameAndBirth(const std::string& idno) {
  return ReadingFile(File(), [&]() -> std::optional<std::pair<std::string, std::string>> {
    Stmt st = db_.Prepare("SELECT pname,pbird FROM perc where pidno = :pidno");
    st.Bind(":pidno", idno);
    if (!st.Step()) return std::nullopt;
    // The name is converted to ANSI; the birth date is returned as stored.
    return std::make_pair(Utf8ToAnsi(st.Text(0)), st.Text(1));
  });
}

std::vector<std::pair<std::string, std::string>> AgencyStore::Codes(const std::string& kind) {
  std::vector<std::pair<std::string, std::string>> rows;
  ReadingFile(File(), [&] {
    Stmt st = db_.Prepare("select Kcde_2, Kcnt from keyn where Kcde_1 = :kind order by Kcde_2");
    st.Bind(":kind", kind);
    while (st.Step()) rows.emplace_back(st.Text(0), Utf8ToAnsi(st.Text(1)));
  });
  return rows;
}

std::string AgencyStore::CodeText(const std::string& kind, const std::string& code) {
  return ReadingFile(File(), [&]() -> std::string {
    Stmt st = db_.Prepare("select * from keyn where kcde_1 = :code1 and kcde_2 = :code2");
    st.Bind(":code1", kind).Bind(":code2", code);
    if (!st.Step()) return {};
    return Utf8ToAnsi(st.Text("Kcnt"));
  });
}

std::string AgencyStore::ReasonText(const std::string& hupdk, const std::string& haddk) {
  // An unknown change kind has no reason table and yields "".
  const char* kind = code::ReasonTable(hupdk);
  return kind ? CodeText(kind, haddk) : std::string();
}

// ---------------------------------------------------------------- writes

void AgencyStore::Write(const std::function<void()>& fn) {
  WriteInTransaction(db_, fn);
}

void AgencyStore::WriteOrFail(const std::function<void()>& fn) {
  try {
    WriteInTransaction(db_, fn);
  } catch (const UserError&) {
    // The cause that Write would append is dropped; only the fixed sentence reaches the clerk.
    throw UserError(kWriteFailed);
  }
}

}  // namespace wm
