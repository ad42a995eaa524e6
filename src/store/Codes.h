#pragma once
// The one-character codes stored in the change records (HIST, TRHIST,
// TRNHIST, NUR_HIST), the roster (PERC) and the case tables, by name. The
// stored values are these characters; the texts shown for them are in the
// code table (KEYN, store/CodeTable.cpp).
//
// Every constant is a char array, so it compares with, assigns to and
// constructs a std::string the way the literal did.
#include <string_view>

namespace wm::code {

// Change kind (HUPDK, Pupdk; code table C3).
namespace change {
inline constexpr char kSalary[] = "1";   // 俸點變更
inline constexpr char kJoin[] = "2";     // 人員加入
inline constexpr char kLeave[] = "3";    // 人員退離
inline constexpr char kOther[] = "4";    // 其他異動
inline constexpr char kSelfPay[] = "A";  // 育嬰全額自繳 (old scheme)
inline constexpr char kCase[] = "C";     // an event of a parental-leave case (NUR_HIST)
}  // namespace change

// Reasons (HADDK) of a salary-point change (C4).
namespace salary {
inline constexpr char kStep[] = "A";        // 晉級
inline constexpr char kPromotion[] = "B";   // 升等
inline constexpr char kReassign[] = "C";    // 調任
inline constexpr char kDemotion[] = "D";    // 降級
inline constexpr char kAppraisal[] = "E";   // 考績晉級
inline constexpr char kCorrection[] = "F";  // 俸點更正
inline constexpr char kOther[] = "G";       // 其他
}  // namespace salary

// Reasons (HADDK) of a joining (C5).
namespace join {
inline constexpr char kFirstTrainee[] = "A";   // 初任實習
inline constexpr char kTransferIn[] = "B";     // 轉調
inline constexpr char kFirst[] = "C";          // 初任
inline constexpr char kRehire[] = "D";         // 再任
inline constexpr char kReinstate[] = "E";      // 復職
inline constexpr char kBackFromLeave[] = "F";  // 留停復職
inline constexpr char kOther[] = "G";          // 其他
}  // namespace join

// Reasons (HADDK) of a leaving (C6).
namespace leave {
inline constexpr char kTransferOut[] = "A";     // 轉調
inline constexpr char kRetire[] = "B";          // 退休
inline constexpr char kSeverance[] = "C";       // 資遣
inline constexpr char kDeath[] = "D";           // 死亡
inline constexpr char kResign[] = "E";          // 辭職
inline constexpr char kDismiss[] = "F";         // 免職
inline constexpr char kParentalLeave[] = "G";   // 育嬰留職停薪
inline constexpr char kOther[] = "H";           // 其他
inline constexpr char kPointAfterLeft[] = "Z";  // 退離後變俸
}  // namespace leave

// Options (HADDK) of an other change (C7).
namespace other {
inline constexpr char kIdNumber[] = "A";  // 身分證號更正
inline constexpr char kName[] = "B";      // 姓名變更
inline constexpr char kBirth[] = "C";     // 出生日期更正
}  // namespace other

// Reasons (HADDK) of an old-scheme self-payment change (HUPDK "A").
namespace selfpay {
inline constexpr char kPointChange[] = "1";  // salary-point change while self-paying
inline constexpr char kStart[] = "2";
inline constexpr char kEnd[] = "3";
inline constexpr char kWholeMonth[] = "0";  // CADDK of the change list's row of a whole month of self payment
}  // namespace selfpay

// Events of a parental-leave case (NUR_HIST HADDK, HADK1).
namespace casecode {
inline constexpr char kJoin[] = "2";              // HADDK 加入
inline constexpr char kExit[] = "3";              // HADDK 退出
inline constexpr char kEarlyAfterEnd[] = "4";     // HADDK: single payment of an ended case
inline constexpr char kDeferredTransfer[] = "5";  // HADDK: transfer of a deferred case after return
inline constexpr char kSubNone[] = "0";           // HADK1
inline constexpr char kSubNew[] = "1";            // HADK1 新案 / 續繳
inline constexpr char kSubDeferred[] = "2";       // HADK1 遞延三年
inline constexpr char kSubPointChange[] = "3";    // HADK1
inline constexpr char kSubReturned[] = "4";       // HADK1 returned or left
inline constexpr char kSubTransferred[] = "5";    // HADK1
inline constexpr char kSubPaidEarly[] = "6";      // HADK1 early single payment
}  // namespace casecode

// Category (HKIND, Pkind, KIND; code table C1).
namespace category {
inline constexpr char kCivil[] = "1";     // 公務人員
inline constexpr char kEducator[] = "2";  // 教育人員
inline constexpr char kMilitary[] = "3";  // 軍職人員
}  // namespace category

// Person class chosen on the data-entry menu (Session::personClass).
namespace person {
inline constexpr char kCurrent[] = "0";     // current staff
inline constexpr char kLeft[] = "1";        // left
inline constexpr char kSelfPaying[] = "2";  // old-scheme parental self-payment
}  // namespace person

inline bool IsMilitary(std::string_view kind) {
  return kind == category::kMilitary;
}
inline bool IsCategory(std::string_view kind) {
  return kind == category::kCivil || kind == category::kEducator || kind == category::kMilitary;
}

// The code-table group of the reasons (HADDK) of a change kind: C4 to C7 for
// the kinds 1 to 4, C3 for an old-scheme self-payment change; nullptr for any
// other kind.
inline const char* ReasonTable(std::string_view changeKind) {
  if (changeKind == change::kSalary) return "C4";
  if (changeKind == change::kJoin) return "C5";
  if (changeKind == change::kLeave) return "C6";
  if (changeKind == change::kOther) return "C7";
  if (changeKind == change::kSelfPay) return "C3";
  return nullptr;
}

// The person class of a roster row by its newest change: left after a
// leaving or the end of a self-payment, self-paying while one runs, else
// current staff.
inline const char* PersonClassOf(std::string_view updk, std::string_view addk) {
  if (updk == change::kLeave || (updk == change::kSelfPay && addk == selfpay::kEnd)) return person::kLeft;
  if (updk == change::kSelfPay && (addk == selfpay::kPointChange || addk == selfpay::kStart))
    return person::kSelfPaying;
  return person::kCurrent;
}

}  // namespace wm::code
