/*
 * Builds the reminder dialog. Three 14-point labels, named Label1 to Label3 in order, are stacked
 * in one column. A default 確定 button, centred below them, accepts the dialog.
 */
#include "declaration/ui/uUploadDataConfirm.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace wm {

TfrmUploadDataConfirm::TfrmUploadDataConfirm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmUploadDataConfirm"));
  setWindowTitle(QStringLiteral("貼心小叮嚀"));
  auto* column = new QVBoxLayout(this);
  int n = 1;
  // One sentence is split over the three labels, so their order is what makes it read right.
  for (const char* text : {"已完成整月清單、異動清單、繳", "款單列印，請記得執行", "媒體申報"}) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setObjectName(QStringLiteral("Label%1").arg(n++));
    QFont f = label->font();
    f.setPointSize(14);
    label->setFont(f);
    column->addWidget(label);
  }
  auto* Button1 = new QPushButton(QStringLiteral("確定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  column->addWidget(Button1, 0, Qt::AlignCenter);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace wm
