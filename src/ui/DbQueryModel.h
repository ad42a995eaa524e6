#pragma once
// A read-only grid model over one query of a Db: the rows are read when the
// model is (re)loaded and kept in memory. Columns show a field of the row or
// a computed text (lookups such as an agency name or a code text).
//
//   DbQueryModel model;
//   model.SetQuery(db, "select * from opdepm");
//   model.AddColumn("機關代碼", "DCODE");
//   model.AddLookupColumn("機關名稱", [&](const DbQueryModel::Row& r) { return NameOf(r.Text("DCODE")); });
//   model.Reload();
#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "store/Db.h"
#include "store/Query.h"

namespace wm {

class DbQueryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // One row of the query, fields by name (case-insensitive).
  class Row {
   public:
    Row(const std::vector<std::string>* names, std::vector<Value> values) : names_(names), values_(std::move(values)) {}
    bool Has(std::string_view field) const { return Index(field) >= 0; }
    const Value& Get(std::string_view field) const;  // throws std::out_of_range when absent
    std::string Text(std::string_view field) const { return ValueText(Get(field)); }
    const std::vector<Value>& values() const { return values_; }

   private:
    int Index(std::string_view field) const;
    const std::vector<std::string>* names_;
    std::vector<Value> values_;
  };
  using Lookup = std::function<std::string(const Row&)>;

  explicit DbQueryModel(QObject* parent = nullptr);

  // The query and its parameters; Reload runs it.
  void SetQuery(Db& db, std::string sql, Params params = {});
  void SetQuery(Db& db, Query query) { SetQuery(db, std::move(query.sql), std::move(query.params)); }
  // Another query over the same database.
  void SetQuery(Query query) {
    sql_ = std::move(query.sql);
    params_ = std::move(query.params);
  }
  void SetParams(Params params) { params_ = std::move(params); }
  void SetSql(std::string sql) { sql_ = std::move(sql); }
  void AddColumn(const QString& header, std::string field);
  void AddLookupColumn(const QString& header, Lookup lookup);
  // Runs the query again; the views keep their columns. Throws DbError.
  void Reload();
  void Clear();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  const Row& RowAt(int row) const { return rows_.at(static_cast<size_t>(row)); }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Text of a field of a row ("" when the row or the field is absent).
  std::string FieldText(int row, std::string_view field) const;
  // The text a column shows for a row.
  std::string CellText(int row, int column) const;
  // First row whose field starts with prefix (-1 when none).
  int FindPrefix(std::string_view field, std::string_view prefix) const;

 private:
  struct Column {
    QString header;
    std::string field;
    Lookup lookup;
  };
  Db* db_ = nullptr;
  std::string sql_;
  Params params_;
  std::vector<Column> columns_;
  std::vector<std::string> names_;  // lower-cased query column names
  std::vector<Row> rows_;
};

}  // namespace wm
