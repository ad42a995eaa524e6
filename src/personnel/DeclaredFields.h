#pragma once
// The refusals of a value that a change record, a roster row or a case would
// carry into the month's declaration file and that its change line cannot
// hold (the column rules: common/DeclarationColumns.h). Posting makes them
// where it refuses other bad input, so that every month whose changes were
// accepted can be declared. Each refusal is a UserError whose sentence names
// the field.
#include <string>
#include <string_view>

#include "store/HistRecord.h"

namespace wm {

namespace declared_msg {
inline constexpr const char* kIdNumber = "身分證號須為10個半形字元，不可含空白";
inline constexpr const char* kCategory = "身分別須為1、2或3";
inline constexpr const char* kChangeKind = "異動別須為1、2、3、4或A";
inline constexpr const char* kReason = "異動原因須為1個英文字母或數字";
inline constexpr const char* kPointKind = "俸點類別須為1位數字";
inline constexpr const char* kPoint = "俸(薪)點須為4位英文字母或數字(例如0190)";
inline constexpr const char* kFormerPointKind = "原俸點類別須為1位數字";
inline constexpr const char* kFormerPoint = "原俸(薪)點最多4位英文字母或數字";
inline constexpr const char* kWideName = "姓名超過12個位元組(6個中文字)時，不可含連續空白，也不可以空白結尾";
inline constexpr const char* kFormerCase = "前案序號最多20個半形字元，不可含空白";
// The date fields named in the refusal of a date that is not whole.
inline constexpr const char* kEffectiveDate = "生效日期";
inline constexpr const char* kBirthDate = "出生日期";
inline constexpr const char* kCaseStart = "育嬰自繳起日";
inline constexpr const char* kCaseEnd = "育嬰自繳迄日";
// "<field>須為完整日期(YYYMMDD)，不可含空白"
std::string NotWholeDate(std::string_view field);
}  // namespace declared_msg

// A date of 7 digits naming a calendar day (a date with a blank inside, which
// the date checks read without its blanks, is refused), else
// UserError(NotWholeDate(field)).
void CheckWholeDate(std::string_view date, std::string_view field);

// The fault of a name, in this order: wider than the roster's column
// (personnel_msg::kNameTooLong), a character the declaration cannot encode or
// a control character (TextFaultMessage), wider than the declaration's 12
// columns with two blanks in a row or a blank at its end (kWideName); "" when
// it has none.
std::string NameFault(std::string_view name);

// The record's own fields that its change line carries: the change kind, the
// identity number, the category, and, when given (their completeness is the
// posting rules'), the reason, the salary-point kind and point, the
// effective and validity dates, the former kind and point.
void CheckDeclaredChange(const ChangeRecord& r);

}  // namespace wm
