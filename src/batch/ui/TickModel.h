#pragma once
// A query's rows with a selection flag column ("T" ticked) shown as the check
// box of the first column; ticked rows yellow with black text when coloured.
#include <QColor>
#include <string>

#include "ui/DbQueryModel.h"

namespace wm {

class TickModel : public DbQueryModel {
 public:
  TickModel(std::string flagField, bool coloured, QObject* parent)
      : DbQueryModel(parent), flag_(std::move(flagField)), coloured_(coloured) {}
  bool Ticked(int row) const { return FieldText(row, flag_) == "T"; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const bool ticked = Ticked(index.row());
    if (index.column() == 0 && role == Qt::CheckStateRole) return ticked ? Qt::Checked : Qt::Unchecked;
    if (coloured_ && ticked && role == Qt::BackgroundRole) return QColor(Qt::yellow);
    if (coloured_ && ticked && role == Qt::ForegroundRole) return QColor(Qt::black);
    return DbQueryModel::data(index, role);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = DbQueryModel::flags(index);
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
  }

 private:
  std::string flag_;
  bool coloured_;
};

}  // namespace wm
