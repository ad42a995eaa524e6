// winmirl-shots --folder DIR --out DIR: the pictures of the help
// (scripts/screenshots writes them into doc/images). On a demo program folder
// it goes through the first start (account dialog, login), adds two agencies,
// opens one in the main window and opens the system menu and the picker; then
// the data-entry menu, a joining whose salary point is picked from the list,
// the roster, a parental-leave case for the same person (its joining screen
// and the case list), the report menu, the month's change list, the
// explanation of a change row, the declaration menu and its declaration on
// disk, the yearly salary step, the batch transfer out with its picker, an FTP
// failure, backup and restore and the print dialog, saving each window as a
// PNG (QWidget::grab, so any platform plugin works: xcb under Xvfb or
// offscreen). The size of every window saved is printed beside its file name.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "app/Screens.h"
#include "ui/Application.h"
#include "ui/DialogPrompter.h"
#include "app/ui/LoginF.h"
#include "ui/RocDateEdit.h"
#include "app/ui/uMain.h"
#include "ui/uWF2065.h"
#include "batch/ui/uWF2050.h"
#include "batch/ui/uWF5016.h"
#include "calc/CalcDM1.h"
#include "declaration/ui/uWF2100.h"
#include "common/RocDate.h"
#include "personnel/ui/uWF2010.h"
#include "personnel/ui/uWF2020.h"
#include "personnel/ui/uWF2021.h"
#include "personnel/ui/uWF3020.h"
#include "personnel/ui/uWF3021.h"
#include "reports/ui/uWF2030.h"
#include "store/Session.h"
#include "store/TDM1.h"

namespace {

QString outDir;

// Closes the screen open in the main window and deletes it at once, as the
// event loop would.
void CloseScreen(wm::TMainFrm& main) {
  if (QWidget* screen = main.CurrentScreen()) screen->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Save(QWidget& w, const char* name) {
  QApplication::processEvents();
  const QString path = QDir(outDir).filePath(QString::fromUtf8(name) + ".png");
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
    std::exit(1);
  }
  const QRect frame = w.window()->frameGeometry();
  std::printf("%s  %dx%d\n", path.toLocal8Bit().constData(), frame.width(), frame.height());
}

void SetText(QWidget& parent, const char* name, const char* text) {
  if (auto* e = parent.findChild<QLineEdit*>(name)) e->setText(QString::fromUtf8(text));
}
void Click(QWidget& parent, const char* name) {
  if (auto* b = parent.findChild<QAbstractButton*>(name)) b->click();
}

// Opens the list of a combo box and clicks the item with code, as a clerk
// picks with the mouse.
void PickFromList(QWidget& parent, const char* name, const char* code) {
  auto* box = parent.findChild<QComboBox*>(name);
  if (!box) return;
  const int row = box->findData(QString::fromUtf8(code));
  if (row < 0) return;
  box->showPopup();
  QApplication::processEvents();
  QAbstractItemView* view = box->view();
  const QModelIndex index = view->model()->index(row, box->modelColumn());
  view->scrollTo(index);  // as the clerk scrolls the list to the item
  QApplication::processEvents();
  const QPoint at = view->visualRect(index).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent click(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &click);
  }
  QApplication::processEvents();
}

// Answers for the program: messages are printed, questions answered yes,
// dialogs handled by the script.
class ShotPrompter : public wm::UiPrompter {
 public:
  std::deque<std::function<int(QDialog&)>> dialogs;
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  bool AskYesNo(const std::string& text) override { return true; }
  Answer AskYesNoCancel(const std::string&) override { return Answer::Yes; }
  // Set: the next error box is shown as the clerk sees it and saved under this name.
  const char* errorShot = nullptr;
  void ShowError(const std::string& title, const std::string& text) override;
  std::string ChooseFile(FileMode, const std::string&, const std::string&, const std::string&) override { return {}; }
  int RunDialog(QDialog& d) override {
    d.show();
    if (dialogs.empty()) return QDialog::Rejected;
    auto handler = std::move(dialogs.front());
    dialogs.pop_front();
    return handler(d);
  }
};

void ShotPrompter::ShowError(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  if (!errorShot) return;
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  wm::QuestionParent());
  box.button(QMessageBox::Ok)->setText(QStringLiteral("確定"));
  box.show();
  Save(box, errorShot);
  errorShot = nullptr;
}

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
  mainFrm.showMaximized();
  mainFrm.FormActivate();
  Save(mainFrm, "main");

  Click(mainFrm, "SpeedButton6");
  Save(mainFrm, "system-menu");

  wm::TWF2065Frm picker(dm);
  picker.show();
  SetText(picker, "edt1", "3050000000");
  Save(picker, "picker");
  picker.hide();
  CloseScreen(mainFrm);

  // A joining in the current work month, its salary point picked from the list.
  const std::string month = wm::CurrentWorkMonth(session.GetClock());
  Click(mainFrm, "DataBtn");
  if (auto* menu = qobject_cast<wm::TWF2010Frm*>(mainFrm.CurrentScreen())) {
    if (auto* edit = menu->findChild<wm::RocDateEdit*>("MaskEdit1")) edit->SetValue(month);
    menu->SetItemIndex(0);
    Save(mainFrm, "data-entry");
    menu->BitBtn1Click();
    if (wm::TWF2020Frm* roster = menu->LastRoster()) {
      prompter->dialogs.push_back([&](QDialog& d) {
        auto& frm = dynamic_cast<wm::TWF2021Frm&>(d);
        SetText(d, "HidnoDBE", "A123456789");
        frm.HidnoDBEExit();
        SetText(d, "PnameDBE", "陳大文");
        SetText(d, "PbirdDBE", "0700101");
        SetText(d, "HDateDBE", (month + "01").c_str());
        QApplication::setActiveWindow(&d);
        for (auto [box, code] :
             {std::pair{"HKindDBL", "1"}, {"HlevkDBL", "1"}, {"HleveDBL", "0190"}, {"HaddkDBL", "C"}}) {
          if (auto* w = d.findChild<QWidget*>(box)) w->setFocus();  // entering the field fills its list
          QApplication::processEvents();
          PickFromList(d, box, code);
        }
        Save(d, "join");
        Click(d, "SpeedButton2");
        return d.result();
      });
      Click(*roster, "SpeedButton3");
      roster->SelectPerson("A123456789");
      Save(*roster, "roster");
      roster->close();
    }
    // A parental-leave self-payment case for the same person, and the case list.
    menu->SetItemIndex(3);
    menu->BitBtn1Click();
    if (wm::TWF3020Frm* cases = wm::TWF3020Frm::Instance()) {
      prompter->dialogs.push_back([&](QDialog& d) {
        auto& frm = dynamic_cast<wm::TWF3021Frm&>(d);
        SetText(d, "DBeditIDNO", "A123456789");
        frm.DBeditIDNOExit();
        SetText(d, "DBeditSTDT", (month + "01").c_str());
        frm.DBeditSTDTExit();
        SetText(d, "DBeditEDDT", (wm::AddWorkMonths(month, 12) + "01").c_str());
        QApplication::setActiveWindow(&d);
        PickFromList(d, "cbbPOST", "P");
        Save(d, "case-join");
        Click(d, "SpeedButton2");
        return d.result();
      });
      Click(*cases, "btnAdd");
      Save(*cases, "case-list");
      cases->close();
    }
    CloseScreen(mainFrm);
  }

  // The month's change list in three copies, and the print dialog.
  Click(mainFrm, "SpeedButton2");
  if (auto* reports = qobject_cast<wm::TWF2030Frm*>(mainFrm.CurrentScreen())) {
    reports->SetItemIndex(0);
    Save(mainFrm, "report-menu");
    prompter->dialogs.push_back([&](QDialog& d) {
      Save(d, "change-list");
      // A double-click on the first change row opens its explanation.
      if (auto* grid = d.findChild<QAbstractItemView*>("grdChange1"); grid && grid->model()->rowCount() > 0) {
        prompter->dialogs.push_back([](QDialog& e) {
          Save(e, "explanation");
          return int(QDialog::Accepted);
        });
        const QPoint at = grid->visualRect(grid->model()->index(0, 3)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
          QMouseEvent click(type, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(grid->viewport(), &click);
        }
      }
      // 與上月比較: the month against the month before.
      prompter->dialogs.push_back([](QDialog& r) {
        Save(r, "reconcile");
        return int(QDialog::Accepted);
      });
      Click(d, "BitBtn5");
      return int(QDialog::Rejected);
    });
    reports->BitBtn1Click();
    CloseScreen(mainFrm);
  }
  // The declaration menu, and its declaration on disk with the month typed.
  Click(mainFrm, "SpeedButton3");
  if (QWidget* declaration = mainFrm.CurrentScreen()) {
    Save(mainFrm, "declaration-menu");
    if (auto* disk = declaration->findChild<QAbstractButton*>("RadioGroup1_1")) disk->click();
    prompter->dialogs.push_back([&](QDialog& d) {
      if (auto* edit = d.findChild<QLineEdit*>("MaskEdit1")) edit->setText(QString::fromStdString(month));
      Save(d, "disk-declaration");
      return int(QDialog::Rejected);
    });
    Click(*declaration, "BitBtn1");
    CloseScreen(mainFrm);
  }
  // The yearly salary step with the staff of the agency listed.
  {
    wm::TWF2050Frm appraisal(dm, &mainFrm);
    appraisal.show();
    Save(appraisal, "appraisal");
  }
  // Batch transfer out: a click on 轉調機關 opens the agency picker.
  {
    wm::TWF5016Frm transfer(dm, &mainFrm);
    transfer.show();
    prompter->dialogs.push_back([](QDialog& d) {
      SetText(d, "edt1", "3050000000");
      Save(d, "transfer-picker");
      Click(d, "BitBtn1");
      return d.result();
    });
    if (auto* code = transfer.findChild<QLineEdit*>("edt3")) {
      const QPoint at = code->rect().center();
      for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, code->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(code, &click);
      }
    }
    Save(transfer, "transfer-out");
  }

  // A network failure as the clerk reads it: the FTP upload while the
  // bureau's server does not answer.
  {
    wm::TWF2100Frm ftp(dm, &mainFrm);
    ftp.show();
    if (auto* edit = ftp.findChild<QLineEdit*>("MaskEdit1")) edit->setText(QString::fromStdString(month));
    prompter->errorShot = "ftp-failure";
    Click(ftp, "SpeedButton1");
    prompter->errorShot = nullptr;
  }

  // Backup and restore, opened from the system menu (which closes the
  // databases before and opens them again after).
  Click(mainFrm, "SpeedButton6");
  if (QWidget* system = mainFrm.CurrentScreen()) {
    if (auto* item = system->findChild<QAbstractButton*>("RadioItem2")) item->click();
    prompter->dialogs.push_back([](QDialog& d) {
      Save(d, "backup");
      return int(QDialog::Rejected);
    });
    Click(*system, "BitBtn1");
    CloseScreen(mainFrm);
  }

  QPrinter printer;
  QPrintDialog print(&printer, &mainFrm);
  print.show();
  Save(print, "print-dialog");
  print.reject();
  return 0;
}
