#pragma once
// Test fixtures over a real program folder in a temporary directory.
//
//   wm::test::AgencyFixture f;            // folder with winmirl.db, depm, sala, sys; system database open
//   f.MakeAgency();                        // DBS/3760000000 created and opened (f.session names it)
//   f.AddJoining(f.Id(1), "1130501");     // posted through PostChange, like the joining screen
//   f.db().QueryInt("select count(*) from hist");
//
// The machine identity is fixed (kMachineName / kAdapter) for the fixture's
// lifetime, the clock reads 2024-05-15 09:00:00 and the work month is 11305.
// Everything is removed when the fixture goes out of scope.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Machine.h"
#include "common/Prompter.h"
#include "personnel/Posting.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace wm::test {

// A fresh empty directory, removed with everything in it on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "wm");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct DepmEntry {
  std::string code, name, level, address;
};

// Agency codes of the default agency list.
inline constexpr const char* kAgency = "3760000000";           // ordinary agency, level A
inline constexpr const char* kOtherAgency = "3800000000";      // ordinary agency, level C
inline constexpr const char* kMilitaryAgency = "376000000Q";   // may employ military staff (tenth character Q)
inline constexpr const char* kCivilOnlyAgency = "376000000A";  // tenth character A, not listed: no military staff
inline constexpr const char* kNotPayingAgency = "3999999990";  // absent from depm
const std::vector<DepmEntry>& DefaultAgencies();

inline constexpr const char* kMachineName = "PC-TEST";
inline constexpr const char* kAdapter = "00155D0A0B0C";
inline constexpr const char* kWorkMonth = "11305";

// Salary points of the fixture's table (one period, 1000101 to 1201231):
// kinds 1 and 2 of categories 1 and 2 have 0190, 0200, 0210, 0220 (base
// salaries 20000 to 23000); kind 3 of category 3 has 0100 and 0110.
inline constexpr const char* kSalaStart = "1000101";
inline constexpr const char* kSalaEnd = "1201231";

// Writes a program folder: winmirl.db (every table, the code rows, Dirty
// rows, no agency), depm with the agencies, sala, an unkeyed sys holding
// Admin, and the folder DBS.
void WriteProgramFolder(const std::filesystem::path& folder,
                        const std::vector<DepmEntry>& agencies = DefaultAgencies());

// A valid identity number: letter, sex digit 1, 7-digit serial, check digit.
std::string IdNumber(int serial, char letter = 'A');

// A program folder with the system database open.
class AgencyFixture {
 public:
  AgencyFixture();
  ~AgencyFixture();
  AgencyFixture(const AgencyFixture&) = delete;
  AgencyFixture& operator=(const AgencyFixture&) = delete;

  const std::filesystem::path& folder() const { return folder_.path(); }
  Session& session() { return session_; }
  TDM1& dm() { return *dm_; }
  Db& db() { return dm_->Database1(); }  // the open agency's main database
  FixedClock& clock() { return clock_; }
  ScriptedPrompter& prompter() { return prompter_; }
  std::string Id(int serial) const { return IdNumber(serial); }

  // Creates DBS/<dcode> and opens it; returns the outcome of OpenAgency.
  AgencyOpenOutcome MakeAgency(const std::string& dcode = kAgency);

  // Builds a change record of the person's roster values (HKIND, HDEPM,
  // HORGA, HCOPK, HLEVK, HLEVE) with HPRDT = the work month.
  ChangeRecord FromRoster(const std::string& idno, const std::string& hupdk, const std::string& hdate,
                          const std::string& haddk);

  struct Joining {
    std::string kind = "1";
    std::string levk = "1";
    std::string leve = "0190";
    std::string reason = "A";
    std::string name = "王小明";
    std::string bird = "0700101";
    std::string hodat, holek, holev;  // transfer in (reason B)
  };
  // A joining record as the joining screen fills it (not posted).
  ChangeRecord JoiningRecord(const std::string& idno, const std::string& hdate, const Joining& j);
  // The roster row the joining screen stores with it.
  PersonRow JoiningPerson(const std::string& idno, const Joining& j);
  // Posts a joining (a new person, or one who has left joining again).
  ChangeRecord AddJoining(const std::string& idno, const std::string& hdate, const Joining& j);
  ChangeRecord AddJoining(const std::string& idno, const std::string& hdate) { return AddJoining(idno, hdate, {}); }
  // Posts a salary-point change (kind 1) to leve.
  ChangeRecord AddSalaryChange(const std::string& idno, const std::string& hdate, const std::string& leve,
                               const std::string& reason = "A");
  // Posts a leaving (kind 3).
  ChangeRecord AddLeaving(const std::string& idno, const std::string& hdate, const std::string& reason = "B");

  // Number of HIST rows (of one person when idno is given).
  int64_t HistCount(const std::string& idno = "");
  // Sets the Dirty rows of the months to 'F' (as a computation would).
  void MarkMonthsCurrent(const std::vector<std::string>& months);
  // Number of Dirty rows reading 'F'.
  int64_t CurrentMonthCount();

 private:
  TempFolder folder_;
  FixedClock clock_;
  Session session_;
  ScriptedPrompter prompter_;
  std::unique_ptr<TDM1> dm_;
};

}  // namespace wm::test
