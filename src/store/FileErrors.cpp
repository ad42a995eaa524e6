/*
 * Rethrows a failure on one of the program's files as an error naming that file, leaving errors
 * that already name a file, and UserErrors, unchanged.
 */
#include "store/FileErrors.h"

#include "common/Errors.h"

namespace wm {

[[noreturn]] void Unusable(const std::filesystem::path& file, const std::exception& e) {
  // The bare throw rethrows the exception being handled, so this must run inside a catch of e.
  if (dynamic_cast<const DataFileError*>(&e) || dynamic_cast<const DbFileError*>(&e) ||
      dynamic_cast<const UserError*>(&e))
    throw;
  if (const auto* db = dynamic_cast<const DbError*>(&e)) throw DbFileError(file.string(), *db);
  throw DataFileError(file.string(), e.what());
}

}  // namespace wm
