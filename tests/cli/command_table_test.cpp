// The command table: every command's options are checked before the login
// (no password is asked for a command line that cannot run), a registered
// command joins parsing, help and dispatch, and its result goes through the
// same text and JSON printers as the built-in commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "cli/Cli.h"
#include "cli/CliDriver.h"
#include "common/Clock.h"
#include "store/TDM1.h"
#include "support/AgencyFixture.h"

namespace fs = std::filesystem;
using namespace wm;
using namespace wm::cli;

namespace {

using Outcome = CliResult;

class CommandTable : public ::testing::Test {
 protected:
  // Each test gets a fresh demo folder with no account yet.
  void SetUp() override { fixtures::MakeDemoFolder(folder_.path()); }

  // Runs the command; the password (when asked) is the clerk's.
  Outcome Run(const std::vector<std::string>& args) {
    // Every run is offered abc123 on stdin. Tests that must stop before login check
    // passwordRequests instead of relying on a missing password.
    return RunCliIn(folder_.path(), &clock_, args, {"abc123"}, std::nullopt, true);
  }

  test::TempFolder folder_{"wmtable"};
  FixedClock clock_{{2026, 12, 15}};
};

// This counts calls to the probe's run function. The test that registers the probe resets it to 0
// before running the probe.
int g_probeRuns = 0;

void RegisterProbe() {
  RegisterCommand(
      {"table-probe",
       {"level"},
       {"level"},
       "  table-probe --user ID --agency CODE --month YYYMM --level N\n"
       "        a command registered by a test\n",
       [](const Options& o) {
         // This check throws UsageError, which the test expects as kExitUsage with no password
         // requested.
         if (o.extra.at("level") != "1" && o.extra.at("level") != "2") throw UsageError("--level must be 1 or 2");
       },
       [](CommandContext& c) {
         ++g_probeRuns;
         CommandResult r;
         // --json prints r.json, otherwise r.text goes to stdout, and each note appears on stderr.
         r.json =
             JsonValue::Object().Set("agency", c.dm.session().agencyCode).Set("level", c.options.extra.at("level"));
         r.text = "probe " + c.dm.session().agencyCode + "\n";
         r.notes.push_back("probe done");
         return r;
       }});
}

}  // namespace

TEST_F(CommandTable, OptionsAreCheckedBeforeThePasswordIsAsked) {
  const std::string agency = "3790000000";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"compute", "--user", "clerk1", "--agency", agency, "--month", "99913"}, kExitUsage, ""},
      {{"post", "x.csv", "--user", "clerk1", "--agency", agency, "--month", "1151"}, kExitUsage, ""},
      {{"declare", "--user", "clerk1", "--agency", agency, "--month", "11512", "--out", "/nonexistent/dir"},
       kExitFailed,
       "output folder /nonexistent/dir does not exist"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, c.code) << c.args.front() << ": " << o.err;
    EXPECT_EQ(o.passwordRequests, 0) << c.args.front();
    // An empty message is always found, since find of an empty string returns 0.
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

TEST_F(CommandTable, ARegisteredCommandIsParsedCheckedHelpedAndPrintedLikeTheOthers) {
  RegisterProbe();
  EXPECT_NE(HelpText().find("table-probe --user ID"), std::string::npos);
  // The probe's command line lacks --level, so parsing fails.
  EXPECT_THROW(ParseArguments({"table-probe", "--user", "u", "--agency", "a", "--month", "11512"}), UsageError);
  // compute does not accept the probe's --level option.
  EXPECT_THROW(ParseArguments({"compute", "--level", "1", "--user", "u", "--agency", "a", "--month", "11512"}),
               UsageError);

  ASSERT_EQ(Run({"init-account", "--user", "clerk1", "--name", "N", "--tel", "1"}).code, kExitOk);
  ASSERT_EQ(Run({"add-agency", "3790000000", "--user", "clerk1"}).code, kExitOk);
  g_probeRuns = 0;
  const std::vector<std::string> base = {"table-probe", "--user",  "clerk1", "--agency",
                                         "3790000000",  "--month", "11512"};

  std::vector<std::string> args = base;
  args.insert(args.end(), {"--level", "7"});
  Outcome o = Run(args);
  EXPECT_EQ(o.code, kExitUsage);
  EXPECT_EQ(o.passwordRequests, 0);
  EXPECT_NE(o.err.find("--level must be 1 or 2"), std::string::npos) << o.err;
  EXPECT_EQ(g_probeRuns, 0);

  args = base;
  args.insert(args.end(), {"--level", "2"});
  o = Run(args);
  EXPECT_EQ(o.code, kExitOk) << o.err;
  EXPECT_EQ(o.out, "probe 3790000000\n");
  EXPECT_NE(o.err.find("probe done\n"), std::string::npos);
  args.push_back("--json");
  o = Run(args);
  EXPECT_EQ(o.code, kExitOk) << o.err;
  EXPECT_EQ(o.out, "{\"agency\":\"3790000000\",\"level\":\"2\"}\n");
  // Only the two valid runs reached the run function; the level-7 run did not.
  EXPECT_EQ(g_probeRuns, 2);
}

TEST_F(CommandTable, CheckDeclarationRefusesWhatIsNotARegularFile) {
  const fs::path fifo = folder_.path() / "37900000.00X";
  // Opening a FIFO for reading blocks until a writer appears, so the refusal must come before any
  // read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Outcome o = Run({"check-declaration", fifo.string()});
  EXPECT_EQ(o.code, kExitFailed);
  EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
  // Nothing is written to stdout when the file is refused.
  EXPECT_EQ(o.out, "");
}
