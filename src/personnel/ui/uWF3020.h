#pragma once
// The case list window "育嬰留停自繳<<WF3020>>": the parental-leave full
// self-payment cases of the new scheme by category tab, the selected case's
// state, and the case screens (joining, salary-point change, return or exit,
// transfer, the early single payment, the case history). At most one window.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "personnel/Cases.h"
#include "personnel/ui/PersonnelUi.h"

class QGroupBox;
class QLineEdit;
class QCheckBox;
class QTabBar;
class QTableView;
class QToolButton;

namespace wm {

class DbQueryModel;
class TDM1;

class TWF3020Frm : public QWidget {
  Q_OBJECT
 public:
  explicit TWF3020Frm(TDM1& dm, QWidget* parent = nullptr);
  ~TWF3020Frm() override;

  // The open window, if any.
  static TWF3020Frm* Instance();
  // Shows the window (a new one, or the open one brought to the front) and
  // moves to the person's newest case when idno is given.
  static TWF3020Frm* ShowList(TDM1& dm, QWidget* owner, const std::string& idno = {});

  // Category of the current tab: "1", "2" or "3".
  std::string Kind() const;
  DbQueryModel* model() const { return model_; }
  QTableView* grid() const { return wwDBGrid1_; }
  int CurrentRow() const;
  void SetCurrentRow(int row);
  std::optional<CaseRecord> CurrentCase() const;
  std::string CurrentSn() const;
  // Moves to the case (switching tab); false when there is no such case.
  bool SelectCase(const std::string& sn);
  // Moves to the person's newest case; false when the person has none.
  bool SelectPerson(const std::string& idno);
  // Reads the cases again, keeping the current one.
  void Reopen(const std::string& keepSn = {});

  // Tool bar.
  void btnAddClick();       // 新增
  void btnSalaryClick();    // 俸點變更
  void btnReturnClick();    // 回職/退出
  void btnTransferClick();  // 調任
  void btnEarlyClick();     // 提前一次繳
  void btnHistoryClick();   // 經歷瀏覽
  void btnHelpClick();      // 說明

 private:
  QToolButton* AddButton(const char* name, const char* caption);
  void ShowDetail();
  void OpenExit(const std::string& mode);
  std::string Text(const char* kind, const std::string& code);

  TDM1& dm_;
  QTabBar* TabControl1_;
  DbQueryModel* model_;
  QTableView* wwDBGrid1_;
  struct Detail {
    QLineEdit *IDNO, *NAME, *KIND, *LEVK, *LEVE, *HADDK, *HADK1, *HDATE, *WorkMonth, *STDT, *EDDT, *SN, *HPRDT, *SN_PRE,
        *POST_STYM;
    QCheckBox* POST;
  } detail_{};
};

// The read-only group of a case screen: 身分證號, 姓名, 身分別, 俸點類別,
// 俸(薪)點 (the case's point) and 案號.
QGroupBox* MakeCaseGroup(QWidget* parent, TDM1& dm, const CaseRecord& c);

// The case screens as the roster and the data-entry menu open them.
ParentalLeaveScreens CaseScreens();

}  // namespace wm
