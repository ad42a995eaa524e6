// The data-entry menu, the roster window and the change screens, driven
// through their controls on a real agency database.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/uDeleteConfirm.h"
#include "personnel/ui/uWF2010.h"
#include "personnel/ui/uWF2020.h"
#include "personnel/ui/uWF2021.h"
#include "personnel/ui/uWF2022.h"
#include "personnel/ui/uWF2023.h"
#include "personnel/ui/uWF2024.h"
#include "personnel/ui/uWF2025.h"
#include "personnel/ui/uWF2027.h"
#include "personnel/ui/uWF3020.h"
#include "support/Process.h"
#include "ui/DbQueryModel.h"
#include "ui/Enterfrm.h"
#include "ui/RocDateEdit.h"
#include "ui/uWF2065.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;
using Handler = std::function<int(QDialog&)>;

// Matches by the item's data code, not its shown text, so tests can pass codes such as "0190".
// When the code is absent the ASSERT fails the test and returns from this function before the
// index is set.
void Choose(QWidget& parent, const char* name, const std::string& code) {
  auto* box = Child<QComboBox>(parent, name);
  const int i = box->findData(QString::fromStdString(code));
  ASSERT_GE(i, 0) << name << " has no " << code;
  box->setCurrentIndex(i);
}

// Returns the data code of the current item, the same key Choose selects by, rather than the label
// the clerk sees.
std::string Chosen(QWidget& parent, const char* name) {
  return Child<QComboBox>(parent, name)->currentData().toString().toStdString();
}

// Forwards to Key with explicit modifiers, which OpenList needs for Alt+Down.
void KeyWith(QWidget* w, int key, Qt::KeyboardModifiers modifiers) {
  Key(w, key, modifiers);
}

// Builds one synthetic mouse event and delivers it synchronously. A press reports the left button
// both as the acting button and as held; a release reports the left button as the one that changed
// with nothing still held; a move reports no button at all.
void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                       ? Qt::MouseButtons(Qt::NoButton)
                                       : Qt::MouseButtons(Qt::LeftButton);
  // The global position is mapped from the widget-local point, so the event is consistent wherever
  // the window lies on screen.
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The list of a combo box opened with Alt+Down, as a clerk opens it; the
// popup's view (nullptr when no list opened).
QAbstractItemView* OpenList(QComboBox* box) {
  KeyWith(box, Qt::Key_Down, Qt::AltModifier);
  // Lets the popup actually show before its view is queried.
  QApplication::processEvents();
  QAbstractItemView* view = box->view();
  return view && view->isVisible() ? view : nullptr;
}

// Alt+Down, Down or Up until the row is marked, Enter.
void PickByKeys(QComboBox* box, int row) {
  QAbstractItemView* view = OpenList(box);
  ASSERT_TRUE(view) << "no list";
  // At most 200 key presses, so a list that never reaches the row cannot loop forever; the ASSERT
  // below then reports it.
  for (int guard = 0; guard < 200 && view->currentIndex().row() != row; ++guard)
    Key(view, view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
  ASSERT_EQ(view->currentIndex().row(), row);
  // Return commits the marked row to the combo box and closes the popup.
  Key(view, Qt::Key_Return);
  QApplication::processEvents();
}

// Opens the list and clicks its row with the mouse.
void PickByMouse(QComboBox* box, int row) {
  QAbstractItemView* view = OpenList(box);
  ASSERT_TRUE(view) << "no list";
  // Centre of the row's rectangle in viewport coordinates, where the clicks are sent.
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  // Two moves, the second onto the centre, give the view a change of position over the row before
  // the press arrives.
  Mouse(view->viewport(), QEvent::MouseMove, at + QPoint(0, 1));
  Mouse(view->viewport(), QEvent::MouseMove, at);
  Mouse(view->viewport(), QEvent::MouseButtonPress, at);
  Mouse(view->viewport(), QEvent::MouseButtonRelease, at);
  // Lets the popup close and the combo box report the new selection before the caller checks it.
  QApplication::processEvents();
}

// Defaults describe a joining the screen accepts. Designated initializers in the tests override
// only the fields they name. The three transfer-in fields stay empty unless set, and empty ones
// leave their combo boxes untouched.
struct JoinInput {
  std::string id, name = "陳大文", bird = "0700101", date = "1130501";
  std::string kind = "1", levk = "1", leve = "0190", reason = "C";
  std::string hodat{}, holek{}, holev{};  // transfer in
};

// Fills the joining screen and presses 確定.
Handler Join(JoinInput in) {
  // The input is captured by value, so the handler stays valid after the caller's argument is
  // gone.
  return [in](QDialog& d) {
    auto& frm = dynamic_cast<TWF2021Frm&>(d);
    SetText(d, "HidnoDBE", in.id);
    // Runs the identity-number check the way leaving the field would; its result is ignored here,
    // and tests that care call it themselves.
    frm.HidnoDBEExit();
    SetText(d, "PnameDBE", in.name);
    SetText(d, "PbirdDBE", in.bird);
    SetText(d, "HDateDBE", in.date);
    Choose(d, "HKindDBL", in.kind);
    Choose(d, "HlevkDBL", in.levk);
    Choose(d, "HleveDBL", in.leve);
    Choose(d, "HaddkDBL", in.reason);
    if (!in.hodat.empty()) Choose(d, "HOKINDDBL", in.hodat);
    if (!in.holek.empty()) Choose(d, "HOLEKDBL", in.holek);
    if (!in.holev.empty()) Choose(d, "HOLEVDBL", in.holev);
    // SpeedButton2 is 確定. The dialog's result code goes back to the prompter as the value the
    // dialog returned.
    Click(d, "SpeedButton2");
    return d.result();
  };
}

// When offered is given, it receives the salary point the screen proposes before anything is
// typed. An empty reason leaves the reason list as the screen set it.
Handler SalaryChange(std::string date, std::string reason, std::string* offered = nullptr) {
  return [=](QDialog& d) {
    // EXPECT rather than ASSERT, so a wrong screen is reported but the handler still answers the
    // dialog.
    EXPECT_NE(dynamic_cast<TWF2022Frm*>(&d), nullptr);
    if (offered) *offered = Chosen(d, "HLEVEDBL");
    SetText(d, "DBEdit3", date);
    if (!reason.empty()) Choose(d, "HaddkDBL", reason);
    Click(d, "SpeedButton2");
    return d.result();
  };
}

Handler Leave(std::string date, std::string reason) {
  return [=](QDialog& d) {
    EXPECT_NE(dynamic_cast<TWF2023Frm*>(&d), nullptr);
    SetText(d, "DBEdit3", date);
    // The leaving reason is chosen by its code, e.g. "B" for an ordinary leaving or "G" for
    // parental leave in the tests below.
    Choose(d, "DBLookupComboBox1", reason);
    Click(d, "SpeedButton2");
    return d.result();
  };
}

// Answers the agency picker by typing the code into edt1 and pressing BitBtn1.
Handler PickAgency(std::string code) {
  return [code](QDialog& d) {
    EXPECT_NE(dynamic_cast<TWF2065Frm*>(&d), nullptr);
    SetText(d, "edt1", code);
    Click(d, "BitBtn1");
    return d.result();
  };
}

// Answers a titled question box with the button, recording title and text.
Handler Answer(QMessageBox::StandardButton button, std::vector<std::string>* asked = nullptr) {
  // The title and text are joined with '|', the form the tests' expected strings use.
  return [=](QDialog& d) {
    auto& box = dynamic_cast<QMessageBox&>(d);
    if (asked) asked->push_back(box.windowTitle().toStdString() + "|" + box.text().toStdString());
    box.button(button)->click();
    return d.result();
  };
}

// The buttons of a change screen act without taking the focus from the field.
void SpeedButtonsTakeNoFocus(QWidget& screen) {
  // A button that took the focus would pull it from the field being edited and fire that field's
  // exit check before the button acts.
  for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton6"})
    EXPECT_EQ(Child(screen, name)->focusPolicy(), Qt::NoFocus) << name;
}

class PersonnelScreensTest : public ::testing::Test {
 protected:
  // App() is called before any widget is built. The fixture's agency must allow work, or every
  // screen test below would start from a refusal.
  PersonnelScreensTest() {
    App();
    EXPECT_TRUE(f.MakeAgency().WorkAllowed());
  }
  ~PersonnelScreensTest() override {
    // The fixture owns the lazily built menu. Processing events afterwards lets posted work, such
    // as deferred deletions of windows it opened, run while the other members still exist.
    delete menu;
    QApplication::processEvents();
  }

  // The menu confirmed with a person class; the roster window it opened.
  TWF2020Frm* Roster(int choice) {
    // One menu is built and reused, so later calls share its state. In these tests choice 0 lists
    // current staff, 1 those who have left, 2 the old-scheme self-payers, and 3 opens the
    // new-scheme case list.
    if (!menu) menu = new TWF2010Frm(f.dm());
    menu->SetItemIndex(choice);
    // Confirms the way the clerk's 確定 does; LastRoster is the window that confirmation opened, or
    // null when it was refused.
    menu->BitBtn1Click();
    return menu->LastRoster();
  }
  // Collects Pidno in the model's row order, so comparisons with these vectors also check the sort
  // order.
  std::vector<std::string> Ids(TWF2020Frm* roster) {
    std::vector<std::string> ids;
    for (int i = 0; i < roster->model()->RowCount(); ++i) ids.push_back(roster->model()->FieldText(i, "Pidno"));
    return ids;
  }
  // Expects the person to exist. Tests that expect a person to be gone use ReadPerson directly as
  // a truth value instead.
  PersonRow Person(const std::string& id) { return ReadPerson(f.db(), id).value(); }
  int64_t Transfers(const std::string& id) {
    // value_or(0) reads a failed query as no transfers.
    return f.db().QueryInt("select count(*) from trhist where hidno = :id", {{":id", id}}).value_or(0);
  }
  std::string LastMessage() { return prompter->LastMessage(); }

  // Builds the agency database that every screen here works on.
  AgencyFixture f;
  // Intercepts dialogs and messages. Handlers queued with OnDialog answer the dialogs as they
  // open, and messages and errors are recorded for the checks.
  PrompterScope prompter;
  TWF2010Frm* menu = nullptr;
};

// Esc in the roster window (its grid has the focus) closes it.
TEST_F(PersonnelScreensTest, EscClosesTheRosterWindow) {
  // QPointer, because Esc may delete the window; the check accepts a window that is either gone or
  // hidden.
  QPointer<TWF2020Frm> roster = Roster(0);
  ASSERT_TRUE(roster);
  roster->show();
  roster->grid()->setFocus();
  Key(roster->grid(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(roster.isNull() || !roster->isVisible());
}

// ---------------------------------------------------------------- the road of a person

TEST_F(PersonnelScreensTest, JoinChangeLeaveAndRejoinWithTheRosterClassesFollowing) {
  // One person followed through joining, a salary change, leaving, a change after leaving and
  // joining again, with each step checked on the roster and in the database.
  const std::string id = f.Id(1);
  TWF2020Frm* current = Roster(0);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->windowTitle(), "資料登錄<<WF2020>>");
  EXPECT_EQ(current->Count(), 0);

  // joining
  prompter->OnDialog(Join({.id = id}));
  Click(*current, "SpeedButton3");
  // An empty queue shows the handler was used, so the joining screen really opened.
  EXPECT_TRUE(prompter->dialogs.empty());
  EXPECT_EQ(Ids(current), std::vector<std::string>{id});
  EXPECT_EQ(Text(*current, "edtCount"), "1");
  EXPECT_EQ(current->CurrentIdno(), id);
  EXPECT_EQ(Text(*current, "edtPname"), "陳大文");
  EXPECT_EQ(Text(*current, "edtPupdk"), "人員加入");
  EXPECT_EQ(Text(*current, "edtPaddk"), "初任");
  // The work month from the fixture's session, 11305, is shown in the long form.
  EXPECT_EQ(Text(*current, "edtWorkMonth"), "113年05月");
  EXPECT_EQ(Person(id).Porga, "A");

  // salary-point change: one step up is offered
  std::string offered;
  // The screen proposes one step up from the joining point 0190, giving 0200.
  prompter->OnDialog(SalaryChange("1130510", "A", &offered));
  Click(*current, "SpeedButton4");
  EXPECT_EQ(offered, "0200");
  EXPECT_EQ(Text(*current, "edtPleve"), "0200");
  EXPECT_EQ(Text(*current, "edtPupdd"), "113年05月10日");
  EXPECT_EQ(Text(*current, "edtPbird"), "070年01月01日");
  ChangeRecord change = ReadHistory(f.db(), id).front();
  EXPECT_EQ(change.HUPDK, "1");
  // Holev keeps the point before the change.
  EXPECT_EQ(change.Holev, "0190");

  // leaving: the person moves to the staff who have left
  prompter->OnDialog(Leave("1130520", "B"));
  Click(*current, "SpeedButton5");
  EXPECT_EQ(current->Count(), 0);
  // Roster(1) uses the same menu and opens the list of those who have left.
  TWF2020Frm* left = Roster(1);
  EXPECT_EQ(Ids(left), std::vector<std::string>{id});
  // Joining, leaving and identity correction are disabled for a leaver; a salary change stays
  // possible.
  for (const char* b : {"SpeedButton3", "SpeedButton5", "SpeedButton8"}) EXPECT_FALSE(Child(*left, b)->isEnabled());
  EXPECT_TRUE(Child(*left, "SpeedButton4")->isEnabled());

  // a salary-point change after leaving is a leaving "Z"
  prompter->OnDialog([](QDialog& d) {
    EXPECT_EQ(Text(d, "edtaddk"), "退離後變俸");
    EXPECT_TRUE(Child(d, "HaddkDBL")->isHidden());
    SetText(d, "DBEdit3", "1130525");
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*left, "SpeedButton4");
  change = ReadHistory(f.db(), id).front();
  EXPECT_EQ(change.HUPDK, "3");
  EXPECT_EQ(change.HADDK, "Z");
  // HVDAT is the day before the typed date: 1130525 gives 1130524.
  EXPECT_EQ(change.HVDAT, "1130524");

  // joining again: the roster row is reused, the history grows
  TWF2020Frm* again = Roster(0);
  // The handler first checks what the screen loads for a known number, then passes the same dialog
  // to a Join handler to finish.
  prompter->OnDialog([&](QDialog& d) {
    auto& frm = dynamic_cast<TWF2021Frm&>(d);
    SetText(d, "HidnoDBE", id);
    EXPECT_TRUE(frm.HidnoDBEExit());
    EXPECT_TRUE(frm.Rejoining());
    EXPECT_EQ(Text(d, "PnameDBE"), "陳大文");  // stored values shown
    EXPECT_EQ(Text(d, "PbirdDBE"), "070年01月01日");
    return Join({.id = id, .date = "1130528", .reason = "D"})(d);
  });
  Click(*again, "SpeedButton3");
  EXPECT_EQ(Ids(again), std::vector<std::string>{id});
  // Refreshes the leavers' list, which does not follow the rejoining by itself.
  left->TabControl1Change();
  EXPECT_EQ(left->Count(), 0);
  // Five records: joining, salary change, leaving, the change after leaving, and the rejoining.
  EXPECT_EQ(f.HistCount(id), 5);
  EXPECT_EQ(ReadHistory(f.db(), id).front().Hno, 5);
  // A rejoining updates the existing person row rather than adding a second one.
  EXPECT_EQ(f.db().QueryInt("select count(*) from perc"), 1);
  EXPECT_TRUE(prompter->messages().empty()) << LastMessage();
}

TEST_F(PersonnelScreensTest, AJoinedPersonCannotJoinTwiceAndBadNumbersAreRefused) {
  // The person has joined and not left, so a second joining of the same number is refused at the
  // field check.
  f.AddJoining(f.Id(1), "1130401");
  TWF2021Frm frm(f.dm());
  frm.show();
  SetText(frm, "HidnoDBE", f.Id(1));
  EXPECT_FALSE(frm.HidnoDBEExit());
  ASSERT_FALSE(prompter->errors.empty());
  EXPECT_EQ(prompter->errors.back().second, "此人已加入尚未退離");
  // A refused number leaves the screen unchecked, so it cannot be saved.
  EXPECT_FALSE(frm.IdChecked());

  SetText(frm, "HidnoDBE", "A123456788");  // wrong check digit
  EXPECT_FALSE(frm.HidnoDBEExit());
  EXPECT_EQ(prompter->errors.back().second, "身分證字號錯誤");
  // Without an id HistCount counts every record; the one from AddJoining is all there is.
  EXPECT_EQ(f.HistCount(), 1);
}

// Joining date 1130512. A birth date exactly sixteen years earlier, 0970512, is accepted; one day
// later, 0970513, is refused.
TEST_F(PersonnelScreensTest, AgeSixteenBoundary) {
  struct Case {
    const char* bird;
    bool joins;
  } cases[] = {{"0970512", true}, {"0970513", false}};
  int serial = 1;
  for (const Case& c : cases) {
    const std::string id = f.Id(serial++);
    TWF2021Frm frm(f.dm());
    frm.show();
    Join({.id = id, .bird = c.bird, .date = "1130512"})(frm);
    EXPECT_EQ(frm.Saved(), c.joins) << c.bird;
    EXPECT_EQ(f.HistCount(id), c.joins ? 1 : 0) << c.bird;
    if (!c.joins) {
      EXPECT_EQ(LastMessage(), "出生日期不得小於十六歲");
      EXPECT_TRUE(frm.isVisible());  // the screen stays for a correction
    }
  }
}

TEST_F(PersonnelScreensTest, TransferInNeedsTheSameBaseSalary) {
  TWF2021Frm frm(f.dm());
  frm.show();
  // GroupBox2 holds the former agency's fields and stays disabled until a transfer-in reason is
  // chosen.
  auto* former = Child<QGroupBox>(frm, "GroupBox2");
  EXPECT_FALSE(former->isEnabled());
  EXPECT_FALSE(Child(frm, "lbl1")->isVisible());

  // Former kind 1 at point 0200 against a new point of 0190 makes the base salaries differ.
  JoinInput in{.id = f.Id(1), .reason = "B", .hodat = "1", .holek = "1", .holev = "0200"};
  Join(in)(frm);
  EXPECT_TRUE(former->isEnabled());
  EXPECT_EQ(LastMessage(), "調任前後俸(薪)點不同，請查明!");
  EXPECT_FALSE(frm.Saved());
  EXPECT_EQ(f.HistCount(), 0);

  // the same base salary at the former agency (kind 2, point 0190): accepted
  Choose(frm, "HOLEKDBL", "2");
  Choose(frm, "HOLEVDBL", "0190");
  Click(frm, "SpeedButton2");
  ASSERT_TRUE(frm.Saved()) << LastMessage();
  ChangeRecord r = ReadHistory(f.db(), f.Id(1)).front();
  EXPECT_EQ(r.HADDK, "B");
  EXPECT_EQ(r.Hodat, "1");
  EXPECT_EQ(r.Holek, "2");
  EXPECT_EQ(r.Holev, "0190");
}

TEST_F(PersonnelScreensTest, TransferInOnTheSecondIsRefusedForCiviliansOnly) {
  TWF2021Frm civil(f.dm());
  civil.show();
  // Civil staff transferring in on the 2nd of the month are refused.
  Join({.id = f.Id(1), .date = "1130502", .reason = "B"})(civil);
  EXPECT_EQ(LastMessage(), "當月2日(含)以後加入之轉調人員請於下個作業月份辦理異動!");
  EXPECT_FALSE(civil.Saved());

  TWF2021Frm military(f.dm());
  military.show();
  // A military joining at the fixture's agency fails on the agency before the date rule is
  // reached.
  Join({.id = f.Id(2), .date = "1130502", .kind = "3", .levk = "3", .leve = "0100", .reason = "B"})(military);
  EXPECT_EQ(LastMessage(), "本機關應無軍職人員");  // the fixture's agency has no military staff
  EXPECT_FALSE(military.Saved());

  // at an agency that may employ military staff the same transfer passes
  ASSERT_TRUE(f.MakeAgency(kMilitaryAgency).WorkAllowed());
  TWF2021Frm atMilitary(f.dm());
  atMilitary.show();
  Join({.id = f.Id(2), .date = "1130502", .kind = "3", .levk = "3", .leve = "0100", .reason = "B"})(atMilitary);
  ASSERT_TRUE(atMilitary.Saved()) << LastMessage();
  EXPECT_EQ(Person(f.Id(2)).Porga, "A");
}

// ---------------------------------------------------------------- leaving

TEST_F(PersonnelScreensTest, TransferOutOnTheFirstIsAcceptedOnTheFifteenthRefused) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  TWF2020Frm* roster = Roster(0);

  // on the 15th: refused before anything is written
  prompter->OnDialog([&](QDialog& d) {
    prompter->OnDialog(PickAgency(kOtherAgency));
    Leave("1130515", "A")(d);
    // The chosen agency's name stays shown even though the leaving was refused.
    EXPECT_TRUE(Child(d, "edt1")->isVisibleTo(&d));
    EXPECT_EQ(Text(d, "edt1"), "測試縣立第一中學");
    EXPECT_FALSE(dynamic_cast<TWF2023Frm&>(d).Saved());
    // SpeedButton1 leaves the screen without saving.
    Click(d, "SpeedButton1");
    return d.result();
  });
  Click(*roster, "SpeedButton5");
  EXPECT_EQ(LastMessage(), "當月2日(含)以後之轉調人員請於下個作業月份辦理異動!");
  EXPECT_EQ(f.HistCount(id), 1);
  EXPECT_EQ(Transfers(id), 0);

  // on the 1st: the leaving and the transfer record
  prompter->OnDialog([&](QDialog& d) {
    prompter->OnDialog(PickAgency(kOtherAgency));
    return Leave("1130501", "A")(d);
  });
  Click(*roster, "SpeedButton5");
  EXPECT_EQ(f.HistCount(id), 2);
  EXPECT_EQ(Transfers(id), 1);
  EXPECT_EQ(f.db().QueryText("select trdep from trhist where hidno = :id", {{":id", id}}).value_or(""), kOtherAgency);
  EXPECT_EQ(roster->Count(), 0);
}

TEST_F(PersonnelScreensTest, TransferOutWithoutAnAgencyAsksForOne) {
  f.AddJoining(f.Id(1), "1130101");
  // The leaving screen is built directly on the person's row, without a roster.
  TWF2023Frm frm(f.dm(), Person(f.Id(1)));
  frm.show();
  prompter->OnDialog([](QDialog& d) {
    // BitBtn2 closes the picker with no agency.
    Click(d, "BitBtn2");  // the picker is left without a choice
    return d.result();
  });
  Leave("1130501", "A")(frm);
  // With no agency chosen, the name field stays hidden.
  EXPECT_FALSE(Child(frm, "edt1")->isVisibleTo(&frm));
  EXPECT_EQ(LastMessage(), "請選擇轉調機關!");
  EXPECT_EQ(f.HistCount(f.Id(1)), 1);
}

TEST_F(PersonnelScreensTest, ParentalLeaveAsksAboutSelfPaymentAndOpensTheCaseJoining) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  TWF2020Frm* roster = Roster(0);
  std::vector<std::string> asked;
  std::string joiningTitle, joiningId, joiningStart;
  // Two handlers are queued inside: first the self-payment question, then the case joining screen
  // that a Yes opens.
  prompter->OnDialog([&](QDialog& d) {
    prompter->OnDialog(Answer(QMessageBox::Yes, &asked));
    prompter->OnDialog([&](QDialog& joining) {
      joiningTitle = joining.windowTitle().toStdString();
      joiningId = Text(joining, "DBeditIDNO");
      joiningStart = Child<RocDateEdit>(joining, "DBeditSTDT")->Value();
      // Leaving the joining screen without a case still keeps the parental leave already saved.
      Click(joining, "SpeedButton1");  // 離開: no case
      return joining.result();
    });
    return Leave("1130510", "G")(d);
  });
  Click(*roster, "SpeedButton5");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "育嬰全額自繳選項|是否辦理「育嬰留職停薪全額自繳」?〈僅留職停薪請按'否'〉");
  EXPECT_EQ(Person(id).Paddk, "G");
  EXPECT_EQ(joiningTitle, "育嬰自繳加入<<WF3021>>");
  EXPECT_EQ(joiningId, id);
  EXPECT_EQ(joiningStart, "1130510");
  // All three handlers were used: the leaving, the question and the case joining.
  EXPECT_TRUE(prompter->dialogs.empty());

  // Cancel keeps the clerk on the date and writes nothing.
  f.AddJoining(f.Id(2), "1130101");
  TWF2023Frm frm(f.dm(), Person(f.Id(2)));
  frm.show();
  // Cancel on the question leaves the leaving unsaved and asks for no case.
  prompter->OnDialog(Answer(QMessageBox::Cancel));
  Leave("1130510", "G")(frm);
  EXPECT_FALSE(frm.Saved());
  EXPECT_FALSE(frm.SelfPaymentRequested());
  EXPECT_EQ(f.HistCount(f.Id(2)), 1);
}

// ---------------------------------------------------------------- other changes and history

TEST_F(PersonnelScreensTest, IdentityNumberCorrectionMovesEveryRecordAndItsDeletionMovesThemBack) {
  // Id(9) is free, and other is a second person whose number is already taken.
  const std::string oldId = f.Id(1), newId = f.Id(9), other = f.Id(2);
  f.AddJoining(oldId, "1130101");
  f.AddSalaryChange(oldId, "1130301", "0200");
  f.AddJoining(other, "1130101");
  TWF2020Frm* roster = Roster(0);
  ASSERT_TRUE(roster->SelectPerson(oldId));

  // Builds a correction handler for a given new number. The date field starts on the work month's
  // first day, and reason A selects the number correction.
  auto correct = [](std::string value) {
    return [value](QDialog& d) {
      EXPECT_EQ(Text(d, "DBEdit3"), "113年05月01日");  // the work month's first day
      Choose(d, "DBLookupComboBox1", "A");
      SetText(d, "MaskEdit2", value);
      Click(d, "SpeedButton2");
      return d.result();
    };
  };
  // the number of another person is refused
  prompter->OnDialog(correct(other));
  // SpeedButton8 opens the correction for the selected person.
  Click(*roster, "SpeedButton8");
  EXPECT_EQ(LastMessage(), personnel_msg::kIdNumberTaken);
  EXPECT_EQ(f.HistCount(oldId), 2);
  EXPECT_EQ(f.HistCount(other), 1);

  prompter->OnDialog(correct(newId));
  ASSERT_TRUE(roster->SelectPerson(oldId));
  Click(*roster, "SpeedButton8");
  EXPECT_EQ(f.HistCount(oldId), 0);
  // Three records under the new number: the two moved ones plus the correction itself.
  EXPECT_EQ(f.HistCount(newId), 3);
  EXPECT_EQ(roster->CurrentIdno(), newId);  // the list follows the person
  EXPECT_EQ(Text(*roster, "edtPupdk"), "其他異動");

  // the history under the new number; deleting the correction moves everything back
  prompter->OnDialog([&](QDialog& d) {
    auto& hist = dynamic_cast<TWF2025Frm&>(d);
    EXPECT_EQ(hist.model()->RowCount(), 3);
    EXPECT_EQ(hist.model()->CellText(2, 8), oldId);  // 原始資料
    EXPECT_EQ(hist.model()->CellText(2, 4), "身分證號更正");
    // The OK handler is queued before the delete click that asks the question.
    prompter->OnDialog(Answer(QMessageBox::Ok));
    Click(d, "DeleteBtn");
    // Deleting the correction switches the history window back to the old number.
    EXPECT_EQ(hist.Idno(), oldId);
    EXPECT_EQ(hist.model()->RowCount(), 2);
    Click(d, "ExitBtn");
    return d.result();
  });
  Click(*roster, "SpeedButton7");
  EXPECT_EQ(f.HistCount(newId), 0);
  EXPECT_EQ(f.HistCount(oldId), 2);
  EXPECT_FALSE(ReadPerson(f.db(), newId));
  // The earlier salary change is in force again under the old number.
  EXPECT_EQ(Person(oldId).Pleve, "0200");
  EXPECT_EQ(roster->CurrentIdno(), oldId);
}

TEST_F(PersonnelScreensTest, NameCorrectionRefusesASeventhCharacterAndBirthDateSixteenYears) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  TWF2024Frm frm(f.dm(), Person(id));
  frm.show();
  Choose(frm, "DBLookupComboBox1", "B");
  auto* value = Child<QLineEdit>(frm, "MaskEdit2");
  // Six characters are accepted; by the screen's own message they fill the 18-byte limit, and a
  // seventh would exceed it.
  value->setText(QStringLiteral("歐陽司馬上官"));
  value->setText(QStringLiteral("歐陽司馬上官令"));
  EXPECT_EQ(value->text(), "歐陽司馬上官");  // refused, not cut
  EXPECT_EQ(LastMessage(), personnel_msg::kNameTooLong);
  Click(frm, "SpeedButton2");
  ASSERT_TRUE(frm.Saved()) << LastMessage();
  EXPECT_EQ(Person(id).Pname, "歐陽司馬上官");
  // For a name correction, Hodep keeps the old name.
  EXPECT_EQ(ReadHistory(f.db(), id).front().Hodep, "王小明");  // the name before the change

  TWF2024Frm birth(f.dm(), Person(id));
  birth.show();
  // Choice C turns the value field into a date field with a ROC date mask.
  Choose(birth, "DBLookupComboBox1", "C");
  EXPECT_EQ(Child<QLineEdit>(birth, "MaskEdit2")->inputMask(), "000年00月00日;_");
  SetText(birth, "MaskEdit2", "0970502");
  Click(birth, "SpeedButton2");
  EXPECT_EQ(LastMessage(), "出生日期不得小於十六歲");
  EXPECT_FALSE(birth.Saved());
}

TEST_F(PersonnelScreensTest, NameFieldOfTheJoiningRefusesASeventhCharacter) {
  TWF2021Frm frm(f.dm());
  frm.show();
  auto* name = Child<QLineEdit>(frm, "PnameDBE");
  name->setFocus();
  // Typed character by character, so the seventh is refused as it arrives.
  Type(name, QStringLiteral("歐陽司馬上官令"));
  QApplication::processEvents();
  EXPECT_EQ(name->text(), "歐陽司馬上官");
  // The same limit as the correction screen, checked while typing.
  EXPECT_EQ(LastMessage(), "姓名最多18個位元組(6個中文字)，請重新輸入");
}

// Three records. Only the newest may be deleted until Ctrl+D unlocks every row.
TEST_F(PersonnelScreensTest, HistoryDeletesTheNewestOnlyUntilCtrlD) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  f.AddSalaryChange(id, "1130201", "0200");
  f.AddSalaryChange(id, "1130301", "0210");
  TWF2025Frm hist(f.dm(), id);
  hist.show();
  EXPECT_EQ(hist.windowTitle(), "經歷瀏覽<<WF2025Frm>>");
  auto* del = Child<QPushButton>(hist, "DeleteBtn");
  ASSERT_EQ(hist.model()->RowCount(), 3);
  for (int row : {0, 1, 2}) {
    hist.SetCurrentRow(row);
    // Row 2 is the newest, as in the grid of the correction test.
    EXPECT_EQ(del->isEnabled(), row == 2) << row;
  }
  // The shortcut is checked for its key, and the slot is then called directly rather than by
  // sending the key.
  EXPECT_EQ(Child<QShortcut>(hist, "CtrlD")->key(), QKeySequence(Qt::CTRL | Qt::Key_D));
  hist.CtrlD();
  for (int row : {0, 1, 2}) {
    hist.SetCurrentRow(row);
    EXPECT_TRUE(del->isEnabled()) << row;
  }

  // Cancel keeps the record; OK deletes the newest and the roster follows
  hist.SetCurrentRow(2);
  std::vector<std::string> asked;
  prompter->OnDialog(Answer(QMessageBox::Cancel, &asked));
  Click(hist, "DeleteBtn");
  EXPECT_EQ(asked, std::vector<std::string>{"刪除確認|確定將這筆經歷刪除?"});
  EXPECT_EQ(f.HistCount(id), 3);
  prompter->OnDialog(Answer(QMessageBox::Ok));
  Click(hist, "DeleteBtn");
  EXPECT_EQ(f.HistCount(id), 2);
  // Deleting the 0210 change puts the person back on 0200.
  EXPECT_EQ(Person(id).Pleve, "0200");
  // Records remain, so the history window stays open.
  EXPECT_TRUE(hist.isVisible());
}

// A person with one record: deleting it removes the person, and the window closes because it has
// nothing left to show.
TEST_F(PersonnelScreensTest, DeletingTheOnlyRecordRemovesThePersonAndClosesTheHistory) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130501");
  TWF2025Frm hist(f.dm(), id);
  hist.show();
  prompter->OnDialog(Answer(QMessageBox::Ok));
  Click(hist, "DeleteBtn");
  EXPECT_FALSE(ReadPerson(f.db(), id));
  EXPECT_FALSE(hist.isVisible());
}

TEST_F(PersonnelScreensTest, HistoryPrintsOnA4LandscapeToPdf) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  f.AddSalaryChange(id, "1130201", "0200");
  TWF2025Frm hist(f.dm(), id);
  // Name1 is the heading line the printout carries.
  EXPECT_EQ(hist.Name1(), "身分證字號: " + id + "  姓名: 王小明");
  const fs::path pdf = f.folder() / "hist.pdf";
  // The export is checked first; the text checks below are skipped only when the tools are not
  // installed.
  ASSERT_TRUE(hist.ExportPdf(pdf.string()));
  if (!fs::exists("/usr/bin/pdftotext") || !fs::exists("/usr/bin/pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  const auto run = test::OutputOf;
  // -layout keeps the column layout, and '-' sends the text to standard output; the path is
  // single-quoted for the shell.
  const std::string text = run("pdftotext -layout '" + pdf.string() + "' -");
  EXPECT_NE(text.find(id), std::string::npos) << text;
  EXPECT_NE(text.find("王小明"), std::string::npos);
  EXPECT_NE(text.find("晉級"), std::string::npos);  // reason text of the salary-point change
  EXPECT_NE(text.find("1130201"), std::string::npos);
  const std::string info = run("pdfinfo '" + pdf.string() + "'");
  // 842 by 595 points is A4 with the long side across, which is landscape.
  EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << info;  // wider than high
}

// ---------------------------------------------------------------- roster

TEST_F(PersonnelScreensTest, DeletingAPersonWithFiveRecordsMarksEveryMonthStale) {
  // Five records for one person and one record for a control person, who must survive the
  // deletion.
  const std::string id = f.Id(1), other = f.Id(2);
  f.AddJoining(id, "1130101");
  f.AddSalaryChange(id, "1130201", "0200");
  f.AddSalaryChange(id, "1130301", "0210");
  f.AddSalaryChange(id, "1130401", "0220");
  f.AddSalaryChange(id, "1130501", "0190", "D");
  f.AddJoining(other, "1130101");
  ASSERT_EQ(f.HistCount(id), 5);
  TWF2020Frm* roster = Roster(0);
  ASSERT_TRUE(roster->SelectPerson(id));
  // These five months are marked current, so the check after the deletion shows every one of them
  // was marked stale.
  f.MarkMonthsCurrent({"11301", "11302", "11303", "11304", "11305"});

  // the warning, then the question; cancelling either keeps everything
  prompter->OnDialog([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "刪除人員資料");
    EXPECT_NE(dynamic_cast<TfrmDeleteConfirm&>(d).PlainText().indexOf(QStringLiteral("請注意以下說明：")), -1);
    Click(d, "BitBtn2");
    return d.result();
  });
  Click(*roster, "SpeedButton2");
  EXPECT_EQ(f.HistCount(id), 5);

  // BitBtn1 goes on past the warning. The following question comes through the prompter's script,
  // not as a dialog, so Yes is queued there.
  prompter->OnDialog([](QDialog& d) {
    Click(d, "BitBtn1");
    return d.result();
  });
  prompter->script.Then(Prompter::Answer::Yes);
  ASSERT_TRUE(roster->SelectPerson(id));
  Click(*roster, "SpeedButton2");
  EXPECT_EQ(prompter->script.questions.back(), "確定將王小明所有資料刪除?");
  EXPECT_EQ(f.HistCount(id), 0);
  EXPECT_FALSE(ReadPerson(f.db(), id));
  EXPECT_EQ(f.CurrentMonthCount(), 0);
  EXPECT_EQ(f.HistCount(other), 1);
  // Only the control person remains, and the count field follows.
  EXPECT_EQ(roster->Count(), 1);
  EXPECT_EQ(Text(*roster, "edtCount"), "1");
}

TEST_F(PersonnelScreensTest, SearchByNumberNameAndPoint) {
  // Three people with different points, joined as Id(1), Id(2) and Id(3).
  const std::pair<const char*, const char*> people[] = {{"0190", "林一"}, {"0210", "張二"}, {"0200", "張三"}};
  int serial = 1;
  for (const auto& [leve, name] : people) {
    AgencyFixture::Joining j;
    j.leve = leve;
    j.name = name;
    f.AddJoining(f.Id(serial++), "1130101", j);
  }
  TWF2020Frm* roster = Roster(0);
  EXPECT_EQ(roster->SearchField(), "PLEVE");
  // By point, descending: 0210, 0200, 0190 gives Id(2), Id(3), Id(1).
  EXPECT_EQ(Ids(roster), (std::vector<std::string>{f.Id(2), f.Id(3), f.Id(1)}));  // highest point first
  // The prefix "020" first matches 0200, which is Id(3).
  SetText(*roster, "Edit2", "020");
  EXPECT_EQ(roster->CurrentIdno(), f.Id(3));

  // Index 0 searches by number; the list then sorts by number as well.
  Child<QComboBox>(*roster, "ComboBox1")->setCurrentIndex(0);
  EXPECT_EQ(roster->SearchField(), "PIDNO");
  EXPECT_EQ(Ids(roster), (std::vector<std::string>{f.Id(1), f.Id(2), f.Id(3)}));
  // The first nine characters of Id(2) are enough to land on it.
  SetText(*roster, "Edit2", f.Id(2).substr(0, 9));
  EXPECT_EQ(roster->CurrentIdno(), f.Id(2));

  // Index 1 searches by name.
  Child<QComboBox>(*roster, "ComboBox1")->setCurrentIndex(1);
  SetText(*roster, "Edit2", "張");
  EXPECT_EQ(roster->CurrentIdno(), f.Id(3));  // 張三 sorts before 張二
  SetText(*roster, "Edit2", "林");
  EXPECT_EQ(roster->CurrentIdno(), f.Id(1));
  SetText(*roster, "Edit2", "趙");  // nobody: the cursor stays
  EXPECT_EQ(roster->CurrentIdno(), f.Id(1));

  // educators' tab
  roster->findChild<QTabBar*>("TabControl1")->setCurrentIndex(1);
  EXPECT_EQ(roster->Kind(), "2");
  EXPECT_EQ(roster->Count(), 0);
  EXPECT_EQ(Text(*roster, "edtCount"), "0");
}

TEST_F(PersonnelScreensTest, OldSchemeSelfPayersHaveTheirOwnButtons) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  // The person is made an old-scheme self-payer directly in the database.
  f.db().Exec("update perc set pupdk = 'A', paddk = '2' where pidno = :id", {{":id", id}});
  TWF2020Frm* roster = Roster(2);
  EXPECT_EQ(Ids(roster), std::vector<std::string>{id});
  // Joining is disabled, and leaving and identity correction are hidden; SpeedButton10 takes their
  // place.
  EXPECT_FALSE(Child(*roster, "SpeedButton3")->isEnabled());
  EXPECT_TRUE(Child(*roster, "SpeedButton5")->isHidden());
  EXPECT_TRUE(Child(*roster, "SpeedButton8")->isHidden());
  EXPECT_FALSE(Child(*roster, "SpeedButton10")->isHidden());
  EXPECT_EQ(Child<QToolButton>(*roster, "SpeedButton10")->text(), "育嬰自繳退出\n/ 回職復薪");

  // a salary-point change of a self-payer is kind "A" reason "1"
  prompter->OnDialog([](QDialog& d) {
    EXPECT_EQ(Text(d, "edtaddk"), "俸點變更");
    SetText(d, "DBEdit3", "1130501");
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*roster, "SpeedButton4");
  ChangeRecord r = ReadHistory(f.db(), id).front();
  EXPECT_EQ(r.HUPDK, "A");
  EXPECT_EQ(r.HADDK, "1");

  // exit with the return to duty: current staff again
  std::vector<std::string> asked;
  // Confirming without a date is refused first. With a date, the return-to-duty question is
  // answered Yes.
  prompter->OnDialog([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "育嬰自繳人員退出<<WF2027>>");
    Click(d, "SpeedButton2");
    EXPECT_EQ(LastMessage(), "請輸入生效日期");
    SetText(d, "DBEdit3", "1130515");
    prompter->OnDialog(Answer(QMessageBox::Yes, &asked));
    Click(d, "SpeedButton2");
    return d.result();
  });
  Click(*roster, "SpeedButton10");
  EXPECT_EQ(asked, std::vector<std::string>{"回職復薪選項|是否同時辦理回職復薪?"});
  EXPECT_EQ(roster->Count(), 0);
  // Pupdk 2 and Paddk F make the person current staff again.
  EXPECT_EQ(Person(id).Pupdk, "2");
  EXPECT_EQ(Person(id).Paddk, "F");
  // Roster(0) reuses the menu and now lists the person.
  EXPECT_EQ(Ids(Roster(0)), std::vector<std::string>{id});
}

// ---------------------------------------------------------------- menu

TEST_F(PersonnelScreensTest, MenuChecksTheWorkMonthAndTheSalaryTable) {
  menu = new TWF2010Frm(f.dm());
  EXPECT_EQ(menu->windowTitle(), "[WF2010]資料登錄");
  auto* month = Child<RocDateEdit>(*menu, "MaskEdit1");
  // The month is taken from the session's work month, 11305.
  EXPECT_EQ(month->text(), "113/05");
  EXPECT_EQ(Text(*menu, "edt1"), "測試市政府人事處");
  EXPECT_EQ(menu->ItemIndex(), 0);

  // 4 months after the current month: refused, nothing opens
  month->SetValue("11309");
  menu->BitBtn1Click();
  EXPECT_FALSE(menu->LastRoster());
  EXPECT_FALSE(LastMessage().empty());
  EXPECT_EQ(f.session().workMonth, "11305");
  // 3 months after: accepted
  month->SetValue("11308");
  menu->SetItemIndex(1);
  menu->BitBtn1Click();
  ASSERT_TRUE(menu->LastRoster());
  EXPECT_EQ(f.session().workMonth, "11308");
  EXPECT_EQ(f.session().personClass, "1");

  // a month the salary-point table does not cover: refused after the month was taken
  f.clock().Set(CivilDate{2031, 12, 15});
  month->SetValue("12101");
  menu->SetItemIndex(0);
  QPointer<TWF2020Frm> before = menu->LastRoster();
  menu->BitBtn1Click();
  // No new roster opens, yet the month has already been stored before the salary table refused it.
  EXPECT_EQ(menu->LastRoster(), before.data());
  EXPECT_EQ(f.session().workMonth, "12101");
  EXPECT_EQ(LastMessage(), personnel_msg::kNoSalaryTableOffline);

  // the new scheme opens the case list window
  f.clock().Set(CivilDate{2024, 5, 15});
  month->SetValue("11305");
  // Choice 3 opens the case list. The person class is set to "1" first, to show that this choice
  // leaves it alone.
  menu->SetItemIndex(3);
  f.session().personClass = "1";
  menu->BitBtn1Click();
  ASSERT_TRUE(TWF3020Frm::Instance());
  EXPECT_EQ(TWF3020Frm::Instance()->windowTitle(), "育嬰留停自繳<<WF3020>>");
  EXPECT_EQ(f.session().personClass, "1");  // not changed by the new-scheme choice

  // an incomplete agency record stops before any list opens
  f.db().Exec("update ccode set code4 = null");
  menu->SetItemIndex(0);
  menu->BitBtn1Click();
  EXPECT_EQ(LastMessage(), "機關基本資料有誤,請至[系統管理]查看");
}

TEST_F(PersonnelScreensTest, MenuNamesADamagedSalaryTableInsteadOfAMissingYear) {
  menu = new TWF2010Frm(f.dm());
  // The table file is opened once before the damage, so the check below reads a file already in
  // use.
  f.dm().SalaryTableCovers(kSalaStart);  // the table is open, as after any earlier check
  const fs::path sala = f.folder() / "sala";
  {
    // Opening with in|out overwrites the first 4096 bytes in place without truncating the file;
    // the block closes the stream before the click.
    std::fstream out(sala, std::ios::binary | std::ios::in | std::ios::out);
    const std::string junk(4096, 'x');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  Click(*menu, "BitBtn1");
  EXPECT_FALSE(menu->LastRoster());
  EXPECT_NE(LastMessage(), personnel_msg::kNoSalaryTableOffline);
  // The message names the damaged file's path rather than the no-table message.
  EXPECT_NE(LastMessage().find(sala.string()), std::string::npos) << LastMessage();
}

TEST_F(PersonnelScreensTest, MenuIsAnEnterFormThatOffersTheWorkMonthAndExplainsAnEmptyOne) {
  // With no confirmed month, the menu falls back to the clock's month.
  f.session().workMonth.reset();  // nothing confirmed yet in this run
  menu = new TWF2010Frm(f.dm());
  EXPECT_NE(qobject_cast<TEnterForm*>(menu), nullptr);
  auto* month = Child<RocDateEdit>(*menu, "MaskEdit1");
  EXPECT_EQ(month->text(), "113/05");  // this month by the clock

  menu->show();
  QApplication::setActiveWindow(menu);
  month->setFocus();
  // Skipped where the window cannot get keyboard focus, since every check below follows the focus.
  if (QApplication::focusWidget() != month) GTEST_SKIP() << "no keyboard focus on this platform";
  // the choices are one stop, as a radio group is; then the buttons
  Key(month, Qt::Key_Return);
  QWidget* choice = QApplication::focusWidget();
  EXPECT_EQ(choice, Child(*menu, "RadioGroup1_0"));
  auto* confirm = Child(*menu, "BitBtn1");
  // Down from the choices leaves the group for 確定, as a single stop would.
  Key(choice, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), confirm);
  Key(confirm, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), choice);
  Key(choice, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), month);
  // Two Enters from the month reach 確定 without opening anything; opening needs Enter on 確定 itself.
  Key(month, Qt::Key_Return);
  Key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), confirm);
  EXPECT_FALSE(menu->LastRoster());

  // 確定 with an empty month says what is missing and opens nothing
  month->clear();
  Key(confirm, Qt::Key_Return);
  EXPECT_FALSE(menu->LastRoster());
  ASSERT_FALSE(prompter->errors.empty());
  EXPECT_EQ(prompter->errors.back().second, "請輸入完整作業月份/例:090/01");
  EXPECT_EQ(QApplication::focusWidget(), month);
  EXPECT_FALSE(f.session().workMonth);

  // Enter on 確定 with the offered month opens the roster
  month->SetValue("11305");
  confirm->setFocus();
  Key(confirm, Qt::Key_Return);
  EXPECT_TRUE(menu->LastRoster());
  EXPECT_EQ(f.session().workMonth, "11305");
}

TEST_F(PersonnelScreensTest, DataEntryButtonOpensTheMenu) {
  TMainFrm main(f.session(), f.dm());
  // The data-entry screen must be registered before DataBtn has a factory to open.
  RegisterDataEntryScreen(main);
  EXPECT_TRUE(main.HasScreenFactory("DataBtn"));
  main.EnableWorkButtons(true);
  Click(main, "DataBtn");
  QPointer<TWF2010Frm> opened = qobject_cast<TWF2010Frm*>(main.CurrentScreen());
  ASSERT_TRUE(opened);
  // BitBtn2 closes the menu.
  Click(*opened, "BitBtn2");
  // Runs the deferred deletion, so the QPointer shows the menu really was destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(opened.isNull());
}

// ---------------------------------------------------------------- typing

TEST_F(PersonnelScreensTest, DatesAreTypedAsDigitsAndEnterMovesOn) {
  TWF2021Frm frm(f.dm());
  frm.show();
  QApplication::setActiveWindow(&frm);
  auto* bird = Child<RocDateEdit>(frm, "PbirdDBE");
  bird->setFocus();
  bird->setCursorPosition(0);
  // Letters and the slash are dropped and the digits fill the mask: "07a0/0512" becomes 0700512.
  Type(bird, QStringLiteral("07a0/0512"));
  EXPECT_EQ(bird->text(), "070年05月12日");
  EXPECT_EQ(bird->Value(), "0700512");

  auto* id = Child<QLineEdit>(frm, "HidnoDBE");
  id->setFocus();
  Type(id, QStringLiteral("a"));
  EXPECT_EQ(id->text(), "A");  // capitals
  if (QApplication::focusWidget() != id) GTEST_SKIP() << "no keyboard focus on this platform";
  auto* name = Child<QLineEdit>(frm, "PnameDBE");
  // A valid number is set before Enter, so leaving the field runs a check that succeeds.
  SetText(frm, "HidnoDBE", f.Id(5));
  Key(id, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), name);
  EXPECT_TRUE(frm.IdChecked());  // leaving the number checked it
  // Down and Up move between fields like Enter and Shift+Tab.
  Key(name, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), bird);
  Key(bird, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), name);

  // an effective date after the work month is refused when it is typed
  auto* date = Child<RocDateEdit>(frm, "HDateDBE");
  date->setFocus();
  // 1130601 lies after work month 11305.
  date->SetValue("1130601");
  Key(date, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(LastMessage(), "作業日期不得大於作業月份");
  EXPECT_EQ(QApplication::focusWidget(), date);
  // A refused date is not written into the record.
  EXPECT_EQ(frm.record().HDATE, "");

  // 離開 with a half-typed number closes without checking it
  SpeedButtonsTakeNoFocus(frm);
  SetText(frm, "HidnoDBE", "A12");
  Child(frm, "HidnoDBE")->setFocus();
  // Mimics the focus entering the field, so the check on leaving it would be armed.
  frm.HidnoDBEEnter();
  // The counts before the click; both must stay the same.
  const size_t errors = prompter->errors.size(), messages = prompter->messages().size();
  Click(frm, "SpeedButton1");
  QApplication::processEvents();
  EXPECT_FALSE(frm.isVisible());
  EXPECT_EQ(prompter->errors.size(), errors);
  EXPECT_EQ(prompter->messages().size(), messages);
}

TEST_F(PersonnelScreensTest, SalaryPointPickedFromTheListByMouseOrKeysIsKept) {
  const std::string id = f.Id(7);
  TWF2021Frm frm(f.dm());
  frm.show();
  QApplication::setActiveWindow(&frm);
  auto* idEdit = Child<QLineEdit>(frm, "HidnoDBE");
  idEdit->setFocus();
  if (QApplication::focusWidget() != idEdit) GTEST_SKIP() << "no keyboard focus on this platform";
  SetText(frm, "HidnoDBE", id);
  SetText(frm, "PnameDBE", "陳大文");
  SetText(frm, "PbirdDBE", "0700101");
  SetText(frm, "HDateDBE", "1130501");
  auto* kind = Child<QComboBox>(frm, "HKindDBL");
  auto* levk = Child<QComboBox>(frm, "HlevkDBL");
  auto* leve = Child<QComboBox>(frm, "HleveDBL");
  auto* reason = Child<QComboBox>(frm, "HaddkDBL");
  kind->setFocus();
  // Row 0 of the kind list holds code "1".
  PickByKeys(kind, 0);  // the first code: 公務人員
  EXPECT_EQ(frm.record().HKIND, "1");
  levk->setFocus();
  PickByMouse(levk, 0);
  EXPECT_EQ(frm.record().HLEVK, "1");

  // into the point list: it is filled, highest point first
  leve->setFocus();
  QApplication::processEvents();
  // More than three rows, so rows 1 and 2 exist and differ from the first.
  ASSERT_GT(leve->count(), 3);
  // The code is read before picking, so the check compares against what the list offered.
  const std::string third = leve->itemData(2).toString().toStdString();
  PickByKeys(leve, 2);
  EXPECT_EQ(CurrentCode(leve), third);
  EXPECT_EQ(frm.record().HLEVE, third);

  const std::string second = leve->itemData(1).toString().toStdString();
  PickByMouse(leve, 1);
  EXPECT_EQ(CurrentCode(leve), second);
  EXPECT_EQ(frm.record().HLEVE, second);

  reason->setFocus();
  // findData gives the row of reason C for the mouse click.
  PickByMouse(reason, reason->findData(QStringLiteral("C")));
  EXPECT_EQ(frm.record().HADDK, "C");
  Click(frm, "SpeedButton2");
  ASSERT_TRUE(frm.Saved()) << LastMessage();
  // The last pick, the second row, is the point saved both on the person and in the history.
  EXPECT_EQ(Person(id).Pleve, second);
  EXPECT_EQ(ReadHistory(f.db(), id).front().HLEVE, second);
}

TEST_F(PersonnelScreensTest, EnterOnTheLastJoiningFieldMovesToConfirmNotBackToTheNumber) {
  TWF2021Frm again(f.dm());
  again.show();
  QApplication::setActiveWindow(&again);
  auto* id = Child<QLineEdit>(again, "HidnoDBE");
  id->setFocus();
  if (QApplication::focusWidget() != id) GTEST_SKIP() << "no keyboard focus on this platform";
  // Typed rather than set, so the number goes through the field's own input handling.
  Type(id, QString::fromStdString(f.Id(9)));
  Key(id, Qt::Key_Return);
  auto* name = Child<QLineEdit>(again, "PnameDBE");
  EXPECT_EQ(QApplication::focusWidget(), name);
  Type(name, QStringLiteral("林小華"));
  Key(name, Qt::Key_Return);
  auto* bird = Child<RocDateEdit>(again, "PbirdDBE");
  ASSERT_EQ(QApplication::focusWidget(), bird);
  bird->setCursorPosition(0);
  Type(bird, QStringLiteral("0700101"));
  Key(bird, Qt::Key_Return);
  auto* date = Child<RocDateEdit>(again, "HDateDBE");
  ASSERT_EQ(QApplication::focusWidget(), date);
  date->setCursorPosition(0);
  Type(date, QStringLiteral("1130501"));
  Key(date, Qt::Key_Return);
  // In each list, row 0 is picked and Enter then moves to the next field.
  for (const char* list : {"HKindDBL", "HlevkDBL", "HleveDBL"}) {
    auto* box = Child<QComboBox>(again, list);
    ASSERT_EQ(QApplication::focusWidget(), box) << list;
    PickByKeys(box, 0);
    Key(box, Qt::Key_Return);
  }
  auto* reason = Child<QComboBox>(again, "HaddkDBL");
  ASSERT_EQ(QApplication::focusWidget(), reason);
  // The reason is picked by its code's row rather than row 0.
  PickByKeys(reason, reason->findData(QStringLiteral("C")));
  // Enter on the last field: on to 確定, the typed values stay
  Key(reason, Qt::Key_Return);
  QApplication::processEvents();
  auto* confirm = Child<QPushButton>(again, "SpeedButton2");
  EXPECT_EQ(QApplication::focusWidget(), confirm);
  EXPECT_EQ(Text(again, "PnameDBE"), "林小華");
  EXPECT_EQ(Text(again, "PbirdDBE"), "070年01月01日");
  // The number was checked when the focus left it after the first Enter.
  EXPECT_TRUE(again.IdChecked());
  // and Enter there saves
  Key(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(again.Saved()) << LastMessage();
  EXPECT_EQ(Person(f.Id(9)).Pname, "林小華");
}

TEST_F(PersonnelScreensTest, HistoryPreviewExportsPdf) {
  const std::string id = f.Id(1);
  f.AddJoining(id, "1130101");
  TWF2025Frm hist(f.dm(), id);
  hist.show();
  const fs::path pdf = f.folder() / "preview.pdf";
  // The queued path answers the save-file question that the PDF action asks.
  prompter->files.push_back(pdf.string());
  // The preview dialog is answered by triggering its PDF action; it returns 0 either way, and a
  // missing action is reported as a test failure.
  prompter->OnDialog([](QDialog& d) {
    EXPECT_EQ(d.objectName(), "PreviewDialog");
    auto* action = d.findChild<QAction*>("actPdf");
    if (!action) {
      ADD_FAILURE() << "no PDF action";
      return 0;
    }
    action->trigger();
    return 0;
  });
  Click(hist, "SpeedButton1");
  // The prompter records the title and the starting folder of the save question; the folder is
  // EXPDATA under the fixture's folder.
  EXPECT_EQ(prompter->fileTitles, std::vector<std::string>{"存成PDF"});
  EXPECT_EQ(prompter->fileFolders, std::vector<std::string>{(f.folder() / "EXPDATA").string()});
  EXPECT_TRUE(fs::exists(pdf));
  // Over 1000 bytes, so a file with content was written, not just an empty one.
  EXPECT_GT(fs::file_size(pdf), 1000u);
  EXPECT_EQ(LastMessage(), "已存成PDF：" + pdf.string()) << "the clerk is told where it went";
}

}  // namespace
}  // namespace wm
