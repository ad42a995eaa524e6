#pragma once
// The report commands of winmirl-cli (they print through the Qt page
// renderer, so the executable registers them; the library stays without Qt):
//
//   report  --agency CODE --month YYYMM --copy 1|2|3 --pdf FILE [--kind 1|2|3]
//   roster  --agency CODE --month YYYMM (--pdf FILE | --csv FILE | --xlsx FILE) [--kind 1|2|3]
//   details --agency CODE --month YYYMM (--pdf FILE | --csv FILE | --xlsx FILE) [--kind 1|2|3]
//
// Each computes a stale month first, as the report menu's preview does.
namespace wm::cli {

void RegisterReportCommands();

}  // namespace wm::cli
