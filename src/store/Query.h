#pragma once
// A statement and its parameters, made by the module that knows the table
// and run later by a caller that only shows its rows (a screen's grid).
//
//   model.SetQuery(db, PersonHistoryQuery(idno));
#include <string>

#include "store/Db.h"

namespace wm {

struct Query {
  std::string sql;
  Params params;
};

}  // namespace wm
