/*
 * Checks declared fields of personnel data: whole YYYMMDD dates, names and change records.
 * NameFault returns its message for the caller to raise or show; the other checks throw UserError.
 */
#include "personnel/DeclaredFields.h"

#include "common/DeclarationColumns.h"
#include "common/Errors.h"
#include "common/Text.h"
#include "personnel/PersonnelOps.h"
#include "store/Codes.h"

namespace wm {

std::string declared_msg::NotWholeDate(std::string_view field) {
  return std::string(field) + "須為完整日期(YYYMMDD)，不可含空白";
}

void CheckWholeDate(std::string_view date, std::string_view field) {
  if (!declared::IsWholeDate(date)) throw UserError(declared_msg::NotWholeDate(field));
}

std::string NameFault(std::string_view name) {
  // Faults are tried in order: byte length against kNameBytes, text faults, then a CP950 width
  // over declared::kNameColumns unless IsReadableWideName accepts the name. An empty result means
  // no fault.
  if (name.size() > kNameBytes) return personnel_msg::kNameTooLong;
  if (std::string m = TextFaultMessage(name, posting_msg::kNameField); !m.empty()) return m;
  if (Cp950Width(name) > declared::kNameColumns && !declared::IsReadableWideName(name)) return declared_msg::kWideName;
  return {};
}

void CheckDeclaredChange(const ChangeRecord& r) {
  using namespace declared_msg;
  // HUPDK must equal one of these five change kinds.
  const std::string_view kinds[] = {code::change::kSalary, code::change::kJoin, code::change::kLeave,
                                    code::change::kOther, code::change::kSelfPay};
  bool knownKind = false;
  for (std::string_view k : kinds) knownKind = knownKind || r.HUPDK == k;
  if (!knownKind) throw UserError(kChangeKind);
  if (!declared::IsIdNumber(r.HIDNO)) throw UserError(kIdNumber);
  if (!code::IsCategory(r.HKIND)) throw UserError(kCategory);
  // Reason, point kind, point and both dates are checked only when given. The identity number,
  // category and former kind and point are always checked.
  if (!r.HADDK.empty() && !declared::IsReason(r.HADDK)) throw UserError(kReason);
  if (!r.HLEVK.empty() && !declared::IsPointKind(r.HLEVK)) throw UserError(kPointKind);
  if (!r.HLEVE.empty() && !declared::IsPoint(r.HLEVE)) throw UserError(kPoint);
  if (!r.HDATE.empty()) CheckWholeDate(r.HDATE, kEffectiveDate);
  if (!r.HVDAT.empty()) CheckWholeDate(r.HVDAT, kEffectiveDate);
  if (!declared::IsFormerPointKind(r.Holek)) throw UserError(kFormerPointKind);
  if (!declared::IsFormerPoint(r.Holev)) throw UserError(kFormerPoint);
}

}  // namespace wm
