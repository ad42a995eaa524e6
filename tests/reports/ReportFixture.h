#pragma once
// A computed work month written straight into an agency database: the rows
// that the monthly computation leaves in MONTHLY, MONTHLYD, CLIST, TNOW,
// NUR_CLIST and MONEY, with roster rows behind them, for each of the three
// categories. Shared by the core and the screen tests of the reports.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calc/CalcDM1.h"
#include "store/Db.h"
#include "store/Schema.h"

namespace wm::reporttest {

inline constexpr const char* kAgency = "3760000000";
inline constexpr const char* kAgencyName = "測試市政府";
inline constexpr const char* kLevel = "C";
inline constexpr const char* kMonth = "11503";

struct Person {
  std::string idno, name, kind, levk, leve, bird, joined;
};

inline void AddPerson(Db& db, const Person& p) {
  db.Exec(
      "insert into PERC (Pidno, Pname, Pleve, Pkind, Pbird, Pdepm, Porga, Plevk, Paddd, Pupdk) "
      "values (:id, :name, :leve, :kind, :bird, :depm, 'C', :levk, :joined, '2')",
      {{":id", p.idno},
       {":name", p.name},
       {":leve", p.leve},
       {":kind", p.kind},
       {":bird", p.bird},
       {":depm", kAgency},
       {":levk", p.levk},
       {":joined", p.joined}});
}

struct MonthlyLine {
  std::string kind, lev1, lek1, lev2, lek2;
  int64_t levm, real, smon, dmon;
  int64_t last, adds, quit, nows;
};

inline void AddMonthly(Db& db, const MonthlyLine& m) {
  db.Exec(
      "insert into MONTHLY (MLEV1, MLEV2, MLEK1, MLEK2, MPRDT, MLAST, MADDS, MQUIT, MNOWS, MLEVM, MREAL, MSMON, "
      "MDMON, MCOPK, SUM_MREAL, SUM_MSMON, SUM_MDMON, MKIND) values (:lev1, :lev2, :lek1, :lek2, :prdt, :last, :adds, "
      ":quit, :nows, :levm, :real, :smon, :dmon, 0, :sr, :ss, :sd, :kind)",
      {{":lev1", m.lev1},
       {":lev2", m.lev2},
       {":lek1", m.lek1},
       {":lek2", m.lek2},
       {":prdt", kMonth},
       {":last", m.last},
       {":adds", m.adds},
       {":quit", m.quit},
       {":nows", m.nows},
       {":levm", m.levm},
       {":real", m.real},
       {":smon", m.smon},
       {":dmon", m.dmon},
       {":sr", (m.smon + m.dmon) * m.nows},
       {":ss", m.smon * m.nows},
       {":sd", m.dmon * m.nows},
       {":kind", m.kind}});
}

inline void AddMonthlyD(Db& db, const std::string& kind, const std::string& idno, const std::string& leve, int64_t levm,
                        const std::string& flags /* of MLAST MADDS MQUIT MNOWS, e.g. "Y--Y" */) {
  auto flag = [&](size_t i) { return flags[i] == 'Y' ? std::string("Y") : std::string(); };
  db.Exec(
      "insert into MONTHLYD (MKIND, MIDNO, MLEVE, MLEVM, MLAST, MADDS, MQUIT, MNOWS) "
      "values (:kind, :id, :leve, :levm, :a, :b, :c, :d)",
      {{":kind", kind},
       {":id", idno},
       {":leve", leve},
       {":levm", levm},
       {":a", flag(0)},
       {":b", flag(1)},
       {":c", flag(2)},
       {":d", flag(3)}});
}

struct ChangeLine {
  std::string kind, idno, name, upd, addk, bird;
  std::string levk1, leve1, levk2, leve2;
  int64_t levm, days, real, smon, dmon;
  std::string date, note1, note2;
};

inline void AddChange(Db& db, const ChangeLine& c) {
  db.Exec(
      "insert into CLIST (CPRDT, CIDNO, CNAME, CUPDK, CADDK, CBIRD, CLEVK1, CLEVE1, CLEVK2, CLEVE2, CLEVM, CDAYS, "
      "CREAL, CSMON, CDMON, CDATE, CNOTE1, CNOTE2, CNOTE3, CKIND) values (:prdt, :id, :name, :upd, :addk, :bird, "
      ":k1, :l1, :k2, :l2, :levm, :days, :real, :smon, :dmon, :date, :n1, :n2, '', :kind)",
      {{":prdt", kMonth},
       {":id", c.idno},
       {":name", c.name},
       {":upd", c.upd},
       {":addk", c.addk},
       {":bird", c.bird},
       {":k1", c.levk1},
       {":l1", c.leve1},
       {":k2", c.levk2},
       {":l2", c.leve2},
       {":levm", c.levm},
       {":days", c.days},
       {":real", c.real},
       {":smon", c.smon},
       {":dmon", c.dmon},
       {":date", c.date},
       {":n1", c.note1},
       {":n2", c.note2},
       {":kind", c.kind}});
}

// TNOW row of a category: pairs (k, persons, amount), k from 1.
struct TnowCell {
  int k;
  int64_t persons, amount;
};
inline void SetTnow(Db& db, const std::string& kind, const std::vector<TnowCell>& cells) {
  db.Exec("insert into TNOW (TKIND) values (:k)", {{":k", kind}});
  for (const auto& c : cells) {
    const std::string n = std::to_string(c.k);  // column names are ours, k from a fixed list
    db.Exec("update TNOW set TN" + n + " = :p, TS" + n + " = :a where TKIND = :k",
            {{":p", c.persons}, {":a", c.amount}, {":k", kind}});
  }
}

struct MoneyLine {
  std::string kind;
  int64_t a[3], b[3], c[3];
  std::string note;
  int64_t d;
  // (E) as the derived-total rules leave it after (C) was written.
  int64_t e(int i) const {
    if (i == 0) return e(1) + e(2);
    if (i == 1) return a[1] + b[1] + c[1] + d;
    return a[2] + b[2] + c[2];
  }
};

inline void AddMoney(Db& db, const MoneyLine& m) {
  db.Exec(
      "insert into MONEY (MPRDT, MKIND, MMRMONY, MMSMONY, MMDMONY, MSRMONY, MSSMONY, MSDMONY, MLNOTE, MLRMONY, "
      "MLSMONY, MLDMONY, MCRMONY, MCSMONY, MCDMONY, MNSMONY) values (:p, :k, :a0, :a1, :a2, :e0, :e1, :e2, :note, "
      ":c0, :c1, :c2, :b0, :b1, :b2, :d)",
      {{":p", kMonth},
       {":k", m.kind},
       {":a0", m.a[0]},
       {":a1", m.a[1]},
       {":a2", m.a[2]},
       {":e0", m.e(0)},
       {":e1", m.e(1)},
       {":e2", m.e(2)},
       {":note", m.note},
       {":c0", m.c[0]},
       {":c1", m.c[1]},
       {":c2", m.c[2]},
       {":b0", m.b[0]},
       {":b1", m.b[1]},
       {":b2", m.b[2]},
       {":d", m.d}});
}

// Identity numbers of the month.
inline constexpr const char* kCivilA = "A123456789";      // whole month at 0800
inline constexpr const char* kCivilB = "B220000001";      // whole month at 0800
inline constexpr const char* kCivilC = "C100000002";      // whole month at 0190
inline constexpr const char* kCivilLeft = "D100000003";   // counted last month and leaving, not this month
inline constexpr const char* kCivilJoin = "E100000004";   // joined on the 16th (change, 初任)
inline constexpr const char* kCivilMove = "F100000005";   // joined by transfer (change, 轉調)
inline constexpr const char* kCivilRaise = "G100000006";  // salary-point change
inline constexpr const char* kCivilQuit = "H100000007";   // left
inline constexpr const char* kTeacher = "J200000008";
inline constexpr const char* kTeacherJoin = "K200000009";
inline constexpr const char* kSoldier = "L100000010";
inline constexpr const char* kSoldierJoin = "M100000011";
inline constexpr const char* kSelfPayer = "N200000012";

inline const MoneyLine& CivilMoney() {
  static const MoneyLine m{"1", {37143, 13001, 24142}, {7300, 2555, 4745}, {300, 100, 200}, "上月少繳", 2000};
  return m;
}
inline const MoneyLine& TeacherMoney() {
  static const MoneyLine m{"2", {15923, 5573, 10350}, {4000, 1400, 2600}, {0, 0, 0}, "", 0};
  return m;
}
inline const MoneyLine& SoldierMoney() {
  static const MoneyLine m{"3", {20000, 7000, 13000}, {-1500, -525, -975}, {-100, -50, -50}, "溢繳退還", 0};
  return m;
}

// The month 11503 of agency 3760000000 with changes in every category.
inline void FillReportMonth(Db& db) {
  db.Exec("delete from Ccode");
  db.Exec("insert into Ccode (Code1, Code2, Code3, Code4) values (:c, :n, '', :l)",
          {{":c", kAgency}, {":n", kAgencyName}, {":l", kLevel}});

  AddPerson(db, {kCivilA, "王大明", "1", "1", "0800", "0650315", "0900801"});
  AddPerson(db, {kCivilB, "李美麗", "1", "2", "0770", "0700101", "0950101"});
  AddPerson(db, {kCivilC, "陳志強", "1", "1", "0190", "0850707", "1100201"});
  AddPerson(db, {kCivilLeft, "林退休", "1", "1", "0190", "0500101", "0800101"});
  AddPerson(db, {kTeacher, "張老師", "2", "1", "0800", "0600101", "0880801"});
  AddPerson(db, {kSoldier, "趙士官", "3", "3", "0900", "0750101", "0950101"});

  // Category 1: two at 0800 (one of them by its kind-2 point 0770), one at 0190.
  AddMonthly(db, {"1", "0800", "1", "0770", "2", 53075, 15923, 5573, 10350, 2, 0, 0, 2});
  AddMonthly(db, {"1", "0535", "1", "0430", "2", 36000, 10800, 3780, 7020, 0, 0, 0, 0});
  AddMonthly(db, {"1", "0190", "1", "", "", 17655, 5297, 1855, 3442, 2, 0, 1, 1});
  AddMonthlyD(db, "1", kCivilA, "0800", 53075, "Y--Y");
  AddMonthlyD(db, "1", kCivilB, "0770", 53075, "Y--Y");
  AddMonthlyD(db, "1", kCivilC, "0190", 17655, "Y--Y");
  AddMonthlyD(db, "1", kCivilLeft, "0190", 17655, "Y-Y-");
  AddMonthly(db, {"2", "0800", "1", "0770", "2", 53075, 15923, 5573, 10350, 1, 0, 0, 1});
  AddMonthlyD(db, "2", kTeacher, "0800", 53075, "Y--Y");
  AddMonthly(db, {"3", "0900", "3", "", "", 66667, 20000, 7000, 13000, 1, 0, 0, 1});
  AddMonthly(db, {"3", "0630", "3", "", "", 40000, 12000, 4200, 7800, 0, 0, 0, 0});
  AddMonthlyD(db, "3", kSoldier, "0900", 66667, "Y--Y");

  SetTnow(db, "1", {{1, 2, 31846}, {14, 0, 0}, {43, 1, 5297}});
  SetTnow(db, "2", {{1, 1, 15923}});
  SetTnow(db, "3", {{1, 1, 20000}, {18, 0, 0}});

  // Category 1 changes. Printed order CUPDK, CADDK, CLEVM DESC, CLEVK2, CIDNO:
  // raise (1), transfer in (2 B), join (2 C), quit (3). The detail order
  // (CUPDK, CLEVM DESC, ...) puts the join (higher CLEVM) before the transfer.
  AddChange(db, {"1", kCivilJoin, "吳新人", "2", "C", "0880505", "", "", "1", "0800", 15923, 16, 8219, 2877, 5342,
                 "1150316", "", "初任"});
  AddChange(db, {"1", kCivilMove, "周轉調", "2", "B", "0800808", "1", "0190", "1", "0190", 5297, 0, 0, 0, 0, "1150301",
                 "3800000000", "轉調"});
  AddChange(db, {"1", kCivilRaise, "鄭晉級", "1", "A", "", "1", "0190", "1", "0535", 10800, 31, 681, 238, 443,
                 "1150201", "", "晉級"});
  AddChange(db, {"1", kCivilQuit, "孫離職", "3", "E", "", "1", "0190", "1", "0190", 5297, 28, -1600, -560, -1040,
                 "1150201", "", "辭職"});
  // Category 2: one joining.
  AddChange(db, {"2", kTeacherJoin, "錢老師", "2", "C", "0900909", "", "", "1", "0800", 15923, 8, 4000, 1400, 2600,
                 "1150324", "", "初任"});
  // Category 3: one joining returned (negative).
  AddChange(db, {"3", kSoldierJoin, "馮上兵", "3", "E", "", "3", "0630", "3", "0630", 12000, 4, -1500, -525, -975,
                 "1150227", "", "辭職"});

  // Parental self-payment of the month (category 1).
  db.Exec(
      "insert into NUR_MAIN (SN, IDNO, NAME, KIND, POST, FINISHED_FLAG) values "
      "('11501376000000000001', :id, '衛育嬰', '1', 'N', '')",
      {{":id", kSelfPayer}});
  db.Exec(
      "insert into NUR_CLIST (SN, CPRDT, CREAL_PRDT, CIDNO, CNAME, CKIND, CLEVK1, CLEVE1, CLEVK2, CLEVE2, CLEVM, "
      "CUPDK, CADDK, CADK1, CSTDT, CEDDT, CDAYS, CREAL, CSMON, COMON, CNOTE) values ('11501376000000000001', :m, :m, "
      ":id, '衛育嬰', '1', '', '', '1', '0190', 5297, 'A', '2', '1', '1150301', '1150331', 31, 2000, 2000, 0, '育嬰')",
      {{":m", kMonth}, {":id", kSelfPayer}});

  AddMoney(db, CivilMoney());
  AddMoney(db, TeacherMoney());
  AddMoney(db, SoldierMoney());
}

// A main database in memory with every table and the code rows.
inline Db MakeReportDb() {
  Db db(":memory:", "", Db::Create);
  schema::CreateMainTables(db);
  schema::SeedTemplateRows(db);
  return db;
}

// A main database file (with the month unless told otherwise) opened by a
// calculation module, as the report screens and the command use it.
class ReportAgency {
 public:
  explicit ReportAgency(bool fill = true) {
    static int counter = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("wm_rep_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    {
      Db main(MainPath(), "", Db::Create);
      main.Exec("PRAGMA synchronous = OFF");
      schema::CreateMainTables(main);
      schema::SeedTemplateRows(main);
      Transaction tx(main);
      if (fill) FillReportMonth(main);
      tx.Commit();
    }
    calc_ = std::make_unique<TCalcDM1>((folder_ / "sala").string());
    calc_->SwitchMainDatabase(MainPath(), "");
    calc_->MainDb().Exec("PRAGMA synchronous = OFF");  // test data need not survive a power cut
  }
  ~ReportAgency() {
    calc_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  ReportAgency(const ReportAgency&) = delete;
  ReportAgency& operator=(const ReportAgency&) = delete;

  TCalcDM1& calc() { return *calc_; }
  Db& db() { return calc_->MainDb(); }
  std::string MainPath() const { return (folder_ / "main").string(); }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TCalcDM1> calc_;
};

}  // namespace wm::reporttest
