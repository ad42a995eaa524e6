// winmirl-shots --folder DIR --out DIR: pictures of the desktop program for
// its developers. On a demo program folder it goes through the first start
// (account dialog, login), adds two agencies, opens one in the main window and
// opens the agency screen and the picker, saving each window as a PNG
// (QWidget::grab, so any platform plugin works: xcb under Xvfb or offscreen).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "app/Screens.h"
#include "app/ui/Application.h"
#include "app/ui/DialogPrompter.h"
#include "app/ui/LoginF.h"
#include "app/ui/uMain.h"
#include "calc/CalcDM1.h"
#include "personnel/ui/uWF2065.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace {

QString outDir;

void Save(QWidget& w, const char* name) {
  QApplication::processEvents();
  const QString path = QDir(outDir).filePath(QString::fromUtf8(name) + ".png");
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
    std::exit(1);
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
}

void SetText(QWidget& parent, const char* name, const char* text) {
  if (auto* e = parent.findChild<QLineEdit*>(name)) e->setText(QString::fromUtf8(text));
}
void Click(QWidget& parent, const char* name) {
  if (auto* b = parent.findChild<QAbstractButton*>(name)) b->click();
}

// Answers for the program: messages are printed, questions answered yes,
// dialogs handled by the script.
class ShotPrompter : public wm::UiPrompter {
 public:
  std::deque<std::function<int(QDialog&)>> dialogs;
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  bool AskYesNo(const std::string& text) override { return true; }
  Answer AskYesNoCancel(const std::string&) override { return Answer::Yes; }
  void ShowError(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
  std::string ChooseFile(FileMode, const std::string&, const std::string&, const std::string&) override { return {}; }
  int RunDialog(QDialog& d) override {
    d.show();
    if (dialogs.empty()) return QDialog::Rejected;
    auto handler = std::move(dialogs.front());
    dialogs.pop_front();
    return handler(d);
  }
};

}  // namespace

int main(int argc, char** argv) {
  wm::WinmirlApplication app(argc, argv);
  QString folder;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--folder") folder = args[i + 1];
    if (args[i] == "--out") outDir = args[i + 1];
  }
  if (folder.isEmpty() || outDir.isEmpty()) {
    std::fprintf(stderr, "usage: winmirl-shots --folder PROGRAM_FOLDER --out PNG_FOLDER\n");
    return 2;
  }
  QDir().mkpath(outDir);
  auto prompter = std::make_shared<ShotPrompter>();
  wm::SetActivePrompter(prompter);

  wm::Session session;
  session.programFolder = QDir(folder).absolutePath().toStdString();
  wm::TDM1 dm(session);
  wm::TCalcDM1 calc(session.Resolve(std::string_view("sala")).string());
  dm.AddFollower(&calc);
  wm::TMainFrm mainFrm(session, dm);

  wm::TfrmLogin login(dm);
  prompter->dialogs.push_back([](QDialog& d) {
    SetText(d, "edtUserId", "clerk01");
    SetText(d, "edtPasswd", "demo123");
    SetText(d, "edtPswConfirm", "demo123");
    SetText(d, "edtUserName", "王小明");
    SetText(d, "edtUserTel", "02-23968888");
    Save(d, "account");
    Click(d, "btnOK");
    return d.result();
  });
  login.show();
  login.FormActivate();
  Save(login, "login");
  Click(login, "btnOK");
  if (login.result() != QDialog::Accepted) {
    std::fprintf(stderr, "the login did not succeed (a folder used before keeps its own account)\n");
    return 1;
  }
  login.hide();

  for (const char* code : {"3010000000", "3050000000"}) {
    if (!dm.AgencyExists(code)) dm.CreateAgencyDatabase(code, session.GetClock(), prompter.get());
  }
  dm.SetDefaultAgency("3010000000");
  wm::RegisterScreens(mainFrm, calc);
  mainFrm.resize(1280, 800);
  mainFrm.show();
  mainFrm.FormActivate();
  Save(mainFrm, "main");

  Click(mainFrm, "SpeedButton6");
  Save(mainFrm, "agencies");

  wm::TWF2065Frm picker(dm);
  picker.show();
  SetText(picker, "edt1", "3050000000");
  Save(picker, "picker");
  picker.hide();
  if (QWidget* screen = mainFrm.CurrentScreen()) screen->close();
  return 0;
}
