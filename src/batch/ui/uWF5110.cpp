/*
 * Builds the batch menus: a base dialog turns a list of captioned items into radio buttons and, on
 * 確定, runs the chosen item's opener and then closes itself. TWF5110frm and TWF5010Frm only supply
 * those item lists, each opener giving a new screen to RunModal with the menu as its parent.
 * RegisterBatchScreens hands the main window a factory for each batch button.
 */
#include "batch/ui/uWF5110.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/DialogPrompter.h"
#include "ui/MainWindowLink.h"
#include "ui/MenuButtons.h"
#include "ui/QtText.h"
#include "ui/SystemMessage.h"
#include "batch/ui/uWF2120.h"
#include "batch/ui/uWF5012.h"
#include "batch/ui/uWF5014.h"
#include "batch/ui/uWF5016.h"

namespace wm {

void RunModal(QDialog* screen) {
  // Taking ownership first means the screen is deleted whether RunDialog returns or throws.
  std::unique_ptr<QDialog> owned(screen);
  ActivePrompter().RunDialog(*owned);
}

TBatchMenuFrm::TBatchMenuFrm(TDM1& dm, const char* name, const char* caption, const char* group,
                             std::vector<Item> items, QWidget* parent)
    : QDialog(parent), dm_(dm), items_(std::move(items)) {
  setObjectName(QString::fromUtf8(name));
  setWindowTitle(QString::fromUtf8(caption));
  setFont(MingFont(12));
  auto* box = new QGroupBox(QString::fromUtf8(group), this);
  box->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1_ = new QButtonGroup(this);
  auto* radios = new QVBoxLayout(box);
  for (size_t i = 0; i < items_.size(); ++i) {
    auto* r = new QRadioButton(QString::fromUtf8(items_[i].caption), box);
    r->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i));
    // The button id is the item's index, so checkedId maps straight back into items_.
    RadioGroup1_->addButton(r, static_cast<int>(i));
    radios->addWidget(r);
  }
  // The first item starts checked, so ItemIndex normally gives a real index rather than -1.
  RadioGroup1_->button(0)->setChecked(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(MakeMenuButtonRow(this, dm_, "確定", [this] { BitBtn1Click(); }));
}

int TBatchMenuFrm::ItemIndex() const {
  return RadioGroup1_->checkedId();
}

void TBatchMenuFrm::BitBtn1Click() {
  const int i = ItemIndex();
  // checkedId is -1 when no button is checked; the range check also rejects it.
  if (i < 0 || static_cast<size_t>(i) >= items_.size()) return;
  // An item without an opener shows the not-yet-available message and leaves the menu open.
  if (!items_[i].open) {
    ActivePrompter().ShowMessage(MainWindowLink::kNotYetAvailable);
    return;
  }
  // The opener runs its screen modally, so the menu closes only after that screen has returned.
  items_[i].open(this);
  close();
}

TWF5110frm::TWF5110frm(TDM1& dm, MainWindowLink* main, QWidget* parent)
    : TBatchMenuFrm(dm, "WF5110frm", "整批異動作業<<WF5110Frm>>", "異動資料整批作業",
                    {{"整批(考績)變俸", [&dm](QWidget* menu) { RunModal(new TWF2120Frm(dm, menu)); }},
                     {"整批轉調作業", [&dm, main](QWidget* menu) { RunModal(new TWF5010Frm(dm, main, menu)); }}},
                    parent) {}

TWF5010Frm::TWF5010Frm(TDM1& dm, MainWindowLink* main, QWidget* parent)
    : TBatchMenuFrm(
          dm, "WF5010Frm", "整批轉調作業<<WF5010Frm>>", "整批轉調作業",
          {{"一對一機關改制  (所有人員留任改制後機關)",
            [&dm, main](QWidget* menu) { RunModal(new TWF5014frm(dm, main, menu)); }},
           {"整批調出  (含人員退離及製作匯出檔案功能)", [&dm](QWidget* menu) { RunModal(new TWF5016Frm(dm, menu)); }},
           {"整批調入  (含檔案匯入及人員加入功能)", [&dm](QWidget* menu) { RunModal(new TWF5012Frm(dm, menu)); }}},
          parent) {}

void RegisterBatchScreens(MainWindowLink& main) {
  MainWindowLink* link = &main;
  main.AddScreen(QString::fromLatin1(toolbar::kBatch), [link](TDM1& dm) -> QWidget* { return new TWF5110frm(dm, link); });
  main.AddScreen(QString::fromLatin1(toolbar::kTransferBatch), [link](TDM1& dm) -> QWidget* { return new TWF5010Frm(dm, link); });
  // This button opens the appraisal screen directly, with no menu in between.
  main.AddScreen(QString::fromLatin1(toolbar::kAppraisalBatch), [](TDM1& dm) -> QWidget* { return new TWF2120Frm(dm); });
}

}  // namespace wm
