/*
 * Builds the yearly appraisal menu on the generic batch menu form: three captioned entries, and
 * each one opens its own screen modally with the shared data module and the menu as parent.
 */
#include "batch/ui/uWF2120.h"

#include "batch/ui/uWF2050.h"
#include "batch/ui/uWF2052.h"
#include "batch/ui/uWF2053.h"

namespace wm {

// The entry lambdas keep dm by reference and run long after construction, so the data module must
// outlive this menu.
TWF2120Frm::TWF2120Frm(TDM1& dm, QWidget* parent)
    : TBatchMenuFrm(dm, "WF2120Frm", "年度考績變俸作業<<WF2120Frm>>", "年度考績變俸作業",
                    {{"公教人員年度考績整批變俸作業", [&dm](QWidget* menu) { RunModal(new TWF2050Frm(dm, menu)); }},
                     {"銓敘年度考績變俸整批轉檔作業", [&dm](QWidget* menu) { RunModal(new TWF2052Frm(dm, menu)); }},
                     {"軍職人員整批變俸作業", [&dm](QWidget* menu) { RunModal(new TWF2053Frm(dm, menu)); }}},
                    parent) {}

}  // namespace wm
