// The toolbar's 媒體申報 and 網路查詢 open the declaration menu and the
// query page inside the main window (no longer "尚未提供"), and the menu's
// dialogs fit the clerks' screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPointer>

#include "app/Screens.h"
#include "app/ui/uMain.h"
#include "app_ui/UiTestSupport.h"
#include "calc/CalcDM1.h"
#include "declaration/ui/uWF2083.h"
#include "declaration/ui/uWF2090.h"

namespace wm {
namespace {

using namespace wm::test;

TEST(DeclarationToolbar, MediaDeclarationAndNetworkQueryOpenTheirScreens) {
  App();
  AgencyFixture f;
  ASSERT_TRUE(f.MakeAgency().WorkAllowed());
  TCalcDM1 calc{f.session().Resolve(std::string_view("sala")).string()};
  PrompterScope prompter;
  TMainFrm main(f.session(), f.dm());
  RegisterScreens(main, calc);
  main.show();
  main.EnableWorkButtons(true);

  const auto press = [&](const char* name) {
    auto* b = Child<QAbstractButton>(main, name);
    const QPoint c = b->rect().center();
    QMouseEvent down(QEvent::MouseButtonPress, c, b->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, c, b->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &up);
  };
  press("SpeedButton3");
  QPointer<QWidget> menu = main.CurrentScreen();
  ASSERT_TRUE(qobject_cast<TWF2090Frm*>(menu.data()));
  EXPECT_FALSE(Child(main, "SpeedButton3")->isVisible());  // the toolbar makes room
  EXPECT_EQ(qobject_cast<TWF2090Frm*>(menu.data())->ItemIndex(), 2);
  Click(*menu, "BitBtn2");  // 離開
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(menu.isNull());
  EXPECT_TRUE(Child(main, "SpeedButton3")->isVisible());

  press("SpeedButton7");
  QPointer<QWidget> query = main.CurrentScreen();
  ASSERT_TRUE(qobject_cast<TWF2083frm*>(query.data()));
  // The fixture's folder has no Cli.ini: the page cannot be addressed.
  EXPECT_EQ(prompter->LastMessage(), "系統設定檔有誤!請至本局網頁下載升級版");
  query->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(query.isNull());
  for (const std::string& m : prompter->messages()) EXPECT_NE(m, TMainFrm::kNotYetAvailable);
}

}  // namespace
}  // namespace wm
