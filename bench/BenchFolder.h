#pragma once
// The small program folder the posting benchmarks start from: the demo
// template database, agency list and salary-point table in a fresh folder
// below the system's temporary folder, and an empty keyed database of the
// agency (its own record in ccode) at `keyed`, for the benchmark to copy.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Fixtures.h"
#include "store/Db.h"
#include "store/TDM1.h"

namespace wm::bench {

struct BenchFolder {
  std::filesystem::path dir;
};

// name: the benchmark's name (the folder is <tmp>/<name>-<pid>, emptied first).
inline BenchFolder MakeBenchFolder(const std::string& name, const std::string& agencyCode,
                                   const std::filesystem::path& keyedName, const std::string& password) {
  namespace fs = std::filesystem;
  BenchFolder f;
  f.dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(f.dir);
  fs::create_directories(f.dir / "DBS");
  fixtures::WriteTemplateDatabase(f.dir / "winmirl.db");
  fixtures::WriteDepm(f.dir / "depm");
  fixtures::WriteSala(f.dir / "sala");
  const fs::path keyed = f.dir / keyedName;
  fs::copy_file(f.dir / "winmirl.db", keyed, fs::copy_options::overwrite_existing);
  Db depm((f.dir / "depm").string(), "", Db::ReadOnly);
  const std::string level =
      depm.QueryText("select dorga from depm where dcode = :dcode", {{":dcode", agencyCode}}).value_or("");
  Db db(keyed.string());
  TDM1::RekeyDatabase(db, password);
  TDM1::UpgradeMainDatabase(db);
  db.Exec("delete from ccode");
  db.Exec("insert into ccode (Code1, Code2, Code4) values (:code, 'bench', :level)",
          {{":code", agencyCode}, {":level", level}});
  return f;
}

}  // namespace wm::bench
