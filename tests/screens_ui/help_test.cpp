// The help, doc/help.html: every screen the program's menus open has its
// section (the walk below opens them as a clerk does), every message the help
// quotes is one of the program's own texts, F1 and the 說明 buttons open the
// help at the section of the screen the clerk is on, and the program's own
// help window (for a desktop without a browser) shows that section.
#include "ui/Help.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "admin/ui/uWF2060Frm.h"
#include "app/Screens.h"
#include "app/ui/BureauServices.h"
#include "ui/RocDateEdit.h"
#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "personnel/ui/uWF2010.h"
#include "personnel/ui/uWF2020.h"
#include "reports/ui/uWF2030.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

const fs::path kSource = WM_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::set<QString> SourceHelpAnchors() {
  return HelpAnchors(kSource);
}

// A window that only hosts a screen (WF2066Host, the agency screen's) is
// described by the screen's section.
QString ScreenName(const QString& name) {
  return name.endsWith(QLatin1String("Host")) ? name.chopped(4) + QStringLiteral("Frm") : name;
}

// ---------------------------------------------------------------- the messages

// The string literals of the program's sources, adjacent literals joined
// ("ab" "cd" is "abcd") and the usual escapes read.
std::vector<std::string> ProgramTexts() {
  std::vector<std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string s = ReadFile(entry.path());
    std::string current;
    bool open = false;  // a literal was read and only blanks followed it
    size_t i = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        i = s.find('\n', i);
        if (i == std::string::npos) break;
        continue;
      }
      if (c == '\'') {  // a character literal, such as '"'
        i += (i + 1 < s.size() && s[i + 1] == '\\') ? 4 : 3;
        continue;
      }
      if (c == '"') {
        if (!open) current.clear();
        for (++i; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            current += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
          } else {
            current += s[i];
          }
        }
        ++i;
        open = true;
        continue;
      }
      if (open && !std::isspace(static_cast<unsigned char>(c))) {
        texts.push_back(current);
        open = false;
      }
      ++i;
    }
    if (open) texts.push_back(current);
  }
  return texts;
}

// The fixed parts of each message the help quotes (class "msg"); the parts in
// <var> stand for a month, a name or a file and are left out.
std::vector<std::string> QuotedMessageParts(const QString& help) {
  std::vector<std::string> parts;
  static const QRegularExpression msg(QStringLiteral("class=\"msg\">(.*?)</(span|td)>"),
                                      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression var(QStringLiteral("<var>.*?</var>"));
  static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
  for (auto it = msg.globalMatch(help); it.hasNext();) {
    const QString inner = it.next().captured(1);
    for (QString part : inner.split(var)) {
      part.remove(tag);
      QTextDocument entities;  // &lt; &gt; &amp; as the clerk reads them
      entities.setHtml(part);
      const QString text = entities.toPlainText().trimmed();
      if (!text.isEmpty()) parts.push_back(text.toStdString());
    }
  }
  return parts;
}

TEST(Help, EveryMessageItQuotesIsOneOfTheProgramsTexts) {
  App();
  const QString help = QString::fromStdString(ReadFile(HelpFile(kSource)));
  const std::vector<std::string> parts = QuotedMessageParts(help);
  ASSERT_GT(parts.size(), 150u) << "the help's message tables were not found";
  const std::vector<std::string> texts = ProgramTexts();
  std::vector<std::string> missing;
  for (const std::string& part : parts) {
    bool found = false;
    for (const std::string& t : texts)
      if (t.find(part) != std::string::npos) {
        found = true;
        break;
      }
    if (!found) missing.push_back(part);
  }
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all = "quoted in doc/help.html but not among the program's texts:\n";
    for (const std::string& m : missing) all += "  " + m + "\n";
    return all;
  }();
}

TEST(Help, TheCheckReadsTheFixedPartsOfEachMessage) {
  const std::vector<std::string> parts = QuotedMessageParts(QStringLiteral(
      "<td class=\"msg\">密碼不一致!請重新輸入!</td><span class=\"msg\">產製媒體申報檔 <var>x</var> 完畢!</span>"));
  EXPECT_EQ(parts, (std::vector<std::string>{"密碼不一致!請重新輸入!", "產製媒體申報檔", "完畢!"}));
}

TEST(Help, EveryScreenClassHasASection) {
  // The screens built in the sources, named as their sections are.
  const std::set<QString> anchors = SourceHelpAnchors();
  static const QRegularExpression screen(
      QStringLiteral("setObjectName\\(QStringLiteral\\(\"((WF\\d{4}[A-Za-z]*)|(frm[A-Z]\\w*)|([A-Z]\\w*Frm))\"\\)\\)"));
  std::vector<std::string> missing;
  int screens = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const std::string folder = entry.path().parent_path().filename().string();
    if (entry.path().extension() != ".cpp" || (folder != "ui" && folder != "updater")) continue;
    const QString text = QString::fromStdString(ReadFile(entry.path()));
    for (auto it = screen.globalMatch(text); it.hasNext();) {
      const QString name = ScreenName(it.next().captured(1));
      ++screens;
      if (!anchors.count(name)) missing.push_back(name.toStdString() + " (" + entry.path().filename().string() + ")");
    }
  }
  EXPECT_GT(screens, 40);
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all = "screens without a section in doc/help.html:\n";
    for (const std::string& m : missing) all += "  " + m + "\n";
    return all;
  }();
}

TEST(Help, EveryPictureItShowsIsInDocImages) {
  // The pictures are written by scripts/screenshots into doc/images and kept
  // in git, so that the package and the demo carry them.
  const std::string help = ReadFile(HelpFile(kSource));
  static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
  int pictures = 0;
  for (auto it = img.globalMatch(QString::fromStdString(help)); it.hasNext();) {
    const std::string src = it.next().captured(1).toStdString();
    ++pictures;
    EXPECT_EQ(src.rfind("images/", 0), 0u) << src;
    EXPECT_TRUE(fs::is_regular_file(kSource / "doc" / src)) << src << " is not in doc/images: run scripts/screenshots";
  }
  EXPECT_GE(pictures, 15);
}

// ---------------------------------------------------------------- the screens

// Notes the name of every window shown.
class ShownWindows : public QObject {
 public:
  ShownWindows() { qApp->installEventFilter(this); }
  ~ShownWindows() override { qApp->removeEventFilter(this); }
  std::set<QString> names;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->isWindow() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
        names.insert(w->objectName());
    }
    return false;
  }
};

struct WithApp {
  WithApp() { App(); }
};

class HelpScreens : public ::testing::Test, private WithApp {
 protected:
  HelpScreens() {
    WinmirlApplication::SetErrorDisplay([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    f.dm().AddFollower(&calc);
    EXPECT_TRUE(f.MakeAgency().WorkAllowed());
    f.AddJoining(f.Id(1), "1130401");
    fs::create_directories(f.folder() / "doc");
    fs::copy_file(HelpFile(kSource), HelpFile(f.folder()), fs::copy_options::overwrite_existing);
    SetExternalOpener([this](const QUrl& url) { opened.push_back(url); });
    main = std::make_unique<TMainFrm>(f.session(), f.dm());
    RegisterScreens(*main, calc);
    main->show();
    main->EnableWorkButtons(true);
  }
  ~HelpScreens() override {
    main.reset();
    SetExternalOpener(nullptr);
    WinmirlApplication::SetErrorDisplay(nullptr);
    f.dm().RemoveFollower(&calc);
  }

  void CloseScreen() {
    if (QWidget* s = main->CurrentScreen()) s->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // The section the last help request asked for.
  QString LastSection() const { return opened.empty() ? QString(QStringLiteral("(none)")) : opened.back().fragment(); }
  void PressF1(QWidget* w) {
    w->setFocus();
    Key(w, Qt::Key_F1);
  }

  AgencyFixture f;
  TCalcDM1 calc{f.session().Resolve(std::string_view("sala")).string()};
  PrompterScope prompter;
  std::vector<QUrl> opened;
  std::unique_ptr<TMainFrm> main;
};

// The items of a menu screen: its visible radio buttons, in order.
std::vector<QRadioButton*> MenuItems(QWidget& menu) {
  std::vector<QRadioButton*> items;
  for (QRadioButton* r : menu.findChildren<QRadioButton*>())
    if (!r->isHidden()) items.push_back(r);
  return items;
}

// Opens the screen of each toolbar button on show that has one and, in every menu on
// the way, each item in turn, as the clerk does: the item is clicked and 確定
// pressed. Each screen or window that opens is noted by its name.
TEST_F(HelpScreens, EveryScreenTheMenusOpenHasASection) {
  ShownWindows shown;
  std::set<QString> seen;
  auto note = [&](QWidget& w) { seen.insert(ScreenName(w.objectName())); };
  note(*main);
  // A dialog the path leads through: noted; where the path goes on, its item
  // is picked; where it ends, its number of items is kept, so that the walk
  // goes into each of them next.
  int leafItems = 0;
  std::function<std::function<int(QDialog&)>(std::vector<int>)> through = [&](std::vector<int> rest) {
    return [&, rest](QDialog& d) {
      note(d);
      const std::vector<QRadioButton*> items = MenuItems(d);
      if (items.empty() || !d.findChild<QAbstractButton*>(QStringLiteral("BitBtn1"))) return int(QDialog::Rejected);
      if (rest.empty()) {
        leafItems = static_cast<int>(items.size());
        return int(QDialog::Rejected);
      }
      prompter->OnDialog(through(std::vector<int>(rest.begin() + 1, rest.end())));
      items[static_cast<size_t>(rest.front())]->click();
      Click(d, "BitBtn1");
      return int(QDialog::Rejected);
    };
  };

  std::vector<std::string> buttons;
  for (QAbstractButton* b : main->findChildren<QAbstractButton*>())
    if (main->HasScreenFactory(b->objectName()) && b->isVisibleTo(main.get()) && b->isEnabled())
      buttons.push_back(b->objectName().toStdString());
  ASSERT_GE(buttons.size(), 7u);

  for (const std::string& button : buttons) {
    // paths of item numbers still to follow, from this toolbar screen
    std::vector<std::vector<int>> paths{{}};
    while (!paths.empty()) {
      const std::vector<int> path = paths.back();
      paths.pop_back();
      Click(*main, button.c_str());
      QApplication::processEvents();
      QWidget* screen = main->CurrentScreen();
      if (!screen) {  // a screen of a window of its own
        ADD_FAILURE() << button << " opened no screen";
        continue;
      }
      note(*screen);
      const std::vector<QRadioButton*> items = MenuItems(*screen);
      if (path.empty()) {
        for (int i = 0; i < static_cast<int>(items.size()); ++i) paths.push_back({i});
      } else if (!items.empty()) {
        leafItems = 0;
        prompter->dialogs.clear();
        prompter->OnDialog(through(std::vector<int>(path.begin() + 1, path.end())));
        items[static_cast<size_t>(path.front())]->click();
        Click(*screen, "BitBtn1");
        QApplication::processEvents();
        for (int i = 0; i < leafItems; ++i) {
          std::vector<int> deeper = path;
          deeper.push_back(i);
          paths.push_back(deeper);
        }
      }
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main.get() && w->isVisible() && !qobject_cast<QDialog*>(w)) w->close();
      CloseScreen();
    }
  }
  prompter->dialogs.clear();
  for (const QString& name : shown.names) seen.insert(ScreenName(name));
  seen.erase(QString());

  // The walk reached the screens of every menu.
  for (const char* name :
       {"MainFrm",   "WF2010Frm",  "WF2020Frm", "WF3020Frm", "WF2030Frm", "WF2032Frm", "WF2034Frm", "WF2035Frm",
        "WF2039Frm", "WF2090Frm",  "WF2070Frm", "WF2100Frm", "WF2110Frm", "WF2083frm", "WF4010Frm", "WF2060Frm",
        "WF2066Frm", "frmAddUser", "WF2063frm", "WF2061Frm", "WF2069Frm", "WF5110frm", "WF2120Frm", "WF2050Frm",
        "WF2052Frm", "WF2053Frm",  "WF5010Frm", "WF5014frm", "WF5016Frm", "WF5012Frm"})
    EXPECT_TRUE(seen.count(QString::fromUtf8(name))) << name << " was not opened by the walk";
  // Qt's own windows, and the progress and message windows, need no section.
  const std::set<QString> anchors = SourceHelpAnchors();
  std::vector<std::string> missing;
  for (const QString& name : seen)
    if (!anchors.count(name) && !name.startsWith(QLatin1String("qt_")) && name != QLatin1String("QMessageBox"))
      missing.push_back(name.toStdString());
  std::string all;
  for (const QString& name : seen) all += name.toStdString() + " ";
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string text = "screens without a section in doc/help.html: ";
    for (const std::string& m : missing) text += m + " ";
    return text;
  }() << "\nseen: " << all;
}

// F1 on screens of three menus, and on the main window, asks for the help at
// the screen's section; so do the menus' 說明 buttons.
TEST_F(HelpScreens, F1OpensTheHelpAtTheSectionOfTheScreen) {
  PressF1(Child(*main, "cbb1"));
  EXPECT_EQ(LastSection(), "MainFrm");

  // 資料登錄: the roster window, a window of its own.
  Click(*main, "DataBtn");
  auto* menu = qobject_cast<TWF2010Frm*>(main->CurrentScreen());
  ASSERT_TRUE(menu);
  PressF1(Child(*menu, "MaskEdit1"));
  EXPECT_EQ(LastSection(), "WF2010Frm");
  Click(*menu, "BitBtn3");  // 說明
  EXPECT_EQ(LastSection(), "WF2010Frm");
  menu->SetItemIndex(0);
  Click(*menu, "BitBtn1");
  TWF2020Frm* roster = menu->LastRoster();
  ASSERT_TRUE(roster);
  PressF1(Child(*roster, "Edit2"));
  EXPECT_EQ(LastSection(), "WF2020Frm");
  // a change screen over the roster, and a box over that screen
  ASSERT_TRUE(roster->SelectPerson(f.Id(1)));
  prompter->OnDialog([&](QDialog& d) {
    PressF1(Child(d, "DBEdit3"));
    EXPECT_EQ(LastSection(), "WF2023Frm");
    return int(QDialog::Rejected);
  });
  Click(*roster, "SpeedButton5");  // 退離
  roster->close();
  CloseScreen();

  // 報表列印: the menu in the main window, and the change list it opens.
  Click(*main, "SpeedButton2");
  auto* reports = qobject_cast<TWF2030Frm*>(main->CurrentScreen());
  ASSERT_TRUE(reports);
  PressF1(Child(*reports, "MaskEdit1"));
  EXPECT_EQ(LastSection(), "WF2030Frm");
  Child<RocDateEdit>(*reports, "MaskEdit1")->SetValue("11305");
  reports->SetItemIndex(0);
  prompter->OnDialog([&](QDialog& d) {
    PressF1(d.findChild<QTabWidget*>(QStringLiteral("PageControl1")));
    EXPECT_EQ(LastSection(), "WF2032Frm");
    return int(QDialog::Rejected);
  });
  Click(*reports, "BitBtn1");
  CloseScreen();

  // 系統管理: backup and restore, a dialog of the system menu.
  Click(*main, "SpeedButton6");
  auto* system = qobject_cast<TWF2060Frm*>(main->CurrentScreen());
  ASSERT_TRUE(system);
  Child<QRadioButton>(*system, "RadioItem2")->setChecked(true);
  prompter->OnDialog([&](QDialog& d) {
    PressF1(Child(d, "rbRestore"));
    EXPECT_EQ(LastSection(), "WF2063frm");
    return int(QDialog::Rejected);
  });
  Click(*system, "BitBtn1");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(prompter->dialogs.empty());

  // Every address asked for is the program folder's help.
  for (const QUrl& url : opened) {
    QUrl page = url;
    page.setFragment(QString());
    EXPECT_EQ(page, HelpUrl(f.folder())) << url.toString().toStdString();
  }
}

// A desktop without a browser: the help opens in the program's own window, at
// the section asked for, with its pictures.
TEST_F(HelpScreens, TheProgramsHelpWindowShowsTheSection) {
  ShowHelpWindow(HelpUrl(kSource, QStringLiteral("WF2063frm")));
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("HelpWindow") && w->isVisible()) window = w;
  ASSERT_TRUE(window);
  auto* browser = Child<QTextBrowser>(*window, "HelpBrowser");
  QApplication::processEvents();
  const int atBackup = browser->verticalScrollBar()->value();
  EXPECT_GT(atBackup, 0) << "the window did not move to the section";
  EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("資料備份及回存")));
  // a second request moves the same window
  ShowHelpWindow(HelpUrl(kSource, QStringLiteral("frmLogin")));
  EXPECT_LT(browser->verticalScrollBar()->value(), atBackup);
  window->close();
}

// The desktop's browser is given a page that forwards to the section, since
// the desktops' openers drop a local file's anchor; an address without one
// is given as it is.
TEST(Help, TheBrowserIsSentToTheSectionThroughAForwardingPage) {
  App();
  TempFolder folder("wm_help");
  fs::create_directories(folder.path() / "TEMP");
  const QUrl section = HelpUrl(folder.path(), QStringLiteral("WF2063frm"));
  const QUrl page = HelpForwardingPage(folder.path(), section);
  ASSERT_TRUE(page.isLocalFile());
  EXPECT_EQ(fs::path(page.toLocalFile().toStdString()), folder.path() / "TEMP" / "help-section.html");
  const std::string text = ReadFile(page.toLocalFile().toStdString());
  EXPECT_NE(
      text.find("http-equiv=\"refresh\" content=\"0; url=" + section.toString(QUrl::FullyEncoded).toStdString() + "\""),
      std::string::npos)
      << text;
  const QUrl top = HelpUrl(folder.path());
  EXPECT_EQ(HelpForwardingPage(folder.path(), top), top);
}

}  // namespace
}  // namespace wm
