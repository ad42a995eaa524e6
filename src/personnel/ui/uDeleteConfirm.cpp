/*
 * Builds the delete warning from one table of text pieces: each line becomes a row of labels, each
 * piece one label, red where it marks what the clerk must notice and blue otherwise. PlainText
 * reads the same table, so the shown and the plain wording cannot drift apart. 確定 accepts the
 * dialog and 取消 rejects it.
 */
#include "personnel/ui/uDeleteConfirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/SystemMessage.h"

namespace wm {

namespace {
struct Piece {
  const char* text;
  bool red;
};
// The labels line by line; red ones carry what the clerk must notice.
const std::vector<std::vector<Piece>>& Lines() {
  // Six lines of 4, 3, 1, 1, 3 and 7 pieces, 19 labels in all; one table shared by the constructor
  // and PlainText.
  static const std::vector<std::vector<Piece>> lines = {
      {{"如果要將該人員", false}, {"所有資料", true}, {"刪除，請選擇", false}, {"確定", true}},
      {{"，否則請選擇", false}, {"取消", true}, {"。", false}},
      {{"請注意以下說明：", true}},
      {{"1.本刪除鍵並非用於辦理人員退離異動，", false}},
      {{"如果要辦理退離異動，請改選", false}, {"退離", true}, {"鍵。", false}},
      {{"2.如果當月異動誤做需刪除，請改選", false},
       {"經歷", true},
       {"瀏覽", true},
       {"鍵，選擇最後一筆經歷後，點選", false},
       {"刪", true},
       {"除", true},
       {"。", false}},
  };
  return lines;
}
}  // namespace

TfrmDeleteConfirm::TfrmDeleteConfirm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDeleteConfirm"));
  setWindowTitle(QStringLiteral("刪除人員資料"));
  setFont(MingFont(12, true));
  auto* layout = new QVBoxLayout(this);
  int n = 0;
  for (const auto& line : Lines()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    for (const Piece& piece : line) {
      auto* label = new QLabel(QString::fromUtf8(piece.text), this);
      // Labels are numbered across all lines in table order, Label1 to Label19, with the counter
      // never reset per line.
      label->setObjectName(QStringLiteral("Label%1").arg(++n));
      label->setStyleSheet(piece.red ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
      row->addWidget(label);
    }
    // The stretch packs the pieces of a line to the left with no gaps, since spacing is zero.
    row->addStretch(1);
    layout->addLayout(row);
  }
  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setObjectName(QStringLiteral("BitBtn1"));
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setObjectName(QStringLiteral("BitBtn2"));
  // 取消 is the default button, so Enter alone does not delete.
  cancel->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfrmDeleteConfirm::PlainText() const {
  QStringList lines;
  for (const auto& line : Lines()) {
    QString text;
    // The red pieces join their neighbours with nothing in between, just as they sit side by side
    // on screen.
    for (const Piece& piece : line) text += QString::fromUtf8(piece.text);
    lines << text;
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace wm
