#include "app/Screens.h"

#include "admin/ui/uWF2066Frm.h"
#include "app/ui/uMain.h"
#include "batch/ui/uWF5110.h"
#include "personnel/ui/uWF2010.h"
#include "reports/ui/uWF2030.h"

namespace wm {

void RegisterScreens(TMainFrm& main, TCalcDM1& calc) {
  // 資料登錄: the data-entry menu.
  RegisterDataEntryScreen(main);
  // 報表列印: the report menu, which computes a stale month before its preview.
  RegisterReportScreens(main, calc);
  // 整批異動作業 and 整批(考績)變俸: the batch menus.
  RegisterBatchScreens(main);
  // 系統管理: the operating agencies, until the system menu exists.
  main.SetScreenFactory(QStringLiteral("SpeedButton6"),
                        [](TMainFrm& m) -> QWidget* { return new TWF2066Frm(m.dm(), &m); });
}

}  // namespace wm
