#pragma once
// Helpers of the screen tests (header only, shared by every *_ui test):
// the application object, a scripted UiPrompter, and a program folder whose
// system database the screens open themselves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/Application.h"
#include "ui/DialogPrompter.h"
#include "common/Machine.h"
#include "common/Prompter.h"
#include "store/Session.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace wm::test {

// The clerks' screen, which the offscreen platform of the tests has.
inline constexpr int kScreenWidth = 1366;
inline constexpr int kScreenHeight = 768;

// The one application object of a test run (offscreen unless told
// otherwise). The offscreen platform gets one 1366x768 screen through its
// configuration file (its own default screen is smaller).
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static WinmirlApplication* app = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QString config;
    if (platform.isEmpty() || platform == "offscreen") {
      config = QDir(QDir::tempPath())
                   .filePath(QStringLiteral("winmirl-screen-%1.json").arg(QCoreApplication::applicationPid()));
      QFile file(config);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"clerk\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(kScreenWidth)
                       .arg(kScreenHeight)
                       .toUtf8());
        file.close();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
      } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
      }
    }
    auto* made = new WinmirlApplication(argc, argv);
    if (!config.isEmpty()) QFile::remove(config);  // read at start-up
    return made;
  }();
  return *app;
}

// Messages and questions go to a ScriptedPrompter; error boxes are recorded;
// files are taken from a list; every modal sub-dialog is handed to the next
// scripted handler, which fills it and returns its result. A dialog or a file
// dialog that the script did not expect fails the test (throws).
class TestPrompter : public UiPrompter {
 public:
  ScriptedPrompter script;
  std::vector<std::pair<std::string, std::string>> errors;  // title, text
  std::deque<std::string> files;
  std::vector<std::string> fileTitles;
  std::vector<std::string> fileFolders;  // the folder each file dialog would start in
  std::deque<std::function<int(QDialog&)>> dialogs;

  void ShowMessage(const std::string& text) override { script.ShowMessage(text); }
  bool AskYesNo(const std::string& text) override { return script.AskYesNo(text); }
  Answer AskYesNoCancel(const std::string& text) override { return script.AskYesNoCancel(text); }
  void ShowError(const std::string& title, const std::string& text) override { errors.emplace_back(title, text); }
  std::string ChooseFile(FileMode, const std::string& title, const std::string& folder, const std::string&) override {
    fileTitles.push_back(title);
    fileFolders.push_back(folder);
    if (files.empty()) throw std::logic_error("unexpected file dialog: " + title);
    std::string f = files.front();
    files.pop_front();
    return f;
  }
  int RunDialog(QDialog& dialog) override {
    if (dialogs.empty()) throw std::logic_error("unexpected dialog: " + dialog.windowTitle().toStdString());
    auto handler = std::move(dialogs.front());
    dialogs.pop_front();
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    const int result = handler(dialog);
    dialog.hide();
    return result;
  }

  TestPrompter& OnDialog(std::function<int(QDialog&)> handler) {
    dialogs.push_back(std::move(handler));
    return *this;
  }
  std::string LastMessage() const { return script.LastMessage(); }
  const std::vector<std::string>& messages() const { return script.messages; }
};

// Installs a TestPrompter as the active prompter for the test's lifetime.
struct PrompterScope {
  std::shared_ptr<TestPrompter> prompter = std::make_shared<TestPrompter>();
  PrompterScope() { SetActivePrompter(prompter); }
  ~PrompterScope() { SetActivePrompter(nullptr); }
  TestPrompter* operator->() { return prompter.get(); }
  TestPrompter& operator*() { return *prompter; }
};

// A fresh program folder (winmirl.db, depm, sala, an unkeyed sys holding
// Admin), not yet opened: the login dialog opens it.
struct ProgramFolder {
  TempFolder folder;
  FixedClock clock{CivilDate{2024, 5, 15}, 9, 0, 0};
  Session session;
  std::unique_ptr<TDM1> dm;
  explicit ProgramFolder(const std::string& machine = kMachineName, const std::string& adapter = kAdapter)
      : folder("wm_ui") {
    SetCurrentMachine(std::make_shared<FixedMachineIdentity>(machine, adapter));
    WriteProgramFolder(folder.path());
    session.programFolder = folder.path();
    session.clock = &clock;
    dm = std::make_unique<TDM1>(session);
  }
  ~ProgramFolder() {
    dm.reset();
    SetCurrentMachine(nullptr);
  }
  // Opens the system database as the login dialog would (for tests that
  // start after the login).
  void OpenSystem() {
    if (!dm->OpenSystemDatabase().ok) throw std::runtime_error("system database did not open");
  }
};

// Types text into the control, key by key, as a clerk types.
inline void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// One key (with modifiers) pressed in the control.
inline void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(w, &press);
}

template <typename T = QWidget>
T* Child(QWidget& parent, const char* name) {
  T* w = parent.findChild<T*>(QString::fromUtf8(name));
  if (!w) throw std::logic_error(std::string("no control ") + name);
  return w;
}

inline void SetText(QWidget& parent, const char* name, const std::string& text) {
  Child<QLineEdit>(parent, name)->setText(QString::fromStdString(text));
}
inline std::string Text(QWidget& parent, const char* name) {
  QWidget* w = Child(parent, name);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  QVariant v = w->property("text");
  return v.toString().toStdString();
}
inline void Click(QWidget& parent, const char* name) {
  Child<QAbstractButton>(parent, name)->click();
}

}  // namespace wm::test
