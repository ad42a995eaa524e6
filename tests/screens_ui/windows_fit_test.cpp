// Every window of the program fits the clerks' 1366x768 screen: the main
// window, the toolbar's screens, the roster and its change screens, the
// report previews and their print preview, the agency screens and the
// dialogs. The offscreen platform of the tests has one screen of that size;
// a watcher checks each window as it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <map>
#include <set>
#include <sstream>

#include "admin/ui/uWF2060Frm.h"
#include "admin/ui/uWF2066Frm.h"
#include "admin/ui/uWF4010.h"
#include "app/Screens.h"
#include "ui/Application.h"
#include "app/ui/LoginF.h"
#include "ui/RocDateEdit.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"
#include "ui/uAddUser.h"
#include "app/ui/uMain.h"
#include "ui/uProgress.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "personnel/Cases.h"
#include "personnel/ui/uWF2010.h"
#include "personnel/ui/uWF2020.h"
#include "personnel/ui/uWF3020.h"
#include "ui/ReportRender.h"
#include "reports/ui/uWF2030.h"
#include "reports/ui/uWF2032.h"

namespace wm {
namespace {

using namespace wm::test;

// Checks every top-level window when it is shown: its size leaves room for
// a usual title bar and border on the screen's free area (a maximized window
// is sized by the window system itself), and a window the program places
// itself lies on that area, frame included. A window left unplaced is placed
// by the window manager, which the offscreen platform does not have.
class WindowWatcher : public QObject {
 public:
  WindowWatcher() { qApp->installEventFilter(this); }
  ~WindowWatcher() override { qApp->removeEventFilter(this); }

  std::map<std::string, int> seen;  // class name, times shown
  std::vector<std::string> misfits;

  bool Seen(const char* className) const { return seen.count(className) > 0; }
  void Check(QWidget* w) {
    const QRect area = AvailableArea(w);
    const QRect frame = w->frameGeometry();
    const QSize outer = w->size().grownBy(WindowFrameAllowance(w));
    const bool sizeFits = w->isMaximized() || (outer.width() <= area.width() && outer.height() <= area.height());
    const bool placeFits = !w->testAttribute(Qt::WA_Moved) || area.contains(frame);
    const bool fits = sizeFits && placeFits;
    if (fits) return;
    std::ostringstream out;
    out << w->metaObject()->className() << " \"" << w->windowTitle().toStdString() << "\" frame " << frame.x() << ","
        << frame.y() << " " << frame.width() << "x" << frame.height() << " on " << area.width() << "x" << area.height();
    misfits.push_back(out.str());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->isWindow() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) {
        ++seen[w->metaObject()->className()];
        Check(w);
      }
    }
    return false;
  }
};

// The application object exists before the watcher.
struct WithApp {
  WithApp() { App(); }
};

class WindowsFit : public ::testing::Test, private WithApp {
 protected:
  WindowsFit() {
    WinmirlApplication::SetErrorDisplay([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    f.dm().AddFollower(&calc);
    EXPECT_TRUE(f.MakeAgency().WorkAllowed());
    f.AddJoining(f.Id(1), "1130401");
    AgencyFixture::Joining j;
    j.kind = "2";
    j.leve = "0200";
    f.AddJoining(f.Id(2), "1130516", j);
  }
  ~WindowsFit() override {
    WinmirlApplication::SetErrorDisplay(nullptr);
    ReportOutput::SetPrintHook(nullptr);
    f.dm().RemoveFollower(&calc);
  }

  // A handler that notes the dialog and closes it.
  std::function<int(QDialog&)> Close() {
    return [](QDialog&) { return int(QDialog::Rejected); };
  }
  // A handler that presses the button named and then closes the dialog; the
  // button opens the print preview, which is closed too.
  std::function<int(QDialog&)> PressThenClose(const char* button) {
    return [this, button](QDialog& d) {
      EXPECT_TRUE(d.findChild<QAbstractButton*>(QString::fromUtf8(button)))
          << d.metaObject()->className() << " has no " << button;
      prompter->OnDialog(Close());  // the print preview
      Click(d, button);
      return int(QDialog::Rejected);
    };
  }
  void CloseScreen(TMainFrm& main) {
    if (QWidget* s = main.CurrentScreen()) s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }

  AgencyFixture f;
  TCalcDM1 calc{f.session().Resolve(std::string_view("sala")).string()};
  PrompterScope prompter;
  WindowWatcher watcher;
};

TEST_F(WindowsFit, TheTestScreenIsTheClerksScreen) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "not the offscreen platform";
  EXPECT_EQ(screen->availableGeometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
}

TEST_F(WindowsFit, EveryWindowFitsA1366x768Screen) {
  ASSERT_EQ(AvailableArea(nullptr).size(), QSize(kScreenWidth, kScreenHeight));

  // ---- start-up dialogs
  {
    TfrmLogin login(f.dm());
    prompter->OnDialog(Close());  // the first start asks for the account
    login.show();
    QApplication::processEvents();
    TfrmAddUser add(f.dm(), TfrmAddUser::Mode::Create);
    add.show();
    TProgressFrm progress;
    progress.Start("", 10);
    progress.Finish();
    SystemMessageDialog message(QStringLiteral("尚未提供"));
    message.show();
  }

  // ---- the main window and its toolbar
  TMainFrm main(f.session(), f.dm());
  RegisterScreens(main, calc);
  main.show();
  main.EnableWorkButtons(true);
  for (const char* button :
       {"DataBtn", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton6", "SpeedButton7", "SpeedButton8"}) {
    Click(main, button);
    QApplication::processEvents();
    watcher.Check(&main);  // a screen inside the main window must not stretch it
    CloseScreen(main);
  }

  // ---- data entry: the roster and every change screen
  Click(main, "DataBtn");
  auto* menu = qobject_cast<TWF2010Frm*>(main.CurrentScreen());
  ASSERT_TRUE(menu);
  menu->SetItemIndex(0);
  menu->BitBtn1Click();
  TWF2020Frm* roster = menu->LastRoster();
  ASSERT_TRUE(roster);
  ASSERT_TRUE(roster->SelectPerson(f.Id(1)));
  prompter->OnDialog(Close());
  Click(*roster, "SpeedButton3");  // 人員加入
  for (const char* button : {"SpeedButton4", "SpeedButton5", "SpeedButton8"}) {
    prompter->OnDialog(Close());
    Click(*roster, button);
  }
  prompter->OnDialog(PressThenClose("SpeedButton1"));  // 經歷瀏覽, then its print preview
  Click(*roster, "SpeedButton7");
  prompter->OnDialog(Close());
  Click(*roster, "SpeedButton2");  // 刪除人員: the confirmation

  // ---- the parental-leave case list and its screens
  {
    CaseRecord c = NewCase(f.session());
    c.IDNO = f.Id(1);
    c.NAME = "王小明";
    c.KIND = "1";
    c.LEVK = "1";
    c.LEVE = "0190";
    c.STDT = "1130501";
    c.EDDT = "1131231";
    c = PostCaseJoining(f.dm(), c);
    menu->SetItemIndex(3);
    menu->BitBtn1Click();
    TWF3020Frm* cases = TWF3020Frm::Instance();
    ASSERT_TRUE(cases);
    ASSERT_TRUE(cases->SelectCase(c.SN));
    for (const char* button : {"btnAdd", "btnSalary", "btnReturn", "btnTransfer"}) {
      prompter->OnDialog(Close());
      Click(*cases, button);
    }
    prompter->OnDialog(PressThenClose("SpeedButton1"));  // 經歷瀏覽, then its print preview
    Click(*cases, "btnHistory");
  }
  CloseScreen(main);

  // ---- reports: each preview, and the print preview of the lists
  Click(main, "SpeedButton2");
  auto* reports = qobject_cast<TWF2030Frm*>(main.CurrentScreen());
  ASSERT_TRUE(reports);
  Child<RocDateEdit>(*reports, "MaskEdit1")->SetValue("11305");
  for (int option : {0, 2, 3, 4}) {
    reports->SetItemIndex(option);
    if (option == 0) {
      prompter->OnDialog([this](QDialog& d) {
        auto& list = dynamic_cast<TWF2032Frm&>(d);
        for (int g = 1; g <= 4; ++g) {
          auto* grid = d.findChild<QTableView*>(QStringLiteral("wwDBGrid1_%1").arg(g));
          if (!grid || grid->model()->rowCount() == 0) continue;
          prompter->OnDialog(Close());  // the participants at an amount
          list.ShowParticipants("1", g, 0);
          break;
        }
        prompter->OnDialog(Close());  // the print preview
        Click(d, "BitBtn1");
        return int(QDialog::Rejected);
      });
    } else {
      prompter->OnDialog(PressThenClose("BitBtn1"));
    }
    Click(*reports, "BitBtn1");
  }
  CloseScreen(main);

  // ---- system administration: the menu; the agencies (the picker, export and
  // load), the month deletion, the abnormal-data repair, backup and restore
  auto openMenu = [&]() -> TWF2060Frm* {
    Click(main, "SpeedButton6");
    return qobject_cast<TWF2060Frm*>(main.CurrentScreen());
  };
  auto runItem = [&](int item) {
    TWF2060Frm* menu = openMenu();
    ASSERT_TRUE(menu);
    Child<QRadioButton>(*menu, ("RadioItem" + std::to_string(item)).c_str())->setChecked(true);
    Click(*menu, "BitBtn1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  prompter->OnDialog([&](QDialog& host) {
    auto* agencies = host.findChild<TWF2066Frm*>();
    EXPECT_TRUE(agencies);
    if (!agencies) return int(QDialog::Rejected);
    watcher.Check(&host);
    prompter->OnDialog([](QDialog&) { return int(QDialog::Accepted); });  // the confirmation
    prompter->OnDialog(Close());                                          // the picker
    Click(*agencies, "btnAdd");
    prompter->OnDialog(Close());
    Click(*agencies, "btnLoad");
    EXPECT_TRUE(agencies->SelectCode(kAgency));
    prompter->OnDialog(Close());
    Click(*agencies, "btnExport");
    Click(*agencies, "btnExit");
    return int(QDialog::Accepted);
  });
  runItem(TWF2060Frm::Agencies);
  for (int item : {TWF2060Frm::Account, TWF2060Frm::DeleteMonth, TWF2060Frm::AbnormalData}) {
    prompter->OnDialog(Close());
    runItem(item);
  }
  prompter->OnDialog(Close());
  runItem(TWF2060Frm::BackupRestore);  // closing it reopens the databases
  ASSERT_TRUE(f.db().IsOpen());

  // ---- the salary-point table of a date
  Click(main, "SpeedButton4");
  auto* query = qobject_cast<TWF4010Frm*>(main.CurrentScreen());
  ASSERT_TRUE(query);
  Child<RocDateEdit>(*query, "MaskEdit1")->SetValue("1130515");
  prompter->OnDialog(PressThenClose("BitBtn1"));  // the table, then its print preview
  Click(*query, "BitBtn1");
  CloseScreen(main);

  // ---- the batch menus and each of their screens
  auto pickItem = [](QWidget& menu, int index) {
    Child<QRadioButton>(menu, ("RadioGroup1_" + std::to_string(index)).c_str())->click();
    Click(menu, "BitBtn1");
  };
  for (int group : {0, 1}) {  // 整批(考績)變俸, 整批轉調作業
    for (int item : {0, 1, 2}) {
      Click(main, "SpeedButton8");
      QWidget* batchMenu = main.CurrentScreen();
      ASSERT_TRUE(batchMenu);
      prompter->OnDialog([&, item](QDialog& submenu) {
        prompter->OnDialog(Close());
        pickItem(submenu, item);
        return int(QDialog::Rejected);
      });
      pickItem(*batchMenu, group);
      CloseScreen(main);
    }
  }

  EXPECT_TRUE(prompter->dialogs.empty()) << prompter->dialogs.size() << " dialogs were not opened";
  for (const char* cls : {"wm::TMainFrm",
                          "wm::TfrmLogin",
                          "wm::TfrmAddUser",
                          "wm::TProgressFrm",
                          "wm::SystemMessageDialog",
                          "wm::TWF2020Frm",
                          "wm::TWF2021Frm",
                          "wm::TWF2022Frm",
                          "wm::TWF2023Frm",
                          "wm::TWF2024Frm",
                          "wm::TWF2025Frm",
                          "wm::TfrmDeleteConfirm",
                          "wm::TWF2032Frm",
                          "wm::TMNowsShowFrm",
                          "wm::TWF2034Frm",
                          "wm::TWF2035Frm",
                          "wm::TWF2039Frm",
                          "QPrintPreviewDialog",
                          "wm::TfrmAddNewDepmConfirm",
                          "wm::TWF2065Frm",
                          "wm::TWF2067frm",
                          "wm::TWF2061Frm",
                          "wm::TWF2063frm",
                          "wm::TWF2069Frm",
                          "wm::TWF4011Frm",
                          "wm::TWF2120Frm",
                          "wm::TWF2050Frm",
                          "wm::TWF2052Frm",
                          "wm::TWF2053Frm",
                          "wm::TWF5010Frm",
                          "wm::TWF5014frm",
                          "wm::TWF5016Frm",
                          "wm::TWF5012Frm"})
    EXPECT_TRUE(watcher.Seen(cls)) << cls << " was not opened";
  for (const char* cls : {"wm::TWF3020Frm", "wm::TWF3021Frm", "wm::TWF3022Frm", "wm::TWF3023Frm", "wm::TWF3025Frm"})
    EXPECT_TRUE(watcher.Seen(cls)) << cls << " was not opened";
  std::ostringstream seen;
  for (const auto& [name, times] : watcher.seen) seen << name << " ";
  EXPECT_TRUE(watcher.misfits.empty()) << [&] {
    std::string all;
    for (const std::string& m : watcher.misfits) all += m + "\n";
    return all;
  }() << "seen: " << seen.str();
}

}  // namespace
}  // namespace wm
