#pragma once
// TWF2032Frm "本月異動清單預覽": the results of the work month per category
// (tabs TabSheet1-3: 公務人員, 教育人員, 軍職人員). Each tab k shows
//   wwDBGrid<k>_<g>  the whole-month rows split by salary-point ranges (g from 1);
//                    a double-click lists the participants at that amount
//   lblNows<k>, lblSumA<k>            總計(人) and (A)整月繳費金額
//   grdChange<k>                      the change list with its running 序號
//                                     (a double-click or Enter on a row explains it: TExplainFrm)
//   lblBCount<k>, lblBTotal<k>, lblBEmployee<k>, lblBGovernment<k>   (B)異動資料合計
//   lblDCount<k>, lblDTotal<k>        (D)育嬰留職停薪全額自繳合計
//   edtMLSMONY<k>, edtMLDMONY<k>, lblMLRMONY<k>, memMLNOTE<k>        (C) 上月欠溢繳, editable
//   lblMSSMONY<k>, lblMSDMONY<k>, lblMSRMONY<k>                      (E)
// and the buttons BitBtn1 列印, BitBtn2 離開, BitBtn5 與上月比較 (TReconcileFrm:
// why (E) differs from last month's) and, in back-pay mode only, BitBtn3
// 調薪差額明細.
//
// Entering (C) writes it at once through the calculation module, which
// recomputes (E); the memo is kept on every key press. Closing stores a
// pending entry. Printing previews copy 1 of the current tab; in three-copy
// mode, printing it from the preview prints copies 2 and 3 at once, as two
// more jobs on a printer, or, when the preview printed to a PDF file, by
// writing the three copies in order into that one file.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>
#include "common/WorkMonth.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace wm {

class TCalcDM1;
class TDM1;

class TWF2032Frm : public QDialog {
  Q_OBJECT
 public:
  // copies: 1 (one copy) or 3 (three copies, then the upload reminder on close).
  TWF2032Frm(TDM1& dm, TCalcDM1& calc, WorkMonth month, int copies, bool backPay = false, QWidget* parent = nullptr);

  std::string CurrentKind() const;
  void SetCurrentKind(const std::string& kind);

  void PrintClick();          // BitBtn1
  void SavePdfClick();        // BitBtn4: the list (and its copies) as a PDF file
  void BackPayDetailClick();  // BitBtn3
  void ReconcileClick();      // BitBtn5
  // Writes the (C) entry of tab kind through the calculation module and shows
  // the amounts that follow from it. False when it was refused (the message
  // has been shown).
  bool SaveCarryOver(const std::string& kind);
  // Opens the participants at the amount of row of whole-month grid g of tab kind.
  void ShowParticipants(const std::string& kind, int g, int row);

  // What closing the three-copy screen shows (the upload reminder of the
  // declaration screens); by default the reminder's text as a message.
  using Reminder = std::function<void(QWidget* parent)>;
  static void SetUploadReminder(Reminder reminder);

 public slots:
  void done(int result) override;

 private:
  struct Tab {
    std::vector<QTableView*> grids;
    QTableView* changes = nullptr;
    QLineEdit* employee = nullptr;    // MLSMONY
    QLineEdit* government = nullptr;  // MLDMONY
    QPlainTextEdit* note = nullptr;   // MLNOTE
    QLabel* carryTotal = nullptr;     // MLRMONY
    QLabel* payableEmployee = nullptr;
    QLabel* payableGovernment = nullptr;
    QLabel* payableTotal = nullptr;
    bool pending = false;
    bool loading = false;
  };
  QWidget* BuildTab(int k);
  void LoadMoney(int k);
  Tab& TabOf(const std::string& kind);

  TDM1& dm_;
  TCalcDM1& calc_;
  WorkMonth month_;
  int copies_;
  bool backPay_;
  QTabWidget* PageControl1_;
  Tab tabs_[3];
};

}  // namespace wm
