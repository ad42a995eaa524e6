#pragma once
// The reference files the bureau publishes: depm (every agency's name and
// government level) and sala (the salary-point table). They carry no key and
// are opened read-only on first use; a file not downloaded yet reads as no
// data, one that cannot be read throws an error naming it
// (store/FileErrors.h).
#include <filesystem>
#include <optional>
#include <string>

#include "store/Db.h"

namespace wm {

class Session;

struct DepmRow {
  std::string dcode, dname, dorga, daddr;
};

class ReferenceFiles {
 public:
  explicit ReferenceFiles(Session& session);

  Db& depm();
  Db& sala();
  // Closes both, e.g. before a download replaces them.
  void Close();

  // ---- depm ----
  std::optional<std::string> FindAgencyName(const std::string& dcode);  // found or not
  std::string GetAgencyName(const std::string& dcode);
  std::string GetAgencyLevel(const std::string& dcode);
  std::optional<DepmRow> GetDepm(const std::string& dcode);

  // ---- sala ----
  bool SalaryTableCovers(const std::string& date);
  std::string LatestSalaryTableStart();
  std::string BaseSalary(const std::string& kind, const std::string& levk, const std::string& leve,
                         const std::string& date);

 private:
  std::filesystem::path File(const char* name) const;
  bool Has(const char* name) const;

  Session& session_;
  Db depm_, sala_;
};

}  // namespace wm
