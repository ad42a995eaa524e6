// Restructuring end to end: from the main window's batch menu into the new
// agency's own database, which then opens from the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QToolButton>

#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "batch/Restructure.h"
#include "batch/ui/uWF5014.h"
#include "batch/ui/uWF5110.h"
#include "personnel/PersonnelOps.h"
#include "store/Db.h"

namespace wm {
namespace {

using namespace wm::test;

void TypeInto(QWidget& screen, const char* name, const QString& text) {
  auto* edit = Child<QLineEdit>(screen, name);
  edit->setFocus();
  edit->clear();
  Type(edit, text);
  QApplication::processEvents();
}

TEST(RestructureScreen, EveryoneMovesToTheNewAgencyWhichOpensFromTheMainWindow) {
  App();
  PrompterScope prompter;
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency(kAgency).WorkAllowed());
  const std::string a = f.Id(1), b = f.Id(2), left = f.Id(3);
  f.AddJoining(a, "1120101");
  AgencyFixture::Joining j;
  j.leve = "0210";
  j.name = "林美";
  f.AddJoining(b, "1120101", j);
  f.AddJoining(left, "1120101");
  f.AddLeaving(left, "1120601");

  TMainFrm main(f.session(), f.dm());
  main.SetVersionCheck([](TMainFrm&) {});
  main.SetContactRefresh([](TMainFrm&, const std::string&) {});
  RegisterBatchScreens(main);
  main.FormActivate();  // 作業機關 filled: the operating agencies before the restructuring
  auto* agencies = Child<QComboBox>(main, "cbb1");
  const auto listed = [&] {
    for (int i = 0; i < agencies->count(); ++i)
      if (agencies->itemText(i).startsWith(QStringLiteral("3800000000"))) return true;
    return false;
  };
  ASSERT_GT(agencies->count(), 0);
  ASSERT_FALSE(listed());
  main.AgencyChange(QString::fromUtf8(kAgency));
  Child<QToolButton>(main, "SpeedButton8")->click();
  QWidget* batchMenu = main.CurrentScreen();
  ASSERT_NE(batchMenu, nullptr);
  bool ran = false;
  prompter->OnDialog([&](QDialog& transferMenu) {
    prompter->OnDialog([&](QDialog& d) {
      EXPECT_NE(dynamic_cast<TWF5014frm*>(&d), nullptr);
      TypeInto(d, "edt3", QStringLiteral("3800000000"));
      EXPECT_EQ(Text(d, "edt4"), "測試縣立第一中學");
      TypeInto(d, "MaskEdit1", QStringLiteral("1130515"));
      Click(d, "btn1");
      EXPECT_EQ(prompter->LastMessage(), posting_msg::kLeaveTransferThisMonth);
      TypeInto(d, "MaskEdit1", QStringLiteral("1130501"));
      // Asked first, naming both agencies and the persons moved; No does nothing.
      prompter->script.Then(Prompter::Answer::No);
      Click(d, "btn1");
      EXPECT_EQ(prompter->script.questions.back(),
                restructure_msg::Confirm(kAgency, f.session().agencyName, "3800000000", "測試縣立第一中學", 2));
      EXPECT_FALSE(f.dm().NobodyEnrolled());
      prompter->script.Then(Prompter::Answer::Yes);
      Click(d, "btn1");
      EXPECT_EQ(prompter->LastMessage().rfind(std::string(appraisal_msg::kDone) + "\n已移轉 2 人至 3800000000", 0), 0u)
          << prompter->LastMessage();
      ran = true;
      return d.result();
    });
    Child<QRadioButton>(transferMenu, "RadioGroup1_0")->click();
    Click(transferMenu, "BitBtn1");
    return 1;
  });
  Child<QRadioButton>(*batchMenu, "RadioGroup1_1")->click();
  Click(*batchMenu, "BitBtn1");
  ASSERT_TRUE(ran);
  // Back in the main window, 作業機關 lists the new agency at once.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(listed()) << "the new agency is in the list without a restart";

  // The old agency has nobody left; the transfer records name the new one.
  EXPECT_TRUE(f.dm().NobodyEnrolled());
  EXPECT_EQ(ReadPerson(f.db(), a)->Pupdk + ReadPerson(f.db(), a)->Paddk, "3A");
  EXPECT_EQ(f.db().QueryInt("select count(*) from trhist where trdep = '3800000000'").value_or(-1), 2);

  // The new agency opens from the main window with its own password.
  main.AgencyChange(QStringLiteral("3800000000"));
  ASSERT_EQ(f.session().agencyCode, "3800000000");
  const PersonRow p = *ReadPerson(f.db(), b);
  EXPECT_EQ(p.Pname, "林美");
  EXPECT_EQ(p.Pleve, "0210");
  EXPECT_EQ(p.Pdepm, "3800000000");
  EXPECT_EQ(p.Porga, "C");
  EXPECT_EQ(p.Pupdk + p.Paddk, "2B");
  EXPECT_EQ(p.Pnote, restructure_msg::kNote);
  const ChangeRecord r = ReadHistory(f.db(), b).front();
  EXPECT_EQ(r.Hno, 1);
  EXPECT_EQ(r.Hodep, kAgency);
  EXPECT_EQ(r.HDATE, "1130501");
  EXPECT_FALSE(ReadPerson(f.db(), left).has_value()) << "who had left stays behind";
  const auto agency = f.dm().GetAgencyDatabase("3800000000");
  ASSERT_TRUE(agency.has_value());
  EXPECT_FALSE(agency->password.empty());
}

}  // namespace
}  // namespace wm
