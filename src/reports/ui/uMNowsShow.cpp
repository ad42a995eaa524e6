/*
 * Lists the people counted at one whole-month amount (levm) of one person kind. The constructor
 * reads them once into rows_ and shows them in a read-only grid with a head count. PrintClick
 * prints those same rows as a portrait table, so the printout always matches the grid rather than
 * a fresh read.
 */
#include "reports/ui/uMNowsShow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"
#include "reports/ui/ReportSections.h"
#include "reports/ui/ReportUi.h"
#include "store/TDM1.h"

namespace wm {

TMNowsShowFrm::TMNowsShowFrm(TDM1& dm, std::string kind, int64_t levm, QWidget* parent)
    : QDialog(parent), kind_(std::move(kind)), levm_(levm) {
  setObjectName(QStringLiteral("MNowsShowFrm"));
  setWindowTitle(QStringLiteral("本月參加人員"));
  setFont(MingFont(11));
  // Read once here; neither the grid nor the printout reads the database again while the dialog is
  // open.
  rows_ = ReadParticipants(dm.Database1(), kind_, levm_);

  wwDBGrid1_ = MakeReportGrid(this, QStringLiteral("wwDBGrid1"));
  ReportTable t;
  t.headers = {"身分證號", "姓名", "出生日期", "俸點類別", "俸點", "加入日期"};
  for (const auto& r : rows_) t.rows.push_back({r.idno, r.name, r.birth, r.levkText, r.leve, r.joined});
  FillReportGrid(wwDBGrid1_, t);
  // The count is the number of rows read, e.g. 12 rows show 人數：12.
  auto* count = new QLabel(QStringLiteral("人數：%1").arg(rows_.size()), this);
  count->setObjectName(QStringLiteral("lblCount"));

  auto* BitBtn1 = new QPushButton(QStringLiteral("列印"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  auto* BitBtn2 = new QPushButton(QStringLiteral("關閉"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(count);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(wwDBGrid1_, 1);
  layout->addLayout(buttons);
  FitToScreen(this, QSize(760, 480));
  connect(BitBtn1, &QPushButton::clicked, this, &TMNowsShowFrm::PrintClick);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
}

void TMNowsShowFrm::PrintClick() {
  TableDocument doc({ParticipantsSection(rows_, kind_, levm_)}, QPageLayout::Portrait);
  ReportOutput::Preview(doc, this, windowTitle());
}

}  // namespace wm
