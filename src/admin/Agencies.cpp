#include "admin/Agencies.h"

#include <filesystem>

#include "common/Errors.h"
#include "common/Prompter.h"
#include "common/Text.h"
#include "store/Accounts.h"
#include "store/Db.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

// A path the user typed or chose: a file, not a folder.
fs::path ChosenFile(const std::string& file) {
  const std::string trimmed = Trim(file);
  if (trimmed.empty()) throw UserError(msg::kChoosePathAndFile);
  const char last = trimmed.back();
  fs::path path(trimmed);
  std::error_code ec;
  if (last == '/' || last == '\\' || fs::is_directory(path, ec)) throw UserError(msg::kChoosePathAndFile);
  return path;
}

// A sibling of target for building the new file before it replaces target.
fs::path BuildingPath(const fs::path& target) {
  fs::path p = target;
  p += ".new";
  return p;
}

void RemoveQuietly(const fs::path& p) {
  RemoveEntry(p);
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

}  // namespace

bool ExportAgency(TDM1& dm, const std::string& dcode, const std::string& file, const std::string& password,
                  Prompter& p) {
  const fs::path target = ChosenFile(file);
  if (password.empty()) throw UserError(msg::kEnterPassword);
  if (std::string refusal = CheckPasswordPolicy(password); !refusal.empty()) throw UserError(refusal);
  const std::optional<AgencyDatabase> entry = dm.GetAgencyDatabase(dcode);
  if (!entry) throw UserError(wm::msg::kDbFileMissing);
  const fs::path source = dm.session().Resolve(std::string_view(entry->path));
  if (!fs::exists(source)) throw UserError(wm::msg::kDbFileMissing);
  if (SameFile(source, target)) throw UserError(msg::kChoosePathAndFile);

  dm.CloseMainDatabases();
  if (fs::exists(target) && !p.AskYesNo(msg::kAskReplaceOnExport)) return false;

  const fs::path building = BuildingPath(target);
  try {
    CopyDatabaseFile(source, building);
    {
      Db copy(building.string(), entry->password);
      if (!copy.Verify()) throw UserError(wm::msg::kDbFileMissing);
      copy.Rekey(password);
    }
    PublishFile(building, target);
  } catch (...) {
    RemoveQuietly(building);
    throw;
  }
  p.ShowMessage(msg::kExportDone);
  dm.CloseMainDatabases();
  return true;
}

std::optional<std::string> LoadAgency(TDM1& dm, const std::string& file, const std::string& password, Prompter& p) {
  const fs::path source = ChosenFile(file);
  if (password.empty()) throw UserError(msg::kEnterPassword);

  // The file must open with the typed password; it is only read here.
  std::string dcode;
  try {
    if (!fs::is_regular_file(source)) throw UserError(msg::kWrongFilePassword);
    Db exported(source.string(), password, Db::ReadOnly);
    if (!exported.Verify()) throw UserError(msg::kWrongFilePassword);
    dcode = exported.QueryText("select Code1 from Ccode limit 1").value_or("");
  } catch (const UserError&) {
    throw;
  } catch (const std::exception&) {
    throw UserError(msg::kWrongFilePassword);
  }
  dcode = Trim(dcode);
  if (!IsWellFormedAgencyCode(dcode)) throw UserError(wm::msg::kBadAgencyCode);

  if (dm.AgencyExists(dcode) && !p.AskYesNo(msg::kAskReplaceOnLoad)) return std::nullopt;

  dm.CloseMainDatabases();
  const std::string dbName = "DBS/" + dcode;
  const fs::path target = dm.session().Resolve(std::string_view(dbName));
  CreateOwnerOnlyFolders(target.parent_path());
  const std::optional<AgencyDatabase> existing = dm.GetAgencyDatabase(dcode);
  const std::string agencyPassword =
      existing ? existing->password : AgencyPassword(dcode, dm.session().GetClock().Now());
  const bool isDefault = dm.GetDefaultAgency().value_or("") == dcode;

  // Keyed and brought up to date beside the target, then moved into place.
  const fs::path building = BuildingPath(target);
  try {
    CopyToOwnerOnlyFile(source, building);
    {
      Db copy(building.string(), password);
      if (!copy.Verify()) throw UserError(msg::kWrongFilePassword);
      copy.Rekey(agencyPassword);
      if (isDefault) TDM1::UpgradeMainDatabase(copy, false);
    }
    // sys holds the key before the file takes its place: a stop in between
    // leaves a complete file that the next start moves into place.
    dm.AddOperatingAgency(dcode, dbName, agencyPassword);  // an existing entry keeps its password
    try {
      // Guarded: the running readers and writers of the agency end first, and
      // a stopped write's journal is not played back into the loaded file.
      ReplaceDatabaseFile(building, target);
    } catch (const std::exception& e) {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(building, ec))) throw;  // in place: only its folder's flush failed
      if (!existing) dm.DeleteOperatingAgency(dcode);
      if (dynamic_cast<const DataBusy*>(&e)) throw UserError(e.what());
      throw;
    }
  } catch (...) {
    RemoveQuietly(building);
    throw;
  }

  SystemDbResult r = dm.BackupSystemDatabase();
  if (!r.message.empty()) p.ShowMessage(r.message);
  p.ShowMessage(msg::kLoadDone);
  dm.CloseMainDatabases();
  return dcode;
}

}  // namespace wm
