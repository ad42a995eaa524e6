#pragma once
// Change records from a CSV file (UTF-8, a header row naming the columns),
// posted through the batch poster of the personnel core (BatchPoster.h) by the
// rules of the change screens, the whole file in one transaction: all or
// nothing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "personnel/BatchPoster.h"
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
  std::string caseNumber, endDate, payment, formerCase;  // parental-leave self-payment cases
  std::string fault;                                     // set when the row itself is malformed (field count)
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
  ChangeRecord record;                 // as stored (HVDAT, Hno, kind after conversion)
  std::optional<CaseEvent> caseEvent;  // a case row: the event as stored
};
struct PostReport {
  std::vector<RowRefusal> refusals;  // empty: everything was posted
  std::vector<PostedRow> posted;     // filled only when nothing was refused
};

// The batch change of a row: its kind ("join" or "2", ...) as the change
// kind, or the fault of an unknown kind.
BatchChange ToBatchChange(const ChangeRow& row);

// Posts every row for the open agency in the session's work month (which the
// caller has checked) in one transaction, begun with the write lock (waiting
// up to the busy timeout for another program's write): committed when every
// row passed; when any row is refused nothing is written and every refusal is
// reported (rows after a refusal are still checked, each seeing the rows
// before it that passed). When another program keeps the database locked,
// throws UserError(kDatabaseBusy) and nothing is written.
PostReport PostChangeRows(TDM1& dm, const std::vector<ChangeRow>& rows);

inline constexpr const char* kDatabaseBusy =
    "另一作業正在使用此機關資料，本次資料未寫入，請稍候再試\n詳細：database is locked";

}  // namespace wm::cli
