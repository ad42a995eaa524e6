#pragma once
// What a work screen may ask of the main window, without the main window's
// header: screen libraries register their screens through it, and the
// agency screens tell it that the operating agencies changed. TMainFrm
// implements it.
#include <QString>
#include <functional>

class QWidget;

namespace wm {

class TDM1;

// The main window's toolbar buttons by what they do (their object names,
// which tests and the help find them by).
namespace toolbar {
inline constexpr const char* kDataEntry = "DataBtn";             // 資料登錄
inline constexpr const char* kReports = "SpeedButton2";          // 報表列印
inline constexpr const char* kDeclaration = "SpeedButton3";      // 媒體申報
inline constexpr const char* kSalaryTable = "SpeedButton4";      // 俸(薪)點對照表
inline constexpr const char* kAppraisalBatch = "SpeedButton5";   // 整批(考績)變俸
inline constexpr const char* kSystem = "SpeedButton6";           // 系統管理
inline constexpr const char* kBureauQuery = "SpeedButton7";      // 網路查詢
inline constexpr const char* kBatch = "SpeedButton8";            // 整批異動作業
inline constexpr const char* kHelp = "SpeedButton1";             // 說明
inline constexpr const char* kQuit = "CloseBtn";                 // 離開
inline constexpr const char* kTransferBatch = "btn1";            // 整批轉調
inline constexpr const char* kFileImport = "btnbatchimp";        // 檔案匯入
}  // namespace toolbar

class MainWindowLink {
 public:
  // What a button or menu item without its screen says.
  static constexpr const char* kNotYetAvailable = "尚未提供";
  // A screen for a toolbar button, made when the button is pressed.
  using ScreenMaker = std::function<QWidget*(TDM1&)>;
  virtual void AddScreen(const QString& buttonName, ScreenMaker make, bool separateWindow = false) = 0;
  // Cleared after the operating agencies changed, so the list is rebuilt.
  virtual void SetAgencyListFilled(bool filled) = 0;
  virtual void EnableWorkButtons(bool enable) = 0;

 protected:
  ~MainWindowLink() = default;
};

}  // namespace wm
