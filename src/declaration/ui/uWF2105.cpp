/*
 * Embeds the bureau's upload page and guides the clerk through choosing and sending the
 * declaration file. MaskEdit1Exit runs when the month field holds five digits: as they are typed,
 * when the field is left, or right after the dialog is shown. It writes the file once per month
 * and then shows three instruction labels that name it. After each page load with a prepared file,
 * PageLoaded reads the page's result element, stores it, logs a web delivery and emits
 * UploadAnswered.
 */
#include "declaration/ui/uWF2105.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "common/RocDate.h"
#include "declaration/ui/BureauPage.h"
#include "declaration/ui/DeclarationUi.h"
#include "store/TDM1.h"
#include "ui/DialogPrompter.h"
#include "ui/QtText.h"

namespace wm {

TWF2105Frm::TWF2105Frm(TDM1& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName(QStringLiteral("WF2105Frm"));
  setWindowTitle(QStringLiteral("異動資料網路傳輸<<WF2105Frm>>"));
  resize(900, 640);
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("申報年月"), this));
  MaskEdit1_ = MakeMonthEdit(this, QStringLiteral("999/99"));
  top->addWidget(MaskEdit1_);
  top->addStretch(1);
  column->addLayout(top);
  // The labels stay hidden until a file has been written. MaskEdit1Exit then fills lbl2 with the
  // file's full path.
  const auto label = [this, column](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->hide();
    column->addWidget(l);
    return l;
  };
  // The button the embedded page itself shows for its file field.
  lbl1_ = label("lbl1", QStringLiteral("1.請以滑鼠點擊網頁上的 \"選擇檔案\" 按鈕"));
  lbl2_ = label("lbl2", QString());
  lbl3_ = label("lbl3", QStringLiteral("3.請以滑鼠點擊 \"上傳\""));
  const QString folder = Q(dm_.session().programFolder.string());
  wb1_ = MakeBureauView(this, folder);
  column->addWidget(wb1_, 1);

  // FormCreate: the bureau's upload page, the current work month.
  try {
    const BureauSettings bureau = LoadBureauSettings(dm_.session().programFolder);
    wb1_->setUrl(QUrl(Q(UploadPageAddress(bureau.baseUrl))));
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
  }
  connect(wb1_, &QWebEngineView::loadFinished, this, &TWF2105Frm::PageLoaded);
  MaskEdit1_->setText(Q(dm_.session().MonthText()));
  // Runs as soon as the fifth digit is typed, without waiting for the focus to leave the field.
  connect(MaskEdit1_, &QLineEdit::textEdited, this, [this] {
    if (MonthDigits(MaskEdit1_).size() == 5) MaskEdit1Exit();
  });
  connect(MaskEdit1_, &QLineEdit::editingFinished, this, &TWF2105Frm::MaskEdit1Exit);
}

void TWF2105Frm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  MaskEdit1_->setFocus();
  // FormActivate: a complete month writes the file at once.
  if (MonthDigits(MaskEdit1_).size() == 5) QTimer::singleShot(0, this, &TWF2105Frm::MaskEdit1Exit);
}

// busy_ makes any call that arrives while one is running return at once. Clear resets busy_ on
// every return path.
void TWF2105Frm::MaskEdit1Exit() {
  if (busy_) return;
  const std::string month = MonthDigits(MaskEdit1_);
  // If a file for this month already exists, the call ends here. For example, typing the fifth
  // digit writes the file from textEdited, and leaving the field afterwards returns here without
  // writing it again.
  if (!file_.fileName.empty() && file_.workMonth == month) return;  // already written
  busy_ = true;
  struct Clear {
    bool& b;
    ~Clear() { b = false; }
  } clear{busy_};
  const std::optional<WorkMonth> checked = CheckEnteredMonth(month, ActivePrompter(), dm_.session().GetClock());
  if (!checked) {
    MaskEdit1_->setFocus();
    return;
  }
  try {
    BusyPointer busy;
    file_ = PrepareDeclaration(dm_.Database1(), *checked, dm_.session().programFolder);
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
    // The reject is queued, so the dialog closes after the current handler has returned and not
    // from inside it.
    QTimer::singleShot(0, this, &QDialog::reject);
    return;
  }
  QString folder = QDir::toNativeSeparators(Q(dm_.session().programFolder.string()));
  // Adds the separator only when it is missing, so a folder with or without a trailing separator
  // gives the same path.
  if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
  lbl2_->setText(QStringLiteral("2.選取 \"") + folder + Q(file_.fileName) + QStringLiteral("\" 檔案"));
  lbl1_->show();
  lbl2_->show();
  lbl3_->show();
}

// Runs after every page load. A failed load, or a load before any file exists, does nothing. An
// empty result text is ignored. The upload counts as received only when the text starts with 上傳完成
// and does not contain 有誤.
void TWF2105Frm::PageLoaded(bool ok) {
  if (!ok || file_.fileName.empty()) return;
  // The upload page answers a posted file in its element "result".
  wb1_->page()->runJavaScript(
      QStringLiteral("(function(){var r=document.getElementById('result');return r?r.innerText:'';})()"),
      [this](const QVariant& v) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty()) return;
        answer_ = text;
        const bool received = text.startsWith(QStringLiteral("上傳完成")) && !text.contains(QStringLiteral("有誤"));
        LogDelivery(dm_, kHowWeb, file_, received, S(text));
        emit UploadAnswered(text);
      });
}

}  // namespace wm
