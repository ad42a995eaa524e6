#pragma once
// The batch transfer in "整批調入作業<<WF5012Frm>>": the work month, the
// password given by the releasing agency, then the transfer file (opened with
// it, after the checks of its name and of a repeated import); the persons
// ticked in the list join by transfer, all or none, after a backup; a person
// still enrolled here is reported and skipped. The ticks are kept by the
// screen, not written into the file.
#include <QDialog>
#include <optional>
#include <string>

#include "batch/Transfer.h"

class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTableView;

namespace wm {

class RocDateEdit;
class TDM1;

class TWF5012Frm : public QDialog {
  Q_OBJECT
 public:
  explicit TWF5012Frm(TDM1& dm, QWidget* parent = nullptr);

  void OpenClick();    // the file: asked, checked, opened with the password
  void ImportClick();  // 匯入
  QTableView* list() const { return wdbgrd2_; }
  int Selected() const;

 private:
  void ShowRows();
  void SetAll(bool on);
  void ShowCounts();

  TDM1& dm_;
  RocDateEdit* MaskEdit2_;
  QLineEdit* edt3_;
  QLineEdit* edt4_;
  QWidget* listPanel_;
  QStandardItemModel* model_;
  QTableView* wdbgrd2_;
  QLabel* lblTotal_;
  QLabel* lblSelected_;
  std::optional<TransferFile> file_;
};

}  // namespace wm
