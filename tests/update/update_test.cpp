// The version check's pieces without a window: Srv.ini and the installed
// version, the contact page in both forms, the updater's transfer figures
// and the installer check, and the reference downloads against the bureau
// simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/Crypto.h"
#include "common/IniFile.h"
#include "common/Text.h"
#include "support/AgencyFixture.h"
#include "support/BureauSim.h"
#include "update/Updater.h"
#include "update/VersionCheck.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

TEST(ServerSettingsTest, SrvIniAndTheInstalledVersion) {
  const ServerSettings s =
      ParseServerSettings("[program]\r\nversion=1138\r\nUpdateHash=ab12\r\n\r\n[file]\r\ndepm=D1\r\nsala=\r\n");
  EXPECT_EQ(s.version, "1138");
  // The test expects the published hash upper-cased ("ab12" comes back as "AB12"), other values
  // kept as written, and a key with nothing after "=" (sala) read as an empty string.
  EXPECT_EQ(s.updateHash, "AB12");
  EXPECT_EQ(s.depm, "D1");
  EXPECT_EQ(s.sala, "");

  TempFolder folder("wm_version");
  const struct {
    const char* cliIni;  // nullptr: no Cli.ini
    bool differs;
  } cases[] = {
      {nullptr, true},
      {"[program]\nversion=1138\n", false},
      {"[program]\nversion=1139\n", true},  // a newer installed version differs too
      {"[program]\nversion=1137\n", true},
      {"[program]\nversion=1138 \n", false},  // blanks around a value are not part of it
      {"[ftpset]\nFTPHOST=x\n", true},
  };
  // Cli.ini is removed before each case so that no file left by the case before stands in for the
  // "no Cli.ini" case, which must count as differing; fs::remove on a missing file only returns
  // false.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cliIni ? c.cliIni : "(none)");
    fs::remove(folder / "Cli.ini");
    if (c.cliIni) WriteWholeFile(folder / "Cli.ini", c.cliIni);
    EXPECT_EQ(VersionDiffers(folder.path(), "1138"), c.differs);
  }
}

// The five page shapes cover numbers in paragraphs, in table cells, and per staff kind. In the
// expected texts, several numbers are joined by two spaces, the staff kind follows its number in
// parentheses, and a number not found leaves its label with nothing after the colon.
TEST(ContactPageTest, BothFormsOfThePage) {
  const struct {
    const char* page;
    const char* business;
    const char* it;
  } cases[] = {
      {"<p>本局業務組 (02)2397-9000</p><p>本局資訊室 (02)2397-9001</p>", "業務組服務電話:(02)2397-9000",
       "資訊室服務電話:(02)2397-9001"},
      {"<td>本局業務組：</td><td>(02)2397-9000、02-2397-9002#15</td><br>本局資訊室：<b>(02)2397-9001</b>",
       "業務組服務電話:(02)2397-9000  02-2397-9002#15", "資訊室服務電話:(02)2397-9001"},
      {"<table><tr><td>政務人員</td><td>(02)2397-9010</td></tr><tr><td>公務人員</td><td>(02)2397-9020</td></tr>"
       "<tr><td>教育人員</td><td>(02)2397-9030</td></tr></table><p>本局資訊室：(02)2397-9001</p>",
       "業務組服務電話:(02)2397-9010(政務人員)  (02)2397-9020(公務人員)  (02)2397-9030(教育人員)",
       "資訊室服務電話:(02)2397-9001"},
      {"<p>公務人員 (02)2397-9020</p>", "業務組服務電話:(02)2397-9020(公務人員)", "資訊室服務電話:"},
      {"<p>查無資料</p>", "業務組服務電話:", "資訊室服務電話:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const ContactNumbers n = ParseContactPage(c.page);
    EXPECT_EQ(BusinessPhonesText(n), c.business);
    EXPECT_EQ(ItPhoneText(n), c.it);
  }
  // A code of digits goes after DCode= as it is, while "&" and "=" are percent-escaped (%26, %3D),
  // so they stay inside the DCode value instead of starting new query parameters.
  EXPECT_EQ(ContactPagePath("3760000000"), "/Contact/Contact.aspx?DCode=3760000000");
  EXPECT_EQ(ContactPagePath("37600&x=1"), "/Contact/Contact.aspx?DCode=37600%26x%3D1");
}

// Begin takes the start time in seconds and the size in bytes. Work takes a time and the bytes so
// far and returns the speed and remaining-time text.
TEST(TransferStatsTest, SpeedAndRemainingTimeOfEachProgressEvent) {
  TransferStats s;
  s.Begin(100.0, 10240);
  EXPECT_EQ(s.maximum(), 10240);
  // The first events: the stored samples all carry the start time and add
  // nothing, so the estimate is low.
  EXPECT_EQ(s.Work(101.0, 1024), "下載速度.. 1.00 KB/s  預估剩餘時間:0分47秒");
  // Speed here is the bytes over the time since Begin: 3072 bytes over 102.0 - 100.0 = 2 s is 1536
  // B/s, shown as 1.50 KB/s.
  EXPECT_EQ(s.Work(102.0, 3072), "下載速度.. 1.50 KB/s  預估剩餘時間:0分12秒");
  // The third argument false switches the label to upload; 4096 bytes over the same 2 s gives 2.00
  // KB/s.
  EXPECT_EQ(s.Work(102.0, 4096, false), "上傳速度.. 2.00 KB/s  預估剩餘時間:0分10秒");
  s.End();
  EXPECT_EQ(s.speed(), 0);

  // With no size there is no remaining time to estimate, and zero bytes at the start time reads as
  // 0.00 KB/s.
  s.Begin(5.0, 0);  // size not announced
  EXPECT_EQ(s.maximum(), 0);
  EXPECT_EQ(s.Work(5.0, 0), "下載速度.. 0.00 KB/s  無法預估剩餘時間");

  // The arguments are worked through as a count and a rate: 1000000 / 1000 = 1000 s, which is 16
  // min 40 s. 7 / 2 = 3.5 rounds to the even 4, matching the even rounding of 2.5 below.
  EXPECT_EQ(RemainingTimeText(1000000, 1000), "  預估剩餘時間:16分40秒");
  EXPECT_EQ(RemainingTimeText(5, 2), "  預估剩餘時間:0分2秒");  // 2.5 rounds to even
  EXPECT_EQ(RemainingTimeText(7, 2), "  預估剩餘時間:0分4秒");
  // The speed is printed with two decimals.
  EXPECT_EQ(SpeedText(35.2), "35.20 KB/s");
}

// A published hash matches the file's whatever its case. An empty published hash is NotPublished
// rather than Mismatch, and a missing file is a Mismatch rather than an exception.
TEST(InstallerCheckTest, OnlyThePublishedFileIsVerified) {
  TempFolder folder("wm_installer");
  WriteWholeFile(folder / "Update.exe", "#!/bin/sh\n");
  const std::string hash = FileHash(folder / "Update.exe");
  EXPECT_EQ(VerifyInstaller(folder / "Update.exe", hash), InstallerCheck::Verified);
  std::string lower = hash;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(VerifyInstaller(folder / "Update.exe", lower), InstallerCheck::Verified);
  EXPECT_EQ(VerifyInstaller(folder / "Update.exe", ""), InstallerCheck::NotPublished);
  // PasswordHash("x") serves only as a hash of some other content.
  EXPECT_EQ(VerifyInstaller(folder / "Update.exe", PasswordHash("x")), InstallerCheck::Mismatch);
  EXPECT_EQ(VerifyInstaller(folder / "missing.exe", hash), InstallerCheck::Mismatch);
}

// Against the simulator: a reference file is replaced only by a whole
// download whose hash is the published one.
TEST(ReferenceDownloadTest, OnlyAWholeVerifiedDownloadReplacesTheFile) {
  // The file in use is 4096 bytes of 'o' and the simulator offers 64 KB of 'n'. The ASSERT makes
  // sure Srv.ini publishes the SHA-512 of the new content, without which no refusal below would
  // mean anything.
  BureauSim sim;
  TempFolder folder("wm_refs");
  WriteWholeFile(folder / "sala", std::string(4096, 'o'));
  const std::string newer(64 * 1024, 'n');
  WriteWholeFile(sim.dir() / "download" / "sala.jpg", newer);
  BureauSites sites;
  sites.download = sim.baseUrl();
  sites.limits = {2000, 3000};
  const ServerSettings server = FetchServerSettings(sites);
  ASSERT_EQ(server.sala, Sha512Hex(newer));

  const struct {
    const char* mode;
    std::string published;
    bool network;  // the refusal is a failed transfer (else a wrong file)
  } refused[] = {
      {"truncate", server.sala, true},
      {"short", server.sala, false},
      {"normal", PasswordHash("another file"), false},
      {"normal", "", false},
  };
  // Each refusal must leave the old content and no sala.download. A "truncate" answer surfaces as
  // HttpError; a "short" answer, a wrong hash or an empty hash surface as DownloadRefused.
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.published.substr(0, 8));
    sim.Mode(std::string("download=") + c.mode);
    // released is set only by the callback given to RefreshReferenceFile, so it staying false
    // shows the callback never ran for a refused download.
    bool released = false;
    try {
      RefreshReferenceFile(folder.path(), "sala", c.published, sites, {}, [&] { released = true; });
      ADD_FAILURE() << "replaced";
    } catch (const HttpError& e) {
      EXPECT_TRUE(c.network) << e.what();
    } catch (const DownloadRefused& e) {
      EXPECT_FALSE(c.network) << e.what();
    }
    EXPECT_FALSE(released);
    EXPECT_EQ(ReadWholeFile(folder / "sala"), std::string(4096, 'o'));
    EXPECT_FALSE(fs::exists(folder / "sala.download"));
  }

  sim.Mode("download=normal");
  Transfer watch;  // the part beside the file, owner-only while it is written
  std::vector<fs::perms> modes;
  // The work hook runs on each progress event and records the part file's permissions at that
  // moment, so owner-only is checked for the whole transfer, not just at its end.
  watch.work = [&](int64_t) { modes.push_back(fs::status(folder / "sala.download").permissions()); };
  EXPECT_TRUE(RefreshReferenceFile(folder.path(), "sala", server.sala, sites, watch));
  ASSERT_FALSE(modes.empty());
  for (fs::perms m : modes) EXPECT_EQ(m, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(folder / "sala.download"));
  // The simulator is set to answer short before the second refresh, so a fetch would fail; the
  // false return with the content unchanged shows the matching hash was seen and nothing was
  // fetched.
  sim.Mode("download=short");  // the same file again: not fetched at all
  EXPECT_EQ(ReadWholeFile(folder / "sala"), newer);
  EXPECT_FALSE(RefreshReferenceFile(folder.path(), "sala", server.sala, sites, {}));  // equal: not fetched
  sim.Mode("download=normal");
  int fetched = 0;
  for (const auto& r : sim.Lines("http")) fetched += r.at(0) == "GET /download/sala.jpg";
  EXPECT_EQ(fetched, 4);  // truncate, short, the wrong hash and the good one; nothing without a hash
}

// What is in the folder, by name.
std::vector<std::string> Entries(const fs::path& folder) {
  // Sorted, so two listings compare equal whatever order the directory returns its entries in.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Srv.ini, a reference file and the installer each have a longest answer
// they take; a longer one, announced or not, is refused and leaves nothing.
TEST(DownloadLimitTest, AnswersOverTheirLimitAreRefusedAndLeaveNothing) {
  BureauSim sim;
  TempFolder folder("wm_limits");
  WriteWholeFile(folder / "depm", "depm of this computer");
  WriteWholeFile(sim.dir() / "download" / "depm.jpg", "the bureau's depm");
  const std::string installer = "#!/bin/sh\n" + std::string(3000, '#') + "\n";
  WriteWholeFile(sim.dir() / "download" / "Update.exe", installer);
  BureauSites sites;
  sites.download = sim.baseUrl();
  sites.limits = {2000, 5000};
  const ServerSettings server = FetchServerSettings(sites);
  // The installer is 10 + 3000 + 1 = 3011 bytes, and Srv.ini publishes that size. InstallerLimit
  // takes the published size when there is one, and kInstallerLimit otherwise.
  ASSERT_EQ(server.updateSize, static_cast<int64_t>(installer.size()));
  EXPECT_EQ(InstallerLimit(server), server.updateSize);
  EXPECT_EQ(InstallerLimit(ServerSettings{}), kInstallerLimit);
  // The refusal names the limit that applied: the published size, or the
  // program's own when none was published.
  EXPECT_EQ(InstallerTooLargeText(server), "更新程式超過公布的大小上限,已停止下載,不執行更新程式");
  EXPECT_EQ(InstallerTooLargeText(ServerSettings{}),
            "更新程式超過本程式可接受的 512 MB 上限(伺服器未公布大小),已停止下載,不執行更新程式");
  // The listing taken here lets each case check that a refused answer added nothing to the folder.
  const std::vector<std::string> before = Entries(folder.path());

  enum What { SrvIni, Depm, Installer };
  const struct {
    What what;
    const char* mode;
    int64_t size;
    bool refused;
  } cases[] = {
      {SrvIni, "oversize", kSrvIniLimit + 1, true},
      {SrvIni, "unannounced", kSrvIniLimit + 1, true},
      {SrvIni, "oversize", kSrvIniLimit, false},  // at the limit: taken
      {Depm, "oversize", kReferenceFileLimit + 1, true},
      {Depm, "unannounced", kReferenceFileLimit + 1, true},
      {Installer, "oversize", server.updateSize + 1, true},
      {Installer, "unannounced", server.updateSize + 1, true},
  };
  // For each kind, an answer one byte over its limit is refused in both simulator modes,
  // "oversize" and "unannounced". An Srv.ini of exactly kSrvIniLimit bytes is still taken.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.what) + " " + c.mode + " " + std::to_string(c.size));
    sim.Mode(std::string("download=") + c.mode + "&size=" + std::to_string(c.size));
    try {
      switch (c.what) {
        case SrvIni:
          EXPECT_EQ(FetchServerSettings(sites).version, server.version);
          break;
        case Depm:
          // The hash passed can never match, so only the size refusal, ResponseTooLarge, is
          // caught; a DownloadRefused from a hash check would leave the TEST uncaught.
          RefreshReferenceFile(folder.path(), "depm", PasswordHash("another depm"), sites, {});
          break;
        case Installer:
          FetchInstaller(folder.path(), sites, server);
          break;
      }
      EXPECT_FALSE(c.refused) << "taken";
    } catch (const ResponseTooLarge& e) {
      EXPECT_TRUE(c.refused) << e.what();
      // The refusal text must carry the same word for "exceeds" that InstallerTooLargeText uses.
      EXPECT_NE(std::string(e.what()).find("超過"), std::string::npos) << e.what();
    }
    // The depm in use stays as it was through every case, taken or refused.
    EXPECT_EQ(ReadWholeFile(folder / "depm"), "depm of this computer");
    EXPECT_EQ(Entries(folder.path()), before);
  }
}

// The simulator's hash mode makes Srv.ini publish a wrong hash, none, or the installer's real one.
// Only Verified keeps Update.exe, and no case leaves the part file behind.
TEST(InstallerFetchTest, OnlyTheVerifiedInstallerIsKept) {
  BureauSim sim;
  TempFolder folder("wm_fetch_installer");
  const std::string installer = "#!/bin/sh\n" + std::string(3000, '#') + "\n";
  WriteWholeFile(sim.dir() / "download" / "Update.exe", installer);
  BureauSites sites;
  sites.download = sim.baseUrl();
  sites.limits = {2000, 5000};
  const struct {
    const char* hash;
    InstallerCheck check;
  } cases[] = {{"wrong", InstallerCheck::Mismatch},
               {"none", InstallerCheck::NotPublished},
               {"published", InstallerCheck::Verified}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    sim.Mode(std::string("hash=") + c.hash);
    const ServerSettings server = FetchServerSettings(sites);
    Transfer watch;
    std::vector<fs::perms> modes;
    watch.work = [&](int64_t) { modes.push_back(fs::status(folder / "Update.exe.download").permissions()); };
    EXPECT_EQ(FetchInstaller(folder.path(), sites, server, watch), c.check);
    for (fs::perms m : modes) EXPECT_EQ(m, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(folder / "Update.exe.download"));
    EXPECT_EQ(fs::exists(folder / "Update.exe"), c.check == InstallerCheck::Verified);
  }
  // This relies on the last case being the Verified one, which leaves the downloaded installer in
  // place.
  EXPECT_EQ(ReadWholeFile(folder / "Update.exe"), installer);
}

}  // namespace
}  // namespace wm
