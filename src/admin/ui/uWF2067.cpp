/*
 * Runs either an agency export or an agency load, with the mode fixed at construction. The
 * captions, the file chooser's mode and the action in btnRunClick all follow mode_. The path field
 * opens the chooser on a click or on Enter, through the event filter, starting from the folder of
 * what was typed. The password is checked against the policy when editing finishes. btnRunClick
 * calls ExportAgency or LoadAgency and accepts only on success, keeping the loaded code for
 * LoadedCode. A user error sends focus to the path field or the password field, depending on its
 * message.
 */
#include "admin/ui/uWF2067.h"

#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "admin/Agencies.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "common/Errors.h"
#include "store/Accounts.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

TWF2067frm::TWF2067frm(TDM1& dm, Mode mode, const std::string& dcode, QWidget* parent)
    : QDialog(parent), dm_(dm), mode_(mode), dcode_(dcode) {
  setObjectName(QStringLiteral("WF2067frm"));
  setWindowTitle(mode == Mode::Load ? QStringLiteral("WF2067frm<<繳費機關資料載入>>")
                                    : QStringLiteral("WF2067frm<<繳費機關資料轉出>>"));
  setFont(MingFont(11));

  edtPath_ = new QLineEdit(this);
  edtPath_->setObjectName(QStringLiteral("edtPath"));
  // the program folder stands where the original shows "C:\winmirl\"
  edtPath_->setText(QDir::toNativeSeparators(QString::fromStdString(dm_.session().programFolder.string())) +
                    QDir::separator());
  edtPath_->setMinimumWidth(380);
  // The filter lets a click or Enter in the path field open the chooser rather than edit the text.
  edtPath_->installEventFilter(this);
  btnBrowse_ = new QPushButton(QStringLiteral("瀏覽.."), this);
  btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse_->setAutoDefault(false);
  edtPassword_ = new QLineEdit(this);
  edtPassword_->setObjectName(QStringLiteral("edtPassword"));
  edtPassword_->setEchoMode(QLineEdit::Password);
  btnShow_ = new QPushButton(QStringLiteral("顯示密碼"), this);
  btnShow_->setObjectName(QStringLiteral("btnShowPassword"));
  btnShow_->setAutoDefault(false);

  auto* grid = new QGridLayout;
  auto* pathCaption =
      new QLabel(mode == Mode::Load ? QStringLiteral("請選擇載入檔案") : QStringLiteral("請選擇轉出檔案"), this);
  pathCaption->setObjectName(QStringLiteral("Label1"));
  auto* pswCaption = new QLabel(QStringLiteral("請輸入檔案密碼"), this);
  pswCaption->setObjectName(QStringLiteral("Label2"));
  grid->addWidget(pathCaption, 0, 0, Qt::AlignRight);
  grid->addWidget(edtPath_, 0, 1);
  grid->addWidget(btnBrowse_, 0, 2);
  grid->addWidget(pswCaption, 1, 0, Qt::AlignRight);
  grid->addWidget(edtPassword_, 1, 1);
  grid->addWidget(btnShow_, 1, 2);

  btnRun_ = new QPushButton(QStringLiteral("執行"), this);
  btnRun_->setObjectName(QStringLiteral("btnRun"));
  btnExit_ = new QPushButton(QStringLiteral("離開"), this);
  btnExit_->setObjectName(QStringLiteral("btnExit"));
  btnExit_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnRun_);
  buttons->addWidget(btnExit_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(10);
  layout->addLayout(buttons);

  connect(btnBrowse_, &QPushButton::clicked, this, &TWF2067frm::ChooseFile);
  connect(btnShow_, &QPushButton::clicked, this, &TWF2067frm::btnShowClick);
  connect(btnRun_, &QPushButton::clicked, this, &TWF2067frm::btnRunClick);
  connect(btnExit_, &QPushButton::clicked, this, &QDialog::reject);
  connect(edtPassword_, &QLineEdit::editingFinished, this, &TWF2067frm::edtPasswordExit);
}

bool TWF2067frm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edtPath_) {
    if (event->type() == QEvent::MouseButtonRelease) {
      ChooseFile();
      // Returning true consumes the event, so the line edit itself does not handle it.
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ChooseFile();
        // Enter is consumed here too, so it opens the chooser and never reaches btnRun_.
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TWF2067frm::ChooseFile() {
  // Native separators become '/' before the text is used as a path.
  const std::string typed = QDir::fromNativeSeparators(edtPath_->text()).toStdString();
  fs::path folder(typed);
  std::error_code ec;
  // Text ending in '/', or naming an existing folder, is used as is; otherwise its parent is used.
  // For example, data/a.dat with no folder of that name starts the chooser in data. An error
  // during the check counts as not a folder.
  if (!typed.empty() && typed.back() != '/' && !fs::is_directory(folder, ec)) folder = folder.parent_path();
  const std::string chosen =
      ActivePrompter().ChooseFile(mode_ == Mode::Load ? UiPrompter::FileMode::Open : UiPrompter::FileMode::Save,
                                  "請輸入檔名及路徑", folder.string(), mode_ == Mode::Export ? dcode_ : std::string());
  // A cancelled chooser leaves the field unchanged.
  if (!chosen.empty()) edtPath_->setText(QString::fromStdString(chosen));
}

void TWF2067frm::edtPasswordExit() {
  // An empty password is not checked here. checking_ is true only while a refusal is shown and
  // focus is moved back, so a second editingFinished raised in that time returns at once.
  if (checking_ || edtPassword_->text().isEmpty()) return;
  // An empty result means the policy accepts the password.
  const std::string refusal = CheckPasswordPolicy(edtPassword_->text().toStdString());
  if (refusal.empty()) return;
  checking_ = true;
  ActivePrompter().ShowMessage(refusal);
  edtPassword_->setFocus();
  edtPassword_->selectAll();
  checking_ = false;
}

void TWF2067frm::btnShowClick() {
  // The button's text names the next action: while the password is visible, it offers to hide it.
  const bool hidden = edtPassword_->echoMode() == QLineEdit::Password;
  edtPassword_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
  btnShow_->setText(hidden ? QStringLiteral("隱藏密碼") : QStringLiteral("顯示密碼"));
}

void TWF2067frm::btnRunClick() {
  // The password is passed exactly as typed, without trimming.
  const std::string file = QDir::fromNativeSeparators(edtPath_->text()).toStdString();
  const std::string password = edtPassword_->text().toStdString();
  try {
    if (mode_ == Mode::Export) {
      // A false result from ExportAgency keeps the dialog open.
      if (ExportAgency(dm_, dcode_, file, password, ActivePrompter())) accept();
    } else if (std::optional<std::string> code = LoadAgency(dm_, file, password, ActivePrompter())) {
      loaded_ = *code;
      accept();
    }
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
    // Focus goes to the path field only when the message equals kChoosePathAndFile exactly. Every
    // other user error sends focus to the password field.
    const bool aboutPath = std::string(e.what()) == msg::kChoosePathAndFile;
    QLineEdit* field = aboutPath ? edtPath_ : edtPassword_;
    field->setFocus();
    field->selectAll();
  } catch (const std::exception& e) {
    // Any other exception only shows its message; focus stays where it was.
    ActivePrompter().ShowMessage(e.what());
  }
}

}  // namespace wm
