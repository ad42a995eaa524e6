/*
 * Renders ReportDocument pages onto a printer, a PDF file or an image, always painting in tenths
 * of a millimetre and scaling to the device's resolution. One QPrinter is created on first use and
 * kept until the application object goes away. Preview, PreviewWithPdf, Print and PrintFile all
 * share it, so the printer and settings chosen in a preview carry over to later Print calls.
 * PaintDocument is the one painting path: the previews call it through paintRequested, Print calls
 * it on the shared printer and ExportPdf calls it on a fresh PDF printer. A print hook, when set,
 * takes Print's place entirely.
 */
#include "ui/ReportRender.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QToolBar>
#include <QAction>
#include <QPrinter>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "ui/DialogPrompter.h"
#include "ui/WindowFit.h"
#include "store/SafeFiles.h"

namespace wm {

namespace {

// One inch is 25.4 mm, so 254 logical units.
constexpr double kUnitsPerInch = 254.0;  // tenths of a millimetre
// A point is 1/72 inch, so 254 / 72 ≈ 3.53 units per point.
constexpr double kUnitsPerPoint = kUnitsPerInch / 72.0;

// The printer of the last preview, released with the application object
// (never after it).
std::unique_ptr<QPrinter>& LastPrinter() {
  static std::unique_ptr<QPrinter> printer;
  return printer;
}

QPrinter& CurrentPrinter() {
  auto& printer = LastPrinter();
  // The post routine is queued only together with the first creation of the printer, so it is
  // registered once.
  if (!printer) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    qAddPostRoutine([] { LastPrinter().reset(); });
  }
  return *printer;
}

// Empty until SetPrintHook stores a callable; Print tests it on every call.
ReportOutput::PrintHook& Hook() {
  static ReportOutput::PrintHook hook;
  return hook;
}

// Applied before every preview and every paint, so the sheet is A4 in the document's orientation
// whatever was picked before. Full page puts the origin at the sheet's corner rather than the
// printable area's.
void PreparePrinter(const ReportDocument& doc, QPrinter& printer) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(doc.Orientation());
  printer.setFullPage(true);
}

}  // namespace

QRectF ReportDocument::PageRect() const {
  return Orientation() == QPageLayout::Landscape ? QRectF(0, 0, kA4Long, kA4Short) : QRectF(0, 0, kA4Short, kA4Long);
}

QFont ReportFont(double points, bool bold) {
  QFont f(QStringLiteral("AR PL UMing TW"));
  f.setStyleHint(QFont::Serif);
  // For example, 10 points gives 35.28 and rounds to 35 units; the floor of 1 keeps tiny sizes
  // from becoming a zero pixel size.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * kUnitsPerPoint))));
  f.setBold(bold);
  return f;
}

QString PageFooterText(int page, int pages) {
  return QStringLiteral("第%1頁  共%2頁").arg(page).arg(pages);
}

QString ToQ(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

void DrawText(QPainter& painter, const QRectF& rect, const QString& text, int flags) {
  painter.drawText(rect, flags, text);
}

void PaintDocument(const ReportDocument& doc, QPrinter& printer) {
  PreparePrinter(doc, printer);
  QPainter painter;
  // A painter that cannot start is turned into an exception that propagates to the caller
  // (ExportPdf's callback, the previews, Print).
  if (!painter.begin(&printer)) throw std::runtime_error("無法開始列印");
  // Device dots per logical unit: a 600 dpi printer gives 600 / 254 ≈ 2.36.
  const double scale = printer.resolution() / kUnitsPerInch;
  for (int i = 0; i < doc.PageCount(); ++i) {
    if (i > 0) printer.newPage();
    // Saving and restoring around each page keeps the scale from compounding from one page to the
    // next.
    painter.save();
    painter.scale(scale, scale);
    doc.PaintPage(painter, i);
    painter.restore();
  }
  painter.end();
}

QImage RenderPageImage(const ReportDocument& doc, int index, int dpi) {
  const QRectF page = doc.PageRect();
  const double scale = dpi / kUnitsPerInch;
  // At 150 dpi a portrait page gives 2100·150/254 ≈ 1240 by 2970·150/254 ≈ 1754 pixels.
  QImage image(static_cast<int>(std::lround(page.width() * scale)),
               static_cast<int>(std::lround(page.height() * scale)), QImage::Format_RGB32);
  // Stores the dpi in the image as dots per metre: 150 / 0.0254 ≈ 5906.
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
  image.fill(Qt::white);
  QPainter painter(&image);
  // Borders and lines stay crisp; only text is smoothed.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.scale(scale, scale);
  doc.PaintPage(painter, index);
  painter.end();
  return image;
}

bool ReportOutput::Preview(const ReportDocument& doc, QWidget* parent, const QString& title) {
  QPrinter& printer = CurrentPrinter();
  PreparePrinter(doc, printer);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setWindowTitle(title);
  // The lambda holds doc by reference, which stays valid because the dialog runs and is destroyed
  // within this call; the preview asks for a repaint whenever it regenerates its pages.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&doc](QPrinter* p) { PaintDocument(doc, *p); });
  FitToScreen(&dialog, QSize(1000, 800));
  // Accepted means the user printed from the preview.
  return ActivePrompter().RunDialog(dialog) == QDialog::Accepted;
}

bool ReportOutput::PreviewWithPdf(const ReportDocument& doc, QWidget* parent, const QString& title,
                                  const std::filesystem::path& folder, const std::string& fileName) {
  QPrinter& printer = CurrentPrinter();
  PreparePrinter(doc, printer);
  QPrintPreviewDialog dialog(&printer, parent);
  dialog.setObjectName(QStringLiteral("PreviewDialog"));
  dialog.setWindowTitle(title);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&doc](QPrinter* p) { PaintDocument(doc, *p); });
  // Only the first tool bar found gets the action; with none, the preview simply has no PDF
  // button.
  if (QToolBar* bar = dialog.findChild<QToolBar*>()) {
    QAction* pdf = bar->addAction(QStringLiteral("存成PDF"));
    pdf->setObjectName(QStringLiteral("actPdf"));
    QObject::connect(pdf, &QAction::triggered, &dialog, [&doc, folder, fileName] {
      std::error_code ec;
      // With an error code, create_directories never throws; a failure is ignored and the chooser
      // is still shown.
      std::filesystem::create_directories(folder, ec);
      const std::string path =
          ActivePrompter().ChooseFile(UiPrompter::FileMode::Save, "存成PDF", folder.string(), fileName);
      // An empty path means the clerk cancelled the chooser.
      if (path.empty()) return;
      // Export failures become a message instead of escaping from the Qt slot.
      try {
        ExportPdf(doc, QString::fromStdString(path));
      } catch (const std::exception&) {
        ActivePrompter().ShowMessage("無法寫入檔案 " + path);
        return;
      }
      ActivePrompter().ShowMessage("已存成PDF：" + path);
    });
  }
  FitToScreen(&dialog, QSize(1000, 800));
  return ActivePrompter().RunDialog(dialog) == QDialog::Accepted;
}

void ReportOutput::Print(const ReportDocument& doc, const QString& jobName) {
  // With a hook set, the shared printer is neither created nor touched.
  if (Hook()) {
    Hook()(doc, jobName);
    return;
  }
  QPrinter& printer = CurrentPrinter();
  // Only the job name is set here; the page setup comes from PreparePrinter inside PaintDocument.
  printer.setDocName(jobName);
  PaintDocument(doc, printer);
}

QString ReportOutput::PrintFile() {
  const QPrinter& printer = CurrentPrinter();
  // Creates the shared printer if no preview has run yet.
  return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName() : QString();
}

void ReportOutput::ExportPdf(const ReportDocument& doc, const QString& file) {
  // Lists carry identity numbers: built owner-only beside the name, then renamed.
  ReplaceThroughOwnerOnlyFile(file.toStdString(), [&](const std::filesystem::path& part) {
    const QString name = QString::fromStdString(part.string());
    // A separate printer, so exporting never changes the shared printer's output format or file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(name);
    printer.setCreator(QStringLiteral("winmirl"));
    PaintDocument(doc, printer);
    // A painter can end without error and still leave an empty file, so the size is checked too;
    // the throw leaves the callback so ReplaceThroughOwnerOnlyFile sees the failure.
    if (printer.printerState() == QPrinter::Error || QFileInfo(name).size() <= 0)
      throw std::runtime_error("無法寫入檔案 " + file.toStdString());
  });
}

void ReportOutput::SetPrintHook(PrintHook hook) {
  // An empty function makes Hook() test false again, so Print goes back to the printer.
  Hook() = std::move(hook);
}

}  // namespace wm
