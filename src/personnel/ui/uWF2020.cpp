/*
 * The roster window for one person class: a tab per staff kind, a list sorted by the chosen index,
 * a detail panel and buttons that open the change screens. The class is taken from the session
 * once, at construction. Before each change screen, UseMyClass writes it back, because other
 * rosters opened from the same menu share that session. Every change ends in AfterChange, which
 * reloads through Reopen and keeps the cursor on the affected person. Reopen always refreshes the
 * detail panel and the count. The grid's current-row signal refreshes the detail alone.
 */
#include "personnel/ui/uWF2020.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/IniFile.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "personnel/ui/PersonnelUi.h"
#include "personnel/ui/uDeleteConfirm.h"
#include "personnel/ui/uWF2021.h"
#include "personnel/ui/uWF2022.h"
#include "personnel/ui/uWF2023.h"
#include "personnel/ui/uWF2024.h"
#include "personnel/ui/uWF2025.h"
#include "personnel/ui/uWF2027.h"
#include "store/Codes.h"
#include "store/TDM1.h"
#include "ui/DbQueryModel.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"

namespace wm {

using namespace code;

namespace {
// Index choices: caption, order of the list, search field.
struct IndexChoice {
  const char* caption;
  const char* order;
  const char* field;
};
// The order column feeds RosterSql, and the field is searched by Edit2Change. The salary-point
// index breaks ties by ID number.
constexpr IndexChoice kIndexes[] = {
    {"身分證號", "PIDNO", "PIDNO"}, {"姓名", "PNAME", "PNAME"}, {"俸點-DESC", "PLEVE DESC,PIDNO", "PLEVE"}};

QString MonthText(const std::string& month) {
  // Five characters are read as three of year and two of month: "11303" shows as "113年03月". Any
  // other length is shown unchanged.
  if (month.size() != 5) return Q(month);
  return Q(month.substr(0, 3) + "年" + month.substr(3, 2) + "月");
}

// "0700315" shown as "070年03月15日"; anything else as it is.
QString DateText(const std::string& date) {
  if (date.size() != 7 || date.find_first_not_of("0123456789") != std::string::npos) return Q(date);
  return Q(date.substr(0, 3) + "年" + date.substr(3, 2) + "月" + date.substr(5, 2) + "日");
}
}  // namespace

TWF2020Frm::TWF2020Frm(TDM1& dm, QWidget* parent)
    : QWidget(parent, Qt::Window), dm_(dm), personClass_(dm.session().personClass) {
  setObjectName(QStringLiteral("WF2020Frm"));
  setWindowTitle(QStringLiteral("資料登錄<<WF2020>>"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(MingFont(11));

  // ---- tool bar
  auto* bar = new QHBoxLayout;
  bar->setSpacing(2);
  const std::pair<const char*, const char*> buttons[] = {
      {"SpeedButton2", "刪除人員"}, {"SpeedButton3", "人員加入"}, {"SpeedButton4", "俸點變更"},
      {"SpeedButton5", "退離"},     {"SpeedButton8", "其他異動"}, {"SpeedButton10", "育嬰自繳退出\r/ 回職復薪"},
      {"SpeedButton7", "經歷瀏覽"}, {"SpeedButton1", "離開"},     {"SpeedButton6", "說明"}};
  for (const auto& [name, caption] : buttons) bar->addWidget(AddButton(name, caption));
  // The two-line caption of SpeedButton10.
  findChild<QToolButton*>(QStringLiteral("SpeedButton10"))->setText(QStringLiteral("育嬰自繳退出\n/ 回職復薪"));

  auto* search = new QGroupBox(QStringLiteral("查詢"), this);
  search->setObjectName(QStringLiteral("GroupBox1"));
  ComboBox1_ = new QComboBox(search);
  ComboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  for (const IndexChoice& c : kIndexes) ComboBox1_->addItem(QString::fromUtf8(c.caption));
  // Set before the signals are connected below, so ComboBox1Change does not run during
  // construction.
  ComboBox1_->setCurrentIndex(2);
  Edit2_ = new QLineEdit(search);
  Edit2_->setObjectName(QStringLiteral("Edit2"));
  // Search text is upper-cased as it is typed, matching ID numbers stored in capitals.
  MakeUpperCase(Edit2_);
  auto* searchLayout = new QGridLayout(search);
  searchLayout->addWidget(new QLabel(QStringLiteral("索引"), search), 0, 0);
  searchLayout->addWidget(ComboBox1_, 0, 1);
  searchLayout->addWidget(new QLabel(QStringLiteral("查詢值"), search), 1, 0);
  searchLayout->addWidget(Edit2_, 1, 1);
  bar->addStretch(1);
  bar->addWidget(search);

  // ---- tabs and grid
  TabControl1_ = new QTabBar(this);
  TabControl1_->setObjectName(QStringLiteral("TabControl1"));
  TabControl1_->addTab(QStringLiteral("公務人員"));
  TabControl1_->addTab(QStringLiteral("教育人員"));
  TabControl1_->addTab(QStringLiteral("軍職人員"));

  model_ = new DbQueryModel(this);
  model_->AddColumn(QStringLiteral("身分證號"), "Pidno");
  model_->AddLookupColumn(QStringLiteral("姓名"),
                          [](const DbQueryModel::Row& r) { return Utf8ToAnsi(r.Text("Pname")); });
  model_->AddColumn(QStringLiteral("俸點"), "Pleve");
  wwDBGrid1_ = new QTableView(this);
  wwDBGrid1_->setObjectName(QStringLiteral("wwDBGrid1"));
  wwDBGrid1_->setModel(model_);
  wwDBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const int charWidth = wwDBGrid1_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Widths are in digit widths plus 16 pixels of padding: 11 for ID numbers, 12 for names and 4
  // for salary points.
  wwDBGrid1_->setColumnWidth(0, 11 * charWidth + 16);
  wwDBGrid1_->setColumnWidth(1, 12 * charWidth + 16);
  wwDBGrid1_->setColumnWidth(2, 4 * charWidth + 16);
  wwDBGrid1_->setMinimumWidth(32 * charWidth + 60);

  // ---- detail panel
  auto* panel = new QGroupBox(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* grid = new QGridLayout(panel);
  const std::tuple<const char*, const char*, QLineEdit**> fields[] = {
      {"身分證字號", "edtPidno", &detail_.Pidno}, {"姓名", "edtPname", &detail_.Pname},
      {"出生日期", "edtPbird", &detail_.Pbird},   {"機關名稱", "edtDname", &detail_.Dname},
      {"身分別", "edtPkind", &detail_.Pkind},     {"俸點類別", "edtPlevk", &detail_.Plevk},
      {"俸(薪)點", "edtPleve", &detail_.Pleve},   {"最新異動", "edtPupdk", &detail_.Pupdk},
      {"異動原因", "edtPaddk", &detail_.Paddk},   {"異動日期", "edtPupdd", &detail_.Pupdd}};
  int row = 0;
  for (const auto& [caption, name, slot] : fields) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), panel), row, 0, Qt::AlignRight);
    *slot = MakeDisplay(panel, name, 260);
    grid->addWidget(*slot, row++, 1);
  }
  edtWorkMonth_ = MakeDisplay(panel, "edtWorkMonth", 120);
  edtCount_ = MakeDisplay(panel, "edtCount", 120);
  grid->addWidget(new QLabel(QStringLiteral("作業月份"), panel), row, 0, Qt::AlignRight);
  grid->addWidget(edtWorkMonth_, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("人數"), panel), row, 0, Qt::AlignRight);
  grid->addWidget(edtCount_, row++, 1);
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

  connect(TabControl1_, &QTabBar::currentChanged, this, &TWF2020Frm::TabControl1Change);
  connect(ComboBox1_, &QComboBox::currentIndexChanged, this, &TWF2020Frm::ComboBox1Change);
  connect(Edit2_, &QLineEdit::textChanged, this, &TWF2020Frm::Edit2Change);
  connect(wwDBGrid1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TWF2020Frm::ShowDetail);

  // ---- by person class
  auto button = [this](const char* name) { return findChild<QToolButton*>(QString::fromUtf8(name)); };
  // SpeedButton10 shows only for self-payers. Former staff keep the roster, salary-point, history
  // and delete buttons, but lose adding, leaving and other changes.
  button("SpeedButton10")->hide();
  if (personClass_ == person::kLeft) {
    for (const char* name : {"SpeedButton3", "SpeedButton5", "SpeedButton8"}) button(name)->setEnabled(false);
  } else if (personClass_ == person::kSelfPaying) {
    button("SpeedButton3")->setEnabled(false);
    button("SpeedButton5")->hide();
    button("SpeedButton8")->hide();
    button("SpeedButton10")->show();
  }
  edtWorkMonth_->setText(MonthText(dm_.session().MonthText()));
  Reopen();
}

QToolButton* TWF2020Frm::AddButton(const char* name, const char* caption) {
  auto* b = new QToolButton(this);
  b->setObjectName(QString::fromUtf8(name));
  b->setText(QString::fromUtf8(caption));
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setMinimumSize(72, 44);
  // Without focus, a click leaves the cursor in the search box or grid where it was.
  b->setFocusPolicy(Qt::NoFocus);
  const QString n = QString::fromUtf8(name);
  // The name is captured by value, and at most one comparison matches. SpeedButton1 just closes
  // the window, and with WA_DeleteOnClose that deletes it.
  connect(b, &QToolButton::clicked, this, [this, n] {
    if (n == QLatin1String("SpeedButton2")) SpeedButton2Click();
    if (n == QLatin1String("SpeedButton3")) SpeedButton3Click();
    if (n == QLatin1String("SpeedButton4")) SpeedButton4Click();
    if (n == QLatin1String("SpeedButton5")) SpeedButton5Click();
    if (n == QLatin1String("SpeedButton8")) SpeedButton8Click();
    if (n == QLatin1String("SpeedButton7")) SpeedButton7Click();
    if (n == QLatin1String("SpeedButton10")) SpeedButton10Click();
    if (n == QLatin1String("SpeedButton6")) SpeedButton6Click();
    if (n == QLatin1String("SpeedButton1")) close();
  });
  return b;
}

std::string TWF2020Frm::Kind() const {
  // Tab 0 (公務人員) gives kind "1", tab 1 gives "2" and tab 2 gives "3".
  return std::to_string(TabControl1_->currentIndex() + 1);
}

int TWF2020Frm::Count() const {
  return model_->RowCount();
}

int TWF2020Frm::CurrentRow() const {
  const QModelIndex i = wwDBGrid1_->currentIndex();
  return i.isValid() ? i.row() : -1;
}

std::string TWF2020Frm::CurrentIdno() const {
  return model_->FieldText(CurrentRow(), "Pidno");
}

bool TWF2020Frm::SelectPerson(const std::string& idno) {
  // An empty number matches nothing, so Reopen's default falls through to the first row.
  if (idno.empty()) return false;
  for (int i = 0; i < model_->RowCount(); ++i) {
    if (model_->FieldText(i, "Pidno") == idno) {
      wwDBGrid1_->setCurrentIndex(model_->index(i, 0));
      wwDBGrid1_->selectRow(i);
      return true;
    }
  }
  return false;
}

std::string TWF2020Frm::Text(const char* kind, const std::string& code) {
  // An empty code gives empty text without a lookup.
  return code.empty() ? std::string() : dm_.CodeText(kind, code);
}

void TWF2020Frm::Reopen(const std::string& keepIdno) {
  // The query is rebuilt from the class, the current tab and the order, so tab and index changes
  // both go through here.
  model_->SetQuery(dm_.Database1(), RosterSql(personClass_, Kind(), order_));
  try {
    model_->Reload();
  } catch (const std::exception& e) {
    // A failed load leaves an empty list with the error shown, rather than stale rows.
    model_->Clear();
    ActivePrompter().ShowMessage(e.what());
  }
  // The person asked for is kept when still listed, else the first row is taken. An empty list has
  // no current row.
  if (!SelectPerson(keepIdno) && model_->RowCount() > 0) {
    wwDBGrid1_->setCurrentIndex(model_->index(0, 0));
    wwDBGrid1_->selectRow(0);
  }
  ShowDetail();
  ShowCount();
}

void TWF2020Frm::ShowCount() {
  edtCount_->setText(QString::number(Count()));
}

void TWF2020Frm::ShowDetail() {
  const int row = CurrentRow();
  auto field = [&](const char* name) { return model_->FieldText(row, name); };
  const std::string pupdk = field("Pupdk");
  // The latest change kind decides which code table explains the reason. With no table the reason
  // box stays empty.
  const char* reasonKind = ReasonTable(pupdk);
  std::string agency;
  if (row >= 0) {
    try {
      // The agency name is read from the person's own Pdepm, which may differ from the working
      // agency. A failed read leaves the name blank.
      if (std::optional<AgencyRecord> a = ReadAgencyRecord(dm_.Database1(), field("Pdepm"))) agency = a->name;
    } catch (const std::exception&) {
    }
  }
  detail_.Pidno->setText(Q(field("Pidno")));
  detail_.Pname->setText(Q(Utf8ToAnsi(field("Pname"))));
  detail_.Pbird->setText(DateText(field("Pbird")));
  detail_.Dname->setText(Q(Utf8ToAnsi(agency)));
  detail_.Pkind->setText(Q(Text("C1", field("Pkind"))));
  detail_.Plevk->setText(Q(Text("C8", field("Plevk"))));
  detail_.Pleve->setText(Q(field("Pleve")));
  detail_.Pupdk->setText(Q(Text("C3", pupdk)));
  detail_.Paddk->setText(Q(reasonKind ? Text(reasonKind, field("Paddk")) : std::string()));
  detail_.Pupdd->setText(DateText(field("Pupdd")));
}

// ---------------------------------------------------------------- list

void TWF2020Frm::TabControl1Change() {
  Reopen();
}

void TWF2020Frm::ComboBox1Change() {
  const int i = ComboBox1_->currentIndex();
  // Guards against -1, which a cleared combo box reports.
  if (i < 0 || i >= static_cast<int>(std::size(kIndexes))) return;
  order_ = kIndexes[i].order;
  searchField_ = kIndexes[i].field;
  // The current person stays selected after re-sorting.
  Reopen(CurrentIdno());
}

void TWF2020Frm::Edit2Change() {
  const std::string text = AnsiToUtf8(S(Edit2_->text()));
  // Clearing the box does not move the cursor.
  if (text.empty()) return;
  if (searchField_ == "PNAME") {
    // Names are looked up through the data module, not in the loaded rows. The result is selected
    // only when it is in this tab's list.
    const std::string idno = dm_.FindPersonByName(text, personClass_, Kind());
    SelectPerson(idno);  // nothing found, or not in this list: the cursor stays
    return;
  }
  // Other fields are matched as a prefix within the loaded rows, for example typing "A12" jumps to
  // the first ID starting with it.
  const int row = model_->FindPrefix(searchField_, text);
  if (row >= 0) {
    wwDBGrid1_->setCurrentIndex(model_->index(row, 0));
    wwDBGrid1_->selectRow(row);
  }
}

// ---------------------------------------------------------------- buttons

void TWF2020Frm::UseMyClass() {
  // Change screens read the class from the session; another roster may have set a different one
  // since this window opened.
  dm_.session().personClass = personClass_;
}

void TWF2020Frm::AfterChange(const std::string& idno) {
  Reopen(idno);
  // Focus goes back to the grid so the keys work on the list again.
  wwDBGrid1_->setFocus();
}

void TWF2020Frm::SpeedButton2Click() {
  const int row = CurrentRow();
  if (row < 0) return;
  const std::string idno = CurrentIdno();
  const std::string name = Utf8ToAnsi(model_->FieldText(row, "Pname"));
  TfrmDeleteConfirm confirm(this);
  // Two confirmations are needed: the warning dialog, then a Yes/No/Cancel naming the person. Only
  // Yes deletes.
  if (ActivePrompter().RunDialog(confirm) != QDialog::Accepted) return;
  if (ActivePrompter().AskYesNoCancel("確定將" + name + "所有資料刪除?") != Prompter::Answer::Yes) return;
  try {
    DeletePerson(dm_, idno);
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  // Reloads even after a failed delete, then lands on the first row since the deleted person is
  // gone.
  Reopen();
}

void TWF2020Frm::SpeedButton3Click() {
  UseMyClass();
  TWF2021Frm screen(dm_, this);
  ActivePrompter().RunDialog(screen);
  // After a save the list moves to the new person, else it stays on the current one.
  AfterChange(screen.Saved() ? screen.record().HIDNO : CurrentIdno());
}

void TWF2020Frm::SpeedButton4Click() {
  const std::string idno = CurrentIdno();
  // A person no longer found in the database opens nothing.
  std::optional<PersonRow> p = idno.empty() ? std::nullopt : ReadPerson(dm_.Database1(), idno);
  if (!p) return;
  UseMyClass();
  TWF2022Frm screen(dm_, *p, this);
  ActivePrompter().RunDialog(screen);
  AfterChange(idno);
}

void TWF2020Frm::SpeedButton5Click() {
  const std::string idno = CurrentIdno();
  std::optional<PersonRow> p = idno.empty() ? std::nullopt : ReadPerson(dm_.Database1(), idno);
  if (!p) return;
  UseMyClass();
  std::string requestIdno, requestDate;
  bool requested = false;
  {
    TWF2023Frm screen(dm_, *p, this);
    ActivePrompter().RunDialog(screen);
    requested = screen.Saved() && screen.SelfPaymentRequested();
    requestIdno = screen.RequestIdno();
    requestDate = screen.RequestDate();
  }
  AfterChange(idno);
  if (!requested) return;
  // Parental leave without pay with full self-payment: the case joining
  // follows, then the case list.
  ParentalLeaveScreens& cases = ParentalLeave();
  // The case screens are owned by the menu (parentWidget), since this roster closes right after;
  // joinCase runs before the case list is shown.
  cases.joinCase(dm_, parentWidget(), requestIdno, requestDate);
  cases.showCaseList(dm_, parentWidget());
  close();
}

void TWF2020Frm::SpeedButton8Click() {
  const std::string idno = CurrentIdno();
  std::optional<PersonRow> p = idno.empty() ? std::nullopt : ReadPerson(dm_.Database1(), idno);
  if (!p) return;
  UseMyClass();
  TWF2024Frm screen(dm_, *p, this);
  ActivePrompter().RunDialog(screen);
  // The list follows the person, under the new number after a correction.
  AfterChange(screen.PersonIdno());
}

void TWF2020Frm::SpeedButton7Click() {
  const std::string idno = CurrentIdno();
  if (idno.empty()) return;
  UseMyClass();
  TWF2025Frm screen(dm_, idno, this);
  ActivePrompter().RunDialog(screen);
  // The history screen returns the number to select after it closes.
  AfterChange(screen.Idno());
}

void TWF2020Frm::SpeedButton10Click() {
  const std::string idno = CurrentIdno();
  std::optional<PersonRow> p = idno.empty() ? std::nullopt : ReadPerson(dm_.Database1(), idno);
  if (!p) return;
  UseMyClass();
  TWF2027Frm screen(dm_, *p, this);
  ActivePrompter().RunDialog(screen);
  AfterChange(idno);
}

void TWF2020Frm::SpeedButton6Click() {
  if (personClass_ != person::kSelfPaying) {
    OpenHelpPage(dm_.session(), this);
    return;
  }
  // Self-payers: the bureau's help document on its web site.
  std::string base;
  try {
    // Self-payers read section "bureau", key BaseUrl, from Cli.ini in the program folder. A
    // missing file or key falls back to the local help page.
    base = IniFile::FromFile(dm_.session().programFolder / "Cli.ini").Get("bureau", "BaseUrl");
  } catch (const std::exception&) {
    base.clear();
  }
  if (base.empty()) {
    OpenHelpPage(dm_.session(), this);
    return;
  }
  // The page name is appended to the base as it is, so a base ending in "/" gives a double slash.
  QDesktopServices::openUrl(QUrl(Q(base + "/download/nurhelp.html")));
}

void TWF2020Frm::keyPressEvent(QKeyEvent* event) {
  // Escape with no modifier closes the window like 離開; other keys go to the default handling.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace wm
