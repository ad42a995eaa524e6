#pragma once
// The roster window "資料登錄<<WF2020>>": the people of one person class of
// the operating agency by category tab, the selected person's present state,
// searching, deleting a whole person, and the change screens.
#include <QWidget>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabBar;
class QTableView;
class QToolButton;

namespace wm {

class DbQueryModel;
class TDM1;

class TWF2020Frm : public QWidget {
  Q_OBJECT
 public:
  // Opens over the person class and work month of the session.
  explicit TWF2020Frm(TDM1& dm, QWidget* parent = nullptr);

  const std::string& PersonClass() const { return personClass_; }
  // Category of the current tab: "1", "2" or "3".
  std::string Kind() const;
  // The search field: "PIDNO", "PNAME" or "PLEVE".
  const std::string& SearchField() const { return searchField_; }
  DbQueryModel* model() const { return model_; }
  QTableView* grid() const { return wwDBGrid1_; }
  int Count() const;
  int CurrentRow() const;
  std::string CurrentIdno() const;
  // Moves to the person; false when not in the list (the cursor stays).
  bool SelectPerson(const std::string& idno);

  // Handlers (also driven by the tests).
  void TabControl1Change();
  void ComboBox1Change();
  void Edit2Change();
  void SpeedButton2Click();   // 刪除人員
  void SpeedButton3Click();   // 人員加入
  void SpeedButton4Click();   // 俸點變更
  void SpeedButton5Click();   // 退離
  void SpeedButton8Click();   // 其他異動
  void SpeedButton7Click();   // 經歷瀏覽
  void SpeedButton10Click();  // 育嬰自繳退出 / 回職復薪
  void SpeedButton6Click();   // 說明

 protected:
  // Esc closes the window, as it closes every dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QToolButton* AddButton(const char* name, const char* caption);
  void Reopen(const std::string& keepIdno = {});
  void ShowDetail();
  void ShowCount();
  // The session's class follows the window whose screens are in use.
  void UseMyClass();
  void AfterChange(const std::string& idno);
  std::string Text(const char* kind, const std::string& code);

  TDM1& dm_;
  std::string personClass_;
  std::string order_ = "PLEVE DESC";
  std::string searchField_ = "PLEVE";

  QTabBar* TabControl1_;
  QComboBox* ComboBox1_;
  QLineEdit* Edit2_;
  DbQueryModel* model_;
  QTableView* wwDBGrid1_;
  QLineEdit* edtCount_;
  QLineEdit* edtWorkMonth_;
  struct Detail {
    QLineEdit *Pidno, *Pname, *Pbird, *Dname, *Pkind, *Plevk, *Pleve, *Pupdk, *Paddk, *Pupdd;
  } detail_{};
};

}  // namespace wm
