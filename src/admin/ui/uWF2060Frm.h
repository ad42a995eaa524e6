#pragma once
// The system menu ("系統管理<<WF2060Frm>>"): the operating agencies, the
// account change, backup and restore, the deletion of the latest work month
// and the repair of abnormal data. The chosen task runs as a modal dialog;
// the menu closes when it returns.
#include <QWidget>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace wm {

class TDM1;
class MainWindowLink;

class TWF2060Frm : public QWidget {
  Q_OBJECT
 public:
  enum Item { Agencies = 0, Account = 1, BackupRestore = 2, DeleteMonth = 3, AbnormalData = 4 };
  // main: the window whose agency list is rebuilt after a change (may be null).
  TWF2060Frm(TDM1& dm, MainWindowLink* main, QWidget* parent = nullptr);

  int ItemIndex() const;
  void BitBtn1Click();  // 確定
  void BitBtn3Click();  // 說明

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunAgencies();
  void RunAccountChange();
  void RunBackupRestore();

  TDM1& dm_;
  MainWindowLink* main_;
  QGroupBox* RadioGroup1_;
  QRadioButton* items_[5];
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
  QPushButton* BitBtn3_;
};

}  // namespace wm
