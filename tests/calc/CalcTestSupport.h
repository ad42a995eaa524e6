#pragma once
// A small agency for the calculation tests: a main database and a salary-point
// file in a temporary folder, the calculation module switched to them, and a
// builder of change records (HVDAT and Hno derived as the posting rules do).
//
// The standard salary-point table has two versions, 112 (1120101-1121231) and
// 113 (1130101-1131231). Every point has Ssrat 35:
//
//   category 1 and 2, kind 1      Slevm   112: Sreal/Ssmon/Somon   113: Sreal/Ssmon/Somon
//     0190                        19000        2900/1015/1885           3000/1050/1950
//     0200                        20000        3000/1050/1950           3100/1085/2015
//     0220                        22000        3300/1155/2145           3410/1194/2216
//   category 1 and 2, kind 2: 0150 (19000) and 0160 (20000), amounts as 0190 and 0200
//   category 3, kind 3: 0200 and 0220, amounts as above
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calc/CalcDM1.h"
#include "calc/ChangeList.h"
#include "calc/MonthlyList.h"
#include "common/Prompter.h"
#include "store/Db.h"

namespace wm::calctest {

// Counts what a computation reports to its progress window.
class CountingProgress : public Progress {
 public:
  int starts = 0, finishes = 0;
  int64_t total = -1, steps = 0;
  void Start(const std::string&, int64_t t) override {
    ++starts;
    total = t;
    steps = 0;
  }
  void Step(int64_t n) override { steps += n; }
  void Finish() override { ++finishes; }
};

// One change record as a test writes it; empty texts are stored as NULL.
struct Change {
  std::string prdt;  // HPRDT
  std::string updk;  // HUPDK
  std::string addk;  // HADDK
  std::string date;  // HDATE
  std::string leve;  // HLEVE
  std::string kind = "1";
  std::string levk = "1";
  std::string note, odep, olek, olev, odat;
};

SalaRow Row(const std::string& ssdat, const std::string& sedat, const std::string& skind, const std::string& slevk,
            const std::string& sleve, int64_t slevm, int64_t sreal, int64_t ssmon, int64_t somon, int64_t ssrat = 35);
// The standard table above, as rows.
std::vector<SalaRow> StandardSalaryRows();

class Agency {
 public:
  explicit Agency(bool standardTable = true);
  ~Agency();
  Agency(const Agency&) = delete;
  Agency& operator=(const Agency&) = delete;

  TCalcDM1& calc() { return *calc_; }
  Db& db() { return calc_->MainDb(); }
  const std::filesystem::path& folder() const { return folder_; }

  void AddSala(const SalaRow& row);

  // Roster row.
  void Person(const std::string& idno, const std::string& name = "王小明", const std::string& bird = "0650315");
  // Posts a change record: HVDAT is HDATE, or the day before for a leaving
  // other than reason "D" and for a self-payment end; Hno is the person's
  // number of records + 1. Returns Hno.
  int Post(const std::string& idno, const Change& c);

  // Shortcuts (category 1, kind 1 unless given).
  int Join(const std::string& idno, const std::string& prdt, const std::string& date, const std::string& leve,
           const std::string& addk = "C", const std::string& kind = "1", const std::string& levk = "1");
  int ChangePoint(const std::string& idno, const std::string& prdt, const std::string& date, const std::string& leve,
                  const std::string& addk = "A", const std::string& kind = "1", const std::string& levk = "1");
  // A leaving keeps the person's newest point and category.
  int Leave(const std::string& idno, const std::string& prdt, const std::string& date, const std::string& addk);

  // Runs the month as the report menu does.
  bool Make(const WorkMonth& month);
  ScriptedPrompter prompter;  // what the computation showed
  CountingProgress progress;

  // Results.
  std::vector<ClistRow> Clist(const std::string& idno);  // in insertion order
  std::vector<ClistRow> Clist();
  MonthlyRow Monthly(const std::string& kind, const std::string& lev1);
  std::vector<MonthlyRow> MonthlyRows(const std::string& kind);  // insertion order
  // Flags of the MONTHLYD row as "LAQN" letters of the set flags ("" when no row).
  std::string Flags(const std::string& idno, int64_t levm);
  int64_t Count(const std::string& sql);

 private:
  std::filesystem::path folder_;
  Db sala_;
  std::unique_ptr<TCalcDM1> calc_;
};

// Appends one row to a salary-point table ("Sala" or "salaORI") of an open file.
void InsertSala(Db& db, const std::string& table, const SalaRow& row);

// Adds salaORI to the agency's salary-point file: the 112 amounts, kept for
// 113 too, so that the 113 rows of Sala are a pay adjustment from 1130101.
void AddSalaOri(Agency& a);

}  // namespace wm::calctest
