// The main window against the bureau simulator: the version check at the
// first activation (its messages, the watchdog, the reference downloads and
// the offer of the updater), the contact numbers after an agency change, the
// help button and the information-panel links.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "app/ui/BureauServices.h"
#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "common/Crypto.h"
#include "common/IniFile.h"
#include "common/Text.h"
#include "store/Db.h"
#include "support/BureauSim.h"
#include "update/VersionCheck.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// A click of the left mouse button in the middle of the control.
void LeftClick(QWidget* w) {
  // Press and release go to the control's centre, sent directly, so the click has been handled
  // when this returns.
  const QPoint pos = w->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// A date later than any row in the fixture's salary table. A table that covers it proves a newer
// file was loaded.
constexpr const char* kNewYear = "1210101";  // after the fixture's salary table

class BureauServicesTest : public ::testing::Test {
 protected:
  BureauServicesTest() {
    // The client ini is pointed at the simulator. Every URL the window would open externally is
    // recorded in opened instead of being launched.
    App();
    sim.WriteCliIni(pf.folder.path());
    // The bureau offers the files the folder already has.
    fs::copy_file(pf.folder / "depm", sim.dir() / "download" / "depm.jpg");
    fs::copy_file(pf.folder / "sala", sim.dir() / "download" / "sala.jpg");
    SetExternalOpener([this](const QUrl& url) { opened.push_back(url); });
    pf.OpenSystem();
  }
  // Removes the recording opener, so no later code writes into this fixture's destroyed vector.
  ~BureauServicesTest() override { SetExternalOpener(nullptr); }

  // Each call builds a new main window with bureau services. The updater launcher is replaced by
  // one that records the program path and reports success.
  std::unique_ptr<TMainFrm> Main(int watchdogMs = 10000) {
    auto m = std::make_unique<TMainFrm>(pf.session, *pf.dm);
    BureauServiceOptions o;
    o.watchdogMs = watchdogMs;
    o.calc = &calc;
    o.startUpdater = [this](const QString& program, const QString& folder) {
      started.push_back(program.toStdString());
      return true;
    };
    InstallBureauServices(*m, o);
    return m;
  }
  // A salary table that also covers kNewYear, offered by the bureau.
  std::string PublishNewerSala() {
    const fs::path f = sim.dir() / "download" / "sala.jpg";
    fs::remove(f);
    fs::copy_file(pf.folder / "sala", f);
    {
      Db s(f.string());
      s.Exec(
          "insert into sala (Ssdat, Sedat, Slevk, Sleve, Slevm, Srate, Ssrat, Sorat, Ssmon, Somon, Sreal, Skind) "
          "values ('1210101', '1291231', '1', '0190', 20500, 15.0, 35, 65, 2152, 3998, 6150, '1')");
    }
    return FileHash(f);
  }
  // Counts GET request lines for the path in the simulator's http log; the first field of each
  // entry is the request line.
  int Requests(const std::string& path) {
    int n = 0;
    for (const auto& r : sim.Lines("http")) n += r.at(0) == "GET " + path;
    return n;
  }
  // Rewrites BaseUrl in Cli.ini. The check run by the next activation uses the new address.
  void SetBaseUrl(const std::string& url) {
    IniFile ini = IniFile::FromFile(pf.folder / "Cli.ini");
    ini.Set("bureau", "BaseUrl", url);
    ini.Save(pf.folder / "Cli.ini");
  }
  void ChooseAgency(TMainFrm& m, const char* code) {
    auto* list = Child<QComboBox>(m, "cbb1");
    list->lineEdit()->selectAll();  // typing replaces the text
    // Typing a code into the combo's edit is what changes the agency and triggers the contact
    // lookup.
    Type(list->lineEdit(), QString::fromUtf8(code));
  }
  std::string FailedMessage(const std::string& site, const char* marker) {
    return VersionCheckFailedMessage(site, marker);
  }

  // The prompter scope is built first and destroyed last; calc reads the sala file in the program
  // folder.
  PrompterScope prompter;
  ProgramFolder pf;
  BureauSim sim;
  TCalcDM1 calc{(pf.folder / "sala").string()};
  std::vector<QUrl> opened;
  std::vector<std::string> started;
};

TEST_F(BureauServicesTest, WithoutNetworkTheCheckFailsAtItsFirstStepAndNoNumbersAreFetched) {
  pf.dm->CreateAgencyDatabase(kAgency, pf.clock);
  // A port with nothing listening, so the very first request of the check fails.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  SetBaseUrl(closed);
  auto m = Main();
  m->FormActivate();
  ASSERT_EQ(prompter->messages().size(), 1u);
  EXPECT_EQ(prompter->LastMessage(), "版本檢查失敗！請確定是否已連上網路，或直接連到" + closed + " 看是否有新的版本!");
  EXPECT_FALSE(pf.session.online);
  EXPECT_FALSE(pf.session.salaryTableKnown);

  // the bureau is back, but the run stays offline: fixed numbers only
  SetBaseUrl(sim.baseUrl());
  ChooseAgency(*m, kAgency);
  ASSERT_EQ(pf.session.agencyCode, kAgency);
  EXPECT_EQ(Text(*m, "Label5"), OfflineBusinessPhonesText());
  EXPECT_EQ(Text(*m, "Label6"), OfflineItPhoneText());
  // Once the check has marked the run offline, no contact page is requested, even with the bureau
  // reachable again.
  EXPECT_EQ(Requests(ContactPagePath(kAgency)), 0);
  EXPECT_EQ(prompter->messages().size(), 1u);
}

TEST_F(BureauServicesTest, AChangedSalaryTableIsDownloadedAndUsedAndThenNotFetchedAgain) {
  // read before the check, as a screen would
  EXPECT_FALSE(pf.dm->SalaryTableCovers(kNewYear));
  EXPECT_FALSE(calc.Salary().Covers(kNewYear));
  const std::string published = PublishNewerSala();
  {
    auto m = Main();
    m->FormActivate();
    EXPECT_TRUE(prompter->messages().empty()) << prompter->LastMessage();
  }
  EXPECT_EQ(FileHash(pf.folder / "sala"), published);
  EXPECT_TRUE(pf.dm->SalaryTableCovers(kNewYear));
  EXPECT_TRUE(calc.Salary().Covers(kNewYear));
  EXPECT_TRUE(pf.session.online);
  EXPECT_TRUE(pf.session.salaryTableKnown);
  // Only sala differs from the published copy, so only it is downloaded, and its temporary
  // .download file is removed afterwards.
  EXPECT_EQ(Requests("/download/sala.jpg"), 1);
  EXPECT_EQ(Requests("/download/depm.jpg"), 0);  // unchanged
  EXPECT_FALSE(fs::exists(pf.folder / "sala.download"));

  // the next start finds it equal
  auto again = Main();
  again->FormActivate();
  EXPECT_TRUE(prompter->messages().empty());
  // Srv.ini is fetched once per start, so two starts make two requests, while sala stays at one.
  EXPECT_EQ(Requests("/download/Srv.ini"), 2);
  EXPECT_EQ(Requests("/download/sala.jpg"), 1);
}

TEST_F(BureauServicesTest, AFailedDownloadLeavesTheLocalFileAndNamesItsStep) {
  PublishNewerSala();
  const std::string before = ReadWholeFile(pf.folder / "sala");
  const struct {
    const char* mode;
    int watchdogMs;
  } cases[] = {
      {"drip", 1500},       // a server that never finishes: the watchdog cuts it
      {"truncate", 10000},  // the connection drops half-way
      {"short", 10000},     // half the file, announced as whole: its hash is wrong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    sim.Mode(std::string("download=") + c.mode);
    // Each case resets online, because the previous case's failure set it false.
    pf.session.online = true;
    prompter->script.messages.clear();
    auto m = Main(c.watchdogMs);
    m->FormActivate();
    // The sala step's failure carries the "!S" marker; the changed agency file below fails with
    // "!D".
    EXPECT_EQ(prompter->messages(), std::vector<std::string>{FailedMessage(sim.baseUrl(), "!S")});
    EXPECT_FALSE(pf.session.online);
    EXPECT_FALSE(pf.session.salaryTableKnown);
    EXPECT_EQ(ReadWholeFile(pf.folder / "sala"), before);
    EXPECT_FALSE(fs::exists(pf.folder / "sala.download"));
    EXPECT_FALSE(pf.dm->SalaryTableCovers(kNewYear));
  }
  // a changed agency file fails at its own step
  sim.Mode("download=truncate");
  WriteWholeFile(sim.dir() / "download" / "depm.jpg", "another agency list");
  prompter->script.messages.clear();
  auto m = Main();
  m->FormActivate();
  EXPECT_EQ(prompter->messages(), std::vector<std::string>{FailedMessage(sim.baseUrl(), "!D")});
}

TEST_F(BureauServicesTest, ANewerVersionIsOfferedAndTheUpdaterStartedOnYes) {
  IniFile ini = IniFile::FromFile(pf.folder / "Cli.ini");
  // Any difference from the bureau's version triggers the offer, even when the local number is
  // higher.
  ini.Set("program", "version", "1138");  // newer than the bureau's: differs all the same
  ini.Save(pf.folder / "Cli.ini");
  for (auto answer : {Prompter::Answer::No, Prompter::Answer::Yes}) {
    SCOPED_TRACE(answer == Prompter::Answer::Yes ? "yes" : "no");
    started.clear();
    prompter->script.questions.clear();
    prompter->script.Then(answer);
    auto m = Main();
    m->show();
    m->FormActivate();
    EXPECT_EQ(prompter->script.questions, std::vector<std::string>{"網路上有較新的版本是否立即進行更新?"});
    // Lets queued events run, so the window is hidden before the visibility check.
    QApplication::processEvents();
    if (answer == Prompter::Answer::Yes) {
      EXPECT_EQ(started, std::vector<std::string>{(pf.folder / "mirl7").string()});
      EXPECT_FALSE(m->isVisible());
    } else {
      EXPECT_TRUE(started.empty());
      EXPECT_TRUE(m->isVisible());
    }
    // With either answer the check continues past the offer and reads the salary table.
    EXPECT_TRUE(pf.session.salaryTableKnown);  // the rest of the check ran
  }
}

TEST_F(BureauServicesTest, ContactNumbersInBothFormsOfThePage) {
  pf.dm->CreateAgencyDatabase(kAgency, pf.clock);
  const struct {
    const char* mode;
    const char* business;
  } cases[] = {
      {"sections", "業務組服務電話:(02)2397-9000"},
      {"groups", "業務組服務電話:(02)2397-9010(政務人員)  (02)2397-9020(公務人員)  (02)2397-9030(教育人員)"},
  };
  // One window serves both page layouts; the simulator mode switches between agency choices.
  auto m = Main();
  m->FormActivate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    sim.Mode(std::string("contact=") + c.mode);
    ChooseAgency(*m, kAgency);
    EXPECT_EQ(Text(*m, "Label5"), c.business);
    EXPECT_EQ(Text(*m, "Label6"), "資訊室服務電話:(02)2397-9001");
  }
  // One contact request per agency choice.
  EXPECT_EQ(Requests(ContactPagePath(kAgency)), 2);
  EXPECT_TRUE(prompter->messages().empty());

  // the contact service unreachable: the message, the labels as they were
  IniFile ini = IniFile::FromFile(pf.folder / "Cli.ini");
  // The contact service alone is made unreachable, and the next agency choice gives one error
  // message.
  ini.Set("bureau", "ContactUrl", "http://127.0.0.1:" + std::to_string(ClosedPort()));
  ini.Save(pf.folder / "Cli.ini");
  ChooseAgency(*m, kAgency);
  ASSERT_EQ(prompter->messages().size(), 1u);
  EXPECT_EQ(prompter->LastMessage().rfind("An network error occurred while trying to connect: ", 0), 0u)
      << prompter->LastMessage();
  // The labels keep the text from the last successful lookup.
  EXPECT_EQ(Text(*m, "Label5"), cases[1].business);
}

TEST_F(BureauServicesTest, HelpButtonAndInformationLinks) {
  auto m = Main();
  m->show();
  LeftClick(Child<QToolButton>(*m, "SpeedButton1"));
  const std::string site = sim.baseUrl();
  EXPECT_EQ(Text(*m, "Label2"), "本局網站：" + site);
  EXPECT_EQ(Text(*m, "Label4"), std::string("服務信箱：") + kBureauServiceMail);
  // The help button adds the local help page. Of the six labels clicked, four add the links listed
  // in this order and the rest add nothing.
  for (const char* label : {"Label1", "Label2", "Label4", "Label9", "Label3", "Label5"})
    LeftClick(Child<QLabel>(*m, label));
  std::vector<std::string> urls;
  for (const QUrl& u : opened) urls.push_back(u.toString().toStdString());
  EXPECT_EQ(urls, (std::vector<std::string>{
                      QUrl::fromLocalFile(QString::fromStdString((pf.folder / "doc" / "help.html").string()))
                          .toString()
                          .toStdString(),
                      site + "/np.asp?ctNode=335&mp=1",
                      site,
                      std::string("mailto:") + kBureauServiceMail,
                      site + "/News_Content.aspx?n=666&s=12888",
                  }));
}

}  // namespace
}  // namespace wm
