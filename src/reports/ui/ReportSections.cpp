/*
 * Turns report tables and list models into printable table sections. SectionFromTable does the
 * conversion, and each builder composes its header and footer lines from its model's fields before
 * handing the model's table to it. Every amount and count goes through N, so it prints with
 * thousands separators. The roster, participants and detail builders drop the table's first
 * column; SelfPaymentSection and BackPaySection keep every column.
 */
#include "reports/ui/ReportSections.h"

namespace wm {

namespace {

// Formats an integer with thousands separators as a QString; used for cells as well as for the
// header and footer figures.
QString N(int64_t v) {
  return ToQ(FormatThousands(v));
}

}  // namespace

TableReportSection SectionFromTable(const ReportTable& table, const QString& title, const QStringList& headerLines,
                                    const QStringList& footerLines, int skipColumns) {
  TableReportSection s;
  s.title = title;
  s.headerLines = headerLines;
  s.footerLines = footerLines;
  // A negative skipColumns counts as zero, so the cast to size_t cannot wrap to a huge start
  // index.
  const size_t skip = static_cast<size_t>(std::max(0, skipColumns));
  for (size_t c = skip; c < table.headers.size(); ++c) {
    // A column is right-aligned only when every row holds an integer there; an empty table, or any
    // row too short to reach the column, leaves it left-aligned.
    bool numeric = !table.rows.empty();
    for (const auto& row : table.rows)
      if (c >= row.size() || !std::holds_alternative<int64_t>(row[c])) numeric = false;
    // The weight grows with the header's std::string size, with a floor of 4: a 12-byte header
    // gives 12 / 3 * 2 = 8, and any header of 6 bytes or fewer gets 4.
    const double weight = std::max<double>(4, static_cast<double>(table.headers[c].size()) / 3.0 * 2.0);
    s.columns.push_back({ToQ(table.headers[c]), weight, numeric ? int(Qt::AlignRight) : int(Qt::AlignLeft)});
  }
  for (const auto& row : table.rows) {
    QStringList cells;
    // Cells are taken from the row itself, so a row shorter than the headers yields fewer cells; a
    // non-integer cell is read as std::string, and std::get throws std::bad_variant_access if it
    // holds anything else.
    for (size_t c = skip; c < row.size(); ++c) {
      if (const auto* n = std::get_if<int64_t>(&row[c]))
        cells << N(*n);
      else
        cells << ToQ(std::get<std::string>(row[c]));
    }
    s.rows.push_back(cells);
  }
  return s;
}

TableReportSection RosterSection(const RosterModel& roster) {
  const QStringList header = {QStringLiteral("作業月份：") + ToQ(WorkMonthText(roster.month)) +
                                  QStringLiteral("    機關別：") + ToQ(roster.agencyCode) + QStringLiteral(" ") +
                                  ToQ(roster.agencyName),
                              QStringLiteral("身分別：") + ToQ(roster.kindText) + QStringLiteral("    政府別：") +
                                  ToQ(roster.levelCode) + QStringLiteral(" ") + ToQ(roster.levelText)};
  const QStringList footer = {QStringLiteral("人數：") + N(roster.count) + QStringLiteral("    合計：") +
                              N(roster.total)};
  // The header's first line carries the work month and the agency; its second carries the category
  // and the government level; the footer carries the count and the total.
  return SectionFromTable(RosterTable(roster), QStringLiteral("公務人員Tarvane參加人員名冊"), header, footer, 1);
}

TableReportSection ParticipantsSection(const std::vector<RosterRow>& rows, const std::string& kind, int64_t levm) {
  RosterModel m;
  m.kind = kind;
  m.rows = rows;
  // Only kind and rows are set on a fresh model, so RosterTable sees default values for every
  // other field. The header prints twice levm: a levm of 20000 shows as 40,000.
  TableReportSection s = SectionFromTable(
      RosterTable(m), QStringLiteral("本月參加人員"),
      {QStringLiteral("身分別：") + ToQ(CategoryTabText(kind)) + QStringLiteral("    本俸額：") + N(2 * levm)},
      {QStringLiteral("人數：") + N(static_cast<int64_t>(rows.size()))}, 1);
  return s;
}

std::vector<TableReportSection> DetailSections(const DetailListModel& d) {
  const QStringList header = {
      QStringLiteral("作業月份：") + ToQ(WorkMonthText(d.month)) + QStringLiteral("    身分別：") + ToQ(d.kindText),
      QStringLiteral("機關：") + ToQ(d.agencyCode) + QStringLiteral(" ") + ToQ(d.agencyName)};
  std::vector<TableReportSection> sections;
  // Yields two sections that share one header, the whole-month table first and then the change
  // table. Footer totals come from the model's fields, not from summing the rows; the change count
  // is the number of entries in d.changes.
  sections.push_back(SectionFromTable(
      DetailWholeMonthTable(d), QStringLiteral("整月清單公自繳明細"), header,
      {QStringLiteral("本月參加人數：") + N(d.wholePersons) + QStringLiteral("    合計：") + N(d.wholeTotal) +
       QStringLiteral("    個人自繳：") + N(d.wholeEmployee) + QStringLiteral("    政府撥繳：") + N(d.wholeGovernment)},
      1));
  sections.push_back(
      SectionFromTable(DetailChangeTable(d), QStringLiteral("異動清單公自繳明細"), header,
                       {QStringLiteral("筆數：") + N(static_cast<int64_t>(d.changes.size())) +
                        QStringLiteral("    合計：") + N(d.changeTotal) + QStringLiteral("    個人自繳：") +
                        N(d.changeEmployee) + QStringLiteral("    政府撥繳：") + N(d.changeGovernment)},
                       1));
  return sections;
}

TableReportSection SelfPaymentSection(const SelfPaymentDetailModel& model, const std::string& month) {
  // Uses the default skipColumns of 0, so every table column is printed.
  return SectionFromTable(SelfPaymentTable(model), QStringLiteral("育嬰全額自繳明細"),
                          {QStringLiteral("作業月份：") + ToQ(WorkMonthText(month)) + QStringLiteral("    身分別：") +
                           ToQ(CategoryTabText(model.kind))},
                          {QStringLiteral("筆數：") + N(model.count) + QStringLiteral("    合計：") + N(model.total)});
}

QString BackPayRangeText(const BackPayDetailModel& model) {
  return QStringLiteral("補繳月份自") + ToQ(WorkMonthText(model.from)) + QStringLiteral("至") +
         ToQ(WorkMonthText(model.to));
}

// Keeps every column as well; the header starts with the back-pay month range from
// BackPayRangeText.
TableReportSection BackPaySection(const BackPayDetailModel& model) {
  return SectionFromTable(BackPayTable(model), QStringLiteral("補繳調薪差額明細"),
                          {BackPayRangeText(model) + QStringLiteral("    身分別：") + ToQ(CategoryTabText(model.kind))},
                          {QStringLiteral("筆數：") + N(model.count) + QStringLiteral("    合計：提撥總額差額 ") +
                           N(model.diffTotal) + QStringLiteral("    個人自繳差額 ") + N(model.diffEmployee) +
                           QStringLiteral("    政府撥繳差額 ") + N(model.diffGovernment)});
}

}  // namespace wm
