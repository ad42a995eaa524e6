#pragma once
// Backup and restore of the installation ("資料備份及回存<<WF2063frm>>"). The
// system menu closes every database before it opens this dialog; the dialog
// reopens the system database and the agency that was open when it closes,
// whatever happened.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace wm {

class TDM1;
class MainWindowLink;

class TWF2063frm : public QDialog {
  Q_OBJECT
 public:
  // main: told to rebuild its agency list after a restore (may be null).
  TWF2063frm(TDM1& dm, MainWindowLink* main, QWidget* parent = nullptr);
  ~TWF2063frm() override;

  void BitBtn1Click();  // 確定
  void BrowseClick();   // the file dialog
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ProposeName();
  void Backup();
  void Restore();
  void Reopen();

  TDM1& dm_;
  MainWindowLink* main_;
  std::string previous_;  // the agency open before the menu closed the databases
  bool reopened_ = false;
  QLineEdit* Edit1_;
  QPushButton* btnBrowse_;
  QRadioButton* rbBackup_;
  QRadioButton* rbRestore_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
};

}  // namespace wm
