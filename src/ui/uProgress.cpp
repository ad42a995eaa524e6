#include "ui/uProgress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace wm {

namespace {
const char* const kDefaultText = "處理整月清單..";
}

TProgressFrm::TProgressFrm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("ProgressFrm"));
  setWindowTitle(QStringLiteral("進度顯示"));
  setModal(false);
  Label1_ = new QLabel(QString::fromUtf8(kDefaultText), this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  ProgressBar1_ = new QProgressBar(this);
  ProgressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1_->setRange(0, 100);
  ProgressBar1_->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1_);
  layout->addWidget(ProgressBar1_);
  setFixedSize(360, 100);
}

void TProgressFrm::Start(const std::string& caption, int64_t total) {
  SetText(caption.empty() ? QString::fromUtf8(kDefaultText) : QString::fromStdString(caption));
  total_ = total;
  done_ = 0;
  ProgressBar1_->setValue(0);
  show();
  raise();
  Repaint();
}

void TProgressFrm::Step(int64_t count) {
  done_ += count;
  if (total_ <= 0) return;
  const int64_t percent = std::min<int64_t>(100, done_ * 100 / total_);
  if (percent != ProgressBar1_->value()) {
    ProgressBar1_->setValue(static_cast<int>(percent));
    Repaint();
  }
}

void TProgressFrm::Finish() {
  ProgressBar1_->setValue(100);
  close();
}

void TProgressFrm::SetText(const QString& text) {
  Label1_->setText(text);
  Repaint();
}

void TProgressFrm::SetPosition(int percent) {
  ProgressBar1_->setValue(std::clamp(percent, 0, 100));
  Repaint();
}

// The work runs on this thread: let the window paint, but take no input.
void TProgressFrm::Repaint() {
  if (isVisible()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace wm

// Its meta-object code in its own object file, so that a program takes only
// the parts of the kit it uses.
#include "moc_uProgress.cpp"
