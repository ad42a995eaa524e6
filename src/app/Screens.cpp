#include "app/Screens.h"

#include "admin/ui/uWF2060Frm.h"
#include "admin/ui/uWF4010.h"
#include "app/ui/uMain.h"
#include "personnel/ui/uWF2010.h"
#include "reports/ui/uWF2030.h"

namespace wm {

void RegisterScreens(TMainFrm& main, TCalcDM1& calc) {
  // 資料登錄: the data-entry menu.
  RegisterDataEntryScreen(main);
  // 報表列印: the report menu, which computes a stale month before its preview.
  RegisterReportScreens(main, calc);
  // 俸(薪)點對照表: the salary-point table of a date.
  main.SetScreenFactory(QStringLiteral("SpeedButton4"), [](TMainFrm& m) -> QWidget* { return new TWF4010Frm(m.dm()); });
  // 系統管理: the system menu.
  main.SetScreenFactory(QStringLiteral("SpeedButton6"),
                        [](TMainFrm& m) -> QWidget* { return new TWF2060Frm(m.dm(), &m); });
}

}  // namespace wm
