// The login dialog and the account dialog, driven through their controls.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "app/ui/LoginF.h"
#include "ui/uAddUser.h"
#include "app_ui/UiTestSupport.h"
#include "common/Crypto.h"
#include "common/Settings.h"
#include "common/Text.h"
#include "store/Accounts.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// The password goes into both the password and the confirmation field, so an Account always passes
// the match check.
struct Account {
  std::string id, password, name, tel;
};

// A handler for the account dialog: fills every field and presses OK.
std::function<int(QDialog&)> FillAccount(Account a, std::string expectTitle, std::string* seenLabel = nullptr,
                                         QWidget* login = nullptr) {
  // Captures by value so the handler still holds its data after FillAccount returns. It returns
  // d.result() after pressing OK, which the dialog reports back to whoever opened it.
  return [=](QDialog& d) {
    EXPECT_NE(dynamic_cast<TfrmAddUser*>(&d), nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), expectTitle);
    // Needs both seenLabel and login. It reads lbl1 while the account dialog is still open, before
    // the login window changes the label after the dialog closes.
    if (seenLabel && login) *seenLabel = Text(*login, "lbl1");
    SetText(d, "edtUserId", a.id);
    SetText(d, "edtPasswd", a.password);
    SetText(d, "edtPswConfirm", a.password);
    SetText(d, "edtUserName", a.name);
    SetText(d, "edtUserTel", a.tel);
    Click(d, "btnOK");
    return d.result();
  };
}

class LoginTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so App() runs after prompter and pf are made.
  LoginTest() { App(); }
  PrompterScope prompter;
  ProgramFolder pf;
  TDM1& dm() { return *pf.dm; }
  // Goes through btnOK as a click would, so each call can count as a login attempt.
  void Login(TfrmLogin& login, const std::string& id, const std::string& password) {
    SetText(login, "edtUserId", id);
    SetText(login, "edtPasswd", password);
    Click(login, "btnOK");
  }
  // An account made beforehand (not the first start).
  void MakeAccount(const Account& a) {
    // The system database must be open before SaveAccount. ASSERT_TRUE inside a void helper only
    // leaves the helper, and the calling test goes on.
    pf.OpenSystem();
    ASSERT_TRUE(SaveAccount(dm(), {a.id, a.password, a.password, a.name, a.tel}, "", false));
  }
};

// With no ordinary account yet, activation opens the account dialog through the prompter, and the
// handler fills it in.
TEST_F(LoginTest, FirstStartCreatesTheAccountAndLogsIn) {
  TfrmLogin login(dm());
  EXPECT_EQ(login.windowTitle().toStdString(), "公務人員Tarvane管理系統");
  EXPECT_TRUE(prompter->messages().empty());
  std::string labelDuringCreation;
  prompter->OnDialog(
      FillAccount({"clerk01", "abc123", "王小明", "02-23456789"}, "新增使用者", &labelDuringCreation, &login));
  // The account dialog runs inside this call, so the label and fields can be checked as soon as it
  // returns.
  login.FormActivate();
  EXPECT_EQ(labelDuringCreation, "第一次使用系統,請設定使用者資料!");
  EXPECT_EQ(Text(login, "lbl1"), "新增使用者完成,請直接登入!");
  EXPECT_EQ(Text(login, "edtUserId"), "clerk01");
  EXPECT_EQ(Text(login, "edtPasswd"), "abc123");
  // A sysbk file appears once the first account is saved.
  EXPECT_TRUE(fs::exists(pf.folder / "sysbk"));

  Click(login, "btnOK");
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_TRUE(prompter->errors.empty());
  // the reserved account got a new password, escrowed in info
  EXPECT_EQ(fs::file_size(pf.folder / "info"), kEscrowRecordSize);
  EXPECT_FALSE(dm().CheckLogin(kAdminUser, Security().factoryAdminPassword));
  EXPECT_TRUE(dm().CheckLogin("clerk01", "abc123"));
}

TEST_F(LoginTest, CancelledAccountCreationLeavesNoAccount) {
  TfrmLogin login(dm());
  // Cancel leaves the dialog rejected, so activation must store nothing and leave the id field
  // empty.
  prompter->OnDialog([](QDialog& d) {
    Click(d, "btnCancel");
    return d.result();
  });
  login.FormActivate();
  EXPECT_FALSE(dm().HasOrdinaryUser());
  EXPECT_EQ(Text(login, "edtUserId"), "");
}

TEST_F(LoginTest, ThreeWrongPasswordsEndTheLogin) {
  MakeAccount({"clerk01", "abc123", "王小明", "02-1"});
  TfrmLogin login(dm());
  login.FormActivate();  // an account exists: no dialog
  login.show();
  // The first two wrong tries are each refused. The window stays open, and focus goes back to the
  // id with its text selected for retyping.
  for (int i = 0; i < 2; ++i) {
    Login(login, "clerk01", "wrong1");
    EXPECT_EQ(login.result(), QDialog::Rejected);
    EXPECT_TRUE(login.isVisible());
  }
  ASSERT_EQ(prompter->errors.size(), 2u);
  EXPECT_EQ(prompter->errors[0], std::make_pair(std::string("錯誤"), std::string("使用者代碼或密碼錯誤,請重新輸入!")));
  EXPECT_EQ(login.focusWidget(), Child(login, "edtUserId"));
  EXPECT_EQ(Child<QLineEdit>(login, "edtUserId")->selectedText().toStdString(), "clerk01");

  // Any wrong password counts, not only a repeated one. The third refusal shows the count and
  // hides the login window.
  Login(login, "clerk01", "abc123x");
  ASSERT_EQ(prompter->errors.size(), 3u);
  EXPECT_EQ(prompter->errors[2].second, "你已經嘗試登錄3次!");
  EXPECT_FALSE(login.isVisible());
  EXPECT_EQ(login.result(), QDialog::Rejected);
  EXPECT_EQ(login.Attempts(), 3);
}

TEST_F(LoginTest, SupportResetWithTodaysCode) {
  MakeAccount({"clerk01", "abc123", "王小明", "02-1"});
  TfrmLogin login(dm());
  login.FormActivate();
  login.show();
  SetText(login, "edtUserId", "Admin");
  EXPECT_FALSE(Child(login, "edtDcode")->isVisible());
  // Leaving the id field with Admin in it shows the agency-code field and its label.
  login.edtUserIdExit();
  EXPECT_TRUE(Child(login, "edtDcode")->isVisible());
  EXPECT_TRUE(Child(login, "lblDcode")->isVisible());

  // A nine-character code is refused when its field is left: the code must be exactly ten
  // characters.
  SetText(login, "edtDcode", "376000000");  // nine characters
  login.edtDcodeExit();
  EXPECT_EQ(prompter->LastMessage(), "機關代碼必須10位!");

  // empty code, unknown code, wrong reset code: refused, each an attempt
  SetText(login, "edtDcode", "");
  // Each of the three refused support tries below counts as an attempt, three in all. The window
  // still stays open, unlike ordinary wrong passwords.
  Login(login, "Admin", "whatever");
  EXPECT_EQ(prompter->LastMessage(), "請輸入機關代碼!");
  SetText(login, "edtDcode", "9999999999");
  Login(login, "Admin", "whatever");
  EXPECT_EQ(prompter->LastMessage(), "機關代碼有誤!");
  const size_t before = prompter->messages().size();
  SetText(login, "edtDcode", kAgency);
  const std::string code = SupportResetCode(kAgency, pf.clock);
  // A code for a fixed earlier date. ASSERT_NE makes sure it differs from today's code, or the
  // check would prove nothing.
  std::string yesterday = SupportResetCode(kAgency, FixedClock(CivilDate{2024, 5, 14}));
  ASSERT_NE(code, yesterday);
  Login(login, "Admin", yesterday);
  // A stale reset code is refused silently: no message and no error box.
  EXPECT_EQ(prompter->messages().size(), before);  // nothing visible
  EXPECT_TRUE(prompter->errors.empty());
  EXPECT_EQ(login.Attempts(), 3);
  EXPECT_TRUE(login.isVisible());

  // today's code: the account is set anew and the login goes on with it
  prompter->OnDialog(FillAccount({"clerk02", "new789", "李大同", "02-2"}, "使用者資料變更"));
  Login(login, "Admin", code);
  EXPECT_EQ(prompter->LastMessage(), "請重新設定使用者資料!");
  EXPECT_EQ(Text(login, "lbl1"), "重新設定使用者資料完成,請直接登入!");
  EXPECT_FALSE(Child(login, "edtDcode")->isVisible());
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_TRUE(dm().CheckLogin("clerk02", "new789"));
  EXPECT_FALSE(dm().CheckLogin("clerk01", "abc123"));
  EXPECT_FALSE(dm().CheckLogin("Admin", code));
}

TEST_F(LoginTest, MissingSystemDatabaseLeavesOnlyLeave) {
  // The check runs in the constructor, so the message is there before any activation. This case is
  // not Refused: the window stays open with only Cancel usable.
  fs::remove(pf.folder / "sys");
  TfrmLogin login(dm());
  EXPECT_EQ(prompter->messages(), std::vector<std::string>{"系統檔案不存在!請查明!"});
  EXPECT_FALSE(login.Refused());
  login.FormActivate();
  EXPECT_FALSE(Child(login, "edtUserId")->isEnabled());
  EXPECT_FALSE(Child(login, "edtPasswd")->isEnabled());
  EXPECT_FALSE(Child(login, "btnOK")->isEnabled());
  EXPECT_TRUE(Child(login, "btnOK")->isHidden());
  EXPECT_TRUE(Child(login, "btnCancel")->isEnabled());
  EXPECT_EQ(Text(login, "lbl1"), "系統檔案不存在!請查明!");
  Click(login, "btnCancel");
  EXPECT_EQ(login.result(), QDialog::Rejected);
}

TEST_F(LoginTest, UnreadableSystemDatabaseRefusesTheLogin) {
  // 4096 bytes of 'x' give a file that exists but cannot be read as a database. Unlike a missing
  // file, this refuses the login outright.
  WriteWholeFile(pf.folder / "sys", std::string(4096, 'x'));
  TfrmLogin login(dm());
  EXPECT_EQ(prompter->LastMessage(), "系統檔案錯誤!請查明!");
  EXPECT_TRUE(login.Refused());
}

TEST_F(LoginTest, AccountDialogEnforcesThePolicy) {
  pf.OpenSystem();
  // cleared marks the cases where the dialog empties both password fields. A mismatch clears them,
  // while policy failures keep the text.
  struct Case {
    const char *password, *confirm, *message, *focus;
    bool cleared;
  } cases[] = {
      {"abcdef", "abcdef", "密碼必須包含1個數字!", "edtPasswd", false},
      {" abc12", " abc12", "密碼開頭及結尾不可為空白字元!", "edtPasswd", false},
      {"ab12", "ab12", "密碼至少必須 6 個字元以上!", "edtPasswd", false},
      {"", "", "使用者密碼不可空白!", "edtPasswd", false},
      {"abc123", "abc321", "密碼不一致!請重新輸入!", "edtPasswd", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh dialog for each case, so no text or focus carries over from the case before.
    TfrmAddUser d(dm(), TfrmAddUser::Mode::Create);
    d.show();
    SetText(d, "edtUserId", "clerk01");
    SetText(d, "edtPasswd", c.password);
    SetText(d, "edtPswConfirm", c.confirm);
    SetText(d, "edtUserName", "王小明");
    SetText(d, "edtUserTel", "02-1");
    Click(d, "btnOK");
    EXPECT_EQ(prompter->LastMessage(), c.message);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.focusWidget(), Child(d, c.focus));
    // Example: with abc123 against abc321, cleared is true, so both fields must be empty. With
    // abcdef, cleared is false and the password is not empty, so at least one field must keep its
    // text. With an empty password, both fields are empty whatever cleared says.
    EXPECT_EQ(Text(d, "edtPasswd").empty() && Text(d, "edtPswConfirm").empty(), c.cleared || !*c.password);
  }
  EXPECT_FALSE(dm().HasOrdinaryUser());

  // A save the database refuses says why, and the dialog stays for another try.
  dm().sysdb().Exec(
      "create trigger refuse_clerk09 before insert on sysuser when new.USER_ID = 'clerk09' "
      "begin select raise(abort, 'refused'); end");
  {
    // Scoped so this dialog is destroyed before the next one is made.
    TfrmAddUser refused(dm(), TfrmAddUser::Mode::Create);
    refused.show();
    for (auto [field, value] : {std::pair{"edtUserId", "clerk09"},
                                {"edtPasswd", "a1b2c3"},
                                {"edtPswConfirm", "a1b2c3"},
                                {"edtUserName", "王小明"},
                                {"edtUserTel", "02-1"}})
      SetText(refused, field, value);
    Click(refused, "btnOK");
    EXPECT_EQ(prompter->LastMessage(), "使用者資料無法寫入：refused");
    EXPECT_EQ(refused.result(), QDialog::Rejected);
    EXPECT_FALSE(dm().HasOrdinaryUser());
  }

  // a1b2c3 passes every rule above: it has a digit, six characters, no edge blanks and a matching
  // confirmation.
  TfrmAddUser d(dm(), TfrmAddUser::Mode::Create);
  d.show();
  for (auto [field, value] : {std::pair{"edtUserId", "clerk01"},
                              {"edtPasswd", "a1b2c3"},
                              {"edtPswConfirm", "a1b2c3"},
                              {"edtUserName", "王小明"},
                              {"edtUserTel", "02-1"}})
    SetText(d, field, value);
  Click(d, "btnOK");
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(dm().CheckLogin("clerk01", "a1b2c3"));
}

// Enter pressed in a field, as the keyboard does it.
void PressEnter(QWidget* w) {
  // The event carries no text. The Return key code is all that fields and dialogs react to.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}

// Each character becomes a key press whose text is that character, so QLineEdit inserts it at the
// cursor much as typing does. No release events are sent.
void TypeInto(QLineEdit* e, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(e, &press);
  }
}

TEST_F(LoginTest, EnterInTheAccountFieldMovesToThePasswordAndIsNoAttempt) {
  MakeAccount({"clerk01", "abc123", "王小明", "02-1"});
  TfrmLogin login(dm());
  login.FormActivate();
  login.show();
  QApplication::setActiveWindow(&login);
  auto* user = Child<QLineEdit>(login, "edtUserId");
  auto* password = Child<QLineEdit>(login, "edtPasswd");
  user->setFocus();
  // Key events reach a field only if it really has focus. Where the platform gives none, the test
  // is skipped rather than failed.
  if (QApplication::focusWidget() != user) GTEST_SKIP() << "no keyboard focus on this platform";
  // Enter three times in the account field: never an attempt, never the end
  for (int i = 0; i < 3; ++i) {
    user->setFocus();
    // Only the first pass types the id. Later passes press Enter with the id already there, and
    // none of them counts as an attempt.
    TypeInto(user, i == 0 ? QStringLiteral("clerk01") : QString());
    PressEnter(user);
    EXPECT_EQ(QApplication::focusWidget(), password);
  }
  EXPECT_EQ(login.Attempts(), 0);
  EXPECT_TRUE(prompter->errors.empty());
  EXPECT_TRUE(login.isVisible());
  // 登入 without a password is no attempt either: it asks for the password
  Click(login, "btnOK");
  EXPECT_EQ(login.Attempts(), 0);
  EXPECT_EQ(QApplication::focusWidget(), password);

  // a wrong password submitted with Enter counts once
  TypeInto(password, QStringLiteral("wrong1"));
  // Enter in the password field submits. A wrong one counts once and sends focus back to the id
  // field.
  PressEnter(password);
  EXPECT_EQ(login.Attempts(), 1);
  ASSERT_EQ(prompter->errors.size(), 1u);
  EXPECT_EQ(QApplication::focusWidget(), user);
  // the right one logs in
  PressEnter(user);
  password->clear();
  TypeInto(password, QStringLiteral("abc123"));
  PressEnter(password);
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_EQ(login.Attempts(), 2);
}

// Enter in a field only moves focus on. The policy checks and the save run only from the last
// field, the phone.
TEST_F(LoginTest, EnterInTheAccountDialogMovesFieldByFieldAndSavesFromTheLast) {
  pf.OpenSystem();
  TfrmAddUser d(dm(), TfrmAddUser::Mode::Create);
  d.show();
  QApplication::setActiveWindow(&d);
  const std::pair<const char*, const char*> fields[] = {{"edtUserId", "clerk02"},
                                                        {"edtPasswd", "abc123"},
                                                        {"edtPswConfirm", "abc123"},
                                                        {"edtUserName", "王小明"},
                                                        {"edtUserTel", "02-23456789"}};
  auto* first = Child<QLineEdit>(d, "edtUserId");
  first->setFocus();
  if (QApplication::focusWidget() != first) GTEST_SKIP() << "no keyboard focus on this platform";
  for (size_t i = 0; i < std::size(fields); ++i) {
    auto* e = Child<QLineEdit>(d, fields[i].first);
    ASSERT_EQ(QApplication::focusWidget(), e) << fields[i].first;
    TypeInto(e, QString::fromUtf8(fields[i].second));
    PressEnter(e);
    if (i + 1 < std::size(fields)) {
      EXPECT_TRUE(prompter->messages().empty()) << prompter->LastMessage();  // no check before the last field
      EXPECT_NE(d.result(), QDialog::Accepted);
    }
  }
  EXPECT_EQ(d.result(), QDialog::Accepted) << prompter->LastMessage();
  EXPECT_TRUE(dm().CheckLogin("clerk02", "abc123"));
}

TEST_F(LoginTest, HintShowsBesideAccountAndPasswordFields) {
  pf.OpenSystem();
  TfrmAddUser d(dm(), TfrmAddUser::Mode::Create);
  d.show();
  d.activateWindow();
  QApplication::setActiveWindow(&d);
  Child(d, "edtUserId")->setFocus();
  QApplication::processEvents();
  // Each hint shows only while its own field has focus. processEvents lets the focus change reach
  // the dialog first.
  EXPECT_TRUE(Child(d, "lblHint1")->isVisible());
  EXPECT_FALSE(Child(d, "lblHint2")->isVisible());
  Child(d, "edtPasswd")->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(Child(d, "lblHint1")->isVisible());
  EXPECT_TRUE(Child(d, "lblHint2")->isVisible());
  Child(d, "edtUserName")->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(Child(d, "lblHint2")->isVisible());
}

// Writes bytes over the start of a file in place, as a failing disk would;
// the open connection keeps reading the same file.
void Overwrite(const fs::path& file, const std::string& bytes) {
  // Opened for both reading and writing, so the file is not truncated: only its first bytes change
  // and its length stays the same.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(LoginTest, DamagedSystemDatabaseIsNoWrongPasswordAndUsesNoAttempt) {
  MakeAccount({"clerk01", "abc123", "王小明", "02-1"});
  TfrmLogin login(dm());
  login.FormActivate();
  login.show();
  const fs::path sys = pf.folder / "sys";
  // The first 8192 bytes are kept, so the file can be put back exactly after the damage.
  const std::string intact = ReadWholeFile(sys).substr(0, 8192);
  Overwrite(sys, std::string(intact.size(), 'x'));

  auto* user = Child<QLineEdit>(login, "edtUserId");
  auto* password = Child<QLineEdit>(login, "edtPasswd");
  // The right password three times over a damaged file. Each try names the file in its message and
  // none counts as an attempt.
  for (int i = 0; i < 3; ++i) {
    user->clear();
    TypeInto(user, QStringLiteral("clerk01"));
    password->clear();
    TypeInto(password, QStringLiteral("abc123"));
    PressEnter(password);
    // the file is named; no wrong-password box
    EXPECT_NE(prompter->LastMessage().find(sys.string()), std::string::npos) << prompter->LastMessage();
  }
  // The streamed text is evaluated only when the expectation fails, that is, when errors has an
  // element for front().
  EXPECT_TRUE(prompter->errors.empty()) << prompter->errors.front().second;
  EXPECT_EQ(login.Attempts(), 0);
  EXPECT_TRUE(login.isVisible());
  EXPECT_NE(login.result(), QDialog::Accepted);

  // once the file reads again the same password logs in
  Overwrite(sys, intact);
  // Both fields still hold clerk01 and abc123 from the loop, so Enter alone retries.
  PressEnter(password);
  EXPECT_EQ(login.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace wm
