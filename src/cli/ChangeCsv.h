#pragma once
// Change records from a CSV file (UTF-8, a header row naming the columns),
// posted the way the change screens post them: each row is completed from the
// roster as its screen would (joining, salary-point change, leaving, other
// change), checked by that screen's checks and by the posting rules, and the
// whole file is written all or nothing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "personnel/Posting.h"

namespace wm {
class TDM1;
}

namespace wm::cli {

struct CsvColumn {
  const char* name;
  const char* meaning;
};
// The columns a change file may have, in the order the help text lists them.
const std::vector<CsvColumn>& ChangeCsvColumns();

// One data row, by column.
struct ChangeRow {
  size_t row = 0;  // line of the file on which the row begins (the header is line 1)
  std::string kind, idno, date, reason, name, birth, category, levk, leve;
  std::string formerCategory, formerLevk, formerLeve, targetAgency, value;
  std::string fault;  // set when the row itself is malformed (field count)
};

// Reads the file's rows. Throws CsvError for a malformed text or header (an
// unknown or repeated column, no "kind" or "idno" column).
std::vector<ChangeRow> ReadChangeRows(std::string_view csvText);

struct RowRefusal {
  size_t row;
  std::string idno;
  std::string message;
};
struct PostedRow {
  size_t row;
  ChangeRecord record;  // as stored (HVDAT, Hno, kind after conversion)
};
struct PostReport {
  std::vector<RowRefusal> refusals;  // empty: everything was posted
  std::vector<PostedRow> posted;     // filled only when nothing was refused
};

// Posts every row for the open agency in the session's work month (which the
// caller has checked), each through the operation of its screen. The rows go
// into a copy of the agency's database that replaces it only when every row
// passed: when any row is refused nothing is written and every refusal is
// reported (rows after a refusal are still checked, each seeing the rows
// before it that passed). Throws when the copy cannot be made or swapped in;
// the agency's database is then as it was.
PostReport PostChangeRows(TDM1& dm, const std::vector<ChangeRow>& rows);

}  // namespace wm::cli
