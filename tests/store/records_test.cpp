// The row types of the tables that several places read (HIST, PERC,
// NUR_MAIN, NUR_HIST, the salary-point table): each row written with its
// binding comes back unchanged through its column list, and the roster's
// conditions select the rows code::PersonClassOf puts in each class.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/Codes.h"
#include "store/Db.h"
#include "store/HistRecord.h"
#include "store/NurRecord.h"
#include "store/PercRecord.h"
#include "store/SalaRecord.h"
#include "store/Schema.h"

namespace wm {
namespace {

// A new database with the main tables on each call, so no case sees rows another case wrote.
Db MainDb() {
  Db db(":memory:", "", Db::Create);
  schema::CreateMainTables(db);
  return db;
}

// ---------------------------------------------------------------- round trips

TEST(Records, ChangeRecordComesBackAsWritten) {
  // A value of its own in every column, so that no two columns can be swapped unseen.
  ChangeRecord full{"A123456789", "11304", "0190", "1130401", "1130402", "1", "3760000000", "2",       "3", "A",
                    "4",          "N",     "備註", "王小明",  "5",       "T", "0180",       "1120101", 7};
  // The copy keeps every value of full except the nullable columns, which are cleared, and takes a
  // new key (HIDNO B223456789, Hno 12), so empty values go through the round trip as well.
  ChangeRecord sparse = full;  // the columns that may be NULL left empty
  for (std::string* s : {&sparse.HADDK, &sparse.HCOPK, &sparse.HNOTE, &sparse.Hodep, &sparse.Holek, &sparse.HFLAG,
                         &sparse.Holev, &sparse.Hodat})
    s->clear();
  sparse.HIDNO = "B223456789";
  sparse.Hno = 12;
  // Each record goes into a database of its own, so the single select finds exactly that row.
  for (const ChangeRecord& r : {full, sparse}) {
    Db db = MainDb();
    Stmt ins = db.Prepare(kInsertHist);
    BindChangeRecord(ins, r);
    ins.Run();
    Stmt st = db.Prepare("select * from hist");
    // The column list is taken from the prepared statement before the first Step and then used by
    // Read for the row.
    const HistColumns cols(st);
    ASSERT_TRUE(st.Step()) << r.HIDNO;
    EXPECT_EQ(cols.Read(st), r) << r.HIDNO;
  }
}

// Two cases: the full row rewritten with every non-key column changed, and the sparse row
// rewritten as the full one, so the update is checked filling columns as well as changing them.
TEST(Records, PersonRowComesBackAsWrittenAndRewritten) {
  const PersonRow full{"A123456789", "王小明",  "0190",    "T", "1", "0650101", "3760000000", "2",
                       "3",          "1130401", "1130501", "4", "B", "N",       "備註"};
  PersonRow sparse;
  sparse.Pidno = "B223456789";
  sparse.Pname = "林";
  PersonRow changed = full;  // every column but the key
  changed.Pname = "王大明";
  changed.Pleve = "0200";
  changed.PFLAG = "F";
  changed.Pkind = "2";
  changed.Pbird = "0650102";
  changed.Pdepm = "3760100000";
  changed.Porga = "3";
  changed.Plevk = "2";
  changed.Paddd = "1130402";
  changed.Pupdd = "1130502";
  changed.Pupdk = "A";
  changed.Paddk = "2";
  changed.Pcopk = "Y";
  // Pnote goes from text to empty, so the rewrite also checks that an update can clear a column.
  changed.Pnote = "";
  struct Case {
    const char* what;
    PersonRow written, rewritten;
  } cases[] = {{"full row", full, changed}, {"sparse row", sparse, full}};
  // Taken by value because each case's rewritten row is given the written row's key below.
  for (Case c : cases) {
    Db db = MainDb();
    Stmt ins = db.Prepare(kInsertPerc);
    BindPersonRow(ins, c.written);
    ins.Run();
    Stmt st = db.Prepare("select * from perc");
    ASSERT_TRUE(st.Step()) << c.what;
    EXPECT_EQ(ReadPersonRow(st), c.written) << c.what;
    // The same select is reset and stepped again after the update, so it reads the row as it now
    // stands.
    st.Reset();

    // The update must touch exactly one row, so the rewritten row takes the key of the row just
    // inserted: in the sparse case the full row's A123456789 becomes B223456789.
    c.rewritten.Pidno = c.written.Pidno;
    Stmt up = db.Prepare(kUpdatePerc);
    BindPersonRow(up, c.rewritten);
    EXPECT_EQ(up.Run(), 1) << c.what;
    ASSERT_TRUE(st.Step()) << c.what;
    EXPECT_EQ(ReadPersonRow(st), c.rewritten) << c.what;
    // A second Step finding nothing shows the update changed the row rather than adding one.
    EXPECT_FALSE(st.Step()) << c.what;
  }
  Db db = MainDb();
  Stmt ins = db.Prepare(kInsertPerc);
  BindPersonRow(ins, sparse);
  ins.Run();
  // Empty Pleve and Pnote are stored as NULL, not as empty text: only then does the is-null count
  // find the sparse row.
  EXPECT_EQ(db.QueryInt("select count(*) from perc where Pleve is null and Pnote is null"), 1);
}

TEST(Records, CaseRecordComesBackAsWritten) {
  CaseRecord full;
  int n = 0;
  // n counts the fields as it numbers them, v1 to v25, for the check against the table below.
  for (std::string* s : {&full.SN,       &full.IDNO,          &full.NAME,        &full.DEPM,    &full.KIND,
                         &full.LEVK,     &full.LEVE,          &full.STDT,        &full.EDDT,    &full.RTNDT,
                         &full.ALLPAY,   &full.POST,          &full.POST_STYM,   &full.EARLIER, &full.EARLIER_YM,
                         &full.FINISHED, &full.FINISHED_FLAG, &full.FINISHED_YM, &full.SN_PRE,  &full.HUPDK,
                         &full.HADDK,    &full.HADK1,         &full.HDATE,       &full.HPRDT,   &full.PNOTE})
    *s = "v" + std::to_string(++n);  // a value of its own in every column
  // Ties the list above to the table: the count of fields set must equal kNurMainColumnCount.
  ASSERT_EQ(n, kNurMainColumnCount);
  // Only SN, IDNO and POST set; every other field stays empty.
  CaseRecord sparse;
  sparse.SN = "1130501376000000001";
  sparse.IDNO = "A123456789";
  sparse.POST = "Y";
  for (const CaseRecord& c : {full, sparse}) {
    Db db = MainDb();
    Stmt ins = db.Prepare(kInsertNurMain);
    BindCaseRecord(ins, c);
    ins.Run();
    Stmt st = db.Prepare("select * from NUR_MAIN");
    const NurMainColumns cols(st);
    ASSERT_TRUE(st.Step()) << c.SN;
    EXPECT_EQ(cols.Read(st), c) << c.SN;
  }
}

TEST(Records, CaseEventComesBackAsWrittenWithOrWithoutItsEndDateColumn) {
  CaseEvent full{"1130501376000000001",
                 3,
                 "A123456789",
                 "3760000000",
                 "2",
                 "1",
                 "0190",
                 "C",
                 "3",
                 "4",
                 "1130601",
                 "11306",
                 "5",
                 "0180",
                 "Y",
                 "備註",
                 "1131231"};
  CaseEvent sparse;
  sparse.SN = "1130501376000000002";
  sparse.HNO = 1;
  sparse.HIDNO = "B223456789";
  struct Case {
    const char* what;
    CaseEvent event;
    bool peddtColumn;
  } cases[] = {{"full event", full, true}, {"sparse event", sparse, true}, {"file without PEDDT", full, false}};
  // Three cases: full and sparse events on a table with PEDDT, and the full event on a table
  // created without it.
  for (const Case& c : cases) {
    Db db(":memory:", "", Db::Create);
    db.Exec(schema::kCreateNurHist);
    // Without kAddNurHistPeddt the table lacks PEDDT, and the reader must still read the row.
    if (c.peddtColumn) db.Exec(schema::kAddNurHistPeddt);
    Stmt ins = db.Prepare(kInsertNurHist);
    BindCaseEvent(ins, c.event);
    ins.Run();
    // The same insert is used with and without the column, so PEDDT is written by its own update,
    // only where the column exists and the event has a value.
    if (c.peddtColumn && !c.event.PEDDT.empty()) db.Exec("update NUR_HIST set PEDDT = :d", {{":d", c.event.PEDDT}});
    Stmt st = db.Prepare("select * from NUR_HIST");
    const NurHistColumns cols(st);
    ASSERT_TRUE(st.Step()) << c.what;
    CaseEvent expected = c.event;
    // Where the table has no PEDDT, Read yields it empty, so the expected event drops its end
    // date.
    if (!c.peddtColumn) expected.PEDDT.clear();
    EXPECT_EQ(cols.Read(st), expected) << c.what;
  }
}

// HNO is a REAL column: a reader that took its text would see "3.0", and
// one that took a text sequence would put 10 before 9.
TEST(Records, CaseEventNumberReadsAsANumberWhateverItsStoredForm) {
  struct Case {
    const char* what;
    const char* insert;
    int hno;
  } cases[] = {
      {"real", "insert into NUR_HIST (SN, HNO, HIDNO) values ('S', 3.0, 'A')", 3},
      {"integer", "insert into NUR_HIST (SN, HNO, HIDNO) values ('S', 3, 'A')", 3},
      {"text", "insert into NUR_HIST (SN, HNO, HIDNO) values ('S', '3', 'A')", 3},
      {"two digits", "insert into NUR_HIST (SN, HNO, HIDNO) values ('S', '12', 'A')", 12},
  };
  // Each raw insert stores HNO in another form; ReadCaseEvent must give the int 3 for 3.0, 3 and
  // '3', and 12 for '12'.
  for (const Case& c : cases) {
    Db db = MainDb();
    db.Exec(c.insert);
    Stmt st = db.Prepare("select * from NUR_HIST");
    ASSERT_TRUE(st.Step()) << c.what;
    EXPECT_EQ(ReadCaseEvent(st).HNO, c.hno) << c.what;
  }

  Db db = MainDb();
  // Ten events with HNO 1 to 10 under one SN, each written through BindCaseEvent.
  for (int hno = 1; hno <= 10; ++hno) {
    CaseEvent e;
    e.SN = "S";
    e.HIDNO = "A";
    e.HNO = hno;
    Stmt ins = db.Prepare(kInsertNurHist);
    BindCaseEvent(ins, e);
    ins.Run();
  }
  Stmt st = db.Prepare("select * from nur_hist where sn = 'S' order by hno desc");
  const NurHistColumns cols(st);
  // Filled through the column reader, so the descending order checks both how HNO is stored and
  // how Read takes it.
  std::vector<int> order;
  while (st.Step()) order.push_back(cols.Read(st).HNO);
  EXPECT_EQ(order, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(Records, SalaRowComesBackAsStoredAndAMissingColumnNamesTheTable) {
  struct Case {
    const char* what;
    const char* insert;
    SalaRow expected;
  } cases[] = {
      {"full row",
       "insert into Sala values ('1130101', '1131231', '1', '0190', 42000, 15.0, 35, 65, 2205, 4095, 6300, '2')",
       {"1130101", "1131231", "2", "1", "0190", 42000, 15.0, 35, 65, 2205, 4095, 6300}},
      {"amounts missing read 0",
       "insert into Sala (Ssdat, Sedat, Slevk, Sleve, Skind) values ('1130101', '1131231', '2', '0200', '3')",
       {"1130101", "1131231", "3", "2", "0200", 0, 0, 0, 0, 0, 0, 0}},
  };
  // In the full row the insert is positional and its last value, '2', comes back as SalaRow's
  // third field, where the second case shows Skind goes: the reader does not take the columns in
  // table order.
  for (const Case& c : cases) {
    Db db(":memory:", "", Db::Create);
    schema::CreateSalaTable(db);
    db.Exec(c.insert);
    Stmt st = db.Prepare("select * from Sala");
    const SalaColumns cols(st, "Sala");
    ASSERT_TRUE(st.Step()) << c.what;
    // In the second case only the key columns are given; Skind '3' and Slevk '2' come back third
    // and fourth, and every absent amount reads 0.
    EXPECT_EQ(cols.Read(st), c.expected) << c.what;
  }
  Db db(":memory:", "", Db::Create);
  schema::CreateSalaTable(db);
  // A statement with the five key columns and none of the amounts.
  Stmt partial = db.Prepare("select Ssdat, Sedat, Skind, Slevk, Sleve from Sala");
  try {
    // The error must name the table given to the constructor, salaORI, not the table the statement
    // reads, Sala.
    SalaColumns cols(partial, "salaORI");
    ADD_FAILURE() << "a statement without the amounts was taken";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("salaORI"), std::string::npos) << e.what();
  }
}

TEST(Records, NewestSalaRowIsTheLatestPeriod) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> periods;  // Ssdat, Sedat
    std::optional<std::pair<std::string, std::string>> newest;
  } cases[] = {
      {"empty table", {}, std::nullopt},
      {"one period", {{"1120101", "1121231"}}, std::pair<std::string, std::string>{"1120101", "1121231"}},
      {"latest start wins",
       {{"1130101", "1131231"}, {"1120101", "1141231"}},
       std::pair<std::string, std::string>{"1130101", "1131231"}},
      {"same start: latest end",
       {{"1130101", "1130630"}, {"1130101", "1131231"}, {"1120101", "1121231"}},
       std::pair<std::string, std::string>{"1130101", "1131231"}},
  };
  for (const Case& c : cases) {
    Db db(":memory:", "", Db::Create);
    schema::CreateSalaTable(db);
    for (const auto& [from, to] : c.periods)
      db.Exec("insert into Sala (Ssdat, Sedat, Skind, Slevk, Sleve, Slevm) values (:f, :t, '1', '1', '0190', 1)",
              {{":f", from}, {":t", to}});
    // nullopt for an empty table; otherwise the latest Ssdat wins even over a period that ends
    // later (1130101 beats 1120101 ending 1141231), and among equal starts the latest Sedat wins.
    const std::optional<SalaRow> got = NewestSalaRow(db);
    ASSERT_EQ(got.has_value(), c.newest.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(std::make_pair(got->ssdat, got->sedat), *c.newest) << c.what;
    }
  }
}

// ---------------------------------------------------------------- roster conditions

// Which of the roster's conditions hold for one (Pupdk, Paddk) pair, as the
// database finds them; "" stands for NULL.
struct Classes {
  // One flag per roster condition, all false by default, which is what a row that no condition
  // selects gives.
  bool current = false, left = false, selfPaying = false, movable = false;
  bool operator==(const Classes&) const = default;
};

// Writes one perc row with only Pidno and the two kinds set, then asks of each condition whether
// it selects that row.
Classes InDatabase(const std::string& updk, const std::string& addk) {
  Db db = MainDb();
  PersonRow p;
  p.Pidno = "A123456789";
  p.Pupdk = updk;
  p.Paddk = addk;
  Stmt ins = db.Prepare(kInsertPerc);
  BindPersonRow(ins, p);
  ins.Run();
  auto holds = [&](const char* condition) { return db.Exists(std::string("select * from perc where ") + condition); };
  // The braces follow the field order of Classes: current, left, selfPaying, movable.
  return {holds(sql::kPercCurrent), holds(sql::kPercLeft), holds(sql::kPercSelfPaying), holds(sql::kPercMovable)};
}

TEST(Records, RosterConditionsSelectThePersonClassOfEachRow) {
  using namespace code;
  struct Case {
    const char *updk, *addk;
  } stored[] = {
      {change::kSalary, ""},
      {change::kJoin, join::kTransferIn},
      {change::kOther, other::kName},
      {change::kLeave, leave::kRetire},
      {change::kLeave, ""},
      {change::kSelfPay, selfpay::kPointChange},
      {change::kSelfPay, selfpay::kStart},
      {change::kSelfPay, selfpay::kEnd},
  };
  // For each stored pair, PersonClassOf decides which class condition must hold and IsEnrolled
  // decides kPercMovable, so the SQL conditions and the C++ classification are checked against
  // each other row by row.
  for (const Case& c : stored) {
    const std::string personClass = PersonClassOf(c.updk, c.addk);
    PersonRow p;
    p.Pidno = "A123456789";
    p.Pupdk = c.updk;
    p.Paddk = c.addk;
    const Classes expected{personClass == person::kCurrent, personClass == person::kLeft,
                           personClass == person::kSelfPaying, IsEnrolled(p)};
    EXPECT_EQ(InDatabase(c.updk, c.addk), expected) << c.updk << "/" << c.addk;
    // RosterFilter picks the condition of the class.
    for (const char* cls : {person::kCurrent, person::kLeft, person::kSelfPaying}) {
      // A new database per class, holding only this person, so Exists answers for this row alone.
      Db db = MainDb();
      Stmt ins = db.Prepare(kInsertPerc);
      BindPersonRow(ins, p);
      ins.Run();
      EXPECT_EQ(db.Exists(std::string("select * from perc where ") + RosterFilter(cls)), personClass == cls)
          << c.updk << "/" << c.addk << " in class " << cls;
    }
  }
  // The rows the SQL leaves out of every class (a NULL kind, an old-scheme
  // self-payment row with another reason): kept as they are.
  EXPECT_EQ(InDatabase("", ""), Classes{});
  EXPECT_EQ(InDatabase(change::kSelfPay, ""), Classes{});
  // Kind kSelfPay with reason "9" falls in no class, yet kPercMovable still selects it.
  EXPECT_EQ(InDatabase(change::kSelfPay, "9"), (Classes{false, false, false, true}));
}

}  // namespace
}  // namespace wm
