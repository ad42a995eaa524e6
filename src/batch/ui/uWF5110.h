#pragma once
// The batch menus: "整批異動作業<<WF5110Frm>>" (from the main window's button
// 整批異動作業) and the base they share with the appraisal menu (uWF2120.h):
// one group of choices and the buttons 確定 (opens the chosen screen
// modally, then closes the menu), 離開 and 說明. A menu opens inside the main
// window, or modally from another menu.
#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;

namespace wm {

class TDM1;
class MainWindowLink;

class TBatchMenuFrm : public QDialog {
  Q_OBJECT
 public:
  struct Item {
    const char* caption;
    // Opens the screen (nullptr: "尚未提供").
    std::function<void(QWidget* menu)> open;
  };
  TBatchMenuFrm(TDM1& dm, const char* name, const char* caption, const char* group, std::vector<Item> items,
                QWidget* parent);
  int ItemIndex() const;
  void BitBtn1Click();  // 確定

 protected:
  TDM1& dm_;

 private:
  std::vector<Item> items_;
  QButtonGroup* RadioGroup1_;
};

class TWF5110frm : public TBatchMenuFrm {
  Q_OBJECT
 public:
  explicit TWF5110frm(TDM1& dm, MainWindowLink* main = nullptr, QWidget* parent = nullptr);
};

// "整批轉調作業<<WF5010Frm>>": restructuring, batch transfer out, batch transfer in.
class TWF5010Frm : public TBatchMenuFrm {
  Q_OBJECT
 public:
  explicit TWF5010Frm(TDM1& dm, MainWindowLink* main = nullptr, QWidget* parent = nullptr);
};

// Runs a screen modally through the active prompter and deletes it.
void RunModal(QDialog* screen);

// The batch buttons of the main window: 整批異動作業, 整批(考績)變俸 and 整批轉調.
void RegisterBatchScreens(MainWindowLink& main);

}  // namespace wm
