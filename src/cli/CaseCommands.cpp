/*
 * Registers the "cases" command, which lists the parental-leave self-payment cases of the work
 * month. After the optional --kind is checked, the month is prepared for reporting and then each
 * case of that kind is read. A case contributes its newest event up to the month and the sum of
 * its NUR_CLIST lines. Every case shown goes into both the JSON array and the text listing. The
 * month total and the case count build up along the way and end up in the result's note.
 */
#include "cli/CaseCommands.h"

#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Prompter.h"
#include "calc/SelfPaymentList.h"
#include "personnel/Cases.h"
#include "reports/ReportMenu.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/NurRecord.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace {

// Returns an empty string when the option was not given, so callers treat empty and absent alike.
std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}

void CheckCases(const Options& o) {
  const std::string kind = Extra(o, "kind");
  // An empty kind means every kind, so only a non-empty value is checked against the categories.
  if (!kind.empty() && !code::IsCategory(kind)) throw UsageError("--kind must be 1, 2 or 3");
}

CommandResult ListCases(CommandContext& c) {
  const WorkMonth& month = c.session.Month();
  const std::string kind = Extra(c.options, "kind");
  NullProgress progress;
  // Must come before ReadCaseLines below, which reads only what the last computation stored.
  PrepareReportMonth(c.dm, c.calc, month, c.prompter, progress);
  Db& db = c.dm.Database1();

  JsonValue list = JsonValue::Array();
  std::string text;
  int64_t monthTotal = 0;
  size_t count = 0;
  for (const CaseRecord& k : ReadCases(db, kind)) {
    // The state as of the month: its newest event entered up to it.
    const std::vector<CaseEvent> events = ReadCaseEvents(db, k.SN, month);
    // A case with no event up to the month is skipped before counting, so neither count nor
    // monthTotal includes it.
    if (events.empty()) continue;
    // The first event is taken as the state, so the order ReadCaseEvents returns decides which
    // event is shown.
    const CaseEvent& e = events.front();
    const int64_t hno = e.HNO;
    const std::string &haddk = e.HADDK, &hadk1 = e.HADK1, &hdate = e.HDATE;
    const std::string& hprdt = e.HPRDT;
    const std::string &levk = e.HLEVK, &leve = e.HLEVE;

    // NUR_CLIST holds the lines of the one month last computed: the month,
    // made current above.
    const std::vector<NurClistRow> lines = ReadCaseLines(db, k.SN);
    int64_t total = 0;
    for (const NurClistRow& l : lines) total += l.CREAL;
    monthTotal += total;
    ++count;

    // A stored ALLPAY wins; otherwise a deferred case shows "P" and any other shows "C".
    const std::string payment = k.ALLPAY.empty() ? (k.Deferred() ? "P" : "C") : k.ALLPAY;
    const std::string eventText = CaseEventText(haddk);
    // Falls back to the raw event code when it has no text, then appends the reason text after a
    // slash.
    const std::string state = (eventText.empty() ? haddk : eventText) + "/" + CaseReasonText(hadk1);
    JsonValue jl = JsonValue::Array();
    for (const NurClistRow& l : lines)
      jl.Add(JsonValue::Object()
                 .Set("paysFor", l.CREAL_PRDT)
                 .Set("start", l.CSTDT)
                 .Set("end", l.CEDDT)
                 .Set("days", l.CDAYS)
                 .Set("total", l.CREAL)
                 .Set("employee", l.CSMON)
                 .Set("government", l.COMON));
    list.Add(JsonValue::Object()
                 .Set("case", k.SN)
                 .Set("idno", k.IDNO)
                 .Set("name", k.NAME)
                 .Set("kind", k.KIND)
                 .Set("levk", levk)
                 .Set("leve", leve)
                 .Set("start", k.STDT)
                 .Set("end", k.EDDT)
                 .Set("returned", k.RTNDT)
                 .Set("payment", payment)
                 .Set("paymentStart", k.POST_STYM)
                 .Set("formerCase", k.SN_PRE)
                 .Set("paidEarly", k.EARLIER == "Y")
                 .Set("event", JsonValue::Object()
                                   .Set("hno", hno)
                                   .Set("reason", haddk)
                                   .Set("reason1", hadk1)
                                   .Set("text", state)
                                   .Set("date", hdate)
                                   .Set("month", hprdt))
                 .Set("lines", std::move(jl))
                 .Set("total", total));
    // Any payment other than "P" prints as continued, and the former case appears only when SN_PRE
    // is set.
    text += k.SN + "  " + k.IDNO + "  " + k.NAME + "  " + k.KIND + " " + levk + "/" + leve + "  " + k.STDT + "-" +
            k.EDDT + "  " + (payment == "P" ? "遞延三年 " + k.POST_STYM : std::string("續繳")) + "  " + state + " " +
            hdate + (k.SN_PRE.empty() ? std::string() : "  前案 " + k.SN_PRE) + "  " + std::to_string(total) + "\n";
    for (const NurClistRow& l : lines)
      text += "    " + l.CREAL_PRDT + "  " + l.CSTDT + "-" + l.CEDDT + "  " + std::to_string(l.CDAYS) + " 日  " +
              std::to_string(l.CREAL) + " (" + std::to_string(l.CSMON) + "/" + std::to_string(l.COMON) + ")\n";
  }
  CommandResult r;
  r.json = JsonValue::Object()
               .Set("agency", c.dm.session().agencyCode)
               .Set("month", month.text())
               .Set("cases", std::move(list))
               .Set("total", monthTotal);
  r.text = text;
  // The note goes to the error stream in both text and JSON mode, so scripts reading standard
  // output are not disturbed.
  r.notes.push_back(std::to_string(count) + " cases in " + month.text() + ", self-payment total " +
                    std::to_string(monthTotal));
  return r;
}

}  // namespace

void RegisterCaseCommands() {
  // Registering replaces any command already in the table under the same name.
  RegisterCommand({"cases",
                   {"kind"},
                   {},
                   "  cases --user ID --agency CODE --month YYYMM [--kind 1|2|3] [--json]\n"
                   "        list the parental-leave self-payment cases of the month: state as of the month and\n"
                   "        the self-payment lines the month charges (a stale month is computed first)\n",
                   CheckCases,
                   ListCases});
}

}  // namespace wm::cli
