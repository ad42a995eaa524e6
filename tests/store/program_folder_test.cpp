// Which folder a program works in (its own when portable, else the user's),
// and the user's folder laid out from the installed templates: owner-only,
// the user's data and settings kept, the help and the program version
// following the installation.
#include "store/ProgramFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Text.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;

namespace {

// Builds a GetEnv from a fixed map, so ChooseProgramFolder sees only the variables a case lists; a
// name missing from the map answers nullopt, which is not the same as an empty value.
GetEnv Env(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Keeps only the permission bits (mask 0777), so a directory and a file both compare against plain
// 0700 or 0600; the zeroed struct makes a path stat cannot read give 0 and fail.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace

TEST(ProgramFolder, PortableWhereCli_iniIsBesideTheProgramElseTheUsersOwn) {
  test::TempFolder t("wm_progfolder");
  const fs::path portable = t / "portable";
  fs::create_directories(portable);
  // Only the portable folder has a Cli.ini beside the executable path; the bin folder has none,
  // and the cases below turn on that difference.
  WriteWholeFile(portable / "Cli.ini", "[program]\nversion=1137\n");
  const fs::path bin = t / "usr" / "bin";
  fs::create_directories(bin);

  const struct {
    const char* name;
    fs::path exe;
    std::map<std::string, std::string> env;
    fs::path folder;
    bool portable;
  } cases[] = {
      {"portable folder, whoever runs it", portable, {{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/x"}}, portable, true},
      {"installed, XDG_DATA_HOME", bin, {{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/data/a"}}, "/data/a/winmirl", false},
      {"installed, default", bin, {{"HOME", "/home/a"}}, "/home/a/.local/share/winmirl", false},
      {"a relative XDG_DATA_HOME is ignored", bin, {{"HOME", "/home/a"}, {"XDG_DATA_HOME", "rel"}},
       "/home/a/.local/share/winmirl", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramFolderChoice choice = ChooseProgramFolder(c.exe, Env(c.env));
    EXPECT_EQ(choice.folder, c.folder);
    EXPECT_EQ(choice.portable, c.portable);
    // Templates are checked only for installed runs: from t/usr/bin they are expected at
    // t/usr/share/winmirl, up from bin and then into share/winmirl.
    if (!c.portable) {
      EXPECT_EQ(choice.templates, t.path() / "usr" / "share" / "winmirl");
    }
  }
  try {
    // An empty environment has neither HOME nor XDG_DATA_HOME, so no user folder can be named and
    // the call must throw.
    ChooseProgramFolder(bin, Env({}));
    ADD_FAILURE() << "no HOME";
  } catch (const UserError& e) {
    // rfind(prefix, 0) == 0 is a starts-with test: the message must open with kUserFolderFull and
    // may carry more after it.
    EXPECT_EQ(std::string(e.what()).rfind(kUserFolderFull, 0), 0u) << e.what();
  }
}

TEST(ProgramFolder, TheUsersFolderIsLaidOutOwnerOnlyAndKeepsTheUsersData) {
  test::TempFolder t("wm_progfolder");
  const fs::path templates = t / "share" / "winmirl";
  fs::create_directories(templates / "doc" / "images");
  WriteWholeFile(templates / "Cli.ini", "[program]\nversion=1137\n[bureau]\nBaseUrl=http://bureau.test\n");
  WriteWholeFile(templates / "sys", "template sys");
  WriteWholeFile(templates / "sala", "template sala");
  WriteWholeFile(templates / "doc" / "help.html", "help 1");
  WriteWholeFile(templates / "doc" / "images" / "main.png", "png 1");
  const fs::path mine = t / "home" / ".local" / "share" / "winmirl";

  // First layout into a folder that does not exist yet: every template file is copied, directories
  // come out 0700 and files 0600, Cli.ini included.
  LayOutUserFolder(mine, templates);
  EXPECT_EQ(ReadWholeFile(mine / "sys"), "template sys");
  EXPECT_EQ(ReadWholeFile(mine / "doc" / "images" / "main.png"), "png 1");
  EXPECT_EQ(Mode(mine), 0700u);
  EXPECT_EQ(Mode(mine / "doc"), 0700u);
  EXPECT_EQ(Mode(mine / "sys"), 0600u);
  EXPECT_EQ(Mode(mine / "Cli.ini"), 0600u);

  // The user works; then a newer package is installed.
  WriteWholeFile(mine / "sys", "the user's accounts");
  WriteWholeFile(mine / "sala", "downloaded sala");
  IniFile ini = IniFile::FromFile(mine / "Cli.ini");
  ini.Set("bureau", "BaseUrl", "http://agency-proxy.test");
  ini.Save(mine / "Cli.ini");
  // The template moves to version 1138 while the user's copy holds 1137 and the user's BaseUrl, so
  // the second layout can neither keep nor replace Cli.ini whole.
  WriteWholeFile(templates / "Cli.ini", "[program]\nversion=1138\n[bureau]\nBaseUrl=http://bureau.test\n");
  WriteWholeFile(templates / "sys", "newer template sys");
  WriteWholeFile(templates / "doc" / "help.html", "help 2");
  // Removing an absent file is harmless and makes sure depm is not there, so its presence after
  // the second layout can only come from the template.
  fs::remove(mine / "depm");  // (never had one)
  WriteWholeFile(templates / "depm", "template depm");

  // Second layout over a used folder: files the user has (sys, sala) are kept though the template
  // changed, a missing file (depm) is copied in, and doc follows the template.
  LayOutUserFolder(mine, templates);
  EXPECT_EQ(ReadWholeFile(mine / "sys"), "the user's accounts");
  EXPECT_EQ(ReadWholeFile(mine / "sala"), "downloaded sala");
  EXPECT_EQ(ReadWholeFile(mine / "depm"), "template depm");  // what was missing
  EXPECT_EQ(ReadWholeFile(mine / "doc" / "help.html"), "help 2");
  // Cli.ini is merged key by key: program.version comes from the new template, bureau.BaseUrl
  // stays as the user set it.
  const IniFile after = IniFile::FromFile(mine / "Cli.ini");
  EXPECT_EQ(after.Get("program", "version"), "1138");
  EXPECT_EQ(after.Get("bureau", "BaseUrl"), "http://agency-proxy.test");
  for (const auto& e : fs::recursive_directory_iterator(mine))
    EXPECT_EQ(e.path().string().find(".new."), std::string::npos) << e.path();
}

TEST(ProgramFolder, MissingTemplatesOrAnUnwritableHomeAreSaidPlainly) {
  test::TempFolder t("wm_progfolder");
  const fs::path templates = t / "share" / "winmirl";
  try {
    LayOutUserFolder(t / "mine", templates);
    ADD_FAILURE() << "no templates";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kUserFolderFull, 0), 0u) << e.what();
  }
  fs::create_directories(templates);
  WriteWholeFile(templates / "Cli.ini", "[program]\nversion=1137\n");
  // t/file is a regular file, so t/file/winmirl cannot become a directory; that failure must
  // surface as UserError too.
  WriteWholeFile(t / "file", "x");
  EXPECT_THROW(LayOutUserFolder(t / "file" / "winmirl", templates), UserError);
}
