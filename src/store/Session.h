#pragma once
// The values of the running session that every module reads: where the
// program folder is, which agency is open, the work month and person class
// chosen on the data-entry menu, the flags of the start-up version check, and
// the clock that gives today's date.
//
// One Session lives for the whole run (the main window owns it) and is passed
// by reference to whoever needs it; tests make their own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/WorkMonth.h"

namespace wm {

struct Session {
  // Folder of the program: every relative path of the system (sys, sysbk,
  // winmirl.db, depm, sala, DBS/<code>, BACKUP ...) is relative to it, never
  // to the process's current directory.
  std::filesystem::path programFolder;

  // The open operating agency (set by TDM1::OpenAgency).
  std::string agencyCode;   // DCODE, 10 characters; empty while none is open
  std::string agencyName;   // depm.dname; empty for an agency that pays nothing
  std::string agencyLevel;  // depm.dorga

  // The month on which changes are entered, checked where it was chosen
  // (the data-entry menu, a command's --month); nothing until then.
  std::optional<WorkMonth> workMonth;
  std::string personClass = "0";  // "0" current staff, "1" left, "2" old-scheme parental self-payment
  bool online = true;             // cleared when the version check fails
  bool salaryTableKnown = false;  // the version check read a salary-table entry

  // Today's date and time; nullptr means DefaultClock().
  const Clock* clock = nullptr;

  const Clock& GetClock() const { return clock ? *clock : DefaultClock(); }
  bool HasAgency() const { return !agencyCode.empty(); }
  // The chosen work month; std::logic_error when none was chosen (a caller
  // that posts or computes before the month is chosen is a programming error).
  const WorkMonth& Month() const;
  // Its YYYMM text for a new record's HPRDT ("" while none was chosen).
  std::string MonthText() const { return workMonth ? workMonth->text() : std::string(); }
  void ClearAgency();

  // The path of a file of the program folder. A relative text is joined to
  // the program folder; an absolute one is returned unchanged. A text written
  // with backslashes only (".\DBS\3760000000", as older releases stored
  // paths) is read with '/' as separator.
  std::filesystem::path Resolve(std::string_view text) const;
  std::filesystem::path Resolve(const std::filesystem::path& path) const;
};

}  // namespace wm
