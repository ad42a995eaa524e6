// The parental-leave case screens driven through their controls on a real
// agency database, with the month computed and declared by the real modules.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <cstdio>
#include <filesystem>

#include "ui/DbQueryModel.h"
#include "ui/RocDateEdit.h"
#include "ui/uWF2065.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"
#include "personnel/Cases.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/uWF2010.h"
#include "personnel/ui/uWF2020.h"
#include "personnel/ui/uWF2023.h"
#include "personnel/ui/uWF3020.h"
#include "personnel/ui/uWF3021.h"
#include "personnel/ui/uWF3022.h"
#include "personnel/ui/uWF3023.h"
#include "personnel/ui/uWF3025.h"
#include "support/Process.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;
using Handler = std::function<int(QDialog&)>;

// Serial that the tests expect for the first case opened on a fresh agency database. Each test
// compares the list's current serial or the stored case against it.
constexpr const char* kFirstCase = "11305153760000000001";

// Returns the item data of the named combo box, not its shown text. Tests therefore compare
// against codes such as "1" or "0190".
std::string Chosen(QWidget& parent, const char* name) {
  return Child<QComboBox>(parent, name)->currentData().toString().toStdString();
}

// Sends one mouse event straight to the widget. A release or a move carries an empty set of held
// buttons, and a press carries the left button. The point is mapped to global coordinates through
// mapToGlobal.
void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                       ? Qt::MouseButtons(Qt::NoButton)
                                       : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Presses and releases at the widget's centre, then runs processEvents. This lets slots triggered
// by the click, such as a dialog opened from a line edit, run before the caller reads any result.
void ClickWithMouse(QWidget* w) {
  const QPoint at = w->rect().center();
  Mouse(w, QEvent::MouseButtonPress, at);
  Mouse(w, QEvent::MouseButtonRelease, at);
  QApplication::processEvents();
}

// Alt+Down opens the list; Down or Up until the item of the code is marked; Enter.
void PickByKeys(QComboBox* box, const std::string& code) {
  // findData searches the item data. A code that is not in the box fails here, before any key is
  // sent.
  const int row = box->findData(QString::fromStdString(code));
  ASSERT_GE(row, 0) << box->objectName().toStdString() << " has no " << code;
  // Alt+Down opens the popup list. processEvents lets the popup show before its view is checked
  // for visibility.
  Key(box, Qt::Key_Down, Qt::AltModifier);
  QApplication::processEvents();
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(view && view->isVisible()) << "no list";
  // Moves one row per key toward the target row. The guard of 200 ends the loop if a key stops
  // moving the current index, and the ASSERT that follows reports that case.
  for (int guard = 0; guard < 200 && view->currentIndex().row() != row; ++guard)
    Key(view, view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(view->currentIndex().row(), row);
  // Return commits the marked item and closes the popup. The last check proves the box itself took
  // the item.
  Key(view, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(box->currentIndex(), row);
}

// Empties the box with Ctrl+A and Delete and types the text key by key.
void TypeOver(QLineEdit* e, const QString& text) {
  // Focus comes first so the key events reach the editor the same way a user's keys would. The
  // cursor is then set to the start so typing begins at the first position, whatever Delete left
  // behind.
  e->setFocus();
  Key(e, Qt::Key_A, Qt::ControlModifier);
  Key(e, Qt::Key_Delete);
  e->setCursorPosition(0);
  Type(e, text);
}
// Reads Value() back after typing. A date that the editor refused or reformatted fails at the
// field named in the message.
void TypeDate(QWidget& parent, const char* name, const std::string& digits) {
  auto* e = Child<RocDateEdit>(parent, name);
  TypeOver(e, QString::fromStdString(digits));
  ASSERT_EQ(e->Value(), digits) << name;
}

// Clicks the case's row in the list's grid with the mouse.
void ClickCase(TWF3020Frm& list, const std::string& sn) {
  // Reopen reloads the list's rows. Without it, a case posted directly through PersonnelOps after
  // the window opened would not be found.
  list.Reopen();  // a case opened outside the window shows after a reopen
  int row = -1;
  for (int i = 0; i < list.model()->RowCount(); ++i)
    if (list.model()->FieldText(i, "SN") == sn) row = i;
  ASSERT_GE(row, 0) << sn << " not in the list";
  QTableView* grid = list.grid();
  // Clicks the centre of column 1 of the row. visualRect gives viewport coordinates, which is why
  // the events go to grid->viewport() and not to the grid itself.
  const QPoint at = grid->visualRect(list.model()->index(row, 1)).center();
  Mouse(grid->viewport(), QEvent::MouseButtonPress, at);
  Mouse(grid->viewport(), QEvent::MouseButtonRelease, at);
  QApplication::processEvents();
  ASSERT_EQ(list.CurrentSn(), sn);
}

// Answers a titled question box with the button, recording title and text.
Handler Answer(QMessageBox::StandardButton button, std::vector<std::string>* asked = nullptr) {
  // Captures the button and the pointer by value, so the handler stays valid after the caller
  // returns. A null pointer records nothing; otherwise each entry is "title|text". The reference
  // dynamic_cast throws std::bad_cast if the dialog is not a QMessageBox.
  return [=](QDialog& d) {
    auto& box = dynamic_cast<QMessageBox&>(d);
    if (asked) asked->push_back(box.windowTitle().toStdString() + "|" + box.text().toStdString());
    // Clicking the standard button closes the box. Its result is then handed back as the dialog's
    // exit code.
    box.button(button)->click();
    return d.result();
  };
}

// The defaults describe a plain continued case: kind 1, level kind 1, point "0200", running from
// 1130501 to 1131231. Each test overrides only the fields it needs.
struct NewCaseInput {
  std::string id, name = "林美美", kind = "1", levk = "1", leve = "0200";
  std::string start = "1130501", end = "1131231";
  bool deferred = false;
  // When this is set, TypeCase picks "2" in cbbHADK1 first, which enables the former-number field,
  // and then types into it.
  std::string formerCase;  // taken over from another agency
};

// Types a new case into the joining screen and presses 確定.
Handler TypeCase(NewCaseInput in) {
  // The input is captured by value because the handler runs later, when the joining screen opens.
  return [in](QDialog& d) {
    // EXPECT is used rather than ASSERT because this lambda returns int, and ASSERT can only be
    // used in functions returning void.
    EXPECT_NE(dynamic_cast<TWF3021Frm*>(&d), nullptr);
    TypeOver(Child<QLineEdit>(d, "DBeditIDNO"), QString::fromStdString(in.id));
    TypeOver(Child<QLineEdit>(d, "DBeditNAME"), QString::fromStdString(in.name));
    TypeDate(d, "DBeditSTDT", in.start);
    TypeDate(d, "DBeditEDDT", in.end);
    PickByKeys(Child<QComboBox>(d, "DBcbbKIND"), in.kind);
    PickByKeys(Child<QComboBox>(d, "DBcbbLEVK"), in.levk);
    PickByKeys(Child<QComboBox>(d, "DBcbbLEVE"), in.leve);
    // "P" switches the payment to deferred. When deferred is not set, the box keeps the value the
    // screen chose.
    if (in.deferred) PickByKeys(Child<QComboBox>(d, "cbbPOST"), "P");
    if (!in.formerCase.empty()) {
      PickByKeys(Child<QComboBox>(d, "cbbHADK1"), "2");
      TypeOver(Child<QLineEdit>(d, "DBeditSN_PRE"), QString::fromStdString(in.formerCase));
    }
    // SpeedButton2 is the confirm button. If validation keeps the screen open, the returned result
    // is whatever the dialog holds at that moment.
    Click(d, "SpeedButton2");
    return d.result();
  };
}

// Handler for the exit screen. It optionally records the reason that the screen prefilled before
// anything is typed, then types the exit date and confirms.
Handler ExitOn(std::string date, std::string* reason = nullptr) {
  return [=](QDialog& d) {
    EXPECT_NE(dynamic_cast<TWF3023Frm*>(&d), nullptr);
    if (reason) *reason = Text(d, "edtReason");
    TypeDate(d, "DBEdit3", date);
    Click(d, "SpeedButton2");
    return d.result();
  };
}

class CaseScreensTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so f exists before calc and f.folder() can be
  // used here. App() ensures a QApplication exists before any widget is built.
  CaseScreensTest() : calc((f.folder() / "sala").string()) {
    App();
    // As a follower, calc receives the postings made through the data module. The destructor
    // removes it only after the windows are gone.
    f.dm().AddFollower(&calc);
    EXPECT_TRUE(f.MakeAgency().WorkAllowed());
  }
  ~CaseScreensTest() override {
    // The list window is a singleton outside the fixture. Deleting it prevents the next test's
    // CaseList from returning a stale window. processEvents runs deferred deletions before calc
    // stops following.
    if (TWF3020Frm* w = TWF3020Frm::Instance()) delete w;
    delete menu;
    QApplication::processEvents();
    f.dm().RemoveFollower(&calc);
  }

  // Creates the menu lazily on first use; the same menu serves the rest of the test.
  TWF2010Frm* Menu() {
    if (!menu) menu = new TWF2010Frm(f.dm());
    return menu;
  }
  // The menu's new-scheme choice: the case list window.
  TWF3020Frm* CaseList() {
    // Item 3 followed by BitBtn1Click runs the menu entry as if its button were pressed. The
    // result is the singleton, so repeated calls return the same pointer.
    Menu()->SetItemIndex(3);
    menu->BitBtn1Click();
    return TWF3020Frm::Instance();
  }
  // Posts a case directly through PersonnelOps, bypassing the screens. Tests use it to set up a
  // case before acting on it through the list. The deferred flag chooses the payment option.
  CaseRecord Opened(const std::string& idno, const std::string& start, bool deferred) {
    CaseRecord c = NewCase(f.session());
    c.IDNO = idno;
    c.NAME = "王小明";
    c.KIND = "1";
    c.LEVK = "1";
    c.LEVE = "0190";
    c.STDT = start;
    c.EDDT = "1141231";
    SetPaymentChoice(c, deferred);
    return PostCaseJoining(f.dm(), c);
  }
  CaseRecord Case(const std::string& sn) { return ReadCase(f.db(), sn).value(); }
  int64_t Events(const std::string& sn) {
    // value_or(-1) keeps a failed count distinct from a case with no events.
    return f.db().QueryInt("select count(*) from NUR_HIST where SN = :sn", {{":sn", sn}}).value_or(-1);
  }
  std::string LastMessage() { return prompter->LastMessage(); }

  AgencyFixture f;
  TCalcDM1 calc;
  PrompterScope prompter;
  TWF2010Frm* menu = nullptr;
};

// ---------------------------------------------------------------- the whole road

TEST_F(CaseScreensTest, ParentalLeaveCaseFromTheLeavingThroughTheMonthToTheReturn) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  Menu()->SetItemIndex(0);
  menu->BitBtn1Click();
  // LastRoster is the roster window that menu item 0 opened.
  TWF2020Frm* roster = menu->LastRoster();
  ASSERT_TRUE(roster);

  // The joining comes filled from the leaving and the roster.
  Handler joining = [&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "育嬰自繳加入<<WF3021>>");
    EXPECT_EQ(Text(d, "DBeditIDNO"), id);
    EXPECT_EQ(Text(d, "DBeditNAME"), "王小明");
    // The start date comes from the leaving dated 1130510; the name, kind and point come from the
    // roster. Only the end date is typed.
    EXPECT_EQ(Child<RocDateEdit>(d, "DBeditSTDT")->Value(), "1130510");
    EXPECT_EQ(Chosen(d, "DBcbbKIND"), "1");
    EXPECT_EQ(Chosen(d, "DBcbbLEVK"), "1");
    EXPECT_EQ(Chosen(d, "DBcbbLEVE"), "0190");
    EXPECT_EQ(Chosen(d, "cbbPOST"), "C");
    EXPECT_EQ(Text(d, "lblPOST"), "(繼續按月繳付)");
    EXPECT_EQ(Text(d, "DBeditSN"), kFirstCase);
    EXPECT_FALSE(Child(d, "DBeditSN_PRE")->isEnabled());
    EXPECT_EQ(Child<RocDateEdit>(d, "DBeditHPRDT")->Value(), "11305");
    TypeDate(d, "DBeditEDDT", "1131231");
    Click(d, "SpeedButton2");
    return d.result();
  };
  // The leaving for parental leave, answered Yes.
  prompter->OnDialog([&](QDialog& d) {
    prompter->OnDialog(Answer(QMessageBox::Yes));
    prompter->OnDialog(joining);
    TypeDate(d, "DBEdit3", "1130510");
    PickByKeys(Child<QComboBox>(d, "DBLookupComboBox1"), "G");
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*roster, "SpeedButton5");
  // An empty queue shows that every queued handler was used, meaning each expected dialog did
  // appear.
  EXPECT_TRUE(prompter->dialogs.empty());
  EXPECT_EQ(ReadPerson(f.db(), id)->Paddk, "G");

  TWF3020Frm* list = TWF3020Frm::Instance();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->windowTitle(), "育嬰留停自繳<<WF3020>>");
  EXPECT_EQ(list->CurrentSn(), kFirstCase);
  EXPECT_EQ(Text(*list, "edtSTDT"), "113年05月10日");
  EXPECT_EQ(Text(*list, "edtEDDT"), "113年12月31日");
  EXPECT_EQ(Text(*list, "edtHADDK"), "加入");
  EXPECT_EQ(Text(*list, "edtHADK1"), "續繳");
  EXPECT_EQ(Text(*list, "edtLEVK"), f.dm().CodeText("C8", "1"));

  // The month charges the case: its lines, (D) and the declaration's case line.
  NullProgress progress;
  // Computing month 11305 charges the case. The charge is taken as the sum of CSMON over the
  // case's lines.
  ASSERT_TRUE(calc.MakeMonthCurrent("11305", f.prompter(), progress));
  const int64_t charged =
      f.db().QueryInt("select sum(CSMON) from NUR_CLIST where SN = :sn", {{":sn", kFirstCase}}).value_or(0);
  EXPECT_GT(charged, 0);
  const std::optional<MoneyRow> money = calc.ReadMoney("11305", "1");
  ASSERT_TRUE(money);
  // Ties three figures together: the case lines, MNSMONY of kind "1", and n of the first declared
  // kind must all be equal.
  EXPECT_EQ(money->MNSMONY, charged);
  const DeclarationPlaintext plain = BuildDeclarationPlaintext(f.db(), "11305");
  const Declaration declared = ParseDeclarationPlaintext(plain.bytes, plain.agencyCode);
  EXPECT_EQ(declared.kinds[0].n, charged);
  int caseLines = 0;
  // Only parental-leave change lines count, and exactly one must carry this case with adk1 "1" and
  // the start date.
  for (const DeclarationChange& c : declared.changes) {
    if (!c.parentalLeave) continue;
    ++caseLines;
    EXPECT_EQ(c.caseNo, kFirstCase);
    EXPECT_EQ(c.idno, id);
    EXPECT_EQ(c.adk1, "1");
    EXPECT_EQ(c.date, "1130510");
  }
  EXPECT_EQ(caseLines, 1);

  // The return to duty ends the case and points to the roster's joining.
  std::string reason;
  prompter->OnDialog(ExitOn("1130520", &reason));
  Click(*list, "btnReturn");
  EXPECT_EQ(reason, "回職/自繳退出");
  EXPECT_EQ(LastMessage(), case_msg::kReturnToDutyHint);
  EXPECT_EQ(Text(*list, "edtHADDK"), "退出");
  EXPECT_EQ(Text(*list, "edtHADK1"), "回職/自繳退出");
  // The end date is the day before the return: a return on 1130520 shows 113年05月19日, while RTNDT
  // keeps 1130520.
  EXPECT_EQ(Text(*list, "edtEDDT"), "113年05月19日");
  EXPECT_EQ(Case(kFirstCase).RTNDT, "1130520");
  // Ended: the list refuses a second exit and a salary-point change.
  for (const char* button : {"btnReturn", "btnSalary"}) {
    Click(*list, button);
    EXPECT_EQ(LastMessage(), case_msg::kCaseEnded) << button;
  }
  // Two events: the joining and the exit.
  EXPECT_EQ(Events(kFirstCase), 2);
  EXPECT_TRUE(prompter->dialogs.empty());
}

// ---------------------------------------------------------------- joining and early payment

TEST_F(CaseScreensTest, DeferredCaseTypedInTheListIsPaidEarlyOnceThenRefused) {
  TWF3020Frm* list = CaseList();
  ASSERT_TRUE(list);
  const std::string id = f.Id(2);
  // Deferred without a start date asks for it; the limits are error dialogs.
  prompter->OnDialog([&](QDialog& d) {
    TypeOver(Child<QLineEdit>(d, "DBeditIDNO"), QString::fromStdString(id));
    PickByKeys(Child<QComboBox>(d, "cbbPOST"), "P");
    EXPECT_EQ(LastMessage(), case_msg::kEnterStartForDeferred);
    EXPECT_EQ(Text(d, "lblPOST"), "(遞延三年繳付)");
    NewCaseInput in;
    in.id = id;
    in.start = "1100331";
    in.kind = "2";
    TypeOver(Child<QLineEdit>(d, "DBeditNAME"), QString::fromStdString(in.name));
    TypeDate(d, "DBeditSTDT", in.start);
    TypeDate(d, "DBeditEDDT", in.end);
    PickByKeys(Child<QComboBox>(d, "DBcbbKIND"), in.kind);
    PickByKeys(Child<QComboBox>(d, "DBcbbLEVK"), in.levk);
    PickByKeys(Child<QComboBox>(d, "DBcbbLEVE"), in.leve);
    Click(d, "SpeedButton2");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(prompter->errors.empty());
    // Guarded so back() is never called on an empty vector once the EXPECT above has failed.
    if (!prompter->errors.empty()) {
      EXPECT_EQ(prompter->errors.back().second, case_msg::kDeferredTooEarly);
    }
    TypeDate(d, "DBeditSTDT", "1120101");
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*list, "btnAdd");
  ASSERT_EQ(list->CurrentSn(), kFirstCase);
  EXPECT_TRUE(Child<QCheckBox>(*list, "chkPOST")->isChecked());
  // Deferred from 1120101, the list shows 115年01月 as the payment start month.
  EXPECT_EQ(Text(*list, "edtPOST_STYM"), "115年01月");
  EXPECT_EQ(list->Kind(), "2");  // the educators' tab

  // No (the default) writes nothing; Yes pays early and ends the case.
  std::vector<std::string> asked;
  // Answering No writes nothing, so the count stays at 1. The following Yes adds the early-payment
  // event.
  prompter->OnDialog(Answer(QMessageBox::No, &asked));
  Click(*list, "btnEarly");
  EXPECT_EQ(Events(kFirstCase), 1);
  prompter->OnDialog(Answer(QMessageBox::Yes, &asked));
  Click(*list, "btnEarly");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "育嬰全額自繳選項|是否辦理「提前一次繳」?");
  // Early payment ends the case at 1130430, which the list shows as 113年04月30日.
  EXPECT_EQ(LastMessage(), "提前一次繳至1130430，請至新增功能加入剩餘留停自繳日期");
  EXPECT_EQ(Events(kFirstCase), 2);
  EXPECT_EQ(Text(*list, "edtHADK1"), "提前一次繳");
  EXPECT_EQ(Text(*list, "edtEDDT"), "113年04月30日");

  // Refused twice: the same case again, and a continued case.
  Click(*list, "btnEarly");
  EXPECT_EQ(LastMessage(), case_msg::kAlreadyPaidEarly);
  // A continued case posted directly. It appears only on the kind "1" tab.
  const CaseRecord continued = Opened(f.Id(3), "1130501", false);
  // The civil servants' tab, clicked.
  auto* tabs = Child<QTabBar>(*list, "TabControl1");
  // The tab is switched with mouse events on its rectangle, so the tab bar's own click handling
  // runs.
  Mouse(tabs, QEvent::MouseButtonPress, tabs->tabRect(0).center());
  Mouse(tabs, QEvent::MouseButtonRelease, tabs->tabRect(0).center());
  ASSERT_EQ(list->Kind(), "1");
  ClickCase(*list, continued.SN);
  Click(*list, "btnEarly");
  EXPECT_EQ(LastMessage(), case_msg::kNotDeferred);
  // The refusal leaves the event counts of both cases unchanged.
  EXPECT_EQ(Events(kFirstCase), 2);
  EXPECT_EQ(Events(continued.SN), 1);
  EXPECT_TRUE(prompter->dialogs.empty());
}

TEST_F(CaseScreensTest, CaseTakenOverFromAnotherAgencyKeepsTheFormerNumber) {
  TWF3020Frm* list = CaseList();
  ASSERT_TRUE(list);
  NewCaseInput in;
  in.id = f.Id(4);
  in.formerCase = "11204013800000000007";
  // Picking "1" again must disable and empty the former number. The same dialog is then handed to
  // TypeCase, which picks "2" again and types the real number.
  prompter->OnDialog([&](QDialog& d) {
    // 新案 disables the former number again and empties it.
    PickByKeys(Child<QComboBox>(d, "cbbHADK1"), "2");
    EXPECT_TRUE(Child(d, "DBeditSN_PRE")->isEnabled());
    TypeOver(Child<QLineEdit>(d, "DBeditSN_PRE"), QStringLiteral("X"));
    PickByKeys(Child<QComboBox>(d, "cbbHADK1"), "1");
    EXPECT_FALSE(Child(d, "DBeditSN_PRE")->isEnabled());
    EXPECT_EQ(Text(d, "DBeditSN_PRE"), "");
    return TypeCase(in)(d);
  });
  Click(*list, "btnAdd");
  ASSERT_EQ(list->CurrentSn(), kFirstCase);
  EXPECT_EQ(Text(*list, "edtSN_PRE"), in.formerCase);
  EXPECT_EQ(Case(kFirstCase).SN_PRE, in.formerCase);

  NullProgress progress;
  ASSERT_TRUE(calc.MakeMonthCurrent("11305", f.prompter(), progress));
  const DeclarationPlaintext plain = BuildDeclarationPlaintext(f.db(), "11305");
  const Declaration declared = ParseDeclarationPlaintext(plain.bytes, plain.agencyCode);
  bool found = false;
  for (const DeclarationChange& c : declared.changes)
    if (c.parentalLeave && c.caseNo == kFirstCase) found = c.previousCaseNo == in.formerCase;
  EXPECT_TRUE(found);
}

// ---------------------------------------------------------------- changes and history

TEST_F(CaseScreensTest, TransferWithThePickerWritesTheReceivingAgencyAndTheKindByState) {
  const CaseRecord running = Opened(f.Id(1), "1130501", false);
  // The second case is deferred and already exited with kind "4". The transfer screen gives it
  // exit kind "5", while the running case gets "3".
  const CaseRecord returned = Opened(f.Id(2), "1120101", true);
  PostCaseExit(f.dm(), returned.SN, "4", "1130510");
  TWF3020Frm* list = CaseList();
  ASSERT_TRUE(list);

  // A deferred case whose holder has returned: "5", agency chosen by a click.
  ClickCase(*list, returned.SN);
  std::string reason, shown;
  prompter->OnDialog([&](QDialog& d) {
    auto& frm = dynamic_cast<TWF3023Frm&>(d);
    EXPECT_EQ(frm.ExitKind(), "5");
    reason = Text(d, "edtReason");
    // Queued from inside the exit handler, so it answers the picker that clicking edt1 opens. The
    // exit screen then shows the agency's name in place of the code.
    prompter->OnDialog([](QDialog& picker) {
      EXPECT_NE(dynamic_cast<TWF2065Frm*>(&picker), nullptr);
      SetText(picker, "edt1", kOtherAgency);
      Click(picker, "BitBtn1");
      return picker.result();
    });
    ClickWithMouse(Child(d, "edt1"));
    shown = Text(d, "edt1");
    TypeDate(d, "DBEdit3", "1130520");
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*list, "btnTransfer");
  EXPECT_EQ(reason, "轉調機關");
  EXPECT_EQ(shown, "測試縣立第一中學");
  std::vector<CaseEvent> events = ReadCaseEvents(f.db(), returned.SN);
  // Three events: the joining, the "4" exit and the transfer. events[0] is the transfer, with the
  // agency code in HNOTE.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].HADDK + events[0].HADK1 + events[0].HNOTE, std::string("55") + kOtherAgency);

  // A running case: "3", without an agency when none was chosen.
  ClickCase(*list, running.SN);
  prompter->OnDialog(ExitOn("1130516"));
  Click(*list, "btnTransfer");
  events = ReadCaseEvents(f.db(), running.SN);
  ASSERT_EQ(events.size(), 2u);
  // No agency was chosen, so HNOTE is empty.
  EXPECT_EQ(events[0].HADDK + events[0].HADK1 + events[0].HNOTE, "35");
  // A transfer dated 1130516 ends the case the day before.
  EXPECT_EQ(Text(*list, "edtEDDT"), "113年05月15日");
  // Transferred: nothing more.
  Click(*list, "btnTransfer");
  EXPECT_EQ(LastMessage(), case_msg::kCaseEnded);
  EXPECT_TRUE(prompter->dialogs.empty());
}

TEST_F(CaseScreensTest, SalaryChangeInTwoEventsDeletedTogetherFromTheHistoryAndPrinted) {
  const CaseRecord c = Opened(f.Id(1), "1130501", false);
  TWF3020Frm* list = CaseList();
  ASSERT_TRUE(list);
  ClickCase(*list, c.SN);

  std::string offered;
  prompter->OnDialog([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "自繳俸點變更<<WF3022>>");
    EXPECT_EQ(Text(d, "edtSN"), c.SN);
    // Read now but checked after the dialog closes: "0200", one step above the case's "0190".
    offered = Chosen(d, "HLEVEDBL");
    // Before the case's date: refused with that date named.
    TypeDate(d, "DBEdit3", "1130430");
    Click(d, "SpeedButton2");
    EXPECT_EQ(LastMessage(), "俸點變更日期不得小於前筆加入生效日期(1130501)，如需整段變俸，生效日期請輸入1130501");
    EXPECT_TRUE(d.isVisible());
    TypeDate(d, "DBEdit3", "1130501");
    PickByKeys(Child<QComboBox>(d, "HLEVEDBL"), "0210");
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*list, "btnSalary");
  EXPECT_EQ(offered, "0200");  // one step above the case's point
  EXPECT_EQ(Text(*list, "edtLEVE"), "0210");
  // Three events: the joining, then the change written as an exit plus a new joining.
  ASSERT_EQ(Events(c.SN), 3);

  // 列印's preview saves the history as PDF and says where it went.
  {
    // SpeedButton1 opens a print preview. The queued file name answers the save dialog, and the
    // handler triggers the actPdf action.
    const fs::path saved = f.folder() / "history.pdf";
    TWF3025Frm hist(f.dm(), *ReadCase(f.db(), c.SN));
    hist.show();
    prompter->files.push_back(saved.string());
    prompter->OnDialog([](QDialog& d) {
      auto* action = d.findChild<QAction*>("actPdf");
      if (!action) {
        ADD_FAILURE() << "no PDF action";
        // Returns 0 without the action so the preview still closes and the test continues.
        return 0;
      }
      action->trigger();
      return 0;
    });
    Click(hist, "SpeedButton1");
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(prompter->LastMessage(), "已存成PDF：" + saved.string());
  }

  const fs::path pdf = f.folder() / "case.pdf";
  prompter->OnDialog([&](QDialog& d) {
    auto& hist = dynamic_cast<TWF3025Frm&>(d);
    EXPECT_EQ(d.windowTitle(), "自繳經歷瀏覽<<WF3025Frm>>");
    EXPECT_EQ(hist.model()->RowCount(), 3);
    EXPECT_EQ(hist.model()->CellText(0, 3), "育嬰全額自繳");
    EXPECT_EQ(hist.model()->CellText(1, 4), "退出");
    EXPECT_EQ(hist.model()->CellText(2, 8), "變俸");
    auto* del = Child<QPushButton>(d, "DeleteBtn");
    // Only the newest row can be deleted until CtrlD runs; after it, row 0 can be deleted as well.
    for (int row : {0, 1, 2}) {
      hist.SetCurrentRow(row);
      EXPECT_EQ(del->isEnabled(), row == 2) << row;
    }
    EXPECT_EQ(Child<QShortcut>(d, "CtrlD")->key(), QKeySequence(Qt::CTRL | Qt::Key_D));
    hist.CtrlD();
    hist.SetCurrentRow(0);
    EXPECT_TRUE(del->isEnabled());
    EXPECT_EQ(hist.Name1(), "身分證字號: " + f.Id(1) + "  姓名: 王小明  案別序號: " + c.SN);
    // Exported before any deletion, so the PDF checked at the end still holds all three events.
    EXPECT_TRUE(hist.ExportPdf(pdf.string()));
    // The newest, the joining of the change, goes with its exit.
    hist.SetCurrentRow(2);
    std::vector<std::string> asked;
    prompter->OnDialog(Answer(QMessageBox::Ok, &asked));
    Click(d, "DeleteBtn");
    EXPECT_EQ(asked, std::vector<std::string>{"刪除確認|確定將這筆經歷刪除?"});
    EXPECT_EQ(hist.model()->RowCount(), 1);
    EXPECT_TRUE(d.isVisible());
    // The only event takes the case with it and closes the history.
    prompter->OnDialog(Answer(QMessageBox::Ok));
    Click(d, "DeleteBtn");
    EXPECT_TRUE(hist.CaseRemoved());
    return d.result();
  });
  // Before the deletions the list shows the new point; the print shows the events.
  Click(*list, "btnHistory");
  EXPECT_FALSE(ReadCase(f.db(), c.SN));
  // The list holds no rows once its only case is gone.
  EXPECT_EQ(list->model()->RowCount(), 0);

  // Skips only the PDF text checks; every assertion above has already run.
  if (!fs::exists("/usr/bin/pdftotext") || !fs::exists("/usr/bin/pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  const auto run = test::OutputOf;
  const std::string text = run("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_NE(text.find(c.SN), std::string::npos) << text;
  EXPECT_NE(text.find("變俸"), std::string::npos) << text;
  EXPECT_NE(text.find("0210"), std::string::npos) << text;
  const std::string info = run("pdfinfo '" + pdf.string() + "'");
  // 842 x 595 points is A4 in landscape.
  EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << info;
}

TEST_F(CaseScreensTest, OneListWindowThatTheMenuBringsBackAndClosesWithIt) {
  TWF3020Frm* first = CaseList();
  ASSERT_TRUE(first);
  // A second menu call returns the same window rather than opening another.
  EXPECT_EQ(CaseList(), first);
  EXPECT_EQ(Child<QToolButton>(*first, "btnEarly")->text(), "提前一次繳");
  EXPECT_EQ(Child<QToolButton>(*first, "btnEarly")->focusPolicy(), Qt::NoFocus);
  // Deleting the menu also disposes of the list window. processEvents lets deferred deletion
  // finish before Instance() is checked.
  delete menu;
  menu = nullptr;
  QApplication::processEvents();
  EXPECT_EQ(TWF3020Frm::Instance(), nullptr);
}

}  // namespace
}  // namespace wm
