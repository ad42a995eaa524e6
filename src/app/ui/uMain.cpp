/*
 * Runs the main window: a toolbar of work buttons with an editable agency list, an information
 * panel of placed labels, and a host area for work screens. Screens are registered by button name
 * through AddScreen. ButtonClick makes a screen through its factory, and OpenScreen hides both
 * panels until that screen is destroyed, when ShowPanels brings them back. The agency list is
 * filled lazily: by FormActivate, when focus enters the list, or after a screen cleared
 * listFilled_. Every choice goes through AgencyChange, whose outcome decides whether the work
 * buttons are enabled.
 */
#include "app/ui/uMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "app/ui/BureauServices.h"
#include "common/Errors.h"
#include "common/ProgramVersion.h"
#include "store/SafeFiles.h"
#include "ui/DialogPrompter.h"
#include "ui/Help.h"
#include "ui/QtText.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"

namespace wm {

namespace {

namespace fs = std::filesystem;

// The buttons that EnableWorkButtons switches together; system management, help and quit are not
// among them, so they stay enabled with no agency open.
const char* const kWorkButtons[] = {toolbar::kDataEntry,   toolbar::kReports,     toolbar::kDeclaration,
                                    toolbar::kSalaryTable, toolbar::kBureauQuery, toolbar::kBatch};

// Messages of the agency switch appear with the normal cursor, not the wait
// cursor that the switch shows.
class CursorSafePrompter : public Prompter {
 public:
  explicit CursorSafePrompter(Prompter& inner) : inner_(inner) {}
  void ShowMessage(const std::string& text) override {
    Restore();
    inner_.ShowMessage(text);
  }
  bool AskYesNo(const std::string& text) override {
    Restore();
    return inner_.AskYesNo(text);
  }
  Answer AskYesNoCancel(const std::string& text) override {
    Restore();
    return inner_.AskYesNoCancel(text);
  }

 private:
  // Override cursors stack, one entry per setOverrideCursor, so this pops until overrideCursor()
  // returns null; a single restore could leave a nested wait cursor showing.
  static void Restore() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  Prompter& inner_;
};

}  // namespace

void TMainFrm::EnsureProgramFolders(const fs::path& folder) {
  std::error_code ec;
  // Only a folder holding sys or sysbk is treated as a program folder; otherwise nothing is
  // created. The error_code overloads keep these checks from throwing, and a failed check counts
  // as absent.
  if (!fs::exists(folder / "sysbk", ec) && !fs::exists(folder / "sys", ec)) return;
  for (const char* name : {"DBS", "BACKUP", "EXPDATA", "IMPBACKUP", "TEMP"}) {
    const fs::path dir = folder / name;
    if (fs::is_directory(dir, ec)) continue;
    // They hold databases, archives and transfer files: the owner's alone.
    try {
      // A failure to create is swallowed here and judged by the check below, so a folder that
      // exists afterwards is accepted.
      CreateOwnerOnlyFolders(dir);
    } catch (const std::exception&) {
    }
    // Stops at the first folder still missing, e.g. a TEMP that cannot be made throws
    // "無法建立.\\TEMP目錄!", with the earlier folders already made.
    if (!fs::is_directory(dir, ec)) throw UserError(std::string("無法建立.\\") + name + "目錄!");
  }
}

TMainFrm::TMainFrm(Session& session, TDM1& dm, QWidget* parent) : QMainWindow(parent), session_(session), dm_(dm) {
  setObjectName(QStringLiteral("MainFrm"));
  setWindowTitle(QStringLiteral("公務人員Tarvane管理系統"));
  setFont(MingFont(11));

  // ---- creation step ----
  session_.online = true;
  // Both flags start false, so the first activation runs the version check and fills the agency
  // list.
  listFilled_ = false;
  versionChecked_ = false;
  std::error_code ec;
  // Removed at every start, errors ignored, so a leftover file never carries into this run.
  fs::remove(session_.programFolder / "SERVER.INI", ec);
  // May throw UserError out of the constructor, before any widget exists.
  EnsureProgramFolders(session_.programFolder);
  SetDefaultFileFolder((session_.programFolder / "EXPDATA").string());
  // F1 on any window of the program, the login included: the help at its section.
  InstallHelpKey(session_.programFolder);

  // ---- toolbar ----
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Panel2"));
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  Panel1_ = new QFrame(central);
  Panel1_->setObjectName(QStringLiteral("Panel1"));
  Panel1_->setFrameShape(QFrame::StyledPanel);
  auto* bar = new QHBoxLayout(Panel1_);
  bar->setContentsMargins(4, 4, 4, 4);
  bar->setSpacing(2);
  struct ButtonDef {
    const char* name;
    const char* caption;
    QStyle::StandardPixmap icon;
    bool visible;
  };
  const ButtonDef defs[] = {
      {toolbar::kDataEntry, "資料登錄", QStyle::SP_FileDialogDetailedView, true},
      {toolbar::kReports, "報表列印", QStyle::SP_FileIcon, true},
      {toolbar::kDeclaration, "媒體申報", QStyle::SP_DialogSaveButton, true},
      {toolbar::kSalaryTable, "俸(薪)點對照表", QStyle::SP_FileDialogContentsView, true},
      {toolbar::kSystem, "系統管理", QStyle::SP_FileDialogInfoView, true},
      {toolbar::kBureauQuery, "網路查詢", QStyle::SP_BrowserReload, true},
      {toolbar::kHelp, "說明", QStyle::SP_DialogHelpButton, true},
      {toolbar::kQuit, "離開", QStyle::SP_DialogCloseButton, true},
      {toolbar::kBatch, "整批異動作業", QStyle::SP_FileDialogListView, true},
      {toolbar::kAppraisalBatch, "整批(考績)變俸", QStyle::SP_FileIcon, false},
      {toolbar::kTransferBatch, "整批轉調", QStyle::SP_FileIcon, false},
      {toolbar::kFileImport, "檔案匯入", QStyle::SP_FileIcon, false},
  };
  for (const ButtonDef& d : defs) {
    QToolButton* b = AddButton(QString::fromUtf8(d.name), QString::fromUtf8(d.caption), d.icon);
    bar->addWidget(b);
    // Hidden buttons are also disabled: they exist in buttons_ and can have screens registered for
    // them, but cannot be pressed.
    if (!d.visible) {
      b->setVisible(false);
      b->setEnabled(false);
    }
  }
  bar->addSpacing(12);
  auto* agencyCaption = new QLabel(QStringLiteral("作業機關："), Panel1_);
  agencyCaption->setObjectName(QStringLiteral("Label10"));
  bar->addWidget(agencyCaption);
  cbb1_ = new QComboBox(Panel1_);
  cbb1_->setObjectName(QStringLiteral("cbb1"));
  // Editable so a code can be typed; NoInsert keeps typed text out of the rows, and with no
  // completer typing is not completed from them.
  cbb1_->setEditable(true);
  cbb1_->setInsertPolicy(QComboBox::NoInsert);
  cbb1_->setMinimumContentsLength(11);
  cbb1_->setCompleter(nullptr);
  // Watched so that focus entering the box can fill a list that is not filled yet (see
  // eventFilter).
  cbb1_->installEventFilter(this);
  bar->addWidget(cbb1_);
  lbl1_ = new QLabel(Panel1_);
  lbl1_->setObjectName(QStringLiteral("lbl1"));
  lbl1_->setFont(MingFont(12, true));
  lbl1_->setStyleSheet(QStringLiteral("color: navy;"));
  // With an Ignored horizontal policy, a long agency name is cut off instead of widening the
  // toolbar and shifting the buttons.
  lbl1_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(lbl1_, 1);
  bar->addStretch(1);
  Label7_ = new QLabel(QStringLiteral("V.") + QString::fromUtf8(ProgramVersion()), Panel1_);
  Label7_->setObjectName(QStringLiteral("Label7"));
  bar->addWidget(Label7_);
  outer->addWidget(Panel1_);

  // ---- information panel: labels placed by LayoutInfoLabels ----
  Panel3_ = new QFrame(central);
  Panel3_->setObjectName(QStringLiteral("Panel3"));
  Panel3_->setFrameShape(QFrame::StyledPanel);
  Panel3_->setAutoFillBackground(true);
  QPalette pal = Panel3_->palette();
  pal.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xFF));
  Panel3_->setPalette(pal);
  // Indexed by label number; slot 0 is never built and 7 is the toolbar's version label, so
  // neither has text here.
  const char* texts[10] = {
      nullptr,        "常見問題解答，請按這裡", "本局網站：", "服務園地：", "服務信箱：",
      "業務組電話：", "資訊室電話：",           nullptr,      "",           "更換新機、重灌及主機更名等資料搬移方式"};
  for (int i = 1; i <= 9; ++i) {
    if (i == 7) continue;  // Label7 is the version on the toolbar
    labels_[i] = new QLabel(QString::fromUtf8(texts[i]), Panel3_);
    labels_[i]->setObjectName(QStringLiteral("Label%1").arg(i));
    labels_[i]->setFont(MingFont(12, i == 3));
  }
  // Stored so that InfoLabel(7) also returns the version label; LayoutInfoLabels never moves it.
  labels_[7] = Label7_;
  auto* title = new QLabel(QStringLiteral("公務人員Tarvane繳納系統"), Panel3_);
  title->setObjectName(QStringLiteral("lblTitle"));
  title->setFont(MingFont(26, true));
  title->setStyleSheet(QStringLiteral("color: navy;"));
  title->move(40, 30);
  outer->addWidget(Panel3_, 1);

  // ---- screens ----
  host_ = new QWidget(central);
  host_->setObjectName(QStringLiteral("pnlHost"));
  hostLayout_ = new QVBoxLayout(host_);
  hostLayout_->setContentsMargins(0, 0, 0, 0);
  // Hidden until OpenScreen puts a screen in it; while it is hidden, the information panel takes
  // the stretch.
  host_->hide();
  outer->addWidget(host_, 1);
  setCentralWidget(central);

  connect(cbb1_, &QComboBox::currentTextChanged, this, &TMainFrm::AgencyChange);

  FitToScreen(this, QSize(1024, 700));
  LayoutInfoLabels();
  EnableWorkButtons(false);
}

TMainFrm::~TMainFrm() {
  destroying_ = true;  // screens still open die with the window: no panels to show
  if (current_) {
    // Disconnected first so the destroyed handler cannot run for this deletion; destroying_ covers
    // screens that die later with the window's children.
    disconnect(current_, nullptr, this, nullptr);
    delete current_;
  }
}

QToolButton* TMainFrm::AddButton(const QString& name, const QString& caption, int icon) {
  auto* b = new QToolButton(Panel1_);
  b->setObjectName(name);
  b->setText(caption);
  b->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
  b->setIconSize(QSize(32, 32));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  // The whole caption always shows, and the buttons keep their places
  // whatever the agency's name beside them.
  b->setMinimumWidth(std::max(72, b->sizeHint().width()));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(b, &QToolButton::clicked, this, [this, name] { ButtonClick(name); });
  buttons_[name] = b;
  return b;
}

QLabel* TMainFrm::InfoLabel(int n) const {
  return n >= 1 && n <= 9 ? labels_[n] : nullptr;
}

void TMainFrm::AddScreen(const QString& buttonName, ScreenMaker make, bool separateWindow) {
  screens_[buttonName] = Screen{std::move(make), separateWindow};
}

void TMainFrm::ButtonClick(const QString& name) {
  if (name == QLatin1String("CloseBtn")) {
    // A click meant for a neighbouring button must not end the run.
    if (ActivePrompter().AskYesNo(kConfirmQuit)) close();
    return;
  }
  if (name == QLatin1String(toolbar::kHelp)) {
    OpenHelp();
    return;
  }
  auto it = screens_.find(name);
  if (it == screens_.end()) {
    ActivePrompter().ShowMessage(kNotYetAvailable);
    return;
  }
  // The factory may return null; OpenScreen then does nothing and the panels stay shown.
  QWidget* screen = it->second.make(dm_);
  OpenScreen(screen, it->second.separateWindow);
}

void TMainFrm::OpenHelp() {
  OpenHelpFor(session_.programFolder, this);
}

void TMainFrm::OpenScreen(QWidget* screen, bool separateWindow) {
  if (!screen) return;
  // Closing the screen deletes it, and its destroyed signal is what restores the panels.
  screen->setAttribute(Qt::WA_DeleteOnClose);
  Panel1_->hide();
  Panel3_->hide();
  if (separateWindow) {
    // A separate window keeps this window as its parent, so it is destroyed with it, yet it shows
    // as a top-level window of its own.
    screen->setParent(this, Qt::Window);
  } else {
    screen->setParent(host_, Qt::Widget);
    hostLayout_->addWidget(screen);
    host_->show();
  }
  // A screen opened while another is current replaces current_; the older screen's handler clears
  // current_ only if current_ still points to that screen.
  current_ = screen;
  connect(screen, &QObject::destroyed, this, [this, screen] {
    if (destroying_) return;
    if (current_ == screen) current_ = nullptr;
    ShowPanels();
  });
  screen->show();
  screen->setFocus();
}

void TMainFrm::ShowPanels() {
  host_->hide();
  Panel1_->show();
  Panel3_->show();
  LayoutInfoLabels();
  // a screen that changed the agencies asked for the list to be rebuilt
  if (!listFilled_) {
    // Deferred until after the panels show; the flag is tested again because an activation may
    // have filled the list in the meantime.
    QTimer::singleShot(0, this, [this] {
      if (!listFilled_) FillAgencyList();
    });
  }
}

void TMainFrm::EnableWorkButtons(bool enable) {
  // at() throws std::out_of_range for a name without a button, so every name in kWorkButtons must
  // appear in the constructor's table.
  for (const char* name : kWorkButtons) buttons_.at(QString::fromUtf8(name))->setEnabled(enable);
}

bool TMainFrm::WorkButtonsEnabled() const {
  // The data-entry button stands for all work buttons, which EnableWorkButtons always sets
  // together.
  return buttons_.at(QString::fromLatin1(toolbar::kDataEntry))->isEnabled();
}

void TMainFrm::LayoutInfoLabels() {
  // Positions scale with the window. At 1024×700, v = 420 and w = round(81.92) = 82, so Label1
  // goes to (282, 420), Label3 to (242, 372) and Label5 to (42, 516).
  const int v = static_cast<int>(std::lround(height() * 3.0 / 5.0));
  const int w = static_cast<int>(std::lround(width() * 2.0 / 25.0));
  struct Place {
    int label, top, left;
  };
  const Place places[] = {{1, v, w + 200},     {3, v - 48, w + 160}, {2, v + 24, w + 200}, {4, v + 48, w + 200},
                          {5, v + 96, w - 40}, {6, v + 120, w - 40}, {8, v, w + 460},      {9, v - 24, w + 200}};
  for (const Place& p : places) {
    // places names only labels 1–6, 8 and 9, all built in the constructor, so l is never null.
    QLabel* l = labels_[p.label];
    l->adjustSize();
    l->move(p.left, p.top);
  }
}

void TMainFrm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayoutInfoLabels();
}

void TMainFrm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Every activation runs FormActivate; its flags limit the version check to the first one and the
  // refill to times when the list is not filled.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TMainFrm::FormActivate() {
  if (!versionChecked_) {
    versionChecked_ = true;
    CheckForUpdates();
  }
  QDir::setCurrent(QString::fromStdString(session_.programFolder.string()));
  if (!listFilled_) FillAgencyList();
}

// The version check and reference-file downloads of the first activation.
void TMainFrm::CheckForUpdates() {
  if (versionCheck_) versionCheck_(*this);
}

// The contact numbers of the agency, after a successful agency change.
void TMainFrm::RefreshContactNumbers(const std::string& dcode) {
  if (contactRefresh_) contactRefresh_(*this, dcode);
}

void TMainFrm::FillAgencyList() {
  // Read first: a system database that cannot be read leaves the list as it
  // was, to be filled at the next try, and its error goes to the error display.
  const std::vector<std::string> codes = dm_.ListAgencyCodes();
  const std::optional<std::string> def = dm_.GetDefaultAgency();
  filling_ = true;
  // filling_ silences AgencyChange for the text signals that clear, addItem and setEditText raise.
  cbb1_->clear();
  // The list shows each code with its agency's name; the box keeps the code.
  for (const std::string& code : codes) {
    const std::optional<std::string> name = dm_.FindAgencyName(code);
    // A code A1 whose agency is named X shows as "A1  X"; a missing or empty name shows the code
    // alone.
    cbb1_->addItem(Q(name && !name->empty() ? code + "  " + *name : code));
  }
  // No row is left chosen and the text is empty, so without a default no agency is opened.
  cbb1_->setCurrentIndex(-1);
  cbb1_->setEditText(QString());
  listFilled_ = true;
  if (def) cbb1_->setEditText(Q(*def));
  filling_ = false;
  // Called directly, once, after filling_ is cleared, because the setEditText above was silenced.
  if (def) AgencyChange(Q(*def));
}

void TMainFrm::AgencyChange(const QString& chosen) {
  if (filling_) return;
  // A row of the list carries the name after the code: the box keeps the code.
  const QString text = chosen.trimmed().section(QLatin1Char(' '), 0, 0);
  if (text != chosen) {
    filling_ = true;
    cbb1_->setEditText(text);
    filling_ = false;
  }
  // The wait cursor lasts through OpenAgency; prompts raised during it go through
  // CursorSafePrompter, which clears the cursor first.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CursorSafePrompter prompter(ActivePrompter());
  AgencyOpenOutcome outcome;
  try {
    outcome = dm_.OpenAgency(text.toStdString(), prompter);
  } catch (const std::exception& e) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    // After a failed open no agency is usable: the buttons go off and the name is cleared.
    EnableWorkButtons(false);
    lbl1_->clear();
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  switch (outcome.status) {
    case AgencyOpenOutcome::Opened:
      lbl1_->setText(Q(session_.agencyName));
      RefreshContactNumbers(session_.agencyCode);
      EnableWorkButtons(true);
      break;
    // The name is shown, but the work buttons stay off.
    case AgencyOpenOutcome::NotPaying:
      lbl1_->setText(Q(session_.agencyName));
      EnableWorkButtons(false);
      break;
    case AgencyOpenOutcome::FileMissing:
      EnableWorkButtons(false);
      break;
    case AgencyOpenOutcome::NoAgencyChosen:
      cbb1_->setFocus();
      if (cbb1_->lineEdit()) cbb1_->lineEdit()->selectAll();
      break;
    // Neither the label nor the buttons change.
    case AgencyOpenOutcome::NotFound:
      break;
  }
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
  // Returns the base result, so the focus event still reaches the box after the fill.
  if (watched == cbb1_ && event->type() == QEvent::FocusIn && !listFilled_) FillAgencyList();
  return QMainWindow::eventFilter(watched, event);
}

void TMainFrm::closeEvent(QCloseEvent* event) {
  // If the open screen refuses to close, the main window stays open as well.
  if (current_ && !current_->close()) {
    event->ignore();
    return;
  }
  if (dm_.Database1().IsOpen()) {
    try {
      dm_.Database1().Exec("vacuum");
    } catch (const std::exception&) {
      // the run ends all the same
    }
  }
  event->accept();
}

}  // namespace wm
