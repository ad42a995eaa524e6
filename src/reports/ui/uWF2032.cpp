/*
 * Shows one month's contribution list per person kind on three tabs and prints it. BuildTab reads
 * each kind's whole-month rows, change list and payment amounts into grids and labels, and keeps
 * the widgets it needs later in tabs_. Only the (C) carry-over and its note are editable: edits
 * set the tab's pending flag, SaveCarryOver writes them through calc_ and LoadMoney reloads the
 * stored row so (C) and (E) show what was saved. Print, PDF and the comparison first save a
 * pending edit of the current tab, and closing saves every pending tab.
 */
#include "reports/ui/uWF2032.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "calc/BackPay.h"
#include "calc/CalcDM1.h"
#include "common/Errors.h"
#include "common/Text.h"
#include "reports/ContributionList.h"
#include "reports/DetailReports.h"
#include "reports/Rosters.h"
#include "reports/ui/ContributionListDocument.h"
#include "reports/ui/ReportUi.h"
#include "reports/ui/uExplainFrm.h"
#include "reports/ui/uMNowsShow.h"
#include "reports/ui/uReconcileFrm.h"
#include "reports/ui/uWF2038.h"
#include "store/Codes.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/SystemMessage.h"
#include "ui/WindowFit.h"

namespace wm {

namespace {

// Characters MLNOTE holds.
constexpr int kNoteLength = 120;

// One reminder shared by every instance for the program's lifetime; SetUploadReminder replaces it
// and done() calls it.
TWF2032Frm::Reminder& UploadReminder() {
  static TWF2032Frm::Reminder reminder;
  return reminder;
}

// Amounts and counts are shown with thousands separators.
QString N(int64_t v) {
  return ToQ(FormatThousands(v));
}

QLabel* ValueLabel(QWidget* parent, const QString& name) {
  auto* l = new QLabel(QStringLiteral("0"), parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(90);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  return l;
}

// Text that is not a whole number, such as empty or a lone '-' the validator still allows while
// typing, counts as 0.
int64_t Amount(const QLineEdit* e) {
  bool ok = false;
  const qlonglong v = e->text().trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

}  // namespace

void TWF2032Frm::SetUploadReminder(Reminder reminder) {
  UploadReminder() = std::move(reminder);
}

TWF2032Frm::TWF2032Frm(TDM1& dm, TCalcDM1& calc, WorkMonth month, int copies, bool backPay, QWidget* parent)
    : QDialog(parent), dm_(dm), calc_(calc), month_(std::move(month)), copies_(copies), backPay_(backPay) {
  setObjectName(QStringLiteral("WF2032Frm"));
  setWindowTitle(QStringLiteral("本月異動清單預覽<<WF2032Frm>>"));
  setFont(MingFont(10));

  auto* monthLabel = new QLabel(QStringLiteral("作業月份：") + ToQ(month_.Label()), this);
  monthLabel->setObjectName(QStringLiteral("lblMonth"));
  PageControl1_ = new QTabWidget(this);
  PageControl1_->setObjectName(QStringLiteral("PageControl1"));
  // Tabs are built for kinds 1 to 3 in order, so tab index plus one is the kind code CurrentKind
  // returns.
  for (int k = 1; k <= 3; ++k) PageControl1_->addTab(BuildTab(k), ToQ(CategoryTabText(std::to_string(k))));

  auto* BitBtn1 = new QPushButton(QStringLiteral("列印"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  auto* BitBtn2 = new QPushButton(QStringLiteral("離開"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  auto* BitBtn3 = new QPushButton(QStringLiteral("調薪差額明細"), this);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  // 調薪差額明細 is only shown for the back-pay list.
  BitBtn3->setVisible(backPay_);
  auto* BitBtn4 = new QPushButton(QStringLiteral("存成PDF"), this);
  BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
  auto* BitBtn5 = new QPushButton(QStringLiteral("與上月比較"), this);
  BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(monthLabel);
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn3, BitBtn5, BitBtn1, BitBtn4, BitBtn2}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1_, 1);
  layout->addLayout(buttons);
  FitToScreen(this, QSize(1200, 820));

  connect(BitBtn1, &QPushButton::clicked, this, &TWF2032Frm::PrintClick);
  connect(BitBtn4, &QPushButton::clicked, this, &TWF2032Frm::SavePdfClick);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn3, &QPushButton::clicked, this, &TWF2032Frm::BackPayDetailClick);
  connect(BitBtn5, &QPushButton::clicked, this, &TWF2032Frm::ReconcileClick);
}

QWidget* TWF2032Frm::BuildTab(int k) {
  const std::string kind = std::to_string(k);
  Tab& tab = tabs_[k - 1];
  Db& db = dm_.Database1();
  auto* page = new QWidget(PageControl1_);
  page->setObjectName(QStringLiteral("TabSheet%1").arg(k));

  // Whole-month grids by salary-point ranges.
  const auto rows = ReadWholeMonthRows(db, kind);
  const auto split = SplitWholeMonthRows(rows, kind);
  auto* grids = new QHBoxLayout;
  for (size_t g = 0; g < split.size(); ++g) {
    QTableView* grid = MakeReportGrid(page, QStringLiteral("wwDBGrid%1_%2").arg(k).arg(g + 1));
    ReportTable t;
    // Military kinds have no 薪點 column.
    t.headers = code::IsMilitary(kind) ? std::vector<std::string>{"俸點", "人數", "金額"}
                                       : std::vector<std::string>{"俸點", "薪點", "人數", "金額"};
    for (const auto& r : split[g]) {
      if (code::IsMilitary(kind))
        t.rows.push_back({r.lev1, r.now, r.sumTotal});
      else
        t.rows.push_back({r.lev1, r.lev2, r.now, r.sumTotal});
    }
    FillReportGrid(grid, t);
    auto* model = qobject_cast<QStandardItemModel*>(grid->model());
    // Row i of the grid is split[g][i], so its levm is kept on column 0 for ShowParticipants to
    // read on a double-click.
    for (size_t i = 0; i < split[g].size(); ++i)
      model->item(static_cast<int>(i), 0)->setData(static_cast<qlonglong>(split[g][i].levm), Qt::UserRole);
    const int gi = static_cast<int>(g) + 1;
    // gi is 1-based, matching the check in ShowParticipants.
    connect(grid, &QTableView::doubleClicked, this,
            [this, kind, gi](const QModelIndex& index) { ShowParticipants(kind, gi, index.row()); });
    tab.grids.push_back(grid);
    grids->addWidget(grid);
  }
  int64_t nows = 0, sumA = 0;
  for (const auto& r : rows) {
    nows += r.now;
    sumA += r.sumTotal;
  }
  auto* totals = new QHBoxLayout;
  totals->addWidget(new QLabel(QStringLiteral("總計(人)"), page));
  QLabel* lblNows = ValueLabel(page, QStringLiteral("lblNows%1").arg(k));
  lblNows->setText(N(nows));
  totals->addWidget(lblNows);
  totals->addWidget(new QLabel(QStringLiteral("(A)整月繳費金額"), page));
  QLabel* lblSumA = ValueLabel(page, QStringLiteral("lblSumA%1").arg(k));
  lblSumA->setText(N(sumA));
  totals->addWidget(lblSumA);
  totals->addStretch(1);

  // The change list.
  const auto changes = ReadPrintedChangeList(db, kind);
  tab.changes = MakeReportGrid(page, QStringLiteral("grdChange%1").arg(k));
  ReportTable ct;
  ct.headers = {"序號",     "異動類別", "身分證號", "姓名",     "出生年月日", "俸點類別", "俸點",
                "生效日期", "天數",     "應繳總額", "個人自繳", "政府撥繳",   "異動原因", "原服務機關"};
  // (B) sums every change row: bt the total, bs the employee share, bd the government share.
  int64_t bt = 0, bs = 0, bd = 0;
  for (const auto& c : changes) {
    ct.rows.push_back({int64_t{c.seq}, c.kindText, c.idno, c.name, c.birth, c.levk, c.leve, c.date, c.days, c.total,
                       c.employee, c.government, c.reason, c.formerAgency});
    bt += c.total;
    bs += c.employee;
    bd += c.government;
  }
  FillReportGrid(tab.changes, ct);
  // changes is captured by value, so a grid row index keeps pointing at the row shown in the grid.
  OpenRowOnActivate(tab.changes, [this, changes](int row) {
    if (row < 0 || row >= static_cast<int>(changes.size())) return;
    TExplainFrm explain(dm_, calc_, month_, changes[static_cast<size_t>(row)], this);
    ActivePrompter().RunDialog(explain);
  });

  auto* b = new QGroupBox(QStringLiteral("(B)異動資料合計"), page);
  auto* bl = new QHBoxLayout(b);
  const std::pair<const char*, int64_t> bValues[] = {
      {"筆數", static_cast<int64_t>(changes.size())}, {"合計", bt}, {"個人自繳", bs}, {"政府撥繳", bd}};
  const char* bNames[] = {"lblBCount", "lblBTotal", "lblBEmployee", "lblBGovernment"};
  for (int i = 0; i < 4; ++i) {
    bl->addWidget(new QLabel(QString::fromUtf8(bValues[i].first), b));
    QLabel* v = ValueLabel(b, QStringLiteral("%1%2").arg(QString::fromUtf8(bNames[i])).arg(k));
    v->setText(N(bValues[i].second));
    bl->addWidget(v);
  }

  auto* d = new QGroupBox(QStringLiteral("(D)育嬰留職停薪全額自繳合計"), page);
  auto* dl = new QHBoxLayout(d);
  // (D) comes from the month's stored amounts row for the kind.
  const PaymentAmounts amounts = ReadPaymentAmounts(db, calc_.ReadMoney(month_, kind), kind);
  dl->addWidget(new QLabel(QStringLiteral("筆數"), d));
  QLabel* dCount = ValueLabel(d, QStringLiteral("lblDCount%1").arg(k));
  dCount->setText(N(amounts.selfPaymentCount));
  dl->addWidget(dCount);
  dl->addWidget(new QLabel(QStringLiteral("合計"), d));
  QLabel* dTotal = ValueLabel(d, QStringLiteral("lblDTotal%1").arg(k));
  dTotal->setText(N(amounts.selfPaymentTotal));
  dl->addWidget(dTotal);

  // (C), editable, and (E).
  auto* c = new QGroupBox(QStringLiteral("(C) 上月欠溢繳"), page);
  auto* cl = new QGridLayout(c);
  tab.employee = new QLineEdit(c);
  tab.employee->setObjectName(QStringLiteral("edtMLSMONY%1").arg(k));
  tab.government = new QLineEdit(c);
  tab.government->setObjectName(QStringLiteral("edtMLDMONY%1").arg(k));
  for (QLineEdit* e : {tab.employee, tab.government}) {
    // Both amounts accept -999999999 to 999999999, so a negative carry-over can be typed.
    e->setValidator(new QIntValidator(-999999999, 999999999, e));
    e->setAlignment(Qt::AlignRight);
  }
  tab.carryTotal = ValueLabel(c, QStringLiteral("lblMLRMONY%1").arg(k));
  tab.note = new QPlainTextEdit(c);
  tab.note->setObjectName(QStringLiteral("memMLNOTE%1").arg(k));
  tab.note->setMaximumHeight(60);
  cl->addWidget(new QLabel(QStringLiteral("個人自繳"), c), 0, 0);
  cl->addWidget(tab.employee, 0, 1);
  cl->addWidget(new QLabel(QStringLiteral("政府撥繳"), c), 0, 2);
  cl->addWidget(tab.government, 0, 3);
  cl->addWidget(new QLabel(QStringLiteral("合計"), c), 0, 4);
  cl->addWidget(tab.carryTotal, 0, 5);
  cl->addWidget(new QLabel(QStringLiteral("說明原因"), c), 1, 0);
  cl->addWidget(tab.note, 1, 1, 1, 5);

  auto* e = new QGroupBox(QStringLiteral("總計實繳金額(E)=(A)+(B)+(C) +(D)"), page);
  auto* el = new QHBoxLayout(e);
  tab.payableEmployee = ValueLabel(e, QStringLiteral("lblMSSMONY%1").arg(k));
  tab.payableGovernment = ValueLabel(e, QStringLiteral("lblMSDMONY%1").arg(k));
  tab.payableTotal = ValueLabel(e, QStringLiteral("lblMSRMONY%1").arg(k));
  el->addWidget(new QLabel(QStringLiteral("個人自繳"), e));
  el->addWidget(tab.payableEmployee);
  el->addWidget(new QLabel(QStringLiteral("政府撥繳"), e));
  el->addWidget(tab.payableGovernment);
  el->addWidget(new QLabel(QStringLiteral("合計"), e));
  el->addWidget(tab.payableTotal);

  auto* sums = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(b);
  left->addWidget(d);
  left->addWidget(e);
  sums->addLayout(left, 1);
  sums->addWidget(c, 1);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grids, 3);
  layout->addLayout(totals);
  layout->addWidget(new QLabel(QStringLiteral("本月異動清單"), page));
  layout->addWidget(tab.changes, 2);
  layout->addLayout(sums);

  // Loaded before the signals below are connected, and under the loading flag, so filling the
  // fields is not taken as an edit.
  LoadMoney(k);
  // textEdited fires only on user typing, so this marks the tab pending without saving; the save
  // waits for editingFinished.
  auto edited = [this, kind, k] {
    if (tabs_[k - 1].loading) return;
    tabs_[k - 1].pending = true;
  };
  connect(tab.employee, &QLineEdit::textEdited, this, edited);
  connect(tab.government, &QLineEdit::textEdited, this, edited);
  connect(tab.employee, &QLineEdit::editingFinished, this, [this, kind] { SaveCarryOver(kind); });
  connect(tab.government, &QLineEdit::editingFinished, this, [this, kind] { SaveCarryOver(kind); });
  // The note is saved on every change rather than on leaving the field.
  connect(tab.note, &QPlainTextEdit::textChanged, this, [this, kind, k] {
    Tab& t = tabs_[k - 1];
    if (t.loading) return;
    const QString text = t.note->toPlainText();
    // Longer text, e.g. a 130-character paste, is cut to the first 120 characters; loading is
    // raised so the cut does not re-enter this handler.
    if (text.size() > kNoteLength) {
      t.loading = true;
      t.note->setPlainText(text.left(kNoteLength));
      t.note->moveCursor(QTextCursor::End);
      t.loading = false;
    }
    t.pending = true;
    SaveCarryOver(kind);
  });
  return page;
}

void TWF2032Frm::LoadMoney(int k) {
  Tab& tab = tabs_[k - 1];
  const std::string kind = std::to_string(k);
  const std::optional<MoneyRow> money = calc_.ReadMoney(month_, kind);
  // Without a row for the month and kind the fields show zeros and are disabled below, so nothing
  // can be saved against a missing row.
  const MoneyRow m = money.value_or(MoneyRow{});
  tab.loading = true;
  tab.employee->setText(QString::number(m.MLSMONY));
  tab.government->setText(QString::number(m.MLDMONY));
  // The note is only replaced when it differs, so the reload after each keystroke's save does not
  // reset the text and its cursor.
  if (tab.note->toPlainText() != ToQ(Utf8ToAnsi(m.MLNOTE))) tab.note->setPlainText(ToQ(Utf8ToAnsi(m.MLNOTE)));
  tab.carryTotal->setText(N(m.MLRMONY));
  tab.payableEmployee->setText(N(m.MSSMONY));
  tab.payableGovernment->setText(N(m.MSDMONY));
  tab.payableTotal->setText(N(m.MSRMONY));
  const bool editable = money.has_value();
  tab.employee->setEnabled(editable);
  tab.government->setEnabled(editable);
  tab.note->setEnabled(editable);
  tab.loading = false;
}

TWF2032Frm::Tab& TWF2032Frm::TabOf(const std::string& kind) {
  // A kind outside 1 to 3, or not a number (atoi gives 0), maps to tab 1 or 3; e.g. "0" gives tab
  // 1 and "7" gives tab 3.
  const int k = std::clamp(std::atoi(kind.c_str()), 1, 3);
  return tabs_[k - 1];
}

bool TWF2032Frm::SaveCarryOver(const std::string& kind) {
  Tab& tab = TabOf(kind);
  // Changes made while loading are not saved; true lets callers carry on.
  if (tab.loading) return true;
  try {
    calc_.SetCarryOver(month_, kind, Amount(tab.employee), Amount(tab.government),
                       AnsiToUtf8(tab.note->toPlainText().toStdString()));
  } catch (const UserError& e) {
    ActivePrompter().ShowMessage(e.what());
    return false;
  }
  tab.pending = false;
  // Reloads so the shown (C) total and (E) come from the stored row.
  LoadMoney(std::clamp(std::atoi(kind.c_str()), 1, 3));
  return true;
}

std::string TWF2032Frm::CurrentKind() const {
  return std::to_string(PageControl1_->currentIndex() + 1);
}

void TWF2032Frm::SetCurrentKind(const std::string& kind) {
  PageControl1_->setCurrentIndex(std::clamp(std::atoi(kind.c_str()), 1, 3) - 1);
}

void TWF2032Frm::ShowParticipants(const std::string& kind, int g, int row) {
  Tab& tab = TabOf(kind);
  // g is 1-based and row must lie inside that grid's model; anything else is ignored.
  if (g < 1 || g > static_cast<int>(tab.grids.size())) return;
  auto* model = qobject_cast<QStandardItemModel*>(tab.grids[static_cast<size_t>(g - 1)]->model());
  if (!model || row < 0 || row >= model->rowCount()) return;
  const int64_t levm = model->item(row, 0)->data(Qt::UserRole).toLongLong();
  TMNowsShowFrm form(dm_, kind, levm, this);
  ActivePrompter().RunDialog(form);
}

void TWF2032Frm::ReconcileClick() {
  const std::string kind = CurrentKind();
  // A pending edit of the shown tab is saved first so the comparison sees it; a failed save stops
  // here.
  if (TabOf(kind).pending && !SaveCarryOver(kind)) return;
  TReconcileFrm reconcile(dm_, calc_, month_, kind, this);
  ActivePrompter().RunDialog(reconcile);
}

void TWF2032Frm::PrintClick() {
  const std::string kind = CurrentKind();
  if (TabOf(kind).pending && !SaveCarryOver(kind)) return;
  const std::string agency = dm_.session().agencyCode;
  ContributionListModel copy1 = BuildContributionList(calc_, {month_, kind, agency, 1});
  const bool printed = ReportOutput::Preview(ContributionListDocument({copy1}), this, windowTitle());
  // Copies 2 and 3 are only built for the three-copy list and only when Preview reports that copy
  // 1 was printed.
  if (copies_ != 3 || !printed) return;
  ContributionListModel copy2 = BuildContributionList(calc_, {month_, kind, agency, 2});
  ContributionListModel copy3 = BuildContributionList(calc_, {month_, kind, agency, 3});
  if (!ReportOutput::PrintFile().isEmpty()) {
    // Printed to a file: one job per copy would write each over the one
    // before. The file gets the three copies in order instead of copy 1 alone.
    ReportOutput::Print(ContributionListDocument({std::move(copy1), std::move(copy2), std::move(copy3)}),
                        QStringLiteral("繳費清單"));
    return;
  }
  // Each remaining copy is its own print job.
  ReportOutput::Print(ContributionListDocument({std::move(copy2)}), QStringLiteral("繳費清單第二聯"));
  ReportOutput::Print(ContributionListDocument({std::move(copy3)}), QStringLiteral("繳費清單第三聯"));
}

void TWF2032Frm::SavePdfClick() {
  const std::string kind = CurrentKind();
  if (TabOf(kind).pending && !SaveCarryOver(kind)) return;
  const std::string agency = dm_.session().agencyCode;
  const std::filesystem::path folder = dm_.session().programFolder / "EXPDATA";
  std::error_code ec;
  // Errors creating EXPDATA are held in ec, so they never throw here.
  std::filesystem::create_directories(folder, ec);
  const std::string file = ActivePrompter().ChooseFile(UiPrompter::FileMode::Save, "存成PDF", folder.string(),
                                                       agency + "_" + month_.text() + "_" + kind + ".pdf");
  if (file.empty()) return;
  std::vector<ContributionListModel> copies;
  // Three copies for the three-copy list, otherwise copy 1 alone.
  for (int copy = 1; copy <= (copies_ == 3 ? 3 : 1); ++copy)
    copies.push_back(BuildContributionList(calc_, {month_, kind, agency, copy}));
  try {
    ReportOutput::ExportPdf(ContributionListDocument(std::move(copies)), QString::fromStdString(file));
  } catch (const std::exception& e) {
    ActivePrompter().ShowError("錯誤", e.what());
    return;
  }
  ActivePrompter().ShowMessage("已存成PDF：" + file);
}

void TWF2032Frm::BackPayDetailClick() {
  // Only the civil category's detail is built here, for the from and to months named in the
  // question.
  const BackPayDetailModel any = BuildBackPayDetail(dm_.Database1(), code::category::kCivil);
  if (!ActivePrompter().AskYesNo("是否列印" + BackPayRangeWords(any.from, any.to) + "月待遇調整差額明細?")) return;
  TWF2038Frm detail(dm_, month_, this);
  ActivePrompter().RunDialog(detail);
}

void TWF2032Frm::done(int result) {
  // Pending edits of every tab are saved before closing; a failed save shows its message but does
  // not keep the dialog open.
  for (int k = 1; k <= 3; ++k)
    if (tabs_[k - 1].pending) SaveCarryOver(std::to_string(k));
  QDialog::done(result);
  // Only the three-copy list ends with the filing reminder: the installed reminder if there is
  // one, otherwise a fixed message.
  if (copies_ == 3) {
    if (UploadReminder())
      UploadReminder()(parentWidget());
    else
      ActivePrompter().ShowMessage("已完成整月清單、異動清單、繳款單列印，請記得執行媒體申報");
  }
}

}  // namespace wm
