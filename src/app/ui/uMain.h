#pragma once
// The main window: toolbar of work buttons with the agency list, the
// information panel, and the area in which the work screens open.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>

#include "ui/MainWindowLink.h"
#include "store/Session.h"
#include "store/TDM1.h"

class QComboBox;
class QFrame;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace wm {

class TMainFrm : public QMainWindow, public MainWindowLink {
  Q_OBJECT
 public:
  // Runs the creation step (flags, SERVER.INI, folders); throws UserError
  // with the message when a folder cannot be created.
  TMainFrm(Session& session, TDM1& dm, QWidget* parent = nullptr);
  ~TMainFrm() override;

  // The question before 離開 ends the run.
  static constexpr const char* kConfirmQuit = "確定要離開系統嗎？";

  // Makes sure DBS, BACKUP, EXPDATA, IMPBACKUP and TEMP exist below folder
  // when sys or sysbk is there; throws UserError("無法建立.\\DBS目錄!" ...).
  static void EnsureProgramFolders(const std::filesystem::path& folder);

  // A work screen (the one way to register one, MainWindowLink): made when
  // its button is pressed, shown inside the window (or as a window of its
  // own), destroyed when it closes. Buttons without a screen show "尚未提供".
  void AddScreen(const QString& buttonName, ScreenMaker make, bool separateWindow = false) override;
  bool HasScreenFactory(const QString& buttonName) const { return screens_.count(buttonName) > 0; }
  // Hides the toolbar and information panels and shows the screen; the
  // panels come back when the screen is destroyed.
  void OpenScreen(QWidget* screen, bool separateWindow = false);
  QWidget* CurrentScreen() const { return current_; }

  // Hooks of the version check (run once, at the first activation) and of
  // the contact numbers (after each successful agency change). Not set: the
  // check is skipped and the labels keep their texts.
  void SetVersionCheck(std::function<void(TMainFrm&)> check) { versionCheck_ = std::move(check); }
  void SetContactRefresh(std::function<void(TMainFrm&, const std::string&)> refresh) {
    contactRefresh_ = std::move(refresh);
  }

  // Activation: first time the version check; then the program folder is
  // made current and the agency list filled unless it already is.
  void FormActivate();
  // The version check of the first activation (see SetVersionCheck).
  void CheckForUpdates();
  void RefreshContactNumbers(const std::string& dcode);
  // Rebuilds the agency list and opens the default agency.
  void FillAgencyList();
  // Cleared by the agency screens after a change so the list is rebuilt.
  void SetAgencyListFilled(bool filled) override { listFilled_ = filled; }
  bool AgencyListFilled() const { return listFilled_; }
  // Opens the agency typed or chosen in the list.
  void AgencyChange(const QString& text);
  void EnableWorkButtons(bool enable) override;
  bool WorkButtonsEnabled() const;
  // Places the information labels for the window's current size.
  void LayoutInfoLabels();

  Session& session() { return session_; }
  TDM1& dm() { return dm_; }
  QLabel* InfoLabel(int n) const;  // Label1 .. Label9

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* AddButton(const QString& name, const QString& caption, int icon);
  void ButtonClick(const QString& name);
  void OpenHelp();
  void ShowPanels();

  Session& session_;
  TDM1& dm_;
  QFrame* Panel1_ = nullptr;  // toolbar
  QFrame* Panel3_ = nullptr;  // information panel
  QWidget* host_ = nullptr;   // where the screens open
  QVBoxLayout* hostLayout_ = nullptr;
  QComboBox* cbb1_ = nullptr;
  QLabel* lbl1_ = nullptr;
  QLabel* Label7_ = nullptr;
  QLabel* labels_[10] = {};
  std::map<QString, QToolButton*> buttons_;
  struct Screen {
    ScreenMaker make;
    bool separateWindow = false;
  };
  std::map<QString, Screen> screens_;
  QWidget* current_ = nullptr;
  bool listFilled_ = false;
  bool versionChecked_ = false;
  bool filling_ = false;
  bool destroying_ = false;
  std::function<void(TMainFrm&)> versionCheck_;
  std::function<void(TMainFrm&, const std::string&)> contactRefresh_;
};

}  // namespace wm
