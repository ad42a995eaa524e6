#pragma once
// What the row types of the store share (HistRecord, PercRecord, NurRecord,
// SalaRecord): a column's position in a statement's result, looked up once,
// and a text stored the way a dataset field stores it.
#include <string>

#include "store/Db.h"

namespace wm {

// The position of the column in the statement's result; a DbError naming the
// table and the column when the result has none.
inline int NeedColumn(const Stmt& st, const char* table, const char* name) {
  const int i = st.ColumnIndex(name);
  if (i < 0) throw DbError(std::string(table) + " has no column " + name, 1);
  return i;
}

// Empty text is stored as NULL.
inline Value TextField(const std::string& s) {
  return s.empty() ? Value(nullptr) : Value(s);
}

}  // namespace wm
