// The batch menus and the yearly salary step screens, driven through their
// controls on a real agency database.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include "ui/DbQueryModel.h"
#include "ui/RocDateEdit.h"
#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "batch/Appraisal.h"
#include "batch/ui/uWF2050.h"
#include "batch/ui/uWF2052.h"
#include "batch/ui/uWF2053.h"
#include "batch/ui/uWF2120.h"
#include "batch/ui/uWF5110.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"

namespace wm {
namespace {

using namespace wm::test;

void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton),
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void ClickAt(QWidget* w, QPoint at) {
  Mouse(w, QEvent::MouseButtonPress, at);
  Mouse(w, QEvent::MouseButtonRelease, at);
  QApplication::processEvents();
}

// The grid row of a person.
int RowOf(TBatchSalaryFrm& s, const std::string& idno) {
  auto* model = static_cast<DbQueryModel*>(s.grid()->model());
  for (int r = 0; r < model->RowCount(); ++r)
    if (model->FieldText(r, "PIDNO") == idno) return r;
  return -1;
}
// A click in the person's 選取 cell.
void ClickTick(TBatchSalaryFrm& s, const std::string& idno) {
  const int row = RowOf(s, idno);
  ASSERT_GE(row, 0) << idno << " is not listed";
  QTableView* grid = s.grid();
  ClickAt(grid->viewport(), grid->visualRect(grid->model()->index(row, 0)).center());
}
// Space on the person's row, after a click on the name.
void SpaceTick(TBatchSalaryFrm& s, const std::string& idno) {
  const int row = RowOf(s, idno);
  ASSERT_GE(row, 0) << idno << " is not listed";
  QTableView* grid = s.grid();
  ClickAt(grid->viewport(), grid->visualRect(grid->model()->index(row, 2)).center());
  Key(grid, Qt::Key_Space);
}
void TypeInto(QWidget& screen, const char* name, const QString& text) {
  auto* edit = Child<QLineEdit>(screen, name);
  edit->setFocus();
  edit->setCursorPosition(0);
  Type(edit, text);
  QApplication::processEvents();
}
// Opens the list's popup and takes the row with Enter.
void PickFromPopup(QWidget& screen, const char* name, int row) {
  auto* box = Child<QComboBox>(screen, name);
  box->setFocus();
  box->showPopup();
  QApplication::processEvents();
  QAbstractItemView* view = box->view();
  view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
  Key(view, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(box->currentIndex(), row) << name;
}
void ClickRadio(QWidget& screen, const char* name) {
  Child<QRadioButton>(screen, name)->click();
}

class AppraisalScreens : public ::testing::Test {
 protected:
  AppraisalScreens() { App(); }
  void SetUp() override { ASSERT_TRUE(f.MakeAgency().WorkAllowed()); }

  void Join(const std::string& idno, const std::string& leve, const std::string& kind = "1") {
    AgencyFixture::Joining j;
    j.kind = kind;
    j.levk = kind == "3" ? "3" : "1";
    j.leve = leve;
    f.AddJoining(idno, "1120101", j);
  }
  std::string Point(const std::string& idno) { return ReadPerson(f.db(), idno)->Pleve; }
  std::string Flag(const std::string& idno) { return ReadPerson(f.db(), idno)->PFLAG; }

  PrompterScope prompter;
  AgencyFixture f;
};

// The whole path of a clerk: the menu, ticks by mouse and by Space, the
// proposed date with the year typed over it, the dry-run summary in the
// question, the run, "執行完畢"; the skipped person keeps a yellow row.
TEST_F(AppraisalScreens, YearlyStepFromTheMenu) {
  const std::string a = f.Id(1), b = f.Id(2), top = f.Id(3), other = f.Id(4), teacher = f.Id(5);
  Join(a, "0190");
  Join(b, "0200");
  Join(top, "0220");
  Join(other, "0190");
  Join(teacher, "0190", "2");

  TWF2120Frm menu(f.dm());
  menu.show();
  bool opened = false;
  prompter->OnDialog([&](QDialog& d) {
    auto* s = dynamic_cast<TWF2050Frm*>(&d);
    EXPECT_NE(s, nullptr);
    if (!s) return 0;
    opened = true;
    EXPECT_EQ(d.windowTitle().toStdString(), "年度考績整批變俸作業<<WF2050Frm>>");
    EXPECT_EQ(Text(d, "lblTotal"), "總人數：4");
    ClickTick(*s, a);
    ClickTick(*s, b);
    SpaceTick(*s, top);
    ClickTick(*s, other);
    ClickTick(*s, other);  // and off again
    EXPECT_EQ(Text(d, "lblSelected"), "目前選取：3");

    auto* date = Child<RocDateEdit>(d, "MaskEdit1");
    ClickAt(date, date->rect().center());
    QApplication::processEvents();
    Type(date, QStringLiteral("113"));
    EXPECT_EQ(date->Value(), "1130101");
    TypeInto(d, "MaskEdit2", QStringLiteral("11305"));

    prompter->script.Then(Prompter::Answer::Yes);
    Click(d, "BitBtn1");
    EXPECT_EQ(Text(d, "lblSelected"), "目前選取：1");
    const int row = RowOf(*s, top);
    EXPECT_EQ(s->grid()->model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    return 1;
  });
  Click(menu, "BitBtn1");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(menu.isVisible()) << "the menu closes after its screen";

  ASSERT_EQ(prompter->script.questions.size(), 1u);
  const std::string& q = prompter->script.questions[0];
  EXPECT_EQ(q.rfind(std::string("將變俸：2 人，略過：1 人"), 0), 0u) << q;
  EXPECT_NE(q.find(top + " 王小明 0220：" + appraisal_msg::kSkipTop), std::string::npos) << q;
  EXPECT_NE(q.find(std::string("\n\n") + appraisal_msg::kConfirmStep), std::string::npos) << q;
  // The end says what was done and where the backup went.
  EXPECT_EQ(prompter->LastMessage().rfind(std::string(appraisal_msg::kDone) + "\n變俸：2 人，略過：1 人\n執行前已備份至 " +
                                              (f.folder() / "BACKUP").string(),
                                          0),
            0u)
      << prompter->LastMessage();
  EXPECT_EQ(Point(a), "0200");
  EXPECT_EQ(Point(b), "0210");
  EXPECT_EQ(Point(top), "0220");
  EXPECT_EQ(Point(other), "0190");
  EXPECT_EQ(Point(teacher), "0190");
  EXPECT_EQ(Flag(top), "T");
  EXPECT_EQ(ReadHistory(f.db(), a).front().HADDK, "E");
}

// The screen's refusals come before the question; "No" posts nothing; a
// second run is refused whole with the person's failure and nothing changes.
TEST_F(AppraisalScreens, RefusalsNoAndASecondRunRolledBack) {
  const std::string a = f.Id(1), b = f.Id(2);
  Join(a, "0200");
  Join(b, "0190");
  TWF2050Frm s(f.dm());
  s.show();
  ClickRadio(s, "RadioGroup1_1");  // negative list: everybody

  struct Case {
    QString date, month;
    const char* message;
  } cases[] = {
      {"", "", appraisal_msg::kIncomplete},
      {"11301", "11305", appraisal_msg::kWholeDate},
      {"1130101", "113", appraisal_msg::kWholeMonth},
      {"1130201", "11305", posting_msg::kAppraisalDate},
      {"0990101", "11305", personnel_msg::kNoSalaryTableOnline},
  };
  for (const Case& c : cases) {
    Child<RocDateEdit>(s, "MaskEdit1")->clear();
    Child<RocDateEdit>(s, "MaskEdit2")->clear();
    TypeInto(s, "MaskEdit1", c.date);
    TypeInto(s, "MaskEdit2", c.month);
    Click(s, "BitBtn1");
    EXPECT_EQ(prompter->LastMessage(), c.message) << c.date.toStdString();
  }
  EXPECT_TRUE(prompter->script.questions.empty());

  Child<RocDateEdit>(s, "MaskEdit1")->clear();
  TypeInto(s, "MaskEdit1", QStringLiteral("1130101"));
  Child<RocDateEdit>(s, "MaskEdit2")->clear();
  TypeInto(s, "MaskEdit2", QStringLiteral("11305"));
  prompter->script.Then(Prompter::Answer::No);
  Click(s, "BitBtn1");
  EXPECT_EQ(f.HistCount(), 2);

  prompter->script.Then(Prompter::Answer::Yes);
  Click(s, "BitBtn1");
  EXPECT_EQ(f.HistCount(), 4);
  EXPECT_EQ(Point(a), "0210");

  // The second run for the date is refused before its question.
  const size_t asked = prompter->script.questions.size();
  Click(s, "BitBtn1");
  EXPECT_EQ(prompter->script.questions.size(), asked);
  EXPECT_TRUE(prompter->errors.empty());
  EXPECT_EQ(prompter->LastMessage(),
            std::string(posting_msg::kOneSalaryChangePerDate) + "\n" + a + appraisal_msg::kWriteFailed);
  EXPECT_EQ(f.HistCount(), 4);
  EXPECT_EQ(Point(a), "0210");
}

// Education staff get a proposed 1 August only in agencies whose code's
// tenth character is Q, R or T to Z.
TEST(ProposedAppraisalDayTest, ByKindAndAgency) {
  struct Case {
    const char* kind;
    const char* agency;
    const char* day;
  } cases[] = {
      {"1", "3760000000", "0101"}, {"1", "376000000S", "0101"}, {"2", "376000000Q", "0801"},
      {"2", "376000000R", "0801"}, {"2", "376000000S", ""},     {"2", "376000000T", "0801"},
      {"2", "376000000Z", "0801"}, {"2", "3760000000", ""},     {"3", "376000000Q", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProposedAppraisalDay(c.kind, c.agency), c.day) << c.kind << c.agency;
}

// The military screen from the main window's batch menu: one grade up with
// the reason 晉支 for everybody not ticked; the point list follows the month.
TEST(MilitaryScreen, OneGradeUpFromTheMainWindowMenu) {
  App();
  PrompterScope prompter;
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency(kMilitaryAgency).WorkAllowed());
  AgencyFixture::Joining j;
  j.kind = "3";
  j.levk = "3";
  j.leve = "0100";
  const std::string low = f.Id(1), ticked = f.Id(2);
  f.AddJoining(low, "1120101", j);
  f.AddJoining(ticked, "1120101", j);

  TMainFrm main(f.session(), f.dm());
  RegisterBatchScreens(main);
  main.AgencyChange(QString::fromUtf8(kMilitaryAgency));
  Child<QToolButton>(main, "SpeedButton8")->click();
  auto* menu = dynamic_cast<TWF5110frm*>(main.CurrentScreen());
  ASSERT_NE(menu, nullptr);

  bool ran = false;
  prompter->OnDialog([&](QDialog& appraisalMenu) {
    EXPECT_NE(dynamic_cast<TWF2120Frm*>(&appraisalMenu), nullptr);
    prompter->OnDialog([&](QDialog& d) {
      auto* s = dynamic_cast<TWF2053Frm*>(&d);
      EXPECT_NE(s, nullptr);
      if (!s) return 0;
      ClickTick(*s, ticked);
      ClickRadio(d, "RadioGroup1_1");
      TypeInto(d, "MaskEdit1", QStringLiteral("1130201"));
      TypeInto(d, "MaskEdit2", QStringLiteral("11305"));
      Child<QComboBox>(d, "cmbxChItm")->setFocus();  // leaving the month
      QApplication::processEvents();
      auto* points = Child<QComboBox>(d, "cmbxLeve");
      EXPECT_EQ(points->count(), 2);
      EXPECT_EQ(points->itemText(0).toStdString(), "0100");
      // Without what changes the run is refused before it starts.
      Click(d, "BitBtn1");
      EXPECT_EQ(prompter->LastMessage(), appraisal_msg::kIncomplete);
      PickFromPopup(d, "cmbxChItm", 1);
      EXPECT_TRUE(Child<QComboBox>(d, "cmbxRank")->isVisible());
      EXPECT_FALSE(points->isVisible());
      PickFromPopup(d, "cmbxRank", 0);
      PickFromPopup(d, "cmbxChRn", 0);
      prompter->script.Then(Prompter::Answer::Yes);
      Click(d, "BitBtn1");
      ran = true;
      return 1;
    });
    ClickRadio(appraisalMenu, "RadioGroup1_2");
    Click(appraisalMenu, "BitBtn1");
    return 1;
  });
  Click(*menu, "BitBtn1");
  ASSERT_TRUE(ran);
  ASSERT_EQ(prompter->script.questions.size(), 1u);
  EXPECT_NE(prompter->script.questions[0].find(appraisal_msg::kConfirmMilitary), std::string::npos);
  EXPECT_EQ(prompter->LastMessage().rfind(std::string(appraisal_msg::kDone) + "\n變俸：1 人", 0), 0u)
      << prompter->LastMessage();
  EXPECT_EQ(ReadPerson(f.db(), low)->Pleve, "0110");
  EXPECT_EQ(ReadHistory(f.db(), low).front().HADDK, "M");
  EXPECT_EQ(ReadPerson(f.db(), ticked)->Pleve, "0100");
}

// The ministry's file from the menu: loaded, its problems exported as CSV,
// the eligible persons stepped.
TEST_F(AppraisalScreens, MinistryFileFromTheMenu) {
  const std::string ok = f.Id(1), same = f.Id(2), absent = f.Id(3), top = f.Id(4), differs = f.Id(5);
  Join(ok, "0190");
  Join(same, "0200");
  Join(top, "0220");  // approved one point up, but at the top of the table
  Join(differs, "0190");  // the file's former point is another: the longest note
  auto line = [](const std::string& idno, const std::string& former, const std::string& approved) {
    std::string l(150, ' ');
    l.replace(10, idno.size(), idno);
    l.replace(39, 10, kAgency);
    l.replace(74, 3, former);
    l.replace(129, 3, approved);
    l[149] = 'F';
    return l + "\r\n";
  };
  std::string header(150, ' ');
  header.replace(0, 10, kAgency);
  header.replace(10, 3, "113");
  header[149] = 'E';
  const std::filesystem::path file = f.folder() / "moc.txt";
  WriteWholeFile(file,
                 header + "\r\n" + line(ok, "190", "200") + line(same, "200", "200") + line(absent, "190", "200") +
                     line(top, "220", "230") + line(differs, "200", "210"));
  const std::filesystem::path csv = f.folder() / "problems.csv";

  TWF2120Frm menu(f.dm());
  menu.show();
  bool opened = false;
  prompter->OnDialog([&](QDialog& d) {
    auto* s = dynamic_cast<TWF2052Frm*>(&d);
    EXPECT_NE(s, nullptr);
    if (!s) return 0;
    opened = true;
    Click(d, "BitBtnCSV");
    EXPECT_EQ(prompter->LastMessage(), "尚未執行審定媒體資料檔載入");
    EXPECT_FALSE(Child<QWidget>(d, "BitBtn1")->isEnabled());
    prompter->files.push_back(file.string());
    Click(d, "BitBtn5");
    EXPECT_EQ(prompter->LastMessage(), appraisal_file_msg::kLoaded);
    EXPECT_EQ(Text(d, "lblLoaded"), "載入筆數： 5 筆");
    EXPECT_EQ(Text(d, "lblEligible"), "可變俸數： 2 筆");
    EXPECT_EQ(Text(d, "lblProblems"), "問題資料： 3 筆");
    EXPECT_EQ(Child<RocDateEdit>(d, "MaskEdit1")->Value(), "1130101");
    EXPECT_EQ(s->problems()->model()->rowCount(), 3);
    for (int column = 0; column < 5; ++column)
      for (int row = 0; row < 3; ++row)
        EXPECT_GE(s->problems()->columnWidth(column),
                  s->problems()->sizeHintForIndex(s->problems()->model()->index(row, column)).width())
            << "column " << column << " is cut";

    prompter->files.push_back(csv.string());
    Click(d, "BitBtnCSV");
    EXPECT_EQ(prompter->LastMessage(), "匯出完成");
    EXPECT_EQ(prompter->fileFolders.back(), f.folder().string());

    TypeInto(d, "MaskEdit2", QStringLiteral("11305"));
    prompter->script.Then(Prompter::Answer::Yes);
    Click(d, "BitBtn1");
    // The question showed what the run did: the person at the top is skipped.
    const std::string& q = prompter->script.questions.back();
    EXPECT_EQ(q.rfind("將變俸：1 人，略過：1 人", 0), 0u) << q;
    EXPECT_NE(q.find(top + " 王小明 0220：" + appraisal_msg::kSkipTop), std::string::npos) << q;
    EXPECT_EQ(prompter->LastMessage().rfind(std::string(appraisal_msg::kDone) + "\n變俸：1 人，略過：1 人", 0), 0u)
        << prompter->LastMessage();
    EXPECT_FALSE(Child<QWidget>(d, "BitBtn1")->isEnabled()) << "once per load";
    return 1;
  });
  ClickRadio(menu, "RadioGroup1_1");
  Click(menu, "BitBtn1");
  ASSERT_TRUE(opened);
  EXPECT_EQ(Point(ok), "0200");
  EXPECT_EQ(Point(same), "0200");
  const std::string text = ReadWholeFile(csv);
  // CP950, as a spreadsheet on the clerk's machine reads it.
  EXPECT_EQ(text.rfind(Utf8ToCp950("身分證統號,姓名,原俸點,核定俸點,備註\r\n"), 0), 0u);
  EXPECT_NE(text.find(same + "," + Utf8ToCp950("王小明") + ",0200,0200," + Utf8ToCp950("未晉級") + "\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(absent + ",,,0200," + Utf8ToCp950("系統中查無此人") + "\r\n"), std::string::npos);
}

// Enter moves from 生效日期 to 作業月份, so the month is not typed into the
// date; a date that cannot be is said when the field is left, and the
// focus goes back to it.
TEST_F(AppraisalScreens, EnterMovesOnAndTheDateIsCheckedWhenLeft) {
  Join(f.Id(1), "0190");
  TWF2050Frm s(f.dm());
  s.show();
  QApplication::setActiveWindow(&s);
  auto* date = Child<RocDateEdit>(s, "MaskEdit1");
  auto* month = Child<RocDateEdit>(s, "MaskEdit2");
  date->setFocus();
  date->setCursorPosition(0);
  Type(date, QStringLiteral("1160101"));
  Key(date, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), month);
  month->setCursorPosition(0);
  Type(QApplication::focusWidget(), QStringLiteral("11601"));
  EXPECT_EQ(date->Value(), "1160101");
  EXPECT_EQ(month->Value(), "11601");
  const size_t said = prompter->messages().size();
  EXPECT_EQ(said, 0u) << "a good date is left without a word";

  // The 60th of November: said as the field is left, the focus back on it.
  date->setFocus();
  date->clear();
  date->setCursorPosition(0);
  Type(date, QStringLiteral("1161160"));
  Key(date, Qt::Key_Return);
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(prompter->messages().size(), said + 1);
  EXPECT_EQ(prompter->LastMessage().rfind("日期格式錯誤", 0), 0u) << prompter->LastMessage();
  EXPECT_EQ(QApplication::focusWidget(), date);

  // Only part of a date: the whole date is asked for.
  date->clear();
  date->setCursorPosition(0);
  Type(date, QStringLiteral("116"));
  Key(date, Qt::Key_Return);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(prompter->LastMessage(), appraisal_msg::kWholeDate);
  EXPECT_EQ(QApplication::focusWidget(), date);
}

// Run again for the same date, the negative list would be refused at its
// first person: the screen says so instead of asking, and writes nothing,
// not even a backup.
TEST_F(AppraisalScreens, ARunThatWouldBeRefusedIsSaidBeforeTheQuestion) {
  const std::string a = f.Id(1), b = f.Id(2);
  Join(a, "0190");
  Join(b, "0200");
  TWF2050Frm s(f.dm());
  s.show();
  ClickRadio(s, "RadioGroup1_1");  // negative list: everybody not ticked
  TypeInto(s, "MaskEdit1", QStringLiteral("1130101"));
  TypeInto(s, "MaskEdit2", QStringLiteral("11305"));
  prompter->script.Then(Prompter::Answer::Yes);
  Click(s, "BitBtn1");
  ASSERT_EQ(prompter->script.questions.size(), 1u);
  EXPECT_EQ(Point(a), "0200");
  const auto backups = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.folder() / "BACKUP")) n += e.is_regular_file();
    return n;
  };
  EXPECT_EQ(backups(), 1u);

  Click(s, "BitBtn1");
  EXPECT_EQ(prompter->script.questions.size(), 1u) << "no question for a run that cannot be done";
  EXPECT_EQ(prompter->LastMessage(), BatchRunFailure(b, posting_msg::kOneSalaryChangePerDate).what());
  EXPECT_EQ(backups(), 1u);
  EXPECT_EQ(Point(b), "0210");
}

}  // namespace
}  // namespace wm
