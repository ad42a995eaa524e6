/*
 * Checks the INI reader and writer, security settings loaded from an INI section, the machine
 * identity with its derived keys, and the replaceable default clock. IniFile is filled by Parse or
 * Load and queried through Get, Has, Sections and Keys. Names are matched without regard to case,
 * and the first spelling seen is kept. Save writes LF line ends. The machine and clock tests
 * install fixed objects through SetCurrentMachine and SetDefaultClock, then pass nullptr, which
 * brings back the system implementations so later tests do not see the fixed ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/Clock.h"
#include "common/Crypto.h"
#include "common/IniFile.h"
#include "common/Machine.h"
#include "common/Settings.h"
#include "common/Text.h"

namespace wm {
namespace {
namespace fs = std::filesystem;

// Mixes CRLF line ends, a comment line, a blank line and blanks around a key and value, so the
// parser must handle all of them.
constexpr const char* kCliIni =
    "; program settings\r\n"
    "[program]\r\n"
    "version=1.137\r\n"
    "\r\n"
    "[FtpSet]\r\n"
    "FTPHOST = ftp.example.test \r\n"
    "SERVERDIR=/in\r\n";

TEST(IniFileTest, ReadsCaseInsensitively) {
  IniFile ini;
  ini.Parse(kCliIni);
  EXPECT_EQ(ini.Get("PROGRAM", "Version"), "1.137");
  // Blanks around the key and the value are trimmed.
  EXPECT_EQ(ini.Get("ftpset", "ftphost"), "ftp.example.test");
  EXPECT_EQ(ini.Get("ftpset", "SERVERDIR"), "/in");
  EXPECT_EQ(ini.Get("ftpset", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.Get("nosection", "version", "dflt"), "dflt");
  EXPECT_TRUE(ini.Has("Program", "VERSION"));
  // Has looks only inside the named section.
  EXPECT_FALSE(ini.Has("program", "FTPHOST"));
  // Sections and keys come back in file order, spelled as they were first seen.
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"program", "FtpSet"}));
  EXPECT_EQ(ini.Keys("ftpset"), (std::vector<std::string>{"FTPHOST", "SERVERDIR"}));
}

TEST(IniFileTest, SaveAndLoadKeepOrderAndComments) {
  fs::path path = fs::temp_directory_path() / ("wm_ini_" + std::to_string(getpid()) + ".ini");
  fs::remove(path);
  IniFile missing;
  // Loading a missing file leaves the object empty instead of throwing.
  missing.Load(path);
  EXPECT_TRUE(missing.Sections().empty());

  IniFile ini;
  ini.Parse(kCliIni);
  ini.Set("Program", "VERSION", "1.138");  // existing key keeps its place and spelling
  ini.Set("program", "build", "7");        // new key at the end of its section
  ini.Set("bureau", "Host", "127.0.0.1");  // new section at the end
  ini.Save(path);
  // Save writes LF line ends and drops the blanks around "=", while keeping the comment and the
  // blank line.
  EXPECT_EQ(ReadWholeFile(path),
            "; program settings\n[program]\nversion=1.138\nbuild=7\n\n[FtpSet]\nFTPHOST=ftp.example.test\n"
            "SERVERDIR=/in\n[bureau]\nHost=127.0.0.1\n");

  IniFile again = IniFile::FromFile(path);
  EXPECT_EQ(again.ToText(), ini.ToText());
  EXPECT_EQ(again.Get("BUREAU", "host"), "127.0.0.1");
  EXPECT_TRUE(again.Remove("program", "BUILD"));
  EXPECT_FALSE(again.Has("program", "build"));
  fs::remove(path);
}

TEST(IniFileTest, RepeatedSectionsAndKeysMerge) {
  IniFile ini;
  // The leading UTF-8 byte order mark is skipped. The second [A] merges into [a], and the later
  // K=3 replaces k=1.
  ini.Parse("\xEF\xBB\xBF[a]\nk=1\n[b]\nx=2\n[A]\nK=3\nj=4\n");
  EXPECT_EQ(ini.Get("a", "k"), "3");
  EXPECT_EQ(ini.Get("a", "j"), "4");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"a", "b"}));
}

TEST(SettingsTest, SecuritySectionOverridesDefaults) {
  IniFile ini;
  ini.Parse("[Security]\nprotectpassphrase=zz-top\n");
  SecuritySettings s = LoadSecuritySettings(ini);
  EXPECT_EQ(s.protectPassphrase, "zz-top");
  // Keys absent from the [Security] section keep their defaults.
  EXPECT_EQ(s.machinePassphrase, "kadet9mibu2");
  EXPECT_EQ(s.factoryAdminPassword, "qelomvat7");
  EXPECT_EQ(LoadSecuritySettings(IniFile()).protectPassphrase, "h7nopexa3ri");
  // The process-wide settings are at their defaults here because the test that changes them
  // restores them with SetSecurity({}).
  EXPECT_EQ(Security().protectPassphrase, "h7nopexa3ri");
}

TEST(MachineTest, KeysFollowTheIdentity) {
  FixedMachineIdentity one("PC-ONE", "00AABBCCDDEE"), renamed("PC-TWO", "00AABBCCDDEE");
  // MachineKey is MachineBoundText of the computer name, and NetworkKey is MachineBoundText of the
  // adapter address.
  EXPECT_EQ(MachineKey(one), MachineBoundText("PC-ONE"));
  EXPECT_EQ(NetworkKey(one), MachineBoundText("00AABBCCDDEE"));
  EXPECT_NE(MachineKey(renamed), MachineKey(one));  // renaming loses the system database key
  EXPECT_EQ(NetworkKey(renamed), NetworkKey(one));  // the backup key survives it

  SetCurrentMachine(std::make_shared<FixedMachineIdentity>("PC-ONE", "00AABBCCDDEE"));
  EXPECT_EQ(ComputerName(), "PC-ONE");
  EXPECT_EQ(AdapterAddress(), "00AABBCCDDEE");
  EXPECT_EQ(MachineKey(), MachineKey(one));
  SetCurrentMachine(nullptr);
  // nullptr puts the system identity back instead of leaving no identity.
  EXPECT_NE(dynamic_cast<const SystemMachineIdentity*>(&CurrentMachine()), nullptr);
}

TEST(MachineTest, SystemIdentityIsStableAndWellFormed) {
  SystemMachineIdentity sys;
  std::string name = sys.ComputerName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(sys.ComputerName(), name);
  std::string address = sys.AdapterAddress();
  EXPECT_EQ(sys.AdapterAddress(), address);
  // The address must be upper-case hex with an even length, that is whole bytes. An empty address
  // also passes these checks.
  EXPECT_EQ(address.size() % 2, 0u);
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
}

TEST(ClockTest, SystemAndDefaultClock) {
  CivilTime now = SystemClock().Now();
  EXPECT_GE(now.date.year, 2024);
  EXPECT_GE(now.date.month, 1);
  EXPECT_LE(now.date.month, 12);
  auto fixed = std::make_shared<FixedClock>(CivilDate{2026, 5, 20}, 13, 45, 10);
  // DefaultClock returns the installed clock until nullptr is set.
  SetDefaultClock(fixed);
  EXPECT_EQ(DefaultClock().Now().hour, 13);
  EXPECT_EQ(DefaultClock().Today(), (CivilDate{2026, 5, 20}));
  SetDefaultClock(nullptr);
  EXPECT_NE(dynamic_cast<const SystemClock*>(&DefaultClock()), nullptr);
}

}  // namespace
}  // namespace wm
