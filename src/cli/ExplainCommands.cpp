/*
 * Builds the explain command and the JSON forms of its results. ExplainPersonMonth, or
 * ExplainPersonBackPay with --backpay, produces the explanation, and the text form comes from the
 * matching line builders. The JSON is a tree in which each entry holds its change-list rows and
 * its counts, each row its charge periods, and each period its months. BackPayExplanationJson
 * nests two ExplanationJson objects, one under the old table and one under the new, and adds the
 * difference of each back-pay line.
 */
#include "cli/ExplainCommands.h"

#include <cstdio>
#include <string>

#include "calc/CalcDM1.h"
#include "calc/ExplainMonth.h"
#include "cli/Cli.h"
#include "common/Errors.h"
#include "store/TDM1.h"

namespace wm::cli {
namespace {

// JsonValue has no fractional number type, so long double values are written as fixed six-decimal
// strings; 12.5 becomes "12.500000".
std::string ExactText(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6Lf", v);
  return buf;
}

JsonValue PointJson(const SalaryPoint& p) {
  return JsonValue::Object().Set("kind", p.kind).Set("levk", p.levk).Set("leve", p.leve);
}

JsonValue AmountsJson(const Amounts& a) {
  return JsonValue::Object().Set("total", a.total).Set("employee", a.employee).Set("government", a.government);
}

// An absent row becomes JSON null, the default JsonValue.
JsonValue SalaJson(const std::optional<SalaRow>& r) {
  if (!r) return JsonValue();
  return JsonValue::Object()
      .Set("ssdat", r->ssdat)
      .Set("sedat", r->sedat)
      .Set("skind", r->skind)
      .Set("slevk", r->slevk)
      .Set("sleve", r->sleve)
      .Set("slevm", r->slevm)
      .Set("sreal", r->sreal)
      .Set("ssmon", r->ssmon)
      .Set("somon", r->somon)
      .Set("ssrat", r->ssrat)
      .Set("sorat", r->sorat)
      .Set("srate", ExactText(r->srate));
}

JsonValue ChargeJson(const PeriodTrace& t) {
  JsonValue months = JsonValue::Array();
  for (const PeriodMonth& m : t.months) {
    JsonValue j = JsonValue::Object()
                      .Set("from", m.from)
                      .Set("to", m.to)
                      .Set("days", m.days)
                      .Set("monthDays", m.monthDays)
                      .Set("whole", m.whole)
                      .Set("row", SalaJson(m.row));
    // The old row, old real and old smon appear only when the trace is a difference, as do
    // "oldPoint" below.
    if (t.Difference()) j.Set("oldRow", SalaJson(m.oldRow)).Set("oldReal", m.oldReal).Set("oldSmon", m.oldSmon);
    j.Set("real", m.real).Set("smon", m.smon).Set("ssrat", m.ssrat);
    // "exact" is written only for a month that is not whole.
    if (!m.whole) j.Set("exact", ExactText(m.exact));
    j.Set("total", m.total).Set("employee", ExactText(m.employee));
    months.Add(std::move(j));
  }
  JsonValue j = JsonValue::Object().Set("routine", RoutineKey(t.routine));
  if (t.Difference()) j.Set("oldPoint", PointJson(t.oldPoint));
  j.Set("point", PointJson(t.point))
      .Set("from", t.from)
      .Set("to", t.to)
      .Set("months", std::move(months))
      .Set("rounding", JsonValue::Object()
                           .Set("rule", "nearest, ties to even")
                           .Set("partMonthAddend", ExactText(t.partAddend))
                           .Set("employeeExact", ExactText(t.employeeExact))
                           .Set("employeeAddend", t.SelfPaid() ? JsonValue() : JsonValue(ExactText(t.employeeAddend))))
      .Set("result", AmountsJson(t.result));
  return j;
}

JsonValue RowJson(const ExplainRow& r) {
  const ClistRow& c = r.row;
  JsonValue charges = JsonValue::Array();
  for (const PeriodTrace& t : r.charges) charges.Add(ChargeJson(t));
  JsonValue gaps = JsonValue::Array();
  for (const ExplainGap& g : r.gaps)
    gaps.Add(JsonValue::Object().Set("from", g.from).Set("to", g.to).Set("days", g.days));
  JsonValue text = JsonValue::Array();
  for (const std::string& line : ExplainRowLines(r)) text.Add(line);
  JsonValue j = JsonValue::Object()
                    .Set("handler", HandlerKey(r.handler))
                    .Set("handlerName", HandlerName(r.handler))
                    .Set("row", JsonValue::Object()
                                    .Set("CUPDK", c.CUPDK)
                                    .Set("CADDK", c.CADDK)
                                    .Set("CKIND", c.CKIND)
                                    .Set("CLEVK1", c.CLEVK1)
                                    .Set("CLEVE1", c.CLEVE1)
                                    .Set("CLEVK2", c.CLEVK2)
                                    .Set("CLEVE2", c.CLEVE2)
                                    .Set("CLEVM", c.CLEVM)
                                    .Set("CDATE", c.CDATE)
                                    .Set("CDAYS", c.CDAYS)
                                    .Set("CREAL", c.CREAL)
                                    .Set("CSMON", c.CSMON)
                                    .Set("CDMON", c.CDMON)
                                    .Set("CNOTE2", c.CNOTE2))
                    .Set("sign", r.sign)
                    .Set("days", r.days);
  // "walk" appears only when walkFrom is not empty.
  if (!r.walkFrom.empty())
    j.Set("walk", JsonValue::Object().Set("from", r.walkFrom).Set("to", r.walkTo).Set("days", r.walkDays));
  j.Set("charges", std::move(charges)).Set("uncharged", std::move(gaps)).Set("text", std::move(text));
  return j;
}

JsonValue EntryJson(const ExplainEntry& e) {
  const HistRow& h = e.change;
  JsonValue rows = JsonValue::Array();
  for (const ExplainRow& r : e.rows) rows.Add(RowJson(r));
  JsonValue counts = JsonValue::Array();
  for (const ExplainCount& c : e.counts)
    counts.Add(JsonValue::Object()
                   .Set("column", CountColumnKey(c.column))
                   .Set("point", PointJson(c.point))
                   .Set("counted", c.counted));
  return JsonValue::Object()
      .Set("handler", HandlerKey(e.handler))
      .Set("handlerName", HandlerName(e.handler))
      .Set("change", JsonValue::Object()
                         .Set("HNO", static_cast<int64_t>(h.Hno))
                         .Set("HPRDT", h.HPRDT)
                         .Set("HUPDK", h.HUPDK)
                         .Set("HADDK", h.HADDK)
                         .Set("HDATE", h.HDATE)
                         .Set("HKIND", h.HKIND)
                         .Set("HLEVK", h.HLEVK)
                         .Set("HLEVE", h.HLEVE)
                         .Set("HOLEV", h.Holev))
      .Set("rows", std::move(rows))
      .Set("counts", std::move(counts));
}

std::string Text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

void Check(const Options& o) {
  auto it = o.extra.find("idno");
  // A missing --idno and an empty one are both rejected.
  if (it == o.extra.end() || it->second.empty()) throw UsageError("explain needs --idno");
}

CommandResult Explain(CommandContext& c) {
  // at() throws when the key is absent; this relies on Check having already rejected a missing
  // --idno.
  const std::string idno = c.options.extra.at("idno");
  // --backpay is tested only for presence, so any value given with it is ignored.
  const bool backPay = c.options.extra.count("backpay") > 0;
  CommandResult r;
  if (backPay) {
    // Back pay needs the calc's pre-adjustment table; when HasSalaOri is false the command stops
    // with a UserError before anything is computed.
    if (!c.calc.HasSalaOri()) throw UserError("俸點資料無調整前俸額表(salaORI)，無法說明待遇調整補差額");
    const BackPayExplanation x = ExplainPersonBackPay(c.calc, c.session.Month(), idno);
    r.json = BackPayExplanationJson(x).Set("agency", c.dm.session().agencyCode);
    r.text = Text(BackPayExplanationLines(x));
  } else {
    const PersonExplanation x = ExplainPersonMonth(c.calc, c.session.Month(), idno);
    r.json = ExplanationJson(x).Set("agency", c.dm.session().agencyCode);
    r.text = Text(ExplanationLines(x));
  }
  return r;
}

}  // namespace

JsonValue ExplanationJson(const PersonExplanation& x) {
  JsonValue entries = JsonValue::Array();
  for (const ExplainEntry& e : x.entries) entries.Add(EntryJson(e));
  JsonValue messages = JsonValue::Array();
  for (const std::string& m : x.messages) messages.Add(m);
  return JsonValue::Object()
      .Set("month", x.month)
      .Set("idno", x.idno)
      .Set("name", x.name)
      .Set("listCurrent", x.listCurrent)
      .Set("entries", std::move(entries))
      .Set("messages", std::move(messages));
}

JsonValue BackPayExplanationJson(const BackPayExplanation& x) {
  JsonValue lines = JsonValue::Array();
  for (const BackPayExplainLine& l : x.lines) {
    // The difference is new plus the negated old, field by field: new total 1200 and old total
    // 1000 give 200.
    Amounts d = l.newAmounts;
    d += l.oldAmounts.Negated();
    lines.Add(JsonValue::Object()
                  .Set("DDKIND", l.ddkind)
                  .Set("DLEVE", l.dleve)
                  .Set("old", AmountsJson(l.oldAmounts))
                  .Set("new", AmountsJson(l.newAmounts))
                  .Set("difference", AmountsJson(d)));
  }
  // The top-level month, idno and name come from the new-table explanation.
  return JsonValue::Object()
      .Set("month", x.now.month)
      .Set("idno", x.now.idno)
      .Set("name", x.now.name)
      .Set("old", ExplanationJson(x.old))
      .Set("new", ExplanationJson(x.now))
      .Set("lines", std::move(lines));
}

void RegisterExplainCommands() {
  RegisterCommand({"explain",
                   {"idno"},
                   {"idno"},
                   "  explain --user ID --agency CODE --month YYYMM --idno ID [--backpay]\n"
                   "        how each change-list row of the person in the month was reached: the periods,\n"
                   "        the salary-point rows used, the rounding and the counts moved; with --backpay\n"
                   "        the back-pay rows of the month under the old and the new salary-point table\n",
                   Check,
                   Explain,
                   true,
                   true,
                   {"backpay"}});
}

}  // namespace wm::cli
