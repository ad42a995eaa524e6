#pragma once
// The case command of winmirl-cli:
//
//   cases --agency CODE --month YYYMM [--kind 1|2|3]
//
// lists the parental-leave self-payment cases known in the work month (those
// with an event entered up to it), each with its state as of the month and
// the self-payment lines the month's computation charged it (a stale month is
// computed first, as the report menu's preview does). Case events are
// posted with the change file of "post" (kinds case_join ... case_early).
namespace wm::cli {

void RegisterCaseCommands();

}  // namespace wm::cli
