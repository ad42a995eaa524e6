/*
 * Lists the operating agencies from a system database query in a read-only grid with one selected
 * row at a time. A name column is looked up per row through TDM1. Add, delete and load end in
 * Changed, which reloads the list and tells the main window to rebuild its agency list; export
 * only reloads. FormActivate runs on every show and keeps the selected code across the reload. On
 * close, ReopenPrevious closes the main databases and reopens the agency that was open at
 * construction, once only, and clears the session's agency if that fails.
 */
#include "admin/ui/uWF2066Frm.h"

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>

#include "admin/Agencies.h"
#include "admin/ui/uAddNewDepmConfirm.h"
#include "admin/ui/uWF2067.h"
#include "ui/DbQueryModel.h"
#include "ui/DialogPrompter.h"
#include "ui/MainWindowLink.h"
#include "ui/SystemMessage.h"
#include "ui/uWF2065.h"
#include "common/Errors.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

TWF2066Frm::TWF2066Frm(TDM1& dm, MainWindowLink* main, QWidget* parent)
    : QWidget(parent), dm_(dm), main_(main), previous_(dm.session().agencyCode) {
  setObjectName(QStringLiteral("WF2066Frm"));
  setWindowTitle(QStringLiteral("作業機關管理<<WF2066Frm>>"));
  setFont(MingFont(11));

  auto* caption = new QLabel(QStringLiteral("作業機關管理<<WF2066Frm>>"), this);
  caption->setObjectName(QStringLiteral("lblCaption"));
  caption->setFont(MingFont(16, true));
  caption->setStyleSheet(QStringLiteral("color: navy;"));

  model_ = new DbQueryModel(this);
  model_->AddColumn(QStringLiteral("機關代碼"), "DCODE");
  // The name is not a query field: it is computed for each row from that row's DCODE.
  model_->AddLookupColumn(QStringLiteral("機關名稱"),
                          [this](const DbQueryModel::Row& r) { return dm_.GetAgencyName(r.Text("DCODE")); });
  DBGrid1_ = new QTableView(this);
  DBGrid1_->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1_->setModel(model_);
  DBGrid1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1_->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1_->horizontalHeader()->setStretchLastSection(true);
  DBGrid1_->setColumnWidth(0, 130);

  auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setMinimumHeight(34);
    return b;
  };
  btnAdd_ = button("btnAdd", "新增機關");
  btnLoad_ = button("btnLoad", "載入作業機關");
  btnExport_ = button("btnExport", "轉出作業機關");
  btnDelete_ = button("btnDelete", "刪除機關");
  btnExit_ = button("btnExit", "離開");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {btnAdd_, btnLoad_, btnExport_, btnDelete_, btnExit_}) buttons->addWidget(b);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption);
  layout->addLayout(buttons);
  layout->addWidget(DBGrid1_, 1);

  connect(btnAdd_, &QPushButton::clicked, this, &TWF2066Frm::btnAddClick);
  connect(btnLoad_, &QPushButton::clicked, this, &TWF2066Frm::btnLoadClick);
  connect(btnExport_, &QPushButton::clicked, this, &TWF2066Frm::btnExportClick);
  connect(btnDelete_, &QPushButton::clicked, this, &TWF2066Frm::btnDeleteClick);
  connect(btnExit_, &QPushButton::clicked, this, &QWidget::close);
}

void TWF2066Frm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormActivate();
}

void TWF2066Frm::FormActivate() {
  // The selection is read before the reload. For example, with code X selected, the reload selects
  // X again; if X is gone, row 0 is selected; an empty list selects nothing.
  const std::string keep = SelectedCode();
  // The query is set again on every activation. A failed reload is shown, and the selection step
  // still runs on whatever rows the model holds.
  model_->SetQuery(dm_.sysdb(), sql::kZqryOpdepm);
  try {
    model_->Reload();
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  if (!SelectCode(keep) && model_->RowCount() > 0) DBGrid1_->selectRow(0);
}

int TWF2066Frm::RowCount() const {
  return model_->RowCount();
}

std::string TWF2066Frm::SelectedCode() const {
  // A missing selection model is treated like an empty selection.
  const QModelIndexList rows =
      DBGrid1_->selectionModel() ? DBGrid1_->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) return {};
  return model_->FieldText(rows.first().row(), "DCODE");
}

bool TWF2066Frm::SelectCode(const std::string& dcode) {
  // An empty code never matches, so a screen with nothing selected falls back to row 0 in
  // FormActivate.
  if (dcode.empty()) return false;
  for (int i = 0; i < model_->RowCount(); ++i) {
    if (model_->FieldText(i, "DCODE") == dcode) {
      DBGrid1_->selectRow(i);
      return true;
    }
  }
  return false;
}

// After every change: the list here and the main window's agency list.
void TWF2066Frm::Changed() {
  FormActivate();
  if (main_) main_->SetAgencyListFilled(false);
}

void TWF2066Frm::btnAddClick() {
  // Two dialogs must be accepted in order, the confirmation and then the agency picker; cancelling
  // either one returns with nothing changed.
  TfrmAddNewDepmConfirm confirm(this);
  if (ActivePrompter().RunDialog(confirm) != QDialog::Accepted) return;
  TWF2065Frm picker(dm_, this);
  if (ActivePrompter().RunDialog(picker) != QDialog::Accepted) return;
  const std::string code = picker.Code();
  try {
    // An agency that already exists is rebuilt only after a yes. A no returns at once, without a
    // reload.
    if (dm_.AgencyExists(code) && !ActivePrompter().AskYesNo(msg::kAskRebuild)) return;
    dm_.CreateAgencyDatabase(code, dm_.session().GetClock(), &ActivePrompter());
    // The main databases are closed after the creation; ReopenPrevious opens the earlier agency
    // again when the screen closes.
    dm_.CloseMainDatabases();
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  // The reload and the reselection also run after an exception, so the list shows whatever state
  // the failed step left.
  Changed();
  SelectCode(code);
}

void TWF2066Frm::btnDeleteClick() {
  const std::string code = SelectedCode();
  if (code.empty()) return;
  // The agency currently open in the session cannot be deleted; only a message is shown.
  if (code == dm_.session().agencyCode) {
    ActivePrompter().ShowMessage(code + wm::msg::kAgencyInUseSuffix);
    return;
  }
  // The question names the code followed by the agency's looked-up name.
  if (!ActivePrompter().AskYesNo("是否清除" + code + dm_.GetAgencyName(code) + "所有資料?")) return;
  try {
    dm_.DeleteAgency(code, &ActivePrompter());
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  Changed();
}

void TWF2066Frm::btnExportClick() {
  const std::string code = SelectedCode();
  if (code.empty()) return;
  TWF2067frm form(dm_, TWF2067frm::Mode::Export, code, this);
  ActivePrompter().RunDialog(form);
  // Export does not call Changed. The list is reloaded, but the main window is not told to rebuild
  // its agency list.
  FormActivate();
}

void TWF2066Frm::btnLoadClick() {
  TWF2067frm form(dm_, TWF2067frm::Mode::Load, std::string(), this);
  // Only an accepted load counts as a change. The selection then moves to the code the dialog
  // reports as loaded.
  if (ActivePrompter().RunDialog(form) == QDialog::Accepted) {
    Changed();
    SelectCode(form.LoadedCode());
  }
}

// Back to the agency that was open before: its connection was closed by the
// work done here.
void TWF2066Frm::ReopenPrevious() {
  if (reopened_) return;
  reopened_ = true;
  // The main databases are closed first, even when no agency was open before.
  dm_.CloseMainDatabases();
  if (!previous_.empty()) {
    std::optional<AgencyDatabase> entry = dm_.GetAgencyDatabase(previous_);
    bool open = false;
    // A missing entry, a missing file and a failed switch all leave open false. The exception's
    // text is not shown here.
    if (entry && fs::exists(dm_.session().Resolve(std::string_view(entry->path)))) {
      try {
        dm_.SwitchMainDatabase(entry->path, entry->password);
        open = true;
      } catch (const std::exception&) {
      }
    }
    // the main window must not offer work on a database that is not open
    if (!open) {
      dm_.session().ClearAgency();
      if (main_) {
        main_->EnableWorkButtons(false);
        main_->SetAgencyListFilled(false);
      }
    }
  }
  // The working folder is set back to the program folder last, whatever happened above.
  QDir::setCurrent(QString::fromStdString(dm_.session().programFolder.string()));
}

void TWF2066Frm::closeEvent(QCloseEvent* event) {
  // Runs before the base class handles the event; the exit button's close comes through here too.
  ReopenPrevious();
  QWidget::closeEvent(event);
}

}  // namespace wm
