/*
 * Repairs abnormal data either for one person, by ID number, or for everyone. The radio buttons
 * show or hide the ID field through ChoiceChanged. BitBtn1Click runs RebuildPerson on Database1
 * for a single person. For everyone, it asks a yes/no question first, then runs RebuildAll with a
 * progress window and reports the person count and the path of the safety archive. Success accepts
 * the dialog. A missing number, an unknown person, a failure text or an exception leaves it open.
 */
#include "admin/ui/uWF2069.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "admin/MonthDeletion.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "ui/uProgress.h"
#include "store/TDM1.h"

namespace wm {

TWF2069Frm::TWF2069Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2069Frm"));
  setWindowTitle(QStringLiteral("異常資料處理<<WF2069Frm>>"));
  setFont(MingFont(12));

  auto* group = new QGroupBox(QStringLiteral("異常資料處理選項"), this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  RadioButton1_ = new QRadioButton(QStringLiteral("單筆-身分證字號："), group);
  RadioButton1_->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton1_->setChecked(true);
  MaskEdit1_ = new QLineEdit(group);
  MaskEdit1_->setObjectName(QStringLiteral("MaskEdit1"));
  // an upper-case letter, a letter or digit, then 8 digits
  MaskEdit1_->setInputMask(QStringLiteral(">AN99999999;_"));
  MaskEdit1_->setMinimumWidth(160);
  RadioButton2_ = new QRadioButton(QStringLiteral("全部資料"), group);
  RadioButton2_->setObjectName(QStringLiteral("RadioButton2"));
  auto* single = new QHBoxLayout;
  single->addWidget(RadioButton1_);
  single->addWidget(MaskEdit1_);
  single->addStretch(1);
  auto* inGroup = new QVBoxLayout(group);
  inGroup->addLayout(single);
  inGroup->addWidget(RadioButton2_);

  BitBtn1_ = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setDefault(true);
  BitBtn2_ = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  // Only the first button's toggled signal is connected. The two buttons share a group, so a
  // switch either way toggles it and calls ChoiceChanged.
  connect(RadioButton1_, &QRadioButton::toggled, this, &TWF2069Frm::ChoiceChanged);
  connect(BitBtn1_, &QPushButton::clicked, this, &TWF2069Frm::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
  MaskEdit1_->setFocus();
}

void TWF2069Frm::ChoiceChanged() {
  if (RadioButton2_->isChecked()) {
    // The hidden field is also cleared, so no number from before is kept.
    MaskEdit1_->clear();
    MaskEdit1_->hide();
    RadioButton1_->setText(QStringLiteral("單筆"));
  } else {
    RadioButton1_->setText(QStringLiteral("單筆-身分證字號："));
    MaskEdit1_->show();
    MaskEdit1_->setFocus();
  }
}

void TWF2069Frm::BitBtn1Click() {
  UiPrompter& p = ActivePrompter();
  try {
    if (RadioButton1_->isChecked()) {
      // An empty result after trimming is refused before any database work.
      const std::string idno = MaskEdit1_->text().trimmed().toStdString();
      if (idno.empty()) {
        p.ShowMessage(msg::kNoIdNumber);
        MaskEdit1_->setFocus();
        return;
      }
      // A false result is reported as the person not found, and focus returns to the field so
      // another number can be typed.
      if (RebuildPerson(dm_.Database1(), idno)) {
        p.ShowMessage(idno + msg::kPersonDoneSuffix);
        accept();
      } else {
        p.ShowMessage("找不到" + idno + "資料");
        MaskEdit1_->setFocus();
      }
      return;
    }
    // A no to the question returns without touching the data.
    if (!p.AskYesNo(msg::kAskRebuildAll)) return;
    TProgressFrm progress(this);
    const RebuildAllResult r = RebuildAll(dm_, progress);
    // A non-empty failure text means the whole rebuild failed; it is shown, and the dialog stays
    // open.
    if (!r.failure.empty()) {
      p.ShowMessage(r.failure);
      return;
    }
    // The done text, then where the safety archive written first went.
    p.ShowMessage("資料處理完成,計" + std::to_string(r.persons) + "筆" +
                  (r.archive.empty() ? std::string() : "\n處理前已備份至 " + r.archive.string()));
    accept();
  } catch (const std::exception& e) {
    p.ShowMessage(e.what());
  }
}

}  // namespace wm
