/*
 * Decides which folder a program works in and, for an installed program, builds the user's folder
 * from the installed templates. ChooseProgramFolder picks the executable's folder when Cli.ini
 * lies there, otherwise a per-user folder from XDG_DATA_HOME or HOME. LayOutUserFolder then
 * creates owner-only folders, copies templates the folder lacks through PendingFile so each file
 * appears whole, refreshes only doc/, and writes the installed version into the user's Cli.ini.
 * Each failure surfaces as a UserError carrying kUserFolderFull with the detail appended.
 */
#include "store/ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/Errors.h"
#include "common/IniFile.h"

namespace fs = std::filesystem;

#include "store/SafeFiles.h"

namespace wm {
namespace {

[[noreturn]] void Fail(const std::string& detail) {
  // The detail follows the fixed message inside fullwidth parentheses.
  throw UserError(std::string(kUserFolderFull) + "（" + detail + "）");
}

void MakeOwnerOnlyFolder(const fs::path& dir) {
  std::error_code ec;
  // An existing folder skips creation but is still set to 0700 below.
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    // The second check catches a path that is still not a folder even when no error code was set.
    if (ec || !fs::is_directory(dir)) Fail(dir.string() + ": " + (ec ? ec.message() : "not a folder"));
  }
  ::chmod(dir.c_str(), 0700);
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file fails with its path rather than yielding empty bytes.
  if (!in) Fail(file.string() + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes beside target and renames them over it when whole: owner-only
// from the first byte, flushed with its folder.
void PutWhole(const fs::path& target, const std::string& bytes) {
  try {
    // The pid suffix gives each process its own side file, so two programs laying out one folder
    // at once never write into the same file.
    PendingFile out(target, ".new." + std::to_string(::getpid()));
    out.Write(bytes);
    out.Commit();
  } catch (const std::exception& e) {
    // Any failure from PendingFile becomes the user-facing error, naming the target.
    Fail(target.string() + ": " + e.what());
  }
}

// Copies a template that the folder lacks (or, when refresh, whose content
// differs from the template's).
void CopyTemplate(const fs::path& from, const fs::path& to, bool refresh) {
  std::error_code ec;
  // An error from exists reads as absent, so the template is copied.
  const bool present = fs::exists(to, ec);
  if (present && !refresh) return;
  const std::string bytes = ReadAll(from);
  // The size is compared first, so only a same-sized file is read in full; a file equal to its
  // template is left untouched, not rewritten.
  if (present && fs::file_size(to, ec) == bytes.size() && ReadAll(to) == bytes) return;
  PutWhole(to, bytes);
}

void CopyTree(const fs::path& from, const fs::path& to, bool refresh) {
  MakeOwnerOnlyFolder(to);
  std::error_code ec;
  // An unreadable source folder ends the loop through ec and copies nothing; entries that are
  // neither folders nor regular files are skipped.
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    const fs::path target = to / e.path().filename();
    if (e.is_directory(ec))
      CopyTree(e.path(), target, refresh);
    else if (e.is_regular_file(ec))
      CopyTemplate(e.path(), target, refresh);
  }
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

ProgramFolderChoice ChooseProgramFolder(const fs::path& executableFolder, const GetEnv& env) {
  ProgramFolderChoice c;
  std::error_code ec;
  // Cli.ini beside the executable wins over the environment; templates stays empty here.
  if (fs::is_regular_file(executableFolder / "Cli.ini", ec)) {
    c.folder = executableFolder;
    c.portable = true;
    return c;
  }
  const std::optional<std::string> data = env("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored and HOME used instead, as the XDG base directory
  // rules require.
  if (data && !data->empty() && fs::path(*data).is_absolute()) {
    c.folder = fs::path(*data) / "winmirl";
  } else {
    const std::optional<std::string> home = env("HOME");
    // With no usable HOME there is no folder to choose, so this throws.
    if (!home || home->empty()) Fail("HOME is not set");
    c.folder = fs::path(*home) / ".local" / "share" / "winmirl";
  }
  // E.g. an executable in /usr/bin gives /usr/share/winmirl; lexically_normal folds the ".."
  // without touching the disk.
  c.templates = (executableFolder.parent_path() / "share" / "winmirl").lexically_normal();
  return c;
}

void LayOutUserFolder(const fs::path& folder, const fs::path& templates) {
  std::error_code ec;
  // Without Cli.ini among the templates nothing is created at all.
  if (!fs::is_regular_file(templates / "Cli.ini", ec))
    Fail("the installed templates " + templates.string() + " are missing");
  MakeOwnerOnlyFolder(folder);
  for (const fs::directory_entry& e : fs::directory_iterator(templates, ec)) {
    const std::string name = e.path().filename().string();
    const fs::path target = folder / name;
    if (e.is_directory(ec))
      CopyTree(e.path(), target, name == "doc");  // the help follows the installation
    else if (e.is_regular_file(ec))
      CopyTemplate(e.path(), target, false);  // the user's data and settings stay
  }
  // The version the updater compares is the installed program's.
  const std::string installed = IniFile::FromFile(templates / "Cli.ini").Get("program", "version");
  IniFile ini = IniFile::FromFile(folder / "Cli.ini");
  if (!installed.empty() && ini.Get("program", "version") != installed) {
    ini.Set("program", "version", installed);
    PutWhole(folder / "Cli.ini", ini.ToText());
  }
}

fs::path PrepareProgramFolder(const fs::path& executableFolder, const GetEnv& env) {
  const ProgramFolderChoice c = ChooseProgramFolder(executableFolder, env);
  // A portable folder is used as found, with no layout.
  if (!c.portable) LayOutUserFolder(c.folder, c.templates);
  return c.folder;
}

}  // namespace wm
