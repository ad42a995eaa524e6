// Text typed into the change screens that the declaration could not carry is
// refused on 確定, with the character named.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include "ui/RocDateEdit.h"
#include "app_ui/UiTestSupport.h"
#include "personnel/Posting.h"
#include "personnel/ui/uWF2021.h"

namespace wm {
namespace {

using namespace wm::test;

// Into a field: focus, then the keys.
void TypeInto(QWidget& screen, const char* name, const QString& text) {
  auto* edit = Child<QLineEdit>(screen, name);
  edit->setFocus();
  edit->setCursorPosition(0);
  Type(edit, text);
  QApplication::processEvents();
}

// Opens the list's popup, moves to the item of the code and takes it with
// Enter, as a clerk does with Alt+Down, the arrows and Enter.
void PickFromPopup(QWidget& screen, const char* name, const std::string& code) {
  auto* box = Child<QComboBox>(screen, name);
  box->setFocus();
  box->showPopup();
  QApplication::processEvents();
  const int row = box->findData(QString::fromStdString(code));
  ASSERT_GE(row, 0) << name << " offers no " << code;
  QAbstractItemView* view = box->view();
  view->setCurrentIndex(view->model()->index(row, box->modelColumn()));
  Key(view, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_EQ(box->currentData().toString().toStdString(), code) << name;
}

// Types the item's text into the list that has the focus (the list finds it).
void TypeIntoList(QWidget& screen, const char* name, const std::string& text) {
  auto* box = Child<QComboBox>(screen, name);
  box->setFocus();
  QApplication::processEvents();
  Type(box, QString::fromStdString(text));
  QApplication::processEvents();
  ASSERT_EQ(box->currentData().toString().toStdString(), text) << name;
}

// A mouse click in the middle of a button.
void ClickWithMouse(QWidget& screen, const char* name) {
  auto* button = Child<QWidget>(screen, name);
  const QPointF centre = QRectF(button->rect()).center();
  const QPointF global = button->mapToGlobal(centre);
  QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QApplication::sendEvent(button, &release);
  QApplication::processEvents();
}

class TextEntryTest : public ::testing::Test {
 protected:
  TextEntryTest() {
    App();
    EXPECT_TRUE(f.MakeAgency().WorkAllowed());
  }
  AgencyFixture f;
  PrompterScope prompter;
};

TEST_F(TextEntryTest, JoiningRefusesANameWithACharacterOutsideBig5OnConfirm) {
  struct Case {
    QString name;
    std::string named;  // what the message must name
  } cases[] = {
      {QStringLiteral("王小喆"), "「喆」(U+5586)"}, {QStringLiteral("王") + QChar(0xE000), "U+E000"},  // private use
  };
  for (const Case& c : cases) {
    TWF2021Frm frm(f.dm());
    frm.show();
    QApplication::setActiveWindow(&frm);
    TypeInto(frm, "HidnoDBE", QString::fromStdString(f.Id(1)));
    TypeInto(frm, "PnameDBE", c.name);
    TypeInto(frm, "PbirdDBE", QStringLiteral("0700101"));
    TypeInto(frm, "HDateDBE", QStringLiteral("1130501"));
    PickFromPopup(frm, "HKindDBL", "1");
    PickFromPopup(frm, "HlevkDBL", "1");
    TypeIntoList(frm, "HleveDBL", "0190");
    PickFromPopup(frm, "HaddkDBL", "C");
    EXPECT_EQ(Text(frm, "PnameDBE"), c.name.toStdString());

    ClickWithMouse(frm, "SpeedButton2");  // 確定
    const std::string m = prompter->LastMessage();
    EXPECT_NE(m.find("姓名"), std::string::npos) << m;
    EXPECT_NE(m.find(c.named), std::string::npos) << m;
    EXPECT_FALSE(frm.Saved());
    EXPECT_TRUE(frm.isVisible()) << "the screen stays for the correction";
    EXPECT_EQ(f.HistCount(), 0);
    if (QApplication::focusWidget()) {
      EXPECT_EQ(QApplication::focusWidget(), Child(frm, "PnameDBE"));
    }

    // Corrected, it joins.
    auto* name = Child<QLineEdit>(frm, "PnameDBE");
    name->setFocus();
    name->selectAll();
    Type(name, QStringLiteral("王小哲"));
    ClickWithMouse(frm, "SpeedButton2");
    EXPECT_TRUE(frm.Saved()) << prompter->LastMessage();
    EXPECT_EQ(f.HistCount(f.Id(1)), 1);
    ASSERT_NO_THROW(DeleteNewestChange(f.dm(), f.Id(1)));
  }
}

}  // namespace
}  // namespace wm
