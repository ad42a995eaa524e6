/*
 * Holds the CREATE statements of the main, system, agency, salary and transfer databases, and runs
 * them in the order each layout needs. CreateMainTables builds the legacy or current main layout;
 * the current one adds tables, columns and indexes after the shared ones. FirstMissingPart builds
 * a layout in a scratch database and compares an open database with it, table by table.
 * SeedTemplateRows fills a new main database's starting rows.
 */
#include "store/Schema.h"

#include <algorithm>
#include <cstdio>

namespace wm::schema {

const char* const kCreateDiff =
    "CREATE TABLE [Diff]( [DLEVE] VARCHAR (4) NOT NULL, [DIDNO] VARCHAR (10) NOT NULL, [DNAME] VARCHAR (12) NOT NULL, "
    "[DPRDT] VARCHAR (5) NOT NULL, [DKIND] VARCHAR (1) NOT NULL, [DLEVK] VARCHAR (1) NOT NULL, [DLEVM] INTEGER NOT "
    "NULL, [DDKIND] VARCHAR (1) NOT NULL, [DRMONY] INTEGER, [DSMONY] INTEGER, [DDMONY] INTEGER, [ORMONY] INTEGER, "
    "[OSMONY] INTEGER, [ODMONY] INTEGER )";

const char* const kCreateNurMain =
    "CREATE TABLE [NUR_MAIN]( [SN] VARCHAR (20) NOT NULL, [IDNO] VARCHAR (10) NOT NULL, [NAME] VARCHAR (18), [DEPM] "
    "VARCHAR (10), [KIND] VARCHAR (1), [LEVK] VARCHAR (1), [LEVE] VARCHAR (4), [STDT] VARCHAR (7), [EDDT] VARCHAR (7), "
    "[RTNDT] VARCHAR (7), [ALLPAY] VARCHAR(1), [POST] VARCHAR (1), [POST_STYM] VARCHAR (5), [EARLIER] VARCHAR (1), "
    "[EARLIER_YM] VARCHAR (5), [FINISHED] VARCHAR (1), [FINISHED_FLAG] VARCHAR (1), [FINISHED_YM] VARCHAR (5), "
    "[SN_PRE] VARCHAR (20), [HUPDK] VARCHAR (1), [HADDK] VARCHAR (1), [HADK1] VARCHAR (1), [HDATE] VARCHAR (7), "
    "[HPRDT] VARCHAR (5), [PNOTE] VARCHAR (90) )";

// Runs only after kCreateNurHist has made NUR_HIST; CreateMainTables keeps that order.
const char* const kAddNurHistPeddt = "ALTER TABLE NUR_HIST ADD [PEDDT] VARCHAR (7)";

const char* const kCreateNurHist =
    "CREATE TABLE [NUR_HIST]( [SN] VARCHAR (20) NOT NULL, [HNO] REAL, [HIDNO] VARCHAR (10) NOT NULL, [HDEPM] VARCHAR "
    "(10) , [HKIND] VARCHAR (1) , [HLEVK] VARCHAR (1) , [HLEVE] VARCHAR (4) , [HUPDK] VARCHAR (1) , [HADDK] VARCHAR "
    "(1), [HADK1] VARCHAR (1), [HDATE] VARCHAR (7), [HPRDT] VARCHAR (5), [Holek] VARCHAR (1), [Holev] VARCHAR (4), "
    "[DIFF] VARCHAR (1), [HNOTE] VARCHAR (90) )";

const char* const kCreateNurClist =
    "CREATE TABLE [NUR_Clist]( [SN] VARCHAR (20) NOT NULL, [CPRDT] VARCHAR (5) NOT NULL, [CREAL_PRDT] VARCHAR (5) NOT "
    "NULL, [CIDNO] VARCHAR (10) NOT NULL, [CNAME] VARCHAR (18), [CKIND] VARCHAR (1) , [CLEVK1] VARCHAR (1), [CLEVE1] "
    "VARCHAR (4), [CLEVK2] VARCHAR (1), [CLEVE2] VARCHAR (4), [CLEVM] INTEGER, [CUPDK] VARCHAR (1), [CADDK] VARCHAR "
    "(1), [CADK1] VARCHAR (1), [CSTDT] VARCHAR (7), [CEDDT] VARCHAR (7), [CDAYS] INTEGER, [CREAL] INTEGER, [CSMON] "
    "INTEGER, [COMON] INTEGER, [CNOTE] VARCHAR (90) )";

const char* const kCreateHist1 =
    "CREATE TABLE [HIST1]( [HIDNO] VARCHAR (10) NOT NULL, [HPRDT] VARCHAR (5) NOT NULL, [HLEVE] VARCHAR (4) NOT NULL, "
    "[HDATE] VARCHAR (7) NOT NULL, [HVDAT] VARCHAR (7) NOT NULL, [HUPDK] VARCHAR (1) NOT NULL, [HDEPM] VARCHAR (10) "
    "NOT NULL, [HKIND] VARCHAR (1) NOT NULL, [HORGA] VARCHAR (1) NOT NULL, [HADDK] VARCHAR (1), [HLEVK] VARCHAR (1) "
    "NOT NULL, [HCOPK] VARCHAR (1), [HNOTE] VARCHAR (90), [Hodep] VARCHAR (10), [Holek] VARCHAR (1), [HFLAG] VARCHAR "
    "(1), [Holev] VARCHAR (4), [Hodat] VARCHAR (7), [Hno] REAL, PRIMARY KEY ([HIDNO], [HPRDT], [HLEVE], [HVDAT]))";

const char* const kCreateTrnHist =
    "CREATE TABLE TRNHIST (\n"
    "HIDNO VARCHAR( 10 )  NOT NULL,\n"
    "HPRDT VARCHAR( 5 )   NOT NULL,\n"
    "HLEVE VARCHAR( 4 )   NOT NULL,\n"
    "HVDAT VARCHAR( 7 )   NOT NULL,\n"
    "HDATE VARCHAR( 7 ),\n"
    "HUPDK CHAR( 1 ),\n"
    "HDEPM VARCHAR( 10 ),\n"
    "HKIND CHAR( 1 ),\n"
    "HORGA CHAR( 1 ),\n"
    "HADDK CHAR( 1 ),\n"
    "HLEVK CHAR( 1 ),\n"
    "HCOPK CHAR( 1 ),\n"
    "HNOTE VARCHAR( 90 ),\n"
    "Hodep VARCHAR( 10 ),\n"
    "Holek CHAR( 1 ),\n"
    "HFLAG CHAR( 1 ),\n"
    "Holev VARCHAR( 4 ),\n"
    "Hodat VARCHAR( 7 ),\n"
    "Hno   REAL,\n"
    "Pname VARCHAR( 18 ),\n"
    "Pbird VARCHAR( 7 ))";

// Uses IF NOT EXISTS, unlike the other statements here, so it can run on a database that already
// has the log.
const char* const kCreateDeliveryLog =
    "CREATE TABLE IF NOT EXISTS [DELIVLOG]( [DWHEN] VARCHAR (19) NOT NULL, [DHOW] VARCHAR (10) NOT NULL, [DPRDT] "
    "VARCHAR (5), [DFILE] VARCHAR (12), [DHASH] VARCHAR (128), [DOK] VARCHAR (1), [DOUTCOME] VARCHAR (400) )";

namespace {

// HIST as older releases made it: the same columns, HDATE in the key.
const char* const kCreateLegacyHist =
    "CREATE TABLE [HIST]( [HIDNO] VARCHAR (10) NOT NULL, [HPRDT] VARCHAR (5) NOT NULL, [HLEVE] VARCHAR (4) NOT NULL, "
    "[HDATE] VARCHAR (7) NOT NULL, [HVDAT] VARCHAR (7) NOT NULL, [HUPDK] VARCHAR (1) NOT NULL, [HDEPM] VARCHAR (10) "
    "NOT NULL, [HKIND] VARCHAR (1) NOT NULL, [HORGA] VARCHAR (1) NOT NULL, [HADDK] VARCHAR (1), [HLEVK] VARCHAR (1) "
    "NOT NULL, [HCOPK] VARCHAR (1), [HNOTE] VARCHAR (90), [Hodep] VARCHAR (10), [Holek] VARCHAR (1), [HFLAG] VARCHAR "
    "(1), [Holev] VARCHAR (4), [Hodat] VARCHAR (7), [Hno] REAL, PRIMARY KEY ([HIDNO], [HPRDT], [HLEVE], [HDATE]))";

const char* const kCreatePerc =
    "CREATE TABLE [PERC]( [Pidno] VARCHAR (10) NOT NULL, [Pname] VARCHAR (18), [Pleve] VARCHAR (4), [PFLAG] VARCHAR "
    "(1), [Pkind] VARCHAR (1), [Pbird] VARCHAR (7), [Pdepm] VARCHAR (10), [Porga] VARCHAR (1), [Plevk] VARCHAR (1), "
    "[Paddd] VARCHAR (7), [Pupdd] VARCHAR (7), [Pupdk] VARCHAR (1), [Paddk] VARCHAR (1), [Pcopk] VARCHAR (1), [Pnote] "
    "VARCHAR (60), PRIMARY KEY ([Pidno]))";

const char* const kCreateKeyn =
    "CREATE TABLE [KEYN]( [Kcde_1] VARCHAR (2) NOT NULL, [Kcde_2] VARCHAR (1) NOT NULL, [Kcnt] VARCHAR (20), "
    "PRIMARY KEY ([Kcde_1], [Kcde_2]))";

const char* const kCreateCcode =
    "CREATE TABLE [Ccode]( [Code1] VARCHAR (10) NOT NULL, [Code2] VARCHAR (63), [Code3] VARCHAR (90), [Code4] VARCHAR "
    "(1), PRIMARY KEY ([Code1]))";

const char* const kCreateDirty =
    "CREATE TABLE [Dirty]( [DPRDT] VARCHAR (5) NOT NULL, [Dirty] VARCHAR (1), PRIMARY KEY ([DPRDT]))";

const char* const kCreateSetMail =
    "CREATE TABLE [SetMail]( [MAILSRV] VARCHAR (100), [USER] VARCHAR (100), [EMAIL] VARCHAR (100), [PASSWORD] "
    "VARCHAR (200))";

const char* const kCreateMonthly =
    "CREATE TABLE [Monthly]( [MLEV1] VARCHAR (4), [MLEV2] VARCHAR (4), [MLEV3] VARCHAR (4), [MLEK1] VARCHAR (1), "
    "[MLEK2] VARCHAR (1), [MLEK3] VARCHAR (1), [MPRDT] VARCHAR (5), [MLAST] INTEGER, [MADDS] INTEGER, [MQUIT] INTEGER, "
    "[MNOWS] INTEGER, [MLEVM] INTEGER, [MREAL] INTEGER, [MSMON] INTEGER, [MDMON] INTEGER, [MCOPK] INTEGER, [SUM_MREAL] "
    "INTEGER, [SUM_MSMON] INTEGER, [SUM_MDMON] INTEGER, [MKIND] VARCHAR (1) NOT NULL)";

const char* const kCreateMonthlyD =
    "CREATE TABLE [MonthlyD]( [MKIND] VARCHAR (1), [MIDNO] VARCHAR (10) NOT NULL, [MLEVE] VARCHAR (4), [MLEVM] INTEGER "
    "NOT NULL, [MLAST] VARCHAR (1), [MADDS] VARCHAR (1), [MQUIT] VARCHAR (1), [MNOWS] VARCHAR (1), PRIMARY KEY "
    "([MIDNO], [MLEVM]))";

const char* const kCreateClist =
    "CREATE TABLE [Clist]( [CPRDT] VARCHAR (5), [CIDNO] VARCHAR (10) NOT NULL, [CNAME] VARCHAR (18), [CUPDK] VARCHAR "
    "(1) NOT NULL, [CADDK] VARCHAR (1), [CBIRD] VARCHAR (7), [CLEVK1] VARCHAR (1), [CLEVE1] VARCHAR (4), [CLEVK2] "
    "VARCHAR (1), [CLEVE2] VARCHAR (4), [CLEVM] INTEGER, [CDAYS] INTEGER, [CREAL] INTEGER, [CSMON] INTEGER, [CDMON] "
    "INTEGER, [CDATE] VARCHAR (7) NOT NULL, [CNOTE1] VARCHAR (30), [CNOTE2] VARCHAR (30), [CNOTE3] VARCHAR (30), "
    "[CKIND] VARCHAR (1))";

const char* const kCreateMoneyLegacy =
    "CREATE TABLE [Money]( [MPRDT] VARCHAR (5) NOT NULL, [MKIND] VARCHAR (1) NOT NULL, [MMRMONY] INTEGER, [MMSMONY] "
    "INTEGER, [MMDMONY] INTEGER, [MSRMONY] INTEGER, [MSSMONY] INTEGER, [MSDMONY] INTEGER, [MLNOTE] VARCHAR (120), "
    "[MLRMONY] INTEGER, [MLSMONY] INTEGER, [MLDMONY] INTEGER, [MCRMONY] INTEGER, [MCSMONY] INTEGER, [MCDMONY] "
    "INTEGER, [MDATE] VARCHAR (7), PRIMARY KEY ([MPRDT], [MKIND]))";

const char* const kCreateMocs =
    "CREATE TABLE [Mocs]( [Idno] VARCHAR (10), [Name] VARCHAR (12), [Depm] VARCHAR (10), [Pleve] VARCHAR (4), "
    "[OPleve] VARCHAR (4), [NPleve] VARCHAR (4), [Memo] VARCHAR (40), [IsChecked] BOOLEAN, [UFlag] VARCHAR (1), "
    "[Year] VARCHAR (3), [Plevk] VARCHAR (4), [Pkind] VARCHAR (1), [Porga] VARCHAR (1), [Pcopk] VARCHAR (1))";

const char* const kCreateDepmTmp = "CREATE TABLE [DepmTmp]( [dcode] VARCHAR (10))";

const char* const kCreateTrHist =
    "CREATE TABLE [TRHIST]( [HIDNO] VARCHAR (10) NOT NULL, [HPRDT] VARCHAR (5) NOT NULL, [HLEVE] VARCHAR (4), [HDATE] "
    "VARCHAR (7), [HUPDK] VARCHAR (1), [HDEPM] VARCHAR (10), [HKIND] VARCHAR (1), [HORGA] VARCHAR (1), [HADDK] VARCHAR "
    "(1), [HLEVK] VARCHAR (1), [HCOPK] VARCHAR (1), [HFLAG] VARCHAR (1), [TRDEP] VARCHAR (10), [IS_TRAN] VARCHAR (1), "
    "PRIMARY KEY ([HIDNO], [HPRDT]))";

}  // namespace

// With kTnowPairs at 2 this gives "CREATE TABLE [TNOW]( [TKIND] VARCHAR (1), [TN1] INTEGER, [TS1]
// INTEGER, [TN2] INTEGER, [TS2] INTEGER)"; with 0 it gives TKIND alone.
std::string CreateTnowStatement() {
  std::string s = "CREATE TABLE [TNOW]( [TKIND] VARCHAR (1)";
  for (int k = 1; k <= kTnowPairs; ++k) {
    s += ", [TN" + std::to_string(k) + "] INTEGER";
    s += ", [TS" + std::to_string(k) + "] INTEGER";
  }
  return s + ")";
}

void CreateMainTables(Db& db, MainLayout layout) {
  const bool current = layout == MainLayout::Current;
  // "CREATE TABLE [" is 14 characters, so replace(14, 5, ...) turns the name HIST1 into HIST. The
  // current layout's HIST keys on HVDAT, the legacy one on HDATE.
  db.Exec(current ? std::string(kCreateHist1).replace(14, 5, "HIST") : std::string(kCreateLegacyHist));
  db.Exec(kCreatePerc);
  db.Exec(kCreateKeyn);
  db.Exec(kCreateCcode);
  // Dirty keys on the month code DPRDT; SeedTemplateRows later inserts one row per month into it.
  db.Exec(kCreateDirty);
  db.Exec(kCreateSetMail);
  db.Exec(kCreateMonthly);
  db.Exec(kCreateMonthlyD);
  db.Exec(kCreateClist);
  // TNOW's column list is built at run time from kTnowPairs rather than stored.
  db.Exec(CreateTnowStatement());
  db.Exec(kCreateMoneyLegacy);
  db.Exec(kCreateMocs);
  db.Exec(kCreateDepmTmp);
  db.Exec(kCreateTrHist);
  // The current layout's extras come after the shared tables, because its ALTERs change Money and
  // NUR_HIST, which must exist by then. SQLite matches MONEY to Money regardless of case.
  if (current) {
    db.Exec(kCreateDiff);
    db.Exec(kCreateNurMain);
    db.Exec(kCreateNurHist);
    db.Exec(kAddNurHistPeddt);
    db.Exec(kCreateNurClist);
    db.Exec("ALTER TABLE MONEY ADD [MNSMONY] INTEGER");
    db.Exec(kCreateDeliveryLog);
    // PLAINAUTH is added after kCreateSetMail made SetMail, so a legacy layout lacks it.
    db.Exec("ALTER TABLE SetMail ADD [PLAINAUTH] VARCHAR (1)");
    // Indexes come last, once HIST, NUR_HIST, NUR_MAIN and Dirty all exist.
    EnsureMainIndexes(db);
  }
}

// Runs the same statements with the legacy layout, as a plain function that can be passed where a
// void(Db&) is wanted, such as FirstMissingPart.
void CreateLegacyMainTables(Db& db) {
  CreateMainTables(db, MainLayout::Legacy);
}

// Returns the first table of the reference layout, in name order, that db lacks, or else the first
// missing column as "table.column" in the layout's spelling. An empty string means nothing is
// missing. Extra tables or columns in db are not reported.
std::string FirstMissingPart(Db& db, void (*create)(Db&)) {
  Db layout(":memory:", "", Db::Create);
  create(layout);
  // Lowercases ASCII letters only, so column names compare without regard to case: Holek matches
  // HOLEK.
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  std::vector<std::string> tables;
  {
    // Scoped so that the statement is finished before the loop queries the same scratch database
    // again.
    Stmt st = layout.Prepare("select name from sqlite_master where type = 'table' order by name");
    while (st.Step()) tables.push_back(st.Text(0));
  }
  for (const std::string& table : tables) {
    if (!db.TableExists(table)) return table;
    std::vector<std::string> have = db.Columns(table);
    for (std::string& c : have) c = lower(c);
    // Each layout column is lowercased per comparison, while db's columns were lowercased once
    // above.
    for (const std::string& column : layout.Columns(table))
      if (std::find(have.begin(), have.end(), lower(column)) == have.end()) return table + "." + column;
  }
  return {};
}

// IF NOT EXISTS lets this run again over existing indexes without error.
void EnsureMainIndexes(Db& db) {
  // HIST exists in both layouts, so its indexes are made without a check; the NUR tables and Dirty
  // are checked first.
  db.Exec("CREATE INDEX IF NOT EXISTS HIST_IDNO_HNO ON HIST (HIDNO, HNO)");
  db.Exec("CREATE INDEX IF NOT EXISTS HIST_PRDT ON HIST (HPRDT)");
  if (db.TableExists("NUR_HIST")) {
    db.Exec("CREATE INDEX IF NOT EXISTS NUR_HIST_SN ON NUR_HIST (SN, HNO)");
    db.Exec("CREATE INDEX IF NOT EXISTS NUR_HIST_IDNO ON NUR_HIST (HIDNO, HNO)");
  }
  if (db.TableExists("NUR_MAIN")) db.Exec("CREATE INDEX IF NOT EXISTS NUR_MAIN_SN ON NUR_MAIN (SN)");
  // Every posted record marks the computed months stale: found by the index,
  // not by reading the row of every month.
  if (db.TableExists("Dirty")) db.Exec("CREATE INDEX IF NOT EXISTS Dirty_State ON Dirty (Dirty)");
}

void CreateSystemTables(Db& db) {
  db.Exec(
      "CREATE TABLE [sysuser]( [USER_ID] VARCHAR (20) NOT NULL, [USER_NAME] VARCHAR (40), [USER_PSW] VARCHAR (128), "
      "[USER_TEL] VARCHAR (30), PRIMARY KEY ([USER_ID]))");
  db.Exec(
      "CREATE TABLE [opdepm]( [DCODE] VARCHAR (10) NOT NULL, [db_name] VARCHAR (255), [db_pw] VARCHAR (255), "
      "[is_default] VARCHAR (1), PRIMARY KEY ([DCODE]))");
}

void CreateDepmTables(Db& db) {
  db.Exec(
      "CREATE TABLE [depm]( [dcode] VARCHAR (10) NOT NULL, [dname] VARCHAR (63), [dorga] VARCHAR (1), [daddr] VARCHAR "
      "(90), PRIMARY KEY ([dcode]))");
}

// Keeps only letters, digits and underscores, so a name like "sala-ORI" becomes "salaORI" and can
// never hold the closing bracket.
void CreateSalaTable(Db& db, const std::string& name) {
  std::string n;
  for (char c : name)
    if (isalnum(static_cast<unsigned char>(c)) || c == '_') n += c;  // table names are ours, never user input
  // The primary key spans the start, end, kind and both level columns, so one validity period
  // holds one row per kind and level.
  db.Exec("CREATE TABLE [" + n +
          "]( [Ssdat] VARCHAR (7) NOT NULL, [Sedat] VARCHAR (7) NOT NULL, [Slevk] VARCHAR (1) NOT NULL, [Sleve] "
          "VARCHAR (4) NOT NULL, [Slevm] INTEGER, [Srate] REAL, [Ssrat] INTEGER, [Sorat] INTEGER, [Ssmon] INTEGER, "
          "[Somon] INTEGER, [Sreal] INTEGER, [Skind] VARCHAR (1) NOT NULL, PRIMARY KEY ([Ssdat], [Sedat], [Skind], "
          "[Slevk], [Sleve]))");
}

// TRNHIST has no primary key, unlike TRHIST in the main layout.
void CreateTransferTables(Db& db) {
  db.Exec(kCreateTrnHist);
}

// Fills a new main database's starting rows in one transaction, committed only after all three
// parts.
void SeedTemplateRows(Db& db) {
  Transaction tx(db);
  {
    Stmt st = db.Prepare("insert into keyn (Kcde_1 ,Kcde_2 ,Kcnt) values (:k1, :k2, :txt)");
    // One prepared statement serves every code-table row: Reset after each Run lets the next Bind
    // reuse it.
    for (const auto& r : CodeTable()) {
      st.Bind(":k1", r.kind).Bind(":k2", r.code).Bind(":txt", r.text);
      st.Run();
      st.Reset();
    }
  }
  {
    Stmt st = db.Prepare("insert into Dirty (DPRDT, Dirty) values (:m, 'T')");
    // Month codes are YYYMM, so the first three characters are the year: "11301" gives 113.
    const int firstYear = std::stoi(std::string(kFirstDirtyMonth).substr(0, 3));
    const int lastYear = std::stoi(std::string(kLastDirtyMonth).substr(0, 3));
    // Every month from 1 to 12 of each year in range is inserted, whatever months the bounds name,
    // so years 112 to 113 give 24 rows, each marked 'T'.
    for (int y = firstYear; y <= lastYear; ++y)
      for (int m = 1; m <= 12; ++m) {
        char buf[8];
        // %03d%02d pads the year and the month: year 99, month 5 gives "09905". Five characters
        // plus the terminator fit the 8-byte buffer.
        snprintf(buf, sizeof buf, "%03d%02d", y, m);
        st.Bind(":m", std::string(buf));
        st.Run();
        st.Reset();
      }
  }
  // Exactly one SetMail row, with every field an empty string.
  db.Exec("insert into SetMail (MAILSRV, USER, EMAIL, PASSWORD) values ('', '', '', '')");
  tx.Commit();
}

}  // namespace wm::schema
