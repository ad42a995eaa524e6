/*
 * Builds a throwaway program folder on disk and wraps it in a test fixture that has the system
 * database open. TempFolder supplies a directory whose name is unique per process and instance.
 * WriteProgramFolder fills it with the main, depm, sala and sys databases. AgencyFixture fixes the
 * machine identity and clock, points a Session at the folder and opens the system database through
 * TDM1. Its helpers build change records, either from roster rows or from Joining defaults, post
 * them through PostChange and count the results in db().
 */
#include "support/AgencyFixture.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "common/Crypto.h"
#include "common/Settings.h"
#include "store/Schema.h"

namespace fs = std::filesystem;

namespace wm::test {

// ---------------------------------------------------------------- TempFolder

TempFolder::TempFolder(const std::string& prefix) {
  // The static atomic counter is shared by every TempFolder in the process, so two folders with
  // the same prefix still get different names. The pid keeps concurrent test processes apart.
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  // Clears anything left at this path by an earlier run that had the same pid and counter.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// ---------------------------------------------------------------- program folder

const std::vector<DepmEntry>& DefaultAgencies() {
  // Built once on the first call, so the returned reference stays valid for the rest of the
  // program.
  static const std::vector<DepmEntry> agencies = {
      {kAgency, "測試市政府人事處", "A", "測試市中正路1號"},
      {kOtherAgency, "測試縣立第一中學", "C", "測試縣學府路2號"},
      {kMilitaryAgency, "測試後備指揮部", "A", "測試市營區路3號"},
      {kCivilOnlyAgency, "測試市政府主計處", "A", "測試市中正路5號"},
  };
  return agencies;
}

void WriteProgramFolder(const fs::path& folder, const std::vector<DepmEntry>& agencies) {
  fs::create_directories(folder / "DBS");
  {
    // Each database sits in its own block, so its handle goes out of scope before the next file is
    // created.
    Db t((folder / "winmirl.db").string(), "", Db::Create);
    schema::CreateMainTables(t);
    schema::SeedTemplateRows(t);
  }
  {
    Db d((folder / "depm").string(), "", Db::Create);
    schema::CreateDepmTables(d);
    for (const DepmEntry& a : agencies)
      d.Exec("insert into depm (dcode, dname, dorga, daddr) values (:c, :n, :l, :a)",
             {{":c", a.code}, {":n", a.name}, {":l", a.level}, {":a", a.address}});
  }
  {
    Db s((folder / "sala").string(), "", Db::Create);
    schema::CreateSalaTable(s);
    auto add = [&](const char* kind, const char* levk, const char* leve, int64_t slevm) {
      // Worked example: slevm 20000 gives real 20000*2*15/100 = 6000, own 6000*35/100 = 2100 and
      // the government share 3900. This matches the Srate, Ssrat and Sorat constants in the
      // insert. Integer division truncates.
      const int64_t real = slevm * 2 * 15 / 100;
      const int64_t own = real * 35 / 100;
      s.Exec(
          "insert into sala (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) "
          "values (:s, :e, :k, :l, :m, 15.0, 35, 65, :own, :gov, :real, :kind)",
          {{":s", kSalaStart},
           {":e", kSalaEnd},
           {":k", levk},
           {":l", leve},
           {":m", slevm},
           {":own", own},
           {":gov", real - own},
           {":real", real},
           {":kind", kind}});
    };
    // Two kinds times two categories times four points gives 16 rows. The two kind-3 rows below
    // bring sala to 18.
    for (const char* kind : {"1", "2"})
      for (const char* levk : {"1", "2"}) {
        add(kind, levk, "0190", 20000);
        add(kind, levk, "0200", 21000);
        add(kind, levk, "0210", 22000);
        add(kind, levk, "0220", 23000);
      }
    add("3", "3", "0100", 18000);
    add("3", "3", "0110", 19000);
  }
  {
    Db sys((folder / "sys").string(), "", Db::Create);
    schema::CreateSystemTables(sys);
    // The Admin row stores a hash of the factory password from Security(), never the plain text.
    sys.Exec("insert into sysuser (USER_ID, USER_NAME, USER_PSW, USER_TEL) values ('Admin', 'Admin', :psw, '')",
             {{":psw", PasswordHash(Security().factoryAdminPassword)}});
  }
}

std::string IdNumber(int serial, char letter) {
  static constexpr int kLetterValue[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                           22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
  char digits[16];
  // The serial is reduced modulo 10^7 to keep it at seven digits, after a leading sex digit of 1.
  // The eight characters plus the terminator fit the 16-byte buffer.
  snprintf(digits, sizeof digits, "1%07d", serial % 10000000);
  // The letter must be an uppercase 'A' to 'Z', or the index leaves the table.
  const int v = kLetterValue[letter - 'A'];
  // The letter's two-digit value adds its tens digit with weight 1 and its units digit with weight
  // 9. The eight digits then take weights 8 down to 1. For serial 1 ("10000001") they add 1*8 +
  // 1*1 = 9. The check digit then brings the total up to a multiple of 10.
  int sum = v / 10 + (v % 10) * 9;
  for (int i = 0; i < 8; ++i) sum += (digits[i] - '0') * (8 - i);
  return std::string(1, letter) + digits + std::to_string((10 - sum % 10) % 10);
}

// ---------------------------------------------------------------- AgencyFixture

AgencyFixture::AgencyFixture() : folder_("wm_agency"), clock_(CivilDate{2024, 5, 15}, 9, 0, 0) {
  // The identity is installed before anything in the folder or TDM1 can read it. The destructor
  // clears it again.
  SetCurrentMachine(std::make_shared<FixedMachineIdentity>(kMachineName, kAdapter));
  WriteProgramFolder(folder_.path());
  session_.programFolder = folder_.path();
  session_.workMonth = WorkMonth::Of(kWorkMonth);
  session_.clock = &clock_;
  // The session fields must be filled in before TDM1 is constructed from session_.
  dm_ = std::make_unique<TDM1>(session_);
  SystemDbResult r = dm_->OpenSystemDatabase();
  if (!r.ok) throw std::runtime_error("system database: " + r.message);
}

AgencyFixture::~AgencyFixture() {
  // TDM1 is torn down while the fixed machine identity is still installed.
  dm_.reset();
  SetCurrentMachine(nullptr);
}

AgencyOpenOutcome AgencyFixture::MakeAgency(const std::string& dcode) {
  // The result of the creation is not checked. The outcome reported is the one OpenAgency returns.
  dm_->CreateAgencyDatabase(dcode, clock_, &prompter_);
  return dm_->OpenAgency(dcode, prompter_);
}

ChangeRecord AgencyFixture::FromRoster(const std::string& idno, const std::string& hupdk, const std::string& hdate,
                                       const std::string& haddk) {
  std::optional<PersonRow> p = ReadPerson(db(), idno);
  if (!p) throw std::runtime_error("no roster row " + idno);
  ChangeRecord r;
  r.HIDNO = p->Pidno;
  r.HPRDT = session_.MonthText();
  r.HKIND = p->Pkind;
  r.HDEPM = p->Pdepm;
  r.HORGA = p->Porga;
  r.HCOPK = p->Pcopk;
  r.HLEVK = p->Plevk;
  r.HLEVE = p->Pleve;
  r.HUPDK = hupdk;
  r.HDATE = hdate;
  r.HADDK = haddk;
  return r;
}

ChangeRecord AgencyFixture::JoiningRecord(const std::string& idno, const std::string& hdate, const Joining& j) {
  ChangeRecord r;
  r.HIDNO = idno;
  r.HPRDT = session_.MonthText();
  r.HUPDK = "2";
  r.HCOPK = "N";
  r.HDEPM = session_.agencyCode;
  r.HDATE = hdate;
  r.HKIND = j.kind;
  r.HLEVK = j.levk;
  r.HLEVE = j.leve;
  r.HADDK = j.reason;
  // Kind 3 always gets level A. Other kinds take Code4 from ccode, or an empty string when no row
  // exists.
  r.HORGA = j.kind == "3" ? "A" : db().QueryText("select Code4 from ccode").value_or("");
  r.Hodat = j.hodat;
  r.Holek = j.holek;
  r.Holev = j.holev;
  return r;
}

PersonRow AgencyFixture::JoiningPerson(const std::string& idno, const Joining& j) {
  // A person rejoining keeps the other fields of their existing roster row. A new person starts
  // from a default PersonRow.
  PersonRow p = ReadPerson(db(), idno).value_or(PersonRow{});
  p.Pidno = idno;
  p.Pname = j.name;
  p.Pbird = j.bird;
  p.Pdepm = session_.agencyCode;
  return p;
}

ChangeRecord AgencyFixture::AddJoining(const std::string& idno, const std::string& hdate, const Joining& j) {
  return PostChange(dm(), JoiningRecord(idno, hdate, j), JoiningPerson(idno, j));
}

ChangeRecord AgencyFixture::AddSalaryChange(const std::string& idno, const std::string& hdate, const std::string& leve,
                                            const std::string& reason) {
  ChangeRecord r = FromRoster(idno, "1", hdate, reason);
  // The old category and point are copied into Holek and Holev before HLEVE is overwritten with
  // the new point.
  r.Holek = r.HLEVK;
  r.Holev = r.HLEVE;
  r.HLEVE = leve;
  return PostChange(dm(), r);
}

ChangeRecord AgencyFixture::AddLeaving(const std::string& idno, const std::string& hdate, const std::string& reason) {
  return PostChange(dm(), FromRoster(idno, "3", hdate, reason));
}

int64_t AgencyFixture::HistCount(const std::string& idno) {
  // An empty idno counts every HIST row.
  if (idno.empty()) return db().QueryInt("select count(*) from hist").value_or(0);
  return db().QueryInt("select count(*) from hist where hidno = :id", {{":id", idno}}).value_or(0);
}

void AgencyFixture::MarkMonthsCurrent(const std::vector<std::string>& months) {
  // A month with no Dirty row is skipped silently, because the update matches nothing.
  for (const std::string& m : months) db().Exec("update dirty set dirty = 'F' where dprdt = :m", {{":m", m}});
}

int64_t AgencyFixture::CurrentMonthCount() {
  return db().QueryInt("select count(*) from dirty where dirty = 'F'").value_or(0);
}

}  // namespace wm::test
