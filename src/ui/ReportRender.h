#pragma once
// Page rendering of the reports. A report document paints its pages on an A4
// sheet whose logical coordinates are tenths of a millimetre (2100 x 2970 in
// portrait, 2970 x 2100 in landscape), whatever the device: a printer, a PDF
// file or an image. Fonts are given in the same units (ReportFont).
//
//   ContributionListDocument doc({model});
//   ReportOutput::ExportPdf(doc, "list.pdf");
//   if (ReportOutput::Preview(doc, this, "繳費清單")) ...;  // printed from the preview
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

class QPainter;
class QPrinter;
class QWidget;

namespace wm {

// Logical size of an A4 page in tenths of a millimetre.
inline constexpr double kA4Short = 2100;
inline constexpr double kA4Long = 2970;

class ReportDocument {
 public:
  virtual ~ReportDocument() = default;
  virtual int PageCount() const = 0;
  // Paints page index (from 0) on a painter whose coordinates are tenths of
  // a millimetre from the sheet's top-left corner.
  virtual void PaintPage(QPainter& painter, int index) const = 0;
  virtual QPageLayout::Orientation Orientation() const { return QPageLayout::Portrait; }
  QRectF PageRect() const;  // (0, 0, width, height) in logical units
};

// The report font, Ming style ("AR PL UMing TW"), sized in points and
// converted to logical units (tenths of a millimetre).
QFont ReportFont(double points, bool bold = false);
// "第x頁  共y頁".
QString PageFooterText(int page, int pages);

// Paints every page of the document on the printer (A4, full page).
void PaintDocument(const ReportDocument& doc, QPrinter& printer);
// One page rendered to an image at dpi dots per inch, white background.
QImage RenderPageImage(const ReportDocument& doc, int index, int dpi);

class ReportOutput {
 public:
  // Shows the document in a print-preview window (run through the active
  // prompter); true when the user printed it from there.
  static bool Preview(const ReportDocument& doc, QWidget* parent, const QString& title);
  // The same preview with a 存成PDF action in its tool bar: the file is
  // asked for (in folder, named fileName) and the clerk told where it went.
  static bool PreviewWithPdf(const ReportDocument& doc, QWidget* parent, const QString& title,
                             const std::filesystem::path& folder, const std::string& fileName);
  // Prints the document without a dialog, on the printer of the last
  // preview (the default printer before any). When that printer writes a
  // file (PrintFile), the document replaces the file's content.
  static void Print(const ReportDocument& doc, const QString& jobName);
  // The PDF file the printer of the last preview writes to; "" when it
  // prints on paper.
  static QString PrintFile();
  // Writes the document as a PDF file; throws std::runtime_error on failure.
  static void ExportPdf(const ReportDocument& doc, const QString& file);

  // The headless tool and the tests replace the printer: the hook receives
  // every document Print would send (nullptr restores the printer).
  using PrintHook = std::function<void(const ReportDocument&, const QString& jobName)>;
  static void SetPrintHook(PrintHook hook);
};

// Text helpers for painting: the text drawn in rect with the flags, using
// the painter's current font.
void DrawText(QPainter& painter, const QRectF& rect, const QString& text, int flags);
QString ToQ(const std::string& utf8);

}  // namespace wm
