/*
 * Builds the notice dialog shown before an operating agency is added, and exposes the same notice
 * as plain text. The notice is made of three lines of text fragments, joined without separators.
 * In the dialog the second and fourth fragments of the first line, the two button words, are shown
 * bold and red through rich text. OK accepts and Cancel, the default button, rejects.
 */
#include "admin/ui/uAddNewDepmConfirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/SystemMessage.h"

namespace wm {

namespace {
const char* const kLine1[] = {"如果要新增作業機關基本資料，請選擇", "確定", "，否則請選擇", "取消", "。"};
const char* const kLine2 = "請注意以下說明：";
const char* const kLine3[] = {
    "新增作業機關基本資料，須自行於", "『資料",   "登入-->人員加入』",         "逐一辦理人員加入，", "或於",
    "『整批轉調-->整批調入』",        "匯入原機", "關傳送之檔案辦理人員加入。"};

// Concatenates n UTF-8 fragments with nothing between them.
QString Join(const char* const* parts, size_t n) {
  QString s;
  for (size_t i = 0; i < n; ++i) s += QString::fromUtf8(parts[i]);
  return s;
}
}  // namespace

QString TfrmAddNewDepmConfirm::NoticeText() {
  // The same fragments as the dialog without markup, with the three lines separated by '\n'.
  return Join(kLine1, std::size(kLine1)) + QLatin1Char('\n') + QString::fromUtf8(kLine2) + QLatin1Char('\n') +
         Join(kLine3, std::size(kLine3));
}

TfrmAddNewDepmConfirm::TfrmAddNewDepmConfirm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAddNewDepmConfirm"));
  setWindowTitle(QStringLiteral("新增作業機關"));
  setFont(MingFont(12));

  // the two button words of the first line stand out
  auto strong = [](const char* s) {
    return QStringLiteral("<b><font color=\"#c00000\">%1</font></b>").arg(QString::fromUtf8(s).toHtmlEscaped());
  };
  QString first;
  for (size_t i = 0; i < std::size(kLine1); ++i) {
    // Every fragment is HTML-escaped before it goes into the rich-text label; indices 1 and 3 are
    // the button words.
    first += (i == 1 || i == 3) ? strong(kLine1[i]) : QString::fromUtf8(kLine1[i]).toHtmlEscaped();
  }
  auto* line1 = new QLabel(first, this);
  line1->setObjectName(QStringLiteral("Label1"));
  line1->setTextFormat(Qt::RichText);
  auto* line2 = new QLabel(QString::fromUtf8(kLine2), this);
  line2->setObjectName(QStringLiteral("Label2"));
  line2->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
  auto* line3 = new QLabel(Join(kLine3, std::size(kLine3)), this);
  line3->setObjectName(QStringLiteral("Label3"));
  // Word wrap with a minimum width of 420 lets the long third line wrap instead of widening the
  // dialog.
  line3->setWordWrap(true);
  line3->setMinimumWidth(420);

  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // Cancel is the default button, so Enter closes the dialog without adding an agency.
  cancel->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line1);
  layout->addSpacing(6);
  layout->addWidget(line2);
  layout->addWidget(line3);
  layout->addSpacing(10);
  layout->addLayout(buttons);
}

}  // namespace wm
