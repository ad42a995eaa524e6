#pragma once
// The agency's own lists of a computed month: the participant roster, the
// participants at one amount, the whole-month rows and the detail lists.
// They read MONTHLY, MONTHLYD, CLIST and PERC as the computation left them
// and compute nothing.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reports/ContributionList.h"
#include "reports/ReportData.h"
#include "store/Db.h"

namespace wm {

inline constexpr const char* kRosterSql =
    "SELECT a.MIDNO,a.MLEVE,PNAME,PLEVK,PADDD,a.MKIND,a.MLEVM,PBIRD,c.MREAL,c.MSMON,c.MDMON "
    "FROM MONTHLYD a,PERC b,MONTHLY c WHERE a.MKIND =  :KIND AND c.MKIND =  :KIND AND a.MNOWS = 'Y' "
    "AND MIDNO=PIDNO AND a.MLEVM = c.MLEVM ORDER BY a.MLEVM DESC,MIDNO";
inline constexpr const char* kParticipantsSql =
    "SELECT MIDNO,MLEVE,PNAME,PLEVK,PADDD,MKIND,MLEVM,PBIRD FROM MONTHLYD,PERC WHERE MKIND = :KIND "
    "AND MLEVM = :LEVM AND MNOWS = 'Y' AND MIDNO=PIDNO ORDER BY MIDNO";
inline constexpr const char* kDetailChangeListSql =
    "SELECT * FROM CLIST,KEYN WHERE CKIND = :KIND AND KCDE_1 = 'C3' AND CUPDK = KCDE_2 "
    "ORDER BY CUPDK,CLEVM DESC,CLEVK2,CIDNO";

// ---- Participant roster (參加人員名冊) -----------------------------------------

struct RosterRow {
  std::string idno;                                 // 身分證字號
  std::string name;                                 // 姓名
  std::string birth;                                // 出生日期, "YYY年MM月DD日"
  std::string levkText;                             // 俸點類別: KEYN C8 text
  std::string leve;                                 // 俸點
  std::string joined;                               // 加入日期, "YYY年MM月DD日"
  std::string kind;                                 // MKIND
  int64_t levm = 0;                                 // MLEVM
  int64_t total = 0, employee = 0, government = 0;  // MREAL, MSMON, MDMON (0 for the participants list)
};

struct RosterModel {
  std::string month;       // 作業月份
  std::string kind;        // category
  std::string kindText;    // 身分別
  std::string agencyCode;  // 機關別: code and name
  std::string agencyName;
  std::string levelCode;  // 政府別: code and its KEYN C2 text
  std::string levelText;
  std::vector<RosterRow> rows;
  int64_t count = 0;  // 人數
  int64_t total = 0;  // 合計: sum of the rows' monthly totals
};

RosterModel BuildRoster(Db& db, const WorkMonth& month, const std::string& kind, const std::string& agencyCode);
// 作業月份, 身分證字號, 姓名, 出生日期, 俸點類別, 俸點, 加入日期.
ReportTable RosterTable(const RosterModel& roster);

// The participants at one amount (本月參加人員), for a double-click on a
// whole-month grid. The amounts of the rows are 0.
std::vector<RosterRow> ReadParticipants(Db& db, const std::string& kind, int64_t levm);

// ---- Whole-month rows ---------------------------------------------------------

struct WholeMonthRow {
  std::string lev1, lek1, lev2, lek2;                        // MLEV1/MLEK1, MLEV2/MLEK2
  int64_t levm = 0;                                          // MLEVM (本俸額 is 2 x MLEVM)
  int64_t total = 0, employee = 0, government = 0;           // MREAL, MSMON, MDMON
  int64_t last = 0, joined = 0, left = 0, now = 0;           // MLAST, MADDS, MQUIT, MNOWS
  int64_t sumTotal = 0, sumEmployee = 0, sumGovernment = 0;  // SUM_MREAL, SUM_MSMON, SUM_MDMON
};
// The category's MONTHLY rows, highest point first.
std::vector<WholeMonthRow> ReadWholeMonthRows(Db& db, const std::string& kind);

// The salary-point ranges (lowest, highest MLEV1, both included, 4-character texts) of
// the on-screen whole-month grids, following the columns of the printed grid:
// four for categories 1 and 2, five for category 3.
std::vector<std::pair<std::string, std::string>> WholeMonthGridRanges(const std::string& kind);
// Rows split over the grids of WholeMonthGridRanges. A row outside every
// range goes to the last grid, so that no row is hidden.
std::vector<std::vector<WholeMonthRow>> SplitWholeMonthRows(const std::vector<WholeMonthRow>& rows,
                                                            const std::string& kind);

// ---- Detail lists (整月清單、異動清單公自繳明細) ----------------------------------

struct DetailListModel {
  std::string month;
  std::string kind;
  std::string kindText;
  std::string agencyCode, agencyName;
  std::vector<WholeMonthRow> wholeMonth;
  std::vector<ChangeListRow> changes;  // in the detail-list order, unmasked
  int64_t wholePersons = 0, wholeTotal = 0, wholeEmployee = 0, wholeGovernment = 0;
  int64_t changeTotal = 0, changeEmployee = 0, changeGovernment = 0;
};

DetailListModel BuildDetailList(Db& db, const WorkMonth& month, const std::string& kind,
                                const std::string& agencyCode);
// 作業月份, 異動類別, 身分證號, 姓名, 俸薪點(前)類別, 俸薪點(前), 俸薪點(後)類別,
// 俸薪點(後), 補繳(退還)總額, 個人自繳, 政府撥繳, 作業原因.
ReportTable DetailChangeTable(const DetailListModel& details);
// The whole-month rows with their employee and government parts.
ReportTable DetailWholeMonthTable(const DetailListModel& details);

}  // namespace wm
