/*
 * A Qt table model over one SQL query. SetQuery only stores the connection, statement and named
 * parameters. Reload runs the query, lowercases the column names and copies every row into memory.
 * Rows share the model's name list, so fields are found by name regardless of case. Displayed
 * columns are declared apart from the query: each shows either a named field or a lookup computed
 * from the whole row, and a field the query lacks shows as empty text.
 */
#include "ui/DbQueryModel.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace wm {

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 127 valid input for tolower.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

int DbQueryModel::Row::Index(std::string_view field) const {
  const std::string key = Lower(field);
  // The first match wins, so a name that appears twice resolves to its earlier column.
  for (size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == key) return static_cast<int>(i);
  }
  return -1;
}

const Value& DbQueryModel::Row::Get(std::string_view field) const {
  const int i = Index(field);
  // Get throws, while FieldText and CellText turn a missing field into empty text.
  if (i < 0) throw std::out_of_range("no field " + std::string(field));
  return values_.at(static_cast<size_t>(i));
}

DbQueryModel::DbQueryModel(QObject* parent) : QAbstractTableModel(parent) {}

void DbQueryModel::SetQuery(Db& db, std::string sql, Params params) {
  db_ = &db;
  sql_ = std::move(sql);
  params_ = std::move(params);
}

void DbQueryModel::AddColumn(const QString& header, std::string field) {
  beginResetModel();
  columns_.push_back({header, std::move(field), nullptr});
  endResetModel();
}

void DbQueryModel::AddLookupColumn(const QString& header, Lookup lookup) {
  beginResetModel();
  columns_.push_back({header, {}, std::move(lookup)});
  endResetModel();
}

void DbQueryModel::Reload() {
  std::vector<std::string> names;
  std::vector<std::vector<Value>> table;
  // With no connection, a closed one or empty SQL, the model reloads to no rows. Parameters the
  // statement does not use are skipped.
  if (db_ && db_->IsOpen() && !sql_.empty()) {
    Stmt st = db_->Prepare(sql_);
    for (const Param& p : params_) {
      if (st.HasParam(p.name)) st.Bind(p.name, p.value);
    }
    for (int i = 0; i < st.ColumnCount(); ++i) names.push_back(Lower(st.ColumnName(i)));
    while (st.Step()) {
      std::vector<Value> values;
      values.reserve(names.size());
      for (int i = 0; i < st.ColumnCount(); ++i) values.push_back(st.Get(i));
      table.push_back(std::move(values));
    }
  }
  // The query ran before the reset, so if Prepare or Step throws, the view keeps its old rows.
  beginResetModel();
  names_ = std::move(names);
  rows_.clear();
  rows_.reserve(table.size());
  // Rows point at the member names_ itself, whose address stays fixed, so replacing its contents
  // keeps them valid.
  for (auto& values : table) rows_.emplace_back(&names_, std::move(values));
  endResetModel();
}

void DbQueryModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

int DbQueryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DbQueryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

std::string DbQueryModel::FieldText(int row, std::string_view field) const {
  if (row < 0 || row >= RowCount()) return {};
  const Row& r = rows_[static_cast<size_t>(row)];
  return r.Has(field) ? r.Text(field) : std::string();
}

std::string DbQueryModel::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(columns_.size())) return {};
  const Column& c = columns_[static_cast<size_t>(column)];
  const Row& r = rows_[static_cast<size_t>(row)];
  if (c.lookup) return c.lookup(r);
  return r.Has(c.field) ? r.Text(c.field) : std::string();
}

int DbQueryModel::FindPrefix(std::string_view field, std::string_view prefix) const {
  for (int i = 0; i < RowCount(); ++i) {
    // An empty prefix matches row 0. A missing field reads as empty, so only an empty prefix
    // matches it.
    if (FieldText(i, field).starts_with(prefix)) return i;
  }
  return -1;
}

QVariant DbQueryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return QString::fromStdString(CellText(index.row(), index.column()));
}

QVariant DbQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal && section >= 0 && section < static_cast<int>(columns_.size())) {
    return columns_[static_cast<size_t>(section)].header;
  }
  // Vertical headers number rows from 1.
  if (orientation == Qt::Vertical) return section + 1;
  return {};
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_DbQueryModel.cpp"
