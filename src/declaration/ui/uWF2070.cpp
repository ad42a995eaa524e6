/*
 * Handles the folder way of the month's media declaration. The clerk enters a month and picks a
 * folder in a read-only field that only the chooser can change. The confirm button then checks the
 * month, prepares the file in the program folder and copies it into the chosen folder. Each copy
 * attempt is logged as a folder delivery, whether it succeeded or failed.
 */
#include "declaration/ui/uWF2070.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "common/Errors.h"
#include "common/RocDate.h"
#include "declaration/Delivery.h"
#include "declaration/ui/DeclarationUi.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/Enterfrm.h"
#include "ui/QtText.h"

namespace wm {

TWF2070Frm::TWF2070Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2070Frm"));
  setWindowTitle(QStringLiteral("媒體申報<<WF2070Frm>>"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), this), 0, 0);
  MaskEdit1_ = MakeMonthEdit(this, QStringLiteral("999年99月"));
  grid->addWidget(MaskEdit1_, 0, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(QStringLiteral("請選擇媒體申報檔的路徑："), this), 1, 0, 1, 3);
  Edit1_ = new QLineEdit(this);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->setReadOnly(true);
  Edit1_->setMinimumWidth(360);
  // The start folder: the user's home (the program's platform has no "C:\").
  Edit1_->setText(QDir::toNativeSeparators(QDir::homePath()) + QDir::separator());
  grid->addWidget(Edit1_, 2, 0, 1, 2);
  spbtnZipFile_ = new QToolButton(this);
  spbtnZipFile_->setObjectName(QStringLiteral("spbtnZipFile"));
  spbtnZipFile_->setText(QStringLiteral("..."));
  grid->addWidget(spbtnZipFile_, 2, 2);
  BitBtn1_ = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setDefault(true);
  auto* BitBtn2 = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("說明"), this);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn3);
  grid->addLayout(buttons, 3, 0, 1, 3);
  connect(BitBtn1_, &QPushButton::clicked, this, &TWF2070Frm::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { OpenDeclarationHelp(dm_, this); });
  connect(spbtnZipFile_, &QToolButton::clicked, this, &TWF2070Frm::spbtnZipFileClick);
  EnterMovesThrough(this, {MaskEdit1_, BitBtn1_});
  MaskEdit1_->setFocus();
}

void TWF2070Frm::spbtnZipFileClick() {
  const std::string chosen =
      ActivePrompter().ChooseFile(UiPrompter::FileMode::Folder, "請選擇媒體申報檔的路徑", S(Edit1_->text()), "");
  if (!chosen.empty()) Edit1_->setText(Q(chosen));
}

void TWF2070Frm::BitBtn1Click() {
  const std::optional<WorkMonth> month =
      CheckEnteredMonth(MonthDigits(MaskEdit1_), ActivePrompter(), dm_.session().GetClock());
  // An invalid month prepares and logs nothing; focus returns to the field for another try.
  if (!month) {
    MaskEdit1_->setFocus();
    return;
  }
  // This is declared outside the try so the catch can see how far things got. A refusal from
  // PrepareDeclaration leaves fileName empty and is shown without being logged. A failed copy is
  // logged as a failed delivery.
  PreparedDeclaration file;
  try {
    // The wait cursor lasts only for the try block, so it is restored before any error or message
    // appears.
    BusyPointer busy;
    file = PrepareDeclaration(dm_.Database1(), *month, dm_.session().programFolder);
    // This is set before the copy, so it keeps the name even when the copy then fails.
    fileName_ = file.fileName;
    const auto target = CopyTarget(S(Edit1_->text()), file.fileName);
    CopyDeclaration(file.file, target);
  } catch (const std::exception& e) {
    if (!file.fileName.empty()) LogDelivery(dm_, kHowFolder, file, false, e.what());
    ActivePrompter().ShowError("錯誤", e.what());
    return;
  }
  const std::string done = "產製媒體申報檔 " + file.fileName + " 完畢!";
  // The log entry adds the folder text in brackets, but the clerk sees only the message.
  LogDelivery(dm_, kHowFolder, file, true, done + " (" + S(Edit1_->text()) + ")");
  ActivePrompter().ShowMessage(done);
}

}  // namespace wm
