// The declaration screens as a clerk works them, against the bureau simulator
// on 127.0.0.1: the menu, the folder copy, FTP, mail and its settings, the
// upload page and the query page in the embedded browser, the reminder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <fstream>

#include "app_ui/UiTestSupport.h"
#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "declaration/DeclarationFixture.h"
#include "declaration/DeclarationReader.h"
#include "declaration/Delivery.h"
#include "declaration/ui/BureauPage.h"
#include "declaration/ui/uUploadDataConfirm.h"
#include "declaration/ui/uWF2070.h"
#include "declaration/ui/uWF2083.h"
#include "declaration/ui/uWF2090.h"
#include "declaration/ui/uWF2100.h"
#include "declaration/ui/uWF2105.h"
#include "declaration/ui/uWF2110.h"
#include "declaration/ui/uWF2111.h"
#include "support/BureauSim.h"

using namespace wm;
using namespace wm::test;
namespace fs = std::filesystem;

namespace {

// A mouse click in the middle of the widget (or at pos).
void MouseClick(QWidget* w, QPoint pos = {}) {
  // A radio button or check box takes clicks on its mark and text only.
  if (pos.isNull())
    pos =
        qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
  // The press names LeftButton both as the changing button and as the held button, while the
  // release holds none. Sending the pair straight to the widget, with no real pointer, is what
  // makes a button react as if clicked.
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}
// Looks up the named child with Child and clicks it at the default point: the centre, or near the
// mark of a radio button or check box.
void MouseClick(QWidget& parent, const char* name) {
  MouseClick(Child(parent, name));
}

// Reads in binary so the copy comparison is byte for byte. A missing file yields an empty string
// rather than an exception.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One BureauSim and the web engine serve the whole suite. Each test gets a fresh AgencyFixture and
// PrompterScope, and SetUp resets the simulator so modes and logged lines do not carry over from
// one test to the next.
class DeclarationScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareWebEngine();
    App();
    sim_ = new BureauSim();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // The agency must allow work before anything else. Cli.ini pointing at the simulator goes into
  // the agency folder. Two MONEY rows (1000/350/650 and 2000/700/1300) give the month the totals
  // its declaration file is built from.
  void SetUp() override {
    sim_->Reset();
    ASSERT_TRUE(f.MakeAgency().WorkAllowed());
    sim_->WriteCliIni(f.folder());
    decltest::AddMoney(f.db(), {"1", {1000, 350, 650}, {}, {}, "", {}});
    decltest::AddMoney(f.db(), {"2", {2000, 700, 1300}, {}, {}, "", {}});
  }
  // The tests index this newest first, so Log()[0] is always the latest delivery.
  std::vector<DeliveryRecord> Log() { return ReadDeliveries(f.db()); }
  // Every test declares month 11305 for the fixture agency, and this is the file name that gets,
  // both in the agency folder and at each destination.
  std::string FileName() const { return "37600000.00X"; }

  static BureauSim* sim_;
  AgencyFixture f;
  PrompterScope prompter;
};
BureauSim* DeclarationScreens::sim_ = nullptr;

// Waits (event loop running) until pred holds or about ms pass.
template <typename Pred>
bool WaitFor(Pred pred, int ms = 20000) {
  // Each pass runs queued events for up to 20 ms and then sleeps 5 ms, but waited grows by only
  // 20, so real time can exceed ms. The final check after the loop gives pred one last chance at
  // the deadline.
  for (int waited = 0; waited < ms; waited += 20) {
    if (pred()) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return pred();
}

// toPlainText answers through a callback. The wait keeps the event loop running until the callback
// fires, and an empty string comes back if it does not fire in time.
QString PageText(QWebEngineView* view) {
  QString text;
  bool done = false;
  view->page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  WaitFor([&] { return done; });
  return text;
}

// This follows the same pattern for JavaScript; a script that does not answer in time yields an
// invalid QVariant.
QVariant RunScript(QWebEngineView* view, const QString& script) {
  QVariant value;
  bool done = false;
  view->page()->runJavaScript(script, [&](const QVariant& v) {
    value = v;
    done = true;
  });
  WaitFor([&] { return done; });
  return value;
}

}  // namespace

// ---- The menu -----------------------------------------------------------------------

TEST_F(DeclarationScreens, MenuPreselectsTheNetworkWayOpensTheChosenDialogAndThenCloses) {
  // Items 0, 1 and 2 of the radio group each open a different dialog. The prompter records the
  // dialog's object name and rejects it at once.
  struct Case {
    int item;
    const char* dialog;
  };
  for (const Case& c : std::vector<Case>{{0, "WF2110Frm"}, {1, "WF2070Frm"}, {2, "WF2100Frm"}}) {
    SCOPED_TRACE(c.dialog);
    // QPointer together with WA_DeleteOnClose lets the test see the menu destroyed after it closes
    // itself.
    QPointer<TWF2090Frm> menu = new TWF2090Frm(f.dm());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->show();
    EXPECT_EQ(menu->ItemIndex(), 2);  // whatever was chosen the last time
    EXPECT_TRUE(menu->Marquee()->Running());
    MouseClick(*menu, (std::string("RadioGroup1_") + std::to_string(c.item)).c_str());
    EXPECT_EQ(menu->ItemIndex(), c.item);
    std::string opened;
    prompter->OnDialog([&](QDialog& d) {
      opened = d.objectName().toStdString();
      return QDialog::Rejected;
    });
    MouseClick(*menu, "BitBtn1");
    EXPECT_EQ(opened, c.dialog);
    // Deferred deletes are run by hand because no event loop turns between the click and the
    // check. Without this, the QPointer would still point at the closed menu.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());  // closing the dialog closed the menu
  }
  // Hidden, the text stops; shown again, 網路申報 is chosen again.
  TWF2090Frm menu(f.dm());
  menu.show();
  // Item 3 is picked before hiding, so the index check after showing again proves the choice is
  // reset on show, not kept from the click.
  MouseClick(menu, "RadioGroup1_3");
  menu.hide();
  EXPECT_FALSE(menu.Marquee()->Running());
  menu.show();
  EXPECT_EQ(menu.ItemIndex(), 2);
}

TEST_F(DeclarationScreens, MenuShowsTheDeliveryLog) {
  // One successful FTP delivery is recorded with a 128-character hash. The table must show the
  // full hash, uncut, in column 6.
  RecordDelivery(f.db(), {{}, kHowFtp, "11305", FileName(), std::string(128, 'C'), true, "傳輸完成"}, f.clock());
  TWF2090Frm menu(f.dm());
  auto* log = Child<QTableWidget>(menu, "DeliveryLog");
  ASSERT_EQ(log->rowCount(), 1);
  EXPECT_EQ(log->item(0, 1)->text(), QStringLiteral("網路申報"));
  EXPECT_EQ(log->item(0, 3)->text(), QString::fromStdString(FileName()));
  EXPECT_EQ(log->item(0, 4)->text(), QStringLiteral("成功"));
  EXPECT_EQ(log->item(0, 6)->text(), QString(128, 'C'));
}

// ---- Folder copy --------------------------------------------------------------------

TEST_F(DeclarationScreens, FolderCopyTellsSuccessOnlyForAWholeCopy) {
  // A temporary folder plays the removable disk the clerk copies to.
  TempFolder disk("wm_disk");
  TWF2070Frm screen(f.dm());
  screen.show();
  // The prompter answers the next folder chooser with this path; clicking the browse button takes
  // it and fills Edit1.
  prompter->files.push_back(disk.path().string());
  MouseClick(screen, "spbtnZipFile");
  EXPECT_EQ(Text(screen, "Edit1"), disk.path().string());
  Type(Child(screen, "MaskEdit1"), "11305");
  MouseClick(screen, "BitBtn1");
  EXPECT_EQ(prompter->LastMessage(), "產製媒體申報檔 " + FileName() + " 完畢!");
  EXPECT_TRUE(prompter->errors.empty());
  // The copy must match the agency folder's file byte for byte and still read as a declaration.
  // The log keeps the hash of the copied file.
  EXPECT_EQ(ReadAll(disk.path() / FileName()), ReadAll(f.folder() / FileName()));
  EXPECT_NO_THROW(ReadDeclarationFile(disk.path() / FileName()));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_TRUE(Log()[0].ok);
  EXPECT_EQ(Log()[0].how, kHowFolder);
  EXPECT_EQ(Log()[0].sha512, FileHash(disk.path() / FileName()));

  // A folder that went away (the disk was taken out): an error, no success box.
  const size_t messages = prompter->messages().size();
  // A path that does not exist is chosen, so the copy fails and the error opens with the full
  // destination path.
  prompter->files.push_back((disk.path() / "gone").string());
  MouseClick(screen, "spbtnZipFile");
  MouseClick(screen, "BitBtn1");
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(
      prompter->errors[0].second.rfind("複製申報檔到 " + (disk.path() / "gone" / FileName()).string() + " 失敗", 0), 0u)
      << prompter->errors[0].second;
  EXPECT_EQ(prompter->messages().size(), messages);
  ASSERT_EQ(Log().size(), 2u);
  // With two rows logged, index 0 is the failed attempt, because the log lists the newest first.
  EXPECT_FALSE(Log()[0].ok);

  // A month too far ahead: the month check's message, nothing written.
  Child<QLineEdit>(screen, "MaskEdit1")->clear();
  // Month 11312 is refused by the month check: one more message, no new error box and no new log
  // row.
  Type(Child(screen, "MaskEdit1"), "11312");
  MouseClick(screen, "BitBtn1");
  EXPECT_EQ(prompter->messages().size(), messages + 1);
  EXPECT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(Log().size(), 2u);
}

// ---- FTP ----------------------------------------------------------------------------

TEST_F(DeclarationScreens, FtpScreenSendsAgainInPlainWhenTheProtectedTransferBreaks) {
  // The simulator breaks the TLS transfer. The screen must log in again without TLS, send the file
  // and say so.
  sim_->Mode("ftp=tls-break");
  TWF2100Frm screen(f.dm());
  screen.show();
  EXPECT_FALSE(Child<QCheckBox>(screen, "chk1")->isChecked());
  Type(Child(screen, "MaskEdit1"), "11305");
  // chk1 is ticked the way a keyboard user would do it: a Space press followed by its release.
  Key(Child(screen, "chk1"), Qt::Key_Space);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(Child(screen, "chk1"), &release);
  ASSERT_TRUE(Child<QCheckBox>(screen, "chk1")->isChecked());
  MouseClick(screen, "SpeedButton1");
  // The streamed detail is evaluated only when the check fails, which is exactly when errors has
  // an element.
  EXPECT_TRUE(prompter->errors.empty()) << prompter->errors[0].second;
  // The clerk is told the file went without the secure channel.
  EXPECT_EQ(prompter->LastMessage(), std::string("傳輸完成；") + kSentWithoutTls);
  EXPECT_EQ(screen.StatusText(), QStringLiteral("傳輸完成"));
  EXPECT_FALSE(Child(screen, "Animate1")->isVisible());
  // The simulator logs each FTP login with the channel in field 2: one TLS attempt, then one plain
  // attempt.
  const auto logins = sim_->Lines("ftp_logins");
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0][2], "tls");
  EXPECT_EQ(logins[1][2], "plain");
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_TRUE(Log()[0].ok);
  EXPECT_NE(Log()[0].outcome.find(kSentWithoutTls), std::string::npos) << Log()[0].outcome;
  // The arrival's hash field must equal the logged hash, which ties the log row to the file the
  // server received.
  EXPECT_EQ(sim_->Lines("arrivals").at(0).at(3), Log()[0].sha512);
}

TEST_F(DeclarationScreens, FtpScreenReportsARefusedLoginOnceAndAMissingSettingsFile) {
  // A refused login produces one error: the connection sentence with the refusal detail after it.
  // It is never retried, unlike the broken TLS transfer.
  sim_->Mode("ftp=refuse-login");
  TWF2100Frm screen(f.dm());
  screen.show();
  Type(Child(screen, "MaskEdit1"), "11305");
  Child<QCheckBox>(screen, "chk1")->setChecked(true);
  MouseClick(screen, "SpeedButton1");
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(prompter->errors[0].second.rfind("連線失敗,請確定電腦可連上FTP(127.0.0.1)", 0), 0u);
  EXPECT_NE(prompter->errors[0].second.find("拒絕登入：帳號或密碼不正確"), std::string::npos)
      << prompter->errors[0].second;
  EXPECT_EQ(sim_->Lines("ftp_logins").size(), 1u);  // never retried
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_FALSE(Log()[0].ok);

  // Without Cli.ini the screen stops before writing or sending anything: a second error with the
  // settings message and no new log row.
  fs::remove(f.folder() / "Cli.ini");
  MouseClick(screen, "SpeedButton1");
  ASSERT_EQ(prompter->errors.size(), 2u);
  EXPECT_EQ(prompter->errors[1].second, kSettingsFileFaulty);
  EXPECT_EQ(Log().size(), 1u);  // nothing written, nothing sent
}

// Every failure the FTP screen can meet is a Chinese sentence; libcurl's text
// only follows it as a detail.
TEST_F(DeclarationScreens, FtpFailuresAreSaidInChinese) {
  // Each case either sets a simulator mode or points FtpPort at a closed port. The sentence must
  // appear in what the clerk saw: the last error, or the last message if no error was raised.
  const struct {
    const char* name;
    const char* mode;
    bool closedPort;
    const char* sentence;
  } cases[] = {
      {"no server", "normal", true, "無法連上伺服器 127.0.0.1"},
      {"refused login", "refuse-login", false, "伺服器 127.0.0.1 拒絕登入：帳號或密碼不正確"},
      {"no answer", "slow&delay=30", false, "連線逾時：伺服器 127.0.0.1 在時限內沒有回應"},
      {"data connection breaks", "data-break", false, "傳輸中斷：與伺服器 127.0.0.1 的連線中途斷開"},
      {"store refused", "refuse-store", false, "伺服器 127.0.0.1 拒絕存放檔案"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->Reset();
    sim_->Mode(std::string("ftp=") + c.mode);
    sim_->WriteCliIni(f.folder(), 1500);
    // For the no-server case, FtpPort is rewritten to a port where nothing listens, so the
    // connection itself fails rather than the login.
    if (c.closedPort) {
      IniFile ini;
      ini.Load(f.folder() / "Cli.ini");
      ini.Set("bureau", "FtpPort", std::to_string(test::ClosedPort()));
      ini.Save(f.folder() / "Cli.ini");
    }
    prompter->errors.clear();
    TWF2100Frm screen(f.dm());
    screen.show();
    Type(Child(screen, "MaskEdit1"), "11305");
    MouseClick(screen, "SpeedButton1");
    std::string shown = prompter->errors.empty() ? prompter->LastMessage() : prompter->errors.back().second;
    EXPECT_NE(shown.find(c.sentence), std::string::npos) << shown;
    // Chinese first: the first line is never the library's English alone.
    const std::string first = shown.substr(0, shown.find('\n'));
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
        << shown;
  }
}

// ---- Mail ---------------------------------------------------------------------------

TEST_F(DeclarationScreens, MailSettingsAreSavedTestedAndUsedToSend) {
  TWF2110Frm screen(f.dm());
  screen.show();
  // SpeedButton3 opens the settings dialog, which is driven inside the hook. The password field
  // must be masked; the fields are filled and saved, then the connection test must succeed, all
  // before the dialog is rejected.
  prompter->OnDialog([&](QDialog& d) {
    EXPECT_EQ(d.objectName(), QStringLiteral("WF2111Frm"));
    EXPECT_EQ(Child<QLineEdit>(d, "DBEdit3")->echoMode(), QLineEdit::Password);
    Type(Child(d, "DBEdit1"), "127.0.0.1");
    Type(Child(d, "DBEdit2"), "winmirl");
    Type(Child(d, "DBEdit4"), "clerk@agency.test");
    MouseClick(d, "SpeedButton1");
    EXPECT_EQ(prompter->LastMessage(), "儲存完成");
    MouseClick(d, "SpeedButton3");
    EXPECT_EQ(prompter->LastMessage(), "連線成功");
    return QDialog::Rejected;
  });
  MouseClick(screen, "SpeedButton3");
  // The save made in the dialog is already in the database, so rejecting the dialog afterwards
  // does not undo it.
  EXPECT_EQ(ReadMailSettings(f.db()).email, "clerk@agency.test");

  Type(Child(screen, "MaskEdit1"), "11305");
  MouseClick(screen, "SpeedButton1");
  EXPECT_TRUE(prompter->errors.empty());
  EXPECT_EQ(prompter->LastMessage(), "傳送完成");
  EXPECT_EQ(screen.LastFileName(), FileName());
  // The simulator logs one mail whose fields 0, 3 and 4 are the login user, the subject and the
  // attached file's name.
  const auto mails = sim_->Lines("mails");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0][0], "winmirl");
  EXPECT_EQ(mails[0][3], kMailSubject);
  EXPECT_EQ(mails[0][4], FileName());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].outcome, "傳送完成");
}

TEST_F(DeclarationScreens, MailConnectionFailureShowsTheMessageThenTheError) {
  // The simulator refuses the saved clerk account. The test shows the connect-failed message and a
  // separate error whose text must never contain the password.
  SaveMailSettings(f.db(), {"127.0.0.1", "clerk", "Secret9!", "clerk@agency.test"});
  TWF2111Frm settings(f.dm());
  settings.show();
  MouseClick(settings, "SpeedButton3");
  EXPECT_EQ(prompter->LastMessage(), kMailConnectFailed);
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(prompter->errors[0].second.find("Secret9!"), std::string::npos);
  // The second box says why, in Chinese first: the server refused the account.
  EXPECT_EQ(prompter->errors[0].second.rfind("伺服器 127.0.0.1 拒絕登入：帳號或密碼不正確", 0), 0u)
      << prompter->errors[0].second;

  // The send screen meets the same refusal: the same message, no mail received and one failed log
  // row.
  TWF2110Frm screen(f.dm());
  screen.show();
  Type(Child(screen, "MaskEdit1"), "11305");
  MouseClick(screen, "SpeedButton1");
  EXPECT_EQ(prompter->LastMessage(), kMailConnectFailed);
  EXPECT_TRUE(sim_->Lines("mails").empty());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_FALSE(Log()[0].ok);
}

TEST_F(DeclarationScreens, MailLoginInTheClearOnlyAfterTheClerkTicksTheBox) {
  // With no STARTTLS offered, the first test fails with the STARTTLS message and sends no AUTH
  // command. Only after the box is ticked and saved does the login go in the clear.
  sim_->Mode("smtp_tls=none");  // a server that offers no STARTTLS
  {
    TWF2111Frm settings(f.dm());
    settings.show();
    auto* box = Child<QCheckBox>(settings, "DBCheckBox1");
    EXPECT_NE(box->text().toStdString().find("密碼以明文傳送"), std::string::npos) << box->text().toStdString();
    EXPECT_FALSE(box->isChecked());
    Type(Child(settings, "DBEdit1"), "127.0.0.1");
    Type(Child(settings, "DBEdit2"), "winmirl");
    Type(Child(settings, "DBEdit4"), "clerk@agency.test");
    MouseClick(settings, "SpeedButton3");
    EXPECT_EQ(prompter->LastMessage(), kMailNeedsStarttls);
    EXPECT_EQ(sim_->Count("smtp_auth_commands"), "0");

    MouseClick(box);
    EXPECT_TRUE(box->isChecked());
    MouseClick(settings, "SpeedButton1");
    EXPECT_EQ(prompter->LastMessage(), "儲存完成");
    MouseClick(settings, "SpeedButton3");
    EXPECT_EQ(prompter->LastMessage(), "連線成功");
  }
  {
    // A new dialog reads the saved permission back as ticked and still changeable.
    TWF2111Frm again(f.dm());
    again.show();
    EXPECT_TRUE(Child<QCheckBox>(again, "DBCheckBox1")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(again, "DBCheckBox1")->isEnabled());
  }
  // Exactly one AUTH is recorded up to here: the plain one, made after the box was ticked.
  EXPECT_EQ(sim_->Lines("smtp_auth"), (std::vector<std::vector<std::string>>{{"winmirl", "ok", "plain"}}));

  // The deployment requires TLS: the box cannot be changed and the ticked
  // permission is not used.
  IniFile ini = IniFile::FromFile(f.folder() / "Cli.ini");
  // SmtpRequireTls overrides the saved permission. The box stays ticked but disabled, a click
  // leaves it as it is, and the test fails with the TLS-required message and the TLS sentence,
  // with no second AUTH.
  ini.Set("bureau", "SmtpRequireTls", "1");
  ini.Save(f.folder() / "Cli.ini");
  prompter->errors.clear();
  TWF2111Frm locked(f.dm());
  locked.show();
  auto* box = Child<QCheckBox>(locked, "DBCheckBox1");
  EXPECT_FALSE(box->isEnabled());
  MouseClick(box);
  EXPECT_TRUE(box->isChecked());
  MouseClick(locked, "SpeedButton3");
  EXPECT_EQ(prompter->LastMessage(), kMailTlsRequired);
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(prompter->errors[0].second.rfind("與伺服器 127.0.0.1 建立安全通道（TLS）失敗", 0), 0u)
      << prompter->errors[0].second;
  EXPECT_EQ(sim_->Lines("smtp_auth").size(), 1u);
}

// ---- The upload and query pages ------------------------------------------------------

TEST_F(DeclarationScreens, UploadPageWritesTheFileAtOnceAndTheClerkUploadsIt) {
  TWF2105Frm screen(f.dm());
  std::vector<bool> loaded;
  // The handler is connected before show so the first loadFinished is not missed.
  QObject::connect(screen.Browser(), &QWebEngineView::loadFinished, [&](bool ok) { loaded.push_back(ok); });
  screen.resize(1000, 700);
  screen.show();
  // The work month is complete: the file is written without a key press.
  ASSERT_TRUE(WaitFor([&] { return Child(screen, "lbl2")->isVisible(); }));
  EXPECT_EQ(screen.Prepared().fileName, FileName());
  EXPECT_EQ(Text(screen, "lbl2"), "2.選取 \"" + f.folder().string() + "/" + FileName() + "\" 檔案");
  // The instructions name the button the page shows (Chromium's file field).
  EXPECT_NE(Text(screen, "lbl1").find("\"選擇檔案\""), std::string::npos) << Text(screen, "lbl1");
  ASSERT_TRUE(WaitFor([&] { return !loaded.empty(); })) << "the upload page did not load";
  ASSERT_TRUE(loaded.front());

  // The clerk clicks the page's browse field, picks the file, clicks upload.
  QWidget* surface = screen.Browser()->focusProxy();
  ASSERT_TRUE(surface);
  // The script returns an element's centre in page coordinates. Any answer that is not two numbers
  // gives a null QPoint, which MouseClick turns into the surface's centre.
  const auto centre = [&](const char* id) {
    const QVariantList r = RunScript(screen.Browser(), QStringLiteral("(function(){var b=document.getElementById('%1')"
                                                                      ".getBoundingClientRect();return [b.x+b.width/2,"
                                                                      "b.y+b.height/2];})()")
                                                           .arg(QString::fromLatin1(id)))
                               .toList();
    return r.size() == 2 ? QPoint(int(r[0].toDouble()), int(r[1].toDouble())) : QPoint();
  };
  prompter->files.push_back((f.folder() / FileName()).string());
  MouseClick(surface, centre("File1"));
  // The queue emptying shows that the page's file chooser opened and took the path. The page must
  // then report one selected file.
  ASSERT_TRUE(WaitFor([&] { return prompter->files.empty(); })) << "the file chooser did not open";
  ASSERT_TRUE(WaitFor([&] {
    return RunScript(screen.Browser(), QStringLiteral("document.getElementById('File1').files.length")).toInt() == 1;
  }));
  int answered = 0;
  // UploadAnswered is connected before the click so the answer cannot arrive unobserved.
  QObject::connect(&screen, &TWF2105Frm::UploadAnswered, [&] { ++answered; });
  MouseClick(surface, centre("btnUpload"));
  ASSERT_TRUE(WaitFor([&] { return answered > 0; })) << "no answer from the upload page";
  EXPECT_TRUE(screen.UploadAnswer().startsWith(QStringLiteral("上傳完成")));
  // The arrival row holds the way the file came in field 0 and its hash in field 3, which must
  // equal the local file's hash.
  const auto arrivals = sim_->Lines("arrivals");
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0][0], "web");
  EXPECT_EQ(arrivals[0][3], FileHash(f.folder() / FileName()));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].how, kHowWeb);
  EXPECT_TRUE(Log()[0].ok);
}

TEST_F(DeclarationScreens, UploadPageWithoutTheMonthsTotalsClosesWithTheMessage) {
  // With MONEY emptied, the screen cannot build the file: it closes itself with the message, and
  // the step-2 label never shows.
  f.db().Exec("delete from MONEY");
  TWF2105Frm screen(f.dm());
  screen.show();
  ASSERT_TRUE(WaitFor([&] { return !screen.isVisible(); }));
  EXPECT_EQ(prompter->LastMessage(), "請先執行報表列印");
  EXPECT_FALSE(Child(screen, "lbl2")->isVisible());
}

TEST_F(DeclarationScreens, QueryPageSaysWhetherTheDeclarationArrived) {
  const auto query = [&] {
    // The third argument supplies the number 12345678, so the address is predictable: the base
    // URL, the query path, then File=12345678 followed by the encoded agency code.
    TWF2083frm page(f.dm(), nullptr, [] { return 12345678u; });
    int loaded = 0;
    QObject::connect(page.Browser(), &QWebEngineView::loadFinished, [&] { ++loaded; });
    page.show();
    EXPECT_EQ(page.Address().toStdString(),
              sim_->baseUrl() + "/TransOk/TransChk.aspx?File=12345678" + EncodeAgencyCodeForQuery(kAgency));
    EXPECT_TRUE(WaitFor([&] { return loaded > 0; }));
    return PageText(page.Browser()).toStdString();
  };
  EXPECT_NE(query().find(std::string("尚未收到機關 ") + kAgency), std::string::npos);
  // Between the two queries the prepared 11305 file is sent by FTP through the delivery functions
  // directly, without any screen, so the second query must report it as received.
  UploadByFtp(LoadBureauSettings(f.folder()), PrepareDeclaration(f.db(), "11305", f.folder()).file, false);
  EXPECT_NE(query().find(std::string("已收到機關 ") + kAgency), std::string::npos);
}

// ---- The reminder -------------------------------------------------------------------

TEST_F(DeclarationScreens, ReminderTellsToDeclareAndEnterClosesIt) {
  TfrmUploadDataConfirm reminder;
  reminder.show();
  EXPECT_EQ(reminder.windowTitle(), QStringLiteral("貼心小叮嚀"));
  // The three labels must read as one sentence when joined in order.
  EXPECT_EQ(Text(reminder, "Label1") + Text(reminder, "Label2") + Text(reminder, "Label3"),
            "已完成整月清單、異動清單、繳款單列印，請記得執行媒體申報");
  // Return on Button1 must accept the dialog.
  Key(Child(reminder, "Button1"), Qt::Key_Return);
  EXPECT_EQ(reminder.result(), QDialog::Accepted);
}
