#pragma once
// 異動資料網路傳輸<<WF2105Frm>>: the bureau's upload page inside the
// program. Once the month is complete the declaration file is written and
// checked, and the labels tell the clerk which file to pick and upload; the
// page's answer is recorded in the delivery log.
#include <QDialog>
#include <string>

#include "declaration/Delivery.h"

class QLabel;
class QLineEdit;
class QWebEngineView;

namespace wm {

class TDM1;

class TWF2105Frm : public QDialog {
  Q_OBJECT
 public:
  TWF2105Frm(TDM1& dm, QWidget* parent = nullptr);

  void MaskEdit1Exit();
  QWebEngineView* Browser() const { return wb1_; }
  const PreparedDeclaration& Prepared() const { return file_; }
  // The page's answer to the last upload ("" before any).
  const QString& UploadAnswer() const { return answer_; }

 signals:
  void UploadAnswered(const QString& answer);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PageLoaded(bool ok);

  TDM1& dm_;
  QLineEdit* MaskEdit1_ = nullptr;
  QLabel* lbl1_ = nullptr;
  QLabel* lbl2_ = nullptr;
  QLabel* lbl3_ = nullptr;
  QWebEngineView* wb1_ = nullptr;
  PreparedDeclaration file_;
  QString answer_;
  bool busy_ = false;
};

}  // namespace wm
