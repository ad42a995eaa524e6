#pragma once
// The large generated agency the benchmarks measure, and its salary-point
// table. Files are generated once into DataDir() and reused by later runs.
//
// The salary-point table has one version per year, 103 to 113 (the amounts
// rise 1.5% a year), of the printed civil, kind-2 and military points. An
// agency of N persons holds about 10 change records per person over ten
// years (joinings, salary-point changes, leavings, rejoins, transfers in and
// out, parental-leave self payment, other changes) entered month by month up
// to the work month kMonth, and about 3% of the persons change in kMonth;
// N / 200 persons join in kMonth.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calc/SalaryTable.h"
#include "store/Db.h"

namespace wm::bench {

inline constexpr const char* kMonth = "11306";     // the work month of the generated history
inline constexpr const char* kDataVersion = "v1";  // change when the generator changes

// The rows of the generated salary-point table.
std::vector<SalaRow> GeneratedSalaRows();
// Creates table (Sala or salaORI) in db and writes rows to it in one transaction.
void InsertSalaRows(Db& db, const std::string& table, const std::vector<SalaRow>& rows);
// A salary-point file holding the generated Sala.
void WriteSala(const std::filesystem::path& file);
// An agency main database (unkeyed) of persons persons.
void WriteAgency(const std::filesystem::path& file, int persons);

// WM_BENCH_DATA_DIR from the environment, else the build's bench-data folder.
std::filesystem::path DataDir();
std::filesystem::path SalaFile();
std::filesystem::path AgencyFile(int persons, bool keyed = false);

// Runs fn in a child process (so that the generator's memory never counts);
// true when it succeeded.
bool InChild(const std::function<void()>& fn);
// Runs this program again in a fresh process with args (so that a
// measurement's peak memory is its own); true when it exited with 0.
bool RunSelf(const char* argv0, const std::vector<std::string>& args);

}  // namespace wm::bench
