#pragma once
// A masked edit for ROC dates and work months, typed the way clerks type
// them: digits only, the cursor stepping over the separators that stay on
// show ("113年05月15日", "113/05"). The value is the digits alone
// ("1130515", "11305"); an empty box has the value "".
#include <QLineEdit>
#include <string>

namespace wm {

class RocDateEdit : public QLineEdit {
  Q_OBJECT
 public:
  enum class Format {
    Date,        // 999年99月99日
    Month,       // 999年99月
    SlashMonth,  // 999/99
  };
  explicit RocDateEdit(Format format = Format::Date, QWidget* parent = nullptr);

  Format format() const { return format_; }
  // The digits typed so far (blanks and separators left out).
  std::string Value() const;
  // Shows the digits of value in the mask; "" empties the box.
  void SetValue(const std::string& value);
  // The digits a full value has: 7 for a date, 5 for a month.
  int Digits() const { return format_ == Format::Date ? 7 : 5; }

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  Format format_;
};

}  // namespace wm
