#include "app/Screens.h"

#include "admin/ui/uWF2060Frm.h"
#include "admin/ui/uWF4010.h"
#include "ui/DialogPrompter.h"
#include "app/ui/uMain.h"
#include "batch/ui/uWF5110.h"
#include "declaration/ui/uUploadDataConfirm.h"
#include "declaration/ui/uWF2083.h"
#include "declaration/ui/uWF2090.h"
#include "personnel/ui/uWF2010.h"
#include "reports/ui/uWF2030.h"
#include "reports/ui/uWF2032.h"

namespace wm {

void RegisterScreens(TMainFrm& main, TCalcDM1& calc) {
  // 資料登錄: the data-entry menu.
  RegisterDataEntryScreen(main);
  // 報表列印: the report menu, which computes a stale month before its preview.
  RegisterReportScreens(main, calc);
  // 整批異動作業 and 整批(考績)變俸: the batch menus.
  RegisterBatchScreens(main);
  // 媒體申報: the declaration menu; 網路查詢: the bureau's page on what arrived.
  main.AddScreen(QString::fromLatin1(toolbar::kDeclaration), [&main](TDM1& dm) -> QWidget* { return new TWF2090Frm(dm, &main); });
  main.AddScreen(QString::fromLatin1(toolbar::kBureauQuery), [&main](TDM1& dm) -> QWidget* { return new TWF2083frm(dm, &main); });
  // After the three-copy contribution list: the reminder to declare.
  TWF2032Frm::SetUploadReminder([](QWidget* parent) {
    TfrmUploadDataConfirm reminder(parent);
    ActivePrompter().RunDialog(reminder);
  });
  // 俸(薪)點對照表: the salary-point table of a date.
  main.AddScreen(QString::fromLatin1(toolbar::kSalaryTable), [](TDM1& dm) -> QWidget* { return new TWF4010Frm(dm); });
  // 系統管理: the system menu.
  main.AddScreen(QString::fromLatin1(toolbar::kSystem), [&main](TDM1& dm) -> QWidget* { return new TWF2060Frm(dm, &main); });
}

}  // namespace wm
