#pragma once
// Export of an operating agency to a password-protected file, or load of such
// a file ("WF2067frm<<繳費機關資料轉出>>" / "WF2067frm<<繳費機關資料載入>>").
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace wm {

class TDM1;

class TWF2067frm : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Load, Export };
  // dcode: the agency to export (unused when loading).
  TWF2067frm(TDM1& dm, Mode mode, const std::string& dcode, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  // The code of the agency loaded (after OK in load mode).
  const std::string& LoadedCode() const { return loaded_; }

  void ChooseFile();       // the path field clicked or entered, or "瀏覽.."
  void edtPasswordExit();  // leaving the password field checks the policy
  void btnShowClick();     // "顯示密碼" / "隱藏密碼"
  void btnRunClick();      // "執行"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDM1& dm_;
  Mode mode_;
  std::string dcode_;
  std::string loaded_;
  bool checking_ = false;
  QLineEdit* edtPath_;
  QLineEdit* edtPassword_;
  QPushButton* btnBrowse_;
  QPushButton* btnShow_;
  QPushButton* btnRun_;
  QPushButton* btnExit_;
};

}  // namespace wm
