#pragma once
// Table definitions of every database file: an agency's main database (and
// the template it is copied from), the system database, the agency reference
// list, the salary-point table and the transfer database.
#include <string>
#include <vector>

#include "store/Db.h"

namespace wm::schema {

// Statements that the upgrade of an agency database runs as they stand.
extern const char* const kCreateDiff;
extern const char* const kCreateNurMain;
extern const char* const kCreateNurHist;
// A case event's end date of the case before it (given back when the event is
// deleted); added to NUR_HIST when missing.
extern const char* const kAddNurHistPeddt;
extern const char* const kCreateNurClist;
extern const char* const kCreateHist1;  // HIST rebuilt with (HIDNO, HPRDT, HLEVE, HVDAT) as key
extern const char* const kCreateTrnHist;
// The record of every delivery of a declaration file (when, how, the file and
// its SHA-512, the outcome); created when missing, so older files get it.
extern const char* const kCreateDeliveryLog;

enum class MainLayout {
  Current,  // every table, HIST keyed on HVDAT, MONEY with MNSMONY, SetMail with PLAINAUTH
  Legacy,   // as files of older releases: HIST keyed on HDATE, no Diff/NUR_*, no MNSMONY or PLAINAUTH
};

// Creates every table of an agency's main database (no rows).
void CreateMainTables(Db& db, MainLayout layout = MainLayout::Current);
// Indexes that keep per-person and per-month lookups fast; idempotent.
void EnsureMainIndexes(Db& db);
// Creates TNOW: TKIND then the pairs TN1, TS1 ... TN79, TS79.
std::string CreateTnowStatement();
inline constexpr int kTnowPairs = 79;

void CreateSystemTables(Db& db);  // sysuser, opdepm

// The first table ("PERC") or column ("PERC.PNAME") that the layout create
// makes and db lacks; empty when db has them all. With CreateMainTables'
// legacy layout this is what an agency database needs before its own upgrade
// can bring it up to date.
std::string FirstMissingPart(Db& db, void (*create)(Db&));
void CreateLegacyMainTables(Db& db);
void CreateDepmTables(Db& db);                                   // depm
void CreateSalaTable(Db& db, const std::string& name = "Sala");  // Sala or salaORI
void CreateTransferTables(Db& db);                               // TRNHIST

// The code table rows (kinds C1 to C8) that every main database carries.
struct CodeRow {
  const char* kind;
  const char* code;
  const char* text;
};
const std::vector<CodeRow>& CodeTable();
// Fills KEYN, the Dirty rows (every month from 09001 to 13012 marked stale)
// and the single SetMail row of a new template database.
void SeedTemplateRows(Db& db);
inline constexpr const char* kFirstDirtyMonth = "09001";
inline constexpr const char* kLastDirtyMonth = "13012";

}  // namespace wm::schema
