// The main window, the single-instance guard, the entry-form keys, the
// progress window, the message dialog and the error display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "ui/Enterfrm.h"
#include "ui/SingleInstance.h"
#include "ui/SystemMessage.h"
#include "app/ui/uMain.h"
#include "ui/uProgress.h"
#include "app_ui/UiTestSupport.h"
#include "common/Errors.h"
#include "common/Text.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// These buttons need an open agency. ExpectWorkButtons checks them all together, while
// SpeedButton6, SpeedButton1 and CloseBtn must stay enabled either way.
const char* const kWorkButtons[] = {"DataBtn",      "SpeedButton2", "SpeedButton3",
                                    "SpeedButton4", "SpeedButton7", "SpeedButton8"};

class MainFrmTest : public ::testing::Test {
 protected:
  MainFrmTest() { App(); }
  PrompterScope prompter;
  ProgramFolder pf;
  TDM1& dm() { return *pf.dm; }
  bool Enabled(TMainFrm& m, const char* name) { return Child(m, name)->isEnabled(); }
  void ExpectWorkButtons(TMainFrm& m, bool enabled) {
    for (const char* b : kWorkButtons) EXPECT_EQ(Enabled(m, b), enabled) << b;
    for (const char* b : {"SpeedButton6", "SpeedButton1", "CloseBtn"}) EXPECT_TRUE(Enabled(m, b)) << b;
  }
};

TEST_F(MainFrmTest, CreationPreparesTheProgramFolder) {
  // A SERVER.INI in the program folder is deleted when the main window is built.
  WriteWholeFile(pf.folder / "SERVER.INI", "[x]\n");
  TMainFrm m(pf.session, dm());
  EXPECT_FALSE(fs::exists(pf.folder / "SERVER.INI"));
  for (const char* d : {"DBS", "BACKUP", "EXPDATA", "IMPBACKUP", "TEMP"})
    EXPECT_TRUE(fs::is_directory(pf.folder / d)) << d;
  EXPECT_EQ(Text(m, "Label7"), "V.1137");
  ExpectWorkButtons(m, false);
  for (const char* hidden : {"SpeedButton5", "btn1", "btnbatchimp"}) {
    EXPECT_TRUE(Child(m, hidden)->isHidden()) << hidden;
    EXPECT_FALSE(Child(m, hidden)->isEnabled()) << hidden;
  }
}

TEST(ProgramFoldersTest, NothingIsCreatedWithoutASystemDatabase) {
  TempFolder folder("wm_empty");
  // In a folder with nothing in it, nothing is created. Once a sysbk file is there, the folders
  // are made.
  TMainFrm::EnsureProgramFolders(folder.path());
  EXPECT_TRUE(fs::is_empty(folder.path()));
  WriteWholeFile(folder / "sysbk", "x");
  // A plain file named TEMP blocks that folder. The failure is a UserError naming it, and DBS,
  // made before it, stays.
  WriteWholeFile(folder / "TEMP", "a file where the folder belongs");
  try {
    TMainFrm::EnsureProgramFolders(folder.path());
    ADD_FAILURE() << "no error";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "無法建立.\\TEMP目錄!");
  }
  EXPECT_TRUE(fs::is_directory(folder / "DBS"));
}

TEST_F(MainFrmTest, InformationLabelsFollowTheWindowSize) {
  TMainFrm m(pf.session, dm());
  m.show();
  // Not narrower than the toolbar, whose captions always show whole.
  m.resize(1200, 500);
  QApplication::processEvents();
  ASSERT_EQ(m.height(), 500);
  ASSERT_EQ(m.width(), 1200);
  const struct {
    int label, top, left;
  } places[] = {{1, 300, 296}, {3, 252, 256}, {2, 324, 296}, {4, 348, 296},
                {5, 396, 56},  {6, 420, 56},  {8, 300, 556}, {9, 276, 296}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.label);
    EXPECT_EQ(m.InfoLabel(p.label)->y(), p.top);
    EXPECT_EQ(m.InfoLabel(p.label)->x(), p.left);
  }
}

TEST_F(MainFrmTest, AgencyListOpensTheChosenAgency) {
  pf.OpenSystem();
  dm().CreateAgencyDatabase(kAgency, pf.clock);
  dm().CreateAgencyDatabase(kOtherAgency, pf.clock);
  TMainFrm m(pf.session, dm());
  std::vector<std::string> checkedFor;
  m.SetContactRefresh([&](TMainFrm&, const std::string& code) { checkedFor.push_back(code); });
  int versionChecks = 0;
  m.SetVersionCheck([&](TMainFrm&) { ++versionChecks; });
  // Two activations run the version check only once.
  m.FormActivate();
  m.FormActivate();
  EXPECT_EQ(versionChecks, 1);
  auto* list = Child<QComboBox>(m, "cbb1");
  ASSERT_EQ(list->count(), 2);
  ExpectWorkButtons(m, false);  // no default agency yet

  // A partial code opens nothing and shows no message. Only a whole known code opens the agency.
  list->setEditText("37600");  // typing: nothing yet
  EXPECT_TRUE(prompter->messages().empty());
  ExpectWorkButtons(m, false);
  // Opening an agency sets the session's code, shows its name, runs the contact refresh once for
  // it and stores it as the default.
  list->setEditText(kAgency);
  ExpectWorkButtons(m, true);
  EXPECT_EQ(pf.session.agencyCode, kAgency);
  EXPECT_EQ(Text(m, "lbl1"), dm().GetAgencyName(kAgency));
  EXPECT_EQ(checkedFor, std::vector<std::string>{kAgency});
  EXPECT_EQ(dm().GetDefaultAgency(), kAgency);

  // Clearing the box asks the clerk to choose an agency.
  list->setEditText("");
  EXPECT_EQ(prompter->LastMessage(), "請先選擇繳費機關");

  // a later start opens the default agency at the first activation
  TMainFrm again(pf.session, dm());
  again.FormActivate();
  EXPECT_EQ(Child<QComboBox>(again, "cbb1")->currentText().toStdString(), kAgency);
  ExpectWorkButtons(again, true);
}

// On a 1366-pixel screen every toolbar caption shows whole, the buttons stay
// where they are once an agency (and its name) is chosen, the list shows each
// agency's name beside its code, and 離開 asks before it ends the run.
TEST_F(MainFrmTest, ToolbarKeepsWholeCaptionsInPlaceAndQuittingAsks) {
  pf.OpenSystem();
  dm().CreateAgencyDatabase(kAgency, pf.clock);
  TMainFrm m(pf.session, dm());
  m.SetVersionCheck([](TMainFrm&) {});
  m.SetContactRefresh([](TMainFrm&, const std::string&) {});
  m.resize(1366, 768);
  m.show();
  m.FormActivate();
  QApplication::processEvents();
  // Collects the geometry of every visible tool button and fails any button narrower than its size
  // hint, that is, with its caption cut.
  auto places = [&] {
    std::vector<QRect> r;
    for (QToolButton* b : m.findChildren<QToolButton*>()) {
      if (!b->isVisible()) continue;
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " is cut";
      r.push_back(b->geometry());
    }
    return r;
  };
  const std::vector<QRect> before = places();
  ASSERT_GE(before.size(), 9u);

  auto* list = Child<QComboBox>(m, "cbb1");
  ASSERT_EQ(list->count(), 1);
  // List items show the code, two spaces and the name, while the box keeps only the code once an
  // item is picked.
  EXPECT_EQ(list->itemText(0).toStdString(), std::string(kAgency) + "  " + dm().GetAgencyName(kAgency));
  list->setCurrentIndex(0);  // picked from the list
  QApplication::processEvents();
  EXPECT_EQ(pf.session.agencyCode, kAgency);
  EXPECT_EQ(list->currentText().toStdString(), kAgency) << "the box keeps the code";
  EXPECT_EQ(places(), before) << "the buttons stay in place";

  // The scripted answer must be queued before the click that asks the question.
  prompter->script.Then(Prompter::Answer::No);
  Click(m, "CloseBtn");
  ASSERT_FALSE(prompter->script.questions.empty()) << "離開 ended the run without asking";
  EXPECT_EQ(prompter->script.questions.back(), TMainFrm::kConfirmQuit);
  EXPECT_TRUE(m.isVisible());
  prompter->script.Then(Prompter::Answer::Yes);
  Click(m, "CloseBtn");
  EXPECT_FALSE(m.isVisible());
}

TEST_F(MainFrmTest, MissingDatabaseFileOfTheDefaultAgency) {
  pf.OpenSystem();
  dm().CreateAgencyDatabase(kAgency, pf.clock);
  dm().SetDefaultAgency(kAgency);
  // The agency stays the default while its database file is gone, so the first activation reports
  // the missing file.
  fs::remove(pf.folder / "DBS" / kAgency);
  TMainFrm m(pf.session, dm());
  m.FormActivate();
  EXPECT_EQ(prompter->LastMessage(), "資料庫檔案不存在!請查明!");
  ExpectWorkButtons(m, false);
}

TEST_F(MainFrmTest, AgencyUnknownToTheReferenceListPaysNothing) {
  pf.OpenSystem();
  dm().CreateAgencyDatabase(kNotPayingAgency, pf.clock);
  TMainFrm m(pf.session, dm());
  m.FormActivate();
  // A code that is not on the reference list opens nothing and leaves the work buttons disabled.
  Child<QComboBox>(m, "cbb1")->setEditText(kNotPayingAgency);
  EXPECT_EQ(prompter->LastMessage(), "此機關代碼為不繳費機關!");
  ExpectWorkButtons(m, false);
}

TEST_F(MainFrmTest, ScreensOpenInsideTheWindowAndGiveThePanelsBack) {
  pf.OpenSystem();
  TMainFrm m(pf.session, dm());
  m.show();
  Click(m, "SpeedButton6");  // no screen behind it yet
  EXPECT_EQ(prompter->LastMessage(), TMainFrm::kNotYetAvailable);

  QPointer<QWidget> opened;
  // AddScreen ties a button to a factory. Each click builds a screen inside the main window and
  // hides Panel1 and Panel3 while it is open.
  m.AddScreen("SpeedButton6", [&](TDM1&) -> QWidget* {
    auto* w = new QWidget;
    w->setObjectName("SomeScreen");
    opened = w;
    return w;
  });
  Click(m, "SpeedButton6");
  ASSERT_TRUE(opened);
  EXPECT_EQ(m.CurrentScreen(), opened.data());
  EXPECT_TRUE(m.isAncestorOf(opened));
  EXPECT_FALSE(Child(m, "Panel1")->isVisible());
  EXPECT_FALSE(Child(m, "Panel3")->isVisible());
  opened->close();
  QApplication::processEvents();
  // processEvents does not run deferred deletions, so they are flushed here before checking that
  // the screen is gone and the panels are back.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(opened.isNull());
  EXPECT_TRUE(Child(m, "Panel1")->isVisible());
  EXPECT_TRUE(Child(m, "Panel3")->isVisible());
  EXPECT_EQ(m.CurrentScreen(), nullptr);
}

TEST_F(MainFrmTest, ClosingVacuumsTheOpenDatabase) {
  pf.OpenSystem();
  dm().CreateAgencyDatabase(kAgency, pf.clock);
  TMainFrm m(pf.session, dm());
  m.show();
  m.FormActivate();
  Child<QComboBox>(m, "cbb1")->setEditText(kAgency);
  Db& db = dm().Database1();
  db.Exec("create table scratch (x text)");
  // 200 rows of 500 bytes, then deleted, leave free pages behind. Closing the window must leave
  // freelist_count at 0.
  for (int i = 0; i < 200; ++i) db.Exec("insert into scratch values (:x)", {{":x", std::string(500, 'x')}});
  db.Exec("delete from scratch");
  const auto before = db.QueryInt("pragma freelist_count").value_or(0);
  ASSERT_GT(before, 0);
  m.close();
  // value_or(-1) keeps a failed query from passing as 0.
  EXPECT_EQ(db.QueryInt("pragma freelist_count").value_or(-1), 0);
}

TEST(SingleInstanceTest, SecondStartIsRefusedAndAStaleLockIsNot) {
  App();
  TempFolder dir("wm_lock");
  const QString folder = QString::fromStdString(dir.path().string());
  const QString name = QStringLiteral("winmirl-test-%1").arg(::getpid());
  {
    SingleInstance first(name, folder);
    ASSERT_TRUE(first.Acquire());
    bool asked = false;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { asked = true; });
    // The second instance fails to acquire the lock and signals the first. The loop polls up to 50
    // times, about 30 ms each, for that signal.
    SingleInstance second(name, folder);
    EXPECT_FALSE(second.Acquire());
    for (int i = 0; i < 50 && !asked; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      usleep(10000);
    }
    EXPECT_TRUE(asked);
  }
  // a process that held the lock and died without releasing it
  const QString lockPath = folder + "/" + name + ".lock";
  const pid_t child = fork();
  if (child == 0) {
    QLockFile lock(lockPath);
    // _exit skips destructors, so the QLockFile is never unlocked and its file stays behind as a
    // crash would leave it.
    _exit(lock.tryLock(0) ? 0 : 1);  // exits holding the lock file
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Exit status 0 means the child did take the lock.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(lockPath.toStdString()));
  SingleInstance afterCrash(name, folder);
  EXPECT_TRUE(afterCrash.Acquire());
}

TEST(ErrorDisplayTest, AnEscapedExceptionIsShownAndTheProgramGoesOn) {
  App();
  std::vector<QString> shown;
  WinmirlApplication::SetErrorDisplay([&](const QString& t) { shown.push_back(t); });
  QPushButton button;
  // The exception leaves a slot inside event handling. It must reach the error display once, with
  // its message, and not end the program.
  QObject::connect(&button, &QPushButton::clicked, [] { throw std::runtime_error("boom"); });
  QTimer::singleShot(0, &button, [&] { button.click(); });
  QApplication::processEvents();
  // Reset so later tests do not push into this test's vector after it is gone.
  WinmirlApplication::SetErrorDisplay(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "boom");
}

TEST_F(MainFrmTest, UnreadableSystemDatabaseReachesTheErrorDisplayAndTheListFillsLater) {
  pf.OpenSystem();
  dm().CreateAgencyDatabase(kAgency, pf.clock);
  TMainFrm m(pf.session, dm());
  m.SetVersionCheck([](TMainFrm&) {});
  std::vector<QString> shown;
  WinmirlApplication::SetErrorDisplay([&](const QString& t) { shown.push_back(t); });
  const fs::path sys = pf.folder / "sys";
  const std::string intact = ReadWholeFile(sys).substr(0, 8192);
  auto overwrite = [&](const std::string& bytes) {
    std::fstream out(sys, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  overwrite(std::string(intact.size(), 'x'));

  // the clerk enters the agency list: its filling fails inside the event
  auto* list = Child<QComboBox>(m, "cbb1");
  // A FocusIn event fills the agency list. Its failure, naming the damaged file, goes to the error
  // display, and the list stays empty.
  QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(list, &focusIn);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].contains(QString::fromStdString(sys.string()))) << shown[0].toStdString();
  EXPECT_EQ(list->count(), 0);
  ExpectWorkButtons(m, false);

  // readable again: the next entry fills the list
  overwrite(intact);
  // A second entry after the repair fills the list and adds no error.
  QApplication::sendEvent(list, &focusIn);
  WinmirlApplication::SetErrorDisplay(nullptr);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(list->count(), 1);
}

TEST(EnterFormTest, EnterAndArrowsMoveBetweenFields) {
  App();
  TEnterForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* a = new QLineEdit(&form);
  auto* b = new QLineEdit(&form);
  auto* memo = new QPlainTextEdit(&form);
  auto* c = new QLineEdit(&form);
  for (QWidget* w : std::initializer_list<QWidget*>{a, b, memo, c}) layout->addWidget(w);
  form.show();
  QApplication::setActiveWindow(&form);
  auto press = [](QWidget* w, int key) {
    // Return carries "\r" as text so the plain text edit has a character to insert. Arrow keys
    // carry none.
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : "");
    QApplication::sendEvent(w, &e);
  };
  a->setFocus();
  press(a, Qt::Key_Return);
  EXPECT_EQ(form.focusWidget(), b);
  press(b, Qt::Key_Up);
  EXPECT_EQ(form.focusWidget(), a);
  press(a, Qt::Key_Down);
  press(b, Qt::Key_Down);
  EXPECT_EQ(form.focusWidget(), memo);
  // In a multi-line field Return inserts a line break and Down does not leave it.
  press(memo, Qt::Key_Return);  // a line break, not a move
  EXPECT_EQ(form.focusWidget(), memo);
  EXPECT_EQ(memo->toPlainText(), "\n");
  press(memo, Qt::Key_Down);
  EXPECT_EQ(form.focusWidget(), memo);
}

TEST(ProgressFrmTest, ShowsWithoutBlockingAndFollowsTheWork) {
  App();
  TProgressFrm progress;
  EXPECT_EQ(progress.windowTitle(), "進度顯示");
  EXPECT_EQ(progress.label()->text(), "處理整月清單..");
  Progress& p = progress;
  // An empty text keeps the default label. Step adds to the position: 2 of 8 gives 25, then 2+6=8
  // of 8 gives 100.
  p.Start("", 8);
  EXPECT_TRUE(progress.isVisible());
  EXPECT_FALSE(progress.isModal());
  EXPECT_EQ(progress.label()->text(), "處理整月清單..");
  p.Step(2);
  EXPECT_EQ(progress.bar()->value(), 25);
  p.Step(6);
  EXPECT_EQ(progress.bar()->value(), 100);
  p.Finish();
  EXPECT_FALSE(progress.isVisible());
}

TEST(SystemMessageTest, LooksAsTheSystemDialog) {
  App();
  SystemMessageDialog d(QStringLiteral("資料寫入失敗，請重新處理"), 11);
  EXPECT_EQ(d.windowTitle(), "系統訊息");
  EXPECT_TRUE(d.font().bold());
  EXPECT_EQ(d.font().pointSize(), 11);
  EXPECT_EQ(d.palette().color(QPalette::WindowText), QColor(0, 0, 128));
  // Layout: the label sits at (20,15). The dialog is 40 wider and 120 taller than the label, and
  // the button is centred 50 above the bottom edge.
  EXPECT_EQ(d.label()->pos(), QPoint(20, 15));
  EXPECT_EQ(d.width(), d.label()->width() + 40);
  EXPECT_EQ(d.height(), d.label()->height() + 120);
  EXPECT_EQ(d.button()->text(), "確定");
  EXPECT_EQ(d.button()->y(), d.height() - 50 - d.button()->height());
  EXPECT_EQ(d.button()->x(), (d.width() - d.button()->width()) / 2);
  // The click is queued before exec, so it runs inside exec's event loop and accepts the dialog.
  QTimer::singleShot(0, d.button(), &QPushButton::click);
  EXPECT_EQ(d.exec(), QDialog::Accepted);
}

}  // namespace
}  // namespace wm
