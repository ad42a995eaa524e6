/*
 * Main window for parental-leave self-payment cases: a tab per staff kind, a grid of that kind's
 * cases, a read-only detail panel, and buttons that open the add, salary, return or exit,
 * transfer, early-payment and history screens. At most one window is tracked through Open(), and
 * ShowList reuses it. Each button that may change data ends with Reopen, which reruns the query
 * for the tab's kind, reselects a case by its SN, and refills the panel through ShowDetail.
 * CaseScreens hands out show, close and join callbacks; joinCase stores the new SN in
 * LastJoinedCase so a later showCaseList jumps to it once.
 */
#include "personnel/ui/uWF3020.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Text.h"
#include "personnel/ui/uWF2010.h"
#include "personnel/ui/uWF2020.h"
#include "personnel/ui/uWF3021.h"
#include "personnel/ui/uWF3022.h"
#include "personnel/ui/uWF3023.h"
#include "personnel/ui/uWF3025.h"
#include "store/Lists.h"
#include "store/TDM1.h"
#include "ui/DbQueryModel.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"

namespace wm {

namespace {

// QPointer turns null when the window is destroyed, so a closed window is never handed out again.
QPointer<TWF3020Frm>& Open() {
  static QPointer<TWF3020Frm> open;
  return open;
}

// The case the last joining handed over by the roster opened.
std::string& LastJoinedCase() {
  static std::string sn;
  return sn;
}

// "11305" becomes "113年05月"; any value that is not five characters long is shown unchanged, and
// the characters are not checked for digits.
QString MonthText(const std::string& month) {
  if (month.size() != 5) return Q(month);
  return Q(month.substr(0, 3) + "年" + month.substr(3, 2) + "月");
}

// "1130510" shown as "113年05月10日"; anything else as it is.
QString DateText(const std::string& date) {
  if (date.size() != 7 || date.find_first_not_of("0123456789") != std::string::npos) return Q(date);
  return Q(date.substr(0, 3) + "年" + date.substr(3, 2) + "月" + date.substr(5, 2) + "日");
}

}  // namespace

// A read-only group showing the case's identity, name, kind, salary-point type, points and case
// number, with kind and point type turned into text through the code tables.
QGroupBox* MakeCaseGroup(QWidget* parent, TDM1& dm, const CaseRecord& c) {
  auto* group = new QGroupBox(QStringLiteral("俸點資料"), parent);
  group->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(group);
  const std::tuple<const char*, const char*, std::string> rows[] = {{"身分證號", "edtIDNO", c.IDNO},
                                                                    {"姓名", "edtNAME", Utf8ToAnsi(c.NAME)},
                                                                    {"身分別", "edtKIND", dm.CodeText("C1", c.KIND)},
                                                                    {"俸點類別", "edtLEVK", dm.CodeText("C8", c.LEVK)},
                                                                    {"俸(薪)點", "edtLEVE", c.LEVE},
                                                                    {"案號", "edtSN", c.SN}};
  int row = 0;
  for (const auto& [caption, name, value] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), group), row, 0, Qt::AlignRight);
    QLineEdit* e = MakeDisplay(group, name, 200);
    e->setText(Q(value));
    grid->addWidget(e, row++, 1);
  }
  grid->setRowStretch(row, 1);
  return group;
}

// WA_DeleteOnClose deletes the window on close, which clears Open(), so the next ShowList builds a
// new window.
TWF3020Frm::TWF3020Frm(TDM1& dm, QWidget* parent) : QWidget(parent, Qt::Window), dm_(dm) {
  setObjectName(QStringLiteral("WF3020Frm"));
  setWindowTitle(QStringLiteral("育嬰留停自繳<<WF3020>>"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(MingFont(11));

  auto* bar = new QHBoxLayout;
  bar->setSpacing(2);
  const std::pair<const char*, const char*> buttons[] = {
      {"btnAdd", "新增"},         {"btnSalary", "俸點變更"},  {"btnReturn", "回職/退出"}, {"btnTransfer", "調任"},
      {"btnEarly", "提前一次繳"}, {"btnHistory", "經歷瀏覽"}, {"btnExit", "離開"},        {"btnHelp", "說明"}};
  // The buttons are added in the listed order; AddButton routes each click by the button's name.
  for (const auto& [name, caption] : buttons) bar->addWidget(AddButton(name, caption));
  bar->addStretch(1);

  TabControl1_ = new QTabBar(this);
  TabControl1_->setObjectName(QStringLiteral("TabControl1"));
  TabControl1_->addTab(QStringLiteral("公務人員"));
  TabControl1_->addTab(QStringLiteral("教育人員"));
  TabControl1_->addTab(QStringLiteral("軍職人員"));

  model_ = new DbQueryModel(this);
  model_->AddColumn(QStringLiteral("序號"), "SN");
  model_->AddColumn(QStringLiteral("身分證字號"), "IDNO");
  model_->AddLookupColumn(QStringLiteral("姓名"),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("NAME")); });
  wwDBGrid1_ = new QTableView(this);
  wwDBGrid1_->setObjectName(QStringLiteral("wwDBGrid1"));
  wwDBGrid1_->setModel(model_);
  wwDBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const int charWidth = wwDBGrid1_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Widths are in digit cells plus padding. The minimum grid width keeps the three columns visible
  // next to the detail panel.
  wwDBGrid1_->setColumnWidth(0, 20 * charWidth + 16);
  wwDBGrid1_->setColumnWidth(1, 10 * charWidth + 16);
  wwDBGrid1_->setColumnWidth(2, 12 * charWidth + 16);
  wwDBGrid1_->setMinimumWidth(42 * charWidth + 60);

  auto* panel = new QGroupBox(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* grid = new QGridLayout(panel);
  // Each entry points at a detail_ member, so the loop both lays out the row and stores the
  // created display for ShowDetail to fill.
  const std::tuple<const char*, const char*, QLineEdit**> fields[] = {{"身分證字號", "edtIDNO", &detail_.IDNO},
                                                                      {"姓名", "edtNAME", &detail_.NAME},
                                                                      {"身分別", "edtKIND", &detail_.KIND},
                                                                      {"俸點類別", "edtLEVK", &detail_.LEVK},
                                                                      {"俸(薪)點", "edtLEVE", &detail_.LEVE},
                                                                      {"最新異動", "edtHADDK", &detail_.HADDK},
                                                                      {"異動原因", "edtHADK1", &detail_.HADK1},
                                                                      {"異動日期", "edtHDATE", &detail_.HDATE},
                                                                      {"作業月份", "edtWorkMonth", &detail_.WorkMonth},
                                                                      {"育嬰自繳起日", "edtSTDT", &detail_.STDT},
                                                                      {"育嬰自繳迄日", "edtEDDT", &detail_.EDDT},
                                                                      {"案號", "edtSN", &detail_.SN},
                                                                      {"異動月份", "edtHPRDT", &detail_.HPRDT},
                                                                      {"前案序號", "edtSN_PRE", &detail_.SN_PRE}};
  int row = 0;
  for (const auto& [caption, name, slot] : fields) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), panel), row, 0, Qt::AlignRight);
    *slot = MakeDisplay(panel, name, 240);
    grid->addWidget(*slot, row++, 1);
  }
  // The checkbox is disabled and takes no focus; only ShowDetail sets it.
  detail_.POST = new QCheckBox(QStringLiteral("遞延三年繳費"), panel);
  detail_.POST->setObjectName(QStringLiteral("chkPOST"));
  detail_.POST->setEnabled(false);
  detail_.POST->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(detail_.POST, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("繳費起始月份"), panel), row, 0, Qt::AlignRight);
  detail_.POST_STYM = MakeDisplay(panel, "edtPOST_STYM", 240);
  grid->addWidget(detail_.POST_STYM, row++, 1);
  grid->setRowStretch(row, 1);

  auto* body = new QHBoxLayout;
  auto* listColumn = new QVBoxLayout;
  listColumn->addWidget(TabControl1_);
  listColumn->addWidget(wwDBGrid1_, 1);
  body->addLayout(listColumn);
  body->addWidget(panel, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addLayout(body, 1);

  // Changing the tab reloads the list for the new kind. The current SN is kept only if it appears
  // there; otherwise the first row is selected.
  connect(TabControl1_, &QTabBar::currentChanged, this, [this] { Reopen(); });
  connect(wwDBGrid1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TWF3020Frm::ShowDetail);

  // The work month comes from the session and is set once; ShowDetail never changes it.
  detail_.WorkMonth->setText(MonthText(dm_.session().MonthText()));
  // Registered before Reopen, so Instance() already returns this window during the first load.
  Open() = this;
  Reopen();
}

// The pointer is cleared only if it still names this window, so a newer window is not forgotten.
TWF3020Frm::~TWF3020Frm() {
  if (Open() == this) Open() = nullptr;
}

TWF3020Frm* TWF3020Frm::Instance() {
  return Open();
}

// With an identity number, the window selects that person's first case; without one, it keeps its
// current selection after the reload.
TWF3020Frm* TWF3020Frm::ShowList(TDM1& dm, QWidget* owner, const std::string& idno) {
  TWF3020Frm* w = Open();
  if (!w) {
    w = new TWF3020Frm(dm, owner);
    w->showMaximized();
  } else {
    w->Reopen();
    w->show();
    w->raise();
    w->activateWindow();
  }
  if (!idno.empty()) w->SelectPerson(idno);
  return w;
}

QToolButton* TWF3020Frm::AddButton(const char* name, const char* caption) {
  auto* b = new QToolButton(this);
  b->setObjectName(QString::fromUtf8(name));
  b->setText(QString::fromUtf8(caption));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setMinimumSize(72, 44);
  b->setFocusPolicy(Qt::NoFocus);
  const std::string n = name;
  // The name is copied into the lambda, and each click is routed by comparing it; btnExit closes
  // the window.
  connect(b, &QToolButton::clicked, this, [this, n] {
    if (n == "btnAdd") btnAddClick();
    if (n == "btnSalary") btnSalaryClick();
    if (n == "btnReturn") btnReturnClick();
    if (n == "btnTransfer") btnTransferClick();
    if (n == "btnEarly") btnEarlyClick();
    if (n == "btnHistory") btnHistoryClick();
    if (n == "btnHelp") btnHelpClick();
    if (n == "btnExit") close();
  });
  return b;
}

// Tab indexes 0, 1 and 2 map to kinds "1", "2" and "3", so the tab order must match the kind
// codes.
std::string TWF3020Frm::Kind() const {
  return std::to_string(TabControl1_->currentIndex() + 1);
}

std::string TWF3020Frm::Text(const char* kind, const std::string& code) {
  return code.empty() ? std::string() : dm_.CodeText(kind, code);
}

int TWF3020Frm::CurrentRow() const {
  const QModelIndex i = wwDBGrid1_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TWF3020Frm::SetCurrentRow(int row) {
  if (row < 0 || row >= model_->RowCount()) return;
  wwDBGrid1_->setCurrentIndex(model_->index(row, 0));
  wwDBGrid1_->selectRow(row);
}

std::string TWF3020Frm::CurrentSn() const {
  const int row = CurrentRow();
  return row < 0 ? std::string() : model_->FieldText(row, "SN");
}

std::optional<CaseRecord> TWF3020Frm::CurrentCase() const {
  const std::string sn = CurrentSn();
  if (sn.empty()) return std::nullopt;
  return ReadCase(dm_.Database1(), sn);
}

// The kept SN is the one passed in, or else the current one. If several rows match, the last one
// wins; if none does, row 0 is chosen. On an empty list SetCurrentRow ignores the row and
// ShowDetail blanks the panel.
void TWF3020Frm::Reopen(const std::string& keepSn) {
  const std::string keep = keepSn.empty() ? CurrentSn() : keepSn;
  model_->SetQuery(dm_.Database1(), CasesOfKindQuery(Kind()));
  model_->Reload();
  int row = 0;
  for (int i = 0; i < model_->RowCount(); ++i)
    if (model_->FieldText(i, "SN") == keep) row = i;
  SetCurrentRow(row);
  ShowDetail();
}

// Kind "2" goes to tab 1, "3" to tab 2, and anything else to tab 0. The signal is blocked so the
// tab change does not trigger a Reopen that keeps the old SN. Returns true only when the case
// appears in the reloaded list.
bool TWF3020Frm::SelectCase(const std::string& sn) {
  std::optional<CaseRecord> c = ReadCase(dm_.Database1(), sn);
  if (!c) return false;
  const int tab = c->KIND == "2" ? 1 : c->KIND == "3" ? 2 : 0;
  if (TabControl1_->currentIndex() != tab) {
    QSignalBlocker block(TabControl1_);
    TabControl1_->setCurrentIndex(tab);
  }
  Reopen(sn);
  return CurrentSn() == sn;
}

// Only the first case returned for the person is tried; false when the person has none.
bool TWF3020Frm::SelectPerson(const std::string& idno) {
  std::vector<CaseRecord> cases = ReadCasesOf(dm_.Database1(), idno);
  return !cases.empty() && SelectCase(cases.front().SN);
}

// With no current case, an empty CaseRecord blanks every field and unchecks the deferral box.
void TWF3020Frm::ShowDetail() {
  std::optional<CaseRecord> c = CurrentCase();
  const CaseRecord k = c.value_or(CaseRecord{});
  detail_.IDNO->setText(Q(k.IDNO));
  detail_.NAME->setText(Q(Utf8ToAnsi(k.NAME)));
  detail_.KIND->setText(Q(Text("C1", k.KIND)));
  detail_.LEVK->setText(Q(Text("C8", k.LEVK)));
  detail_.LEVE->setText(Q(k.LEVE));
  detail_.HADDK->setText(Q(CaseEventText(k.HADDK)));
  detail_.HADK1->setText(Q(CaseReasonText(k.HADK1)));
  detail_.HDATE->setText(DateText(k.HDATE));
  detail_.STDT->setText(DateText(k.STDT));
  detail_.EDDT->setText(DateText(k.EDDT));
  detail_.SN->setText(Q(k.SN));
  detail_.HPRDT->setText(MonthText(k.HPRDT));
  detail_.SN_PRE->setText(Q(k.SN_PRE));
  detail_.POST->setChecked(k.Deferred());
  detail_.POST_STYM->setText(MonthText(k.POST_STYM));
}

// The dialog lives in its own scope so it is destroyed before the list reloads. A saved case is
// selected, switching the tab if needed; otherwise the list simply reloads.
void TWF3020Frm::btnAddClick() {
  std::string sn;
  {
    TWF3021Frm screen(dm_, this);
    ActivePrompter().RunDialog(screen);
    if (screen.Saved()) sn = screen.record().SN;
  }
  if (!sn.empty())
    SelectCase(sn);
  else
    Reopen();
}

// CheckCaseRunning refuses by throwing UserError; its message is shown and no dialog opens. The
// list reloads after the dialog whether or not anything was saved.
void TWF3020Frm::btnSalaryClick() {
  std::optional<CaseRecord> c = CurrentCase();
  if (!c) return;
  try {
    CheckCaseRunning(*c);
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  {
    TWF3022Frm screen(dm_, *c, this);
    ActivePrompter().RunDialog(screen);
  }
  Reopen(c->SN);
}

// Mode "5" (transfer) is checked with CheckCaseTransferable; every other mode must pass
// CheckCaseRunning.
void TWF3020Frm::OpenExit(const std::string& mode) {
  std::optional<CaseRecord> c = CurrentCase();
  if (!c) return;
  try {
    if (mode == "5")
      CheckCaseTransferable(*c);
    else
      CheckCaseRunning(*c);
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  {
    TWF3023Frm screen(dm_, *c, mode, this);
    ActivePrompter().RunDialog(screen);
  }
  Reopen(c->SN);
}

void TWF3020Frm::btnReturnClick() {
  OpenExit("4");
}

void TWF3020Frm::btnTransferClick() {
  OpenExit("5");
}

// The case is checked against the session month before the question is asked. No is the default
// answer.
void TWF3020Frm::btnEarlyClick() {
  std::optional<CaseRecord> c = CurrentCase();
  if (!c) return;
  try {
    CheckEarlyPayment(dm_.Database1(), *c, dm_.session().Month());
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  if (AskInBox(QString::fromUtf8(case_msg::kEarlyPaymentTitle), QString::fromUtf8(case_msg::kEarlyPaymentQuestion),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  EarlyPayment paid;
  try {
    paid = PostEarlyPayment(dm_, c->SN);
  } catch (const std::exception& e) {
    // The list is reloaded on failure as well as on success.
    ActivePrompter().ShowMessage(e.what());
    Reopen(c->SN);
    return;
  }
  Reopen(c->SN);
  // The notice is shown after the reload, so the panel already shows the new state.
  if (!paid.notice.empty()) ActivePrompter().ShowMessage(paid.notice);
}

void TWF3020Frm::btnHistoryClick() {
  std::optional<CaseRecord> c = CurrentCase();
  if (!c) return;
  {
    TWF3025Frm screen(dm_, *c, this);
    ActivePrompter().RunDialog(screen);
  }
  Reopen(c->SN);
}

// BaseUrl is read from the bureau section of Cli.ini. If the file cannot be read or the value is
// empty, the local help page opens; otherwise "/download/nurhelp.html" is appended to the base and
// opened in the browser.
void TWF3020Frm::btnHelpClick() {
  std::string base;
  try {
    base = IniFile::FromFile(dm_.session().programFolder / "Cli.ini").Get("bureau", "BaseUrl");
  } catch (const std::exception&) {
    base.clear();
  }
  if (base.empty()) {
    OpenHelpPage(dm_.session(), this);
    return;
  }
  QDesktopServices::openUrl(QUrl(Q(base + "/download/nurhelp.html")));
}

// Packages this module's entry points as callbacks for other screens to call.
ParentalLeaveScreens CaseScreens() {
  ParentalLeaveScreens s;
  s.showCaseList = [](TDM1& dm, QWidget* owner) {
    // The list goes to the case just opened, else to the person of the
    // roster window, if any.
    std::string idno;
    if (auto* menu = qobject_cast<TWF2010Frm*>(owner))
      if (TWF2020Frm* roster = menu->LastRoster()) idno = roster->CurrentIdno();
    TWF3020Frm* w = TWF3020Frm::ShowList(dm, owner, idno);
    // A case just joined takes precedence over the roster's person. It is cleared after use, so it
    // applies to one opening only.
    if (!LastJoinedCase().empty()) w->SelectCase(LastJoinedCase());
    LastJoinedCase().clear();
  };
  s.closeCaseList = [] {
    if (TWF3020Frm* w = TWF3020Frm::Instance()) w->close();
  };
  // Returns false when the join screen was not saved; LastJoinedCase is then emptied. If the list
  // is already open, it moves to the new case at once.
  s.joinCase = [](TDM1& dm, QWidget* owner, const std::string& idno, const std::string& date) {
    std::string sn;
    {
      TWF3021Frm screen(dm, owner, idno, date);
      ActivePrompter().RunDialog(screen);
      if (screen.Saved()) sn = screen.record().SN;
    }
    LastJoinedCase() = sn;
    if (sn.empty()) return false;
    if (TWF3020Frm* w = TWF3020Frm::Instance()) w->SelectCase(sn);
    return true;
  };
  return s;
}

}  // namespace wm
