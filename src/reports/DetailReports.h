#pragma once
// The parental self-payment detail of the month (育嬰全額自繳明細) and the
// back-pay detail of a salary adjustment (補繳調薪差額明細).
#include <cstdint>
#include <string>
#include <vector>

#include "reports/ReportData.h"
#include "store/Db.h"

namespace wm {

// ---- Self-payment detail ------------------------------------------------------

struct SelfPaymentRow {
  std::string sn;        // 案號
  std::string month;     // 作業月份 (CPRDT)
  std::string idno;      // 身分證號
  std::string name;      // 姓名
  std::string reason;    // 異動原因: 加入, 退出 or ""
  std::string payKind;   // 繳費類別: 續繳, 遞延 or 提前一次繳
  std::string levk;      // 俸點類別 (CLEVK2)
  std::string leve;      // 俸薪點 (CLEVE2)
  int64_t days = 0;      // 天數
  std::string from, to;  // 繳費起日, 繳費迄日 (CSTDT, CEDDT)
  int64_t total = 0;     // 應繳總額 (CREAL)
  int64_t employee = 0;  // 個人自繳 (CSMON)
  std::string note;      // 作業原因 (CNOTE)
};

struct SelfPaymentDetailModel {
  std::string kind;
  std::vector<SelfPaymentRow> rows;
  int64_t count = 0;  // 筆數
  int64_t total = 0;  // 合計 of 應繳總額
  int64_t employee = 0;
};

// 異動原因 of a case event reason: "2" 加入, "3" 退出, otherwise "".
std::string SelfPaymentReasonText(const std::string& addk);
// 繳費類別 of a case: 提前一次繳 when its FINISHED_FLAG is "4", else 遞延 when
// POST is "Y", else 續繳.
std::string SelfPaymentKindText(const std::string& finishedFlag, const std::string& post);

// The category's NUR_CLIST rows (the month of the latest computation).
SelfPaymentDetailModel BuildSelfPaymentDetail(Db& db, const std::string& kind);
// 案號, 作業月份, 身分證號, 姓名, 異動原因, 繳費類別, 俸點類別, 俸薪點, 天數,
// 繳費起日, 繳費迄日, 應繳總額, 個人自繳, 作業原因.
ReportTable SelfPaymentTable(const SelfPaymentDetailModel& model);

// ---- Back-pay detail ------------------------------------------------------------

inline constexpr const char* kBackPayRangeSql = "SELECT MIN(DPRDT),MAX(DPRDT) FROM DIFF";
inline constexpr const char* kBackPayDetailSql =
    "SELECT DLEVE,DIDNO,DNAME,DPRDT,DKIND,DLEVK,DDKIND,DRMONY,DSMONY,DDMONY,ORMONY,OSMONY,ODMONY,"
    "DRMONY-ORMONY,DSMONY-OSMONY,DDMONY-ODMONY FROM DIFF WHERE DKIND = :KIND ORDER BY DLEVE DESC,DIDNO,DPRDT,DDKIND";

// Name of a difference line kind: "0" 整月, "1" 變俸, "2" 加入, "3" 退離,
// "A" 育嬰留停自繳(舊案), "C" 育嬰留停自繳(新案), otherwise "".
std::string BackPayLineKindText(const std::string& ddkind);

struct BackPayRow {
  std::string idno, name, month, leve, levk;  // 身分證字號, 姓名, 作業月份, 俸點, 俸點類別
  std::string lineKind;                       // 繳費類別
  int64_t newTotal = 0, newEmployee = 0, newGovernment = 0;  // 調薪後
  int64_t oldTotal = 0, oldEmployee = 0, oldGovernment = 0;  // 調薪前
  int64_t diffTotal = 0, diffEmployee = 0, diffGovernment = 0;
};

struct BackPayDetailModel {
  std::string kind;
  std::string from, to;  // 補繳月份自 ... 至 ... (MIN and MAX of DPRDT; "" when DIFF is empty)
  std::vector<BackPayRow> rows;
  int64_t count = 0;                                            // 筆數
  int64_t diffTotal = 0, diffEmployee = 0, diffGovernment = 0;  // 合計
};

BackPayDetailModel BuildBackPayDetail(Db& db, const std::string& kind);

// 身分證字號, 姓名, 作業月份, 俸點, 俸點類別, 繳費類別, 調薪後提撥總額, 調薪後自繳金額,
// 調薪後公繳金額, 調薪前提撥總額, 調薪前自繳金額, 調薪前公繳金額, 提撥總額差額,
// 個人自繳差額, 政府撥繳差額.
ReportTable BackPayTable(const BackPayDetailModel& model);

}  // namespace wm
