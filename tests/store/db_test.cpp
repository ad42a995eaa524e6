/*
 * Tests the Db wrapper and the schema builders against in-memory and temporary on-disk SQLite
 * files. The Db tests cover named binding, column access by name, transactions and error text,
 * keying and rekeying, and vacuuming. The Schema tests check table sets, key and column orders,
 * and seeded rows. On-disk cases get a fresh TempDir each and read raw file bytes to see whether a
 * file is plaintext or encrypted.
 */
#include "store/Db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/Errors.h"
#include "store/Schema.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

// Gives each test its own folder under the system temp directory and removes it with everything in
// it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    // The process id keeps parallel test processes apart; the static counter keeps two TempDirs in
    // one process apart.
    path_ = fs::temp_directory_path() / ("wmdb_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
  static inline int counter_ = 0;
};

// Reads the first 16 bytes and returns the first 15, so a plaintext SQLite file yields the
// standard "SQLite format 3" header without its trailing NUL; an encrypted file yields other
// bytes.
std::string Head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buf[16] = {};
  in.read(buf, 16);
  return std::string(buf, 15);
}

}  // namespace

TEST(Db, NamedParametersAndTypedColumnsByName) {
  Db db(":memory:", "", Db::Create);
  db.Exec("create table t (Aa text, Bb integer, Cc real)");
  // Parameters are bound from a name-to-value list that mixes text, integer and real values.
  db.Exec("insert into t values (:a, :b, :c)", {{":a", "中文"}, {":b", 42}, {":c", 1.5}});
  auto st = db.Prepare("select * from t where aa = :A and bb = :b");
  st.Bind(":a", "中文").Bind(":B", 42);  // names match without regard to case
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text("AA"), "中文");
  EXPECT_EQ(st.Int("bB"), 42);
  EXPECT_DOUBLE_EQ(st.Real("cc"), 1.5);
  EXPECT_FALSE(st.Step());
  // Asking for a column name the row does not have throws rather than returning an empty value.
  EXPECT_THROW(st.Text("nope"), DbError);
  // Binding a name the statement does not contain is an error, not a silent no-op.
  EXPECT_THROW(db.Prepare("select :x").Bind(":y", 1), DbError);
  // A parameter used twice is bound once.
  EXPECT_EQ(db.QueryInt("select count(*) from t where :v >= bb and bb <= :v", {{":v", 50}}), 1);
}

// A statement run row after row is bound in any order; every parameter of a
// name is bound, also when the statement spells it in two cases.
TEST(Db, ParametersBoundRowAfterRowInAnyOrder) {
  Db db(":memory:", "", Db::Create);
  db.Exec("create table t (a text, b integer, c text, d text)");
  const std::string insert = "insert into t values (:a, :b, :c, :C)";
  Stmt ins = db.Prepare(insert);
  // The second row's empty string_view checks that an empty text is stored as '' and not as NULL.
  const struct {
    std::string a;
    int b;
    std::string_view c;
  } rows[] = {{"x", 1, "p"}, {"y", 2, {}}, {"z", 3, "r"}};
  for (const auto& r : rows) {
    // Odd rows bind :c first and even rows bind it last, so the result shows that binding order
    // does not matter.
    if (r.b % 2)
      ins.Bind(":c", r.c).Bind(":a", r.a).Bind(":b", r.b);
    else
      ins.Bind(":b", r.b).Bind(":a", r.a).Bind(":c", r.c);
    ins.Run();
    ins.Reset();
  }
  // Assigning an empty Stmt releases the prepared insert before the same SQL text is prepared
  // again.
  ins = Stmt();
  db.Prepare(insert).Bind(":C", "s").Bind(":b", 4).Bind(":a", "w").Run();  // the kept statement, bound anew
  std::string got;
  Stmt st = db.Prepare("select a, b, quote(c), quote(d) from t order by rowid");
  while (st.Step()) got += st.Text(0) + st.Text(1) + st.Text(2) + st.Text(3) + " ";
  EXPECT_EQ(got, "x1'p''p' y2'''' z3'r''r' w4's''s' ");  // an empty text is '', never NULL
}

TEST(Db, TransactionRollsBackUnlessCommitted) {
  Db db(":memory:", "", Db::Create);
  db.Exec("create table t (a integer primary key)");
  {
    // Leaving this scope without Commit rolls the insert back, so the count below is 0.
    Transaction tx(db);
    db.Exec("insert into t values (1)");
  }
  EXPECT_EQ(db.QueryInt("select count(*) from t"), 0);
  {
    Transaction tx(db);
    db.Exec("insert into t values (2)");
    tx.Commit();
  }
  EXPECT_EQ(db.QueryInt("select count(*) from t"), 1);
  // The duplicate key on the second insert makes WriteInTransaction throw and undo the first
  // insert too, so the count stays 1.
  EXPECT_THROW(WriteInTransaction(db,
                                  [&] {
                                    db.Exec("insert into t values (3)");
                                    db.Exec("insert into t values (2)");  // duplicate key
                                  }),
               std::runtime_error);
  EXPECT_EQ(db.QueryInt("select count(*) from t"), 1);
  try {
    WriteInTransaction(db, [&] { db.Exec("insert into t values (2)"); });
  } catch (const std::exception& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("，資料寫入失敗，請重新處理"), std::string::npos) << what;
  }
}

TEST(Db, AFailedWriteTellsTheCauseWithoutTheStatement) {
  TempDir dir;
  Db db(dir.File("w.db"), "", Db::Create);
  db.Exec("create table t (a integer primary key)");
  db.Exec("insert into t values (1)");
  std::string what;
  try {
    // Inserting key 1 again breaks the primary key; the message is SQLite's own text followed by
    // the fixed suffix, with no SQL in it.
    WriteInTransaction(db, [&] { db.Exec("insert into t values (1)"); });
  } catch (const UserError& e) {
    what = e.what();
  }
  EXPECT_EQ(what, "UNIQUE constraint failed: t.a，資料寫入失敗，請重新處理");
}

TEST(Db, KeyRekeyAndWrongKey) {
  TempDir dir;
  const std::string file = dir.File("plain.db");
  {
    Db db(file, "", Db::Create);
    db.Exec("create table t (a text)");
    db.Exec("insert into t values ('x')");
  }
  // A file created with an empty key is plain SQLite on disk.
  EXPECT_EQ(Head(file), "SQLite format 3");
  {
    // A plaintext file becomes encrypted (the codec's own rekey would leave it plain).
    Db db(file);
    // Rekey on a plaintext file must produce an encrypted file, which the header check below
    // confirms.
    db.Rekey("secret-1");
    EXPECT_EQ(db.QueryText("select a from t"), "x");
  }
  EXPECT_NE(Head(file), "SQLite format 3");
  {
    Db wrong(file, "bad");
    // A wrong key does not fail on open: Verify returns false, and a real query throws an error
    // flagged IsNotADatabase.
    EXPECT_FALSE(wrong.Verify());
    try {
      wrong.QueryInt("select count(*) from t");
      FAIL();
    } catch (const DbError& e) {
      EXPECT_TRUE(e.IsNotADatabase());
    }
    // Opening without any key fails too once the file is encrypted.
    Db none(file);
    EXPECT_FALSE(none.Verify());
  }
  {
    Db db(file, "secret-1");
    ASSERT_TRUE(db.Verify());
    db.Rekey("secret-2");  // encrypted -> encrypted
  }
  {
    Db old(file, "secret-1");
    EXPECT_FALSE(old.Verify());
    Db db;
    // After the rekey the old key no longer opens the file, so KeyAndVacuum throws with it and
    // succeeds with the new one.
    EXPECT_THROW(KeyAndVacuum(db, file, "secret-1"), DbError);
    KeyAndVacuum(db, file, "secret-2");
    db.Rekey("");  // back to plaintext
  }
  EXPECT_EQ(Head(file), "SQLite format 3");
  Db db(file);
  EXPECT_EQ(db.QueryText("select a from t"), "x");
  // Rekeying leaves no file named with the ".rekey" suffix beside the database.
  EXPECT_FALSE(fs::exists(file + ".rekey"));
}

// The agency switch vacuums only a file with free pages (a file without them
// is left byte for byte), through a temporary file, and the connection is
// back on its default temporary store afterwards.
TEST(Db, VacuumOnlyWhenThereAreFreePages) {
  TempDir dir;
  const std::string file = dir.File("agency");
  {
    Db db(file, "k", Db::Create);
    db.Exec("create table t (a text)");
    db.Exec("create table filler (b blob)");
    Transaction tx(db);
    // About 200 blobs of 4000 bytes make roughly 800 KB of pages that dropping the table will
    // later free.
    for (int i = 0; i < 200; ++i) db.Exec("insert into filler values (randomblob(4000))");
    tx.Commit();
    db.Exec("insert into t values ('x')");
  }
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Db db;
  // Returns false when the file has no free pages, and leaves db open on the file, which the next
  // lines use.
  EXPECT_FALSE(KeyAndVacuum(db, file, "k"));  // no free pages
  const std::string before = bytes();
  db.Exec("drop table filler");
  ASSERT_GT(db.QueryInt("PRAGMA freelist_count").value_or(0), 0);
  db.Close();
  const auto sizeWithFreePages = fs::file_size(file);

  // After the drop there are free pages, so it vacuums and returns true; freelist_count falls to 0
  // and the file shrinks.
  EXPECT_TRUE(KeyAndVacuum(db, file, "k"));
  EXPECT_EQ(db.QueryInt("PRAGMA freelist_count"), 0);
  // temp_store 0 is SQLite's default, so the connection's temp-store setting is back to its
  // default after the vacuum.
  EXPECT_EQ(db.QueryInt("PRAGMA temp_store"), 0);
  EXPECT_EQ(db.QueryText("select a from t"), "x");
  db.Close();
  EXPECT_LT(fs::file_size(file), sizeWithFreePages);

  const std::string vacuumed = bytes();
  // A second call finds no free pages, so the file must match the vacuumed bytes exactly.
  EXPECT_FALSE(KeyAndVacuum(db, file, "k"));
  db.Close();
  EXPECT_EQ(bytes(), vacuumed);
  EXPECT_NE(before.size(), 0u);
  EXPECT_THROW(KeyAndVacuum(db, file, "wrong"), DbError);
}

TEST(Schema, MainTablesKeysAndColumnOrders) {
  Db db(":memory:", "", Db::Create);
  schema::CreateMainTables(db);
  for (const char* t : {"HIST", "PERC", "KEYN", "Ccode", "Dirty", "SetMail", "Monthly", "MonthlyD", "Clist", "TNOW",
                        "Money", "Diff", "NUR_MAIN", "NUR_HIST", "NUR_Clist", "Mocs", "DepmTmp", "TRHIST"})
    EXPECT_TRUE(db.TableExists(t)) << t;
  // Table and column lookups ignore case: "hist" finds HIST, and the names come back in their
  // declared spelling.
  EXPECT_EQ(db.PrimaryKey("hist"), (std::vector<std::string>{"HIDNO", "HPRDT", "HLEVE", "HVDAT"}));
  EXPECT_EQ(db.Columns("HIST"), (std::vector<std::string>{"HIDNO", "HPRDT", "HLEVE", "HDATE", "HVDAT", "HUPDK", "HDEPM",
                                                          "HKIND", "HORGA", "HADDK", "HLEVK", "HCOPK", "HNOTE", "Hodep",
                                                          "Holek", "HFLAG", "Holev", "Hodat", "Hno"}));
  EXPECT_EQ(db.Columns("PERC").front(), "Pidno");
  auto tnow = db.Columns("TNOW");
  // TKIND plus 79 TN/TS pairs: TNi sits at index 2i-1 and TSi at 2i, so TS79 is at 158.
  ASSERT_EQ(tnow.size(), 1u + 2 * 79);
  EXPECT_EQ(tnow[0], "TKIND");
  EXPECT_EQ(tnow[1], "TN1");
  EXPECT_EQ(tnow[2], "TS1");
  EXPECT_EQ(tnow[158], "TS79");
  EXPECT_EQ(db.Columns("Money").back(), "MNSMONY");
  // sysuser belongs to the system file; Columns of a table that is absent returns an empty list.
  EXPECT_EQ(db.Columns("sysuser").size(), 0u);

  Db legacy(":memory:", "", Db::Create);
  schema::CreateMainTables(legacy, schema::MainLayout::Legacy);
  // The legacy layout keys HIST on HDATE instead of HVDAT and has no Diff table, yet keeps the
  // same HIST column order.
  EXPECT_EQ(legacy.PrimaryKey("HIST"), (std::vector<std::string>{"HIDNO", "HPRDT", "HLEVE", "HDATE"}));
  EXPECT_FALSE(legacy.TableExists("Diff"));
  EXPECT_EQ(legacy.Columns("HIST"), db.Columns("HIST"));
}

TEST(Schema, OtherFilesAndTemplateRows) {
  Db sys(":memory:", "", Db::Create);
  schema::CreateSystemTables(sys);
  EXPECT_EQ(sys.Columns("sysuser"), (std::vector<std::string>{"USER_ID", "USER_NAME", "USER_PSW", "USER_TEL"}));
  EXPECT_TRUE(sys.TableExists("opdepm"));

  Db sala(":memory:", "", Db::Create);
  schema::CreateSalaTable(sala);
  // The optional second argument names the table, so both tables are created from one column
  // definition.
  schema::CreateSalaTable(sala, "salaORI");
  EXPECT_EQ(sala.Columns("Sala"), sala.Columns("salaORI"));

  Db trn(":memory:", "", Db::Create);
  schema::CreateTransferTables(trn);
  auto cols = trn.Columns("TRNHIST");
  ASSERT_EQ(cols.size(), 21u);
  EXPECT_EQ(cols[3], "HVDAT");
  EXPECT_EQ(cols[4], "HDATE");
  EXPECT_EQ(cols[20], "Pbird");

  Db main(":memory:", "", Db::Create);
  schema::CreateMainTables(main);
  schema::SeedTemplateRows(main);
  EXPECT_EQ(main.QueryText("select kcnt from keyn where kcde_1 = 'C3' and kcde_2 = 'A'"), "育嬰全額自繳");
  // Text length is counted in bytes of the std::string, not in characters.
  for (const auto& r : schema::CodeTable()) EXPECT_LE(std::string(r.text).size(), 20u) << r.kind << r.code;
  // Each code splits into a two-character kind and the remaining code, e.g. "C4E" into "C4" and
  // "E".
  for (const char* code : {"C4E", "C5B", "C5F", "C5A", "C6A", "C6D", "C6G", "C6Z", "C7A", "C7B", "C7C", "C83"})
    EXPECT_TRUE(main.Exists("select * from keyn where kcde_1 = :k and kcde_2 = :c",
                            {{":k", std::string(code, 2)}, {":c", std::string(code + 2)}}))
        << code;
  // (130 - 90 + 1) * 12 = 41 * 12 = 492 seeded dirty rows marked 'T'.
  EXPECT_EQ(main.QueryInt("select count(*) from dirty where dirty = 'T'"), (130 - 90 + 1) * 12);
  EXPECT_EQ(main.QueryInt("select count(*) from setmail"), 1);
}
