#pragma once
// The shared progress window "進度顯示": one label and one bar (0 to 100),
// shown without blocking and advanced by the long operation itself on the
// user-interface thread.
#include <QDialog>
#include <cstdint>

#include "common/Prompter.h"

class QLabel;
class QProgressBar;

namespace wm {

class TProgressFrm : public QDialog, public Progress {
  Q_OBJECT
 public:
  explicit TProgressFrm(QWidget* parent = nullptr);

  // Progress: Start shows the window with the caption in the label (the
  // default text when empty) and resets the bar; Step advances it by count
  // of total; Finish closes the window.
  void Start(const std::string& caption, int64_t total) override;
  void Step(int64_t count = 1) override;
  void Finish() override;

  // Direct use, as the callers of the original window do.
  void SetText(const QString& text);
  void SetPosition(int percent);  // 0..100

  QLabel* label() const { return Label1_; }
  QProgressBar* bar() const { return ProgressBar1_; }

 private:
  void Repaint();
  QLabel* Label1_;
  QProgressBar* ProgressBar1_;
  int64_t total_ = 0;
  int64_t done_ = 0;
};

}  // namespace wm
