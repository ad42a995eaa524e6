/*
 * Answers lookups of agency data in depm and of salary-table data in sala, two files resolved
 * through the Session and opened read-only. Each lookup first checks that its file exists and
 * returns an empty answer when it does not; otherwise it runs inside ReadingFile with that file's
 * path, with the Db opened on first use and kept open until Close.
 */
#include "store/ReferenceFiles.h"

#include "common/Text.h"
#include "store/FileErrors.h"
#include "store/SalaRecord.h"
#include "store/Session.h"

namespace wm {

namespace fs = std::filesystem;

// Keeps a reference, so session must outlive this object.
ReferenceFiles::ReferenceFiles(Session& session) : session_(session) {}

fs::path ReferenceFiles::File(const char* name) const {
  return session_.Resolve(fs::path(name));
}

bool ReferenceFiles::Has(const char* name) const {
  std::error_code ec;
  // An error from exists counts as absent.
  return fs::exists(File(name), ec);
}

Db& ReferenceFiles::depm() {
  // Opened once on first use and reused by every later lookup.
  if (!depm_.IsOpen()) depm_.Open(File("depm").string(), Db::ReadOnly);
  return depm_;
}

Db& ReferenceFiles::sala() {
  if (!sala_.IsOpen()) sala_.Open(File("sala").string(), Db::ReadOnly);
  return sala_;
}

void ReferenceFiles::Close() {
  // A later lookup reopens either file through depm() or sala().
  depm_.Close();
  sala_.Close();
}

// ---------------------------------------------------------------- depm

std::optional<std::string> ReferenceFiles::FindAgencyName(const std::string& dcode) {
  if (!Has("depm")) return std::nullopt;  // not downloaded yet: no data
  return ReadingFile(File("depm"), [&]() -> std::optional<std::string> {
    Stmt st = depm().Prepare("select dname from depm where dcode = :dcode");
    st.Bind(":dcode", dcode);
    if (!st.Step()) return std::nullopt;
    // No row gives nullopt, which GetAgencyName turns into empty text, as it does a missing file.
    return Utf8ToAnsi(st.Text(0));
  });
}

std::string ReferenceFiles::GetAgencyName(const std::string& dcode) {
  return FindAgencyName(dcode).value_or("");
}

std::string ReferenceFiles::GetAgencyLevel(const std::string& dcode) {
  if (!Has("depm")) return {};  // not downloaded yet: no data
  return ReadingFile(File("depm"), [&] {
    // An unknown dcode reads as empty text.
    return depm().QueryText("select dorga from depm where dcode = :dcode", {{":dcode", dcode}}).value_or("");
  });
}

std::optional<DepmRow> ReferenceFiles::GetDepm(const std::string& dcode) {
  if (!Has("depm")) return std::nullopt;  // not downloaded yet: no data
  return ReadingFile(File("depm"), [&]() -> std::optional<DepmRow> {
    Stmt st = depm().Prepare("select dcode, dname, dorga, daddr from depm where dcode = :dcode");
    st.Bind(":dcode", dcode);
    if (!st.Step()) return std::nullopt;
    // Only the name and address pass through Utf8ToAnsi; the code and dorga are returned as
    // stored.
    return DepmRow{st.Text(0), Utf8ToAnsi(st.Text(1)), st.Text(2), Utf8ToAnsi(st.Text(3))};
  });
}

// ---------------------------------------------------------------- sala

bool ReferenceFiles::SalaryTableCovers(const std::string& date) {
  if (!Has("sala")) return false;  // not downloaded yet: no data
  return ReadingFile(File("sala"), [&] {
    // The date is bound as :sdate inside kSalaInForce; one row in force at that date is enough for
    // the table to cover it.
    return sala()
               .QueryInt(std::string("select count(*) from sala where ") + sql::kSalaInForce, {{":sdate", date}})
               .value_or(0) > 0;
  });
}

std::string ReferenceFiles::LatestSalaryTableStart() {
  if (!Has("sala")) return {};  // not downloaded yet: no data
  return ReadingFile(File("sala"), [&] {
    // The ssdat of the row NewestSalaRow returns; an empty table gives empty text.
    const std::optional<SalaRow> newest = NewestSalaRow(sala());
    return newest ? newest->ssdat : std::string();
  });
}

std::string ReferenceFiles::BaseSalary(const std::string& kind, const std::string& levk, const std::string& leve,
                                       const std::string& date) {
  if (!Has("sala")) return {};  // not downloaded yet: no data
  return ReadingFile(File("sala"), [&] {
    // The slevm of the in-force row for the given skind, slevk and sleve at the date; no match
    // gives empty text.
    return sala()
        .QueryText(std::string("select slevm from sala where ") + sql::kSalaInForce +
                       " and skind = :skind and slevk = :slevk and sleve = :sleve",
                   {{":sdate", date}, {":skind", kind}, {":slevk", levk}, {":sleve", leve}})
        .value_or("");
  });
}

}  // namespace wm
