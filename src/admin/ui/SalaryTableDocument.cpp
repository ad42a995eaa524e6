/*
 * Turns a SalaryTableView into a printable TableReportSection. It builds a title, a header line
 * for the query date and one for the validity dates, columns from SalaryTableHeaders, rows from
 * SalaryTableCells and a footer with the line count.
 */
#include "admin/ui/SalaryTableDocument.h"

namespace wm {

QString SlashDate(const std::string& date) {
  // "1120315" becomes "112/03/15"; any other length, including the empty validity dates, is shown
  // unchanged.
  if (date.size() != 7) return QString::fromStdString(date);
  return QString::fromStdString(date.substr(0, 3) + "/" + date.substr(3, 2) + "/" + date.substr(5, 2));
}

TableReportSection SalaryTableSection(const SalaryTableView& view) {
  TableReportSection s;
  const bool military = view.kind == "3";
  // the common layout takes its title from the identity kind (VKIND)
  s.title = military ? QStringLiteral("軍職人員俸(薪)點及繳費對照表")
                     : QString::fromStdString(IdentityKindTitle(view.kind)) + QStringLiteral("俸(薪)點及繳費對照表");
  s.headerLines << QStringLiteral("查詢日期：%1").arg(SlashDate(view.date))
                << QStringLiteral("有效日期：%1 至 %2").arg(SlashDate(view.validFrom), SlashDate(view.validTo));
  for (const std::string& h : SalaryTableHeaders(view.kind)) {
    TableReportColumn c;
    c.header = QString::fromStdString(h);
    // Headers that start with 俸點 are left-aligned text and all others right-aligned numbers;
    // headers containing 類別 get weight 1.4 instead of 1.
    const bool text = h.rfind("俸點", 0) == 0;
    c.weight = h.find("類別") != std::string::npos ? 1.4 : 1;
    c.align = text ? Qt::AlignLeft : Qt::AlignRight;
    s.columns.push_back(c);
  }
  for (const SalaryTableLine& line : view.lines) {
    QStringList cells;
    for (const std::string& c : SalaryTableCells(line, view.kind)) cells << QString::fromStdString(c);
    s.rows.push_back(cells);
  }
  // The footer counts view lines, one per printed row.
  s.footerLines << QStringLiteral("共 %1 筆").arg(view.lines.size());
  return s;
}

}  // namespace wm
