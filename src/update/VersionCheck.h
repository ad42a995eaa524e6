#pragma once
// The start-up version check of the desktop program: the bureau's Srv.ini
// (program version and the FileHash of the two reference databases), the
// reference downloads that replace depm and sala, and the contact numbers of
// the bureau's contact page. No user interface: the main window supplies the
// watchdog, the questions and the messages.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/HttpFetch.h"

namespace wm {

// ---- Where the bureau is --------------------------------------------------------

// Deployment values: the bureau's web site, service mailbox and published
// telephone numbers (shown while offline).
inline constexpr const char* kBureauWebSite = "https://www.bureau.invalid";
inline constexpr const char* kBureauServiceMail = "service@bureau.invalid";
inline constexpr const char* kBureauBusinessPhones = "(02)2397-9000";
inline constexpr const char* kBureauItPhone = "(02)2397-9001";

// Cli.ini [bureau]: BaseUrl (every HTTP service of the bureau), and
// optionally DownloadUrl, ContactUrl and WebSite of their own;
// ConnectTimeoutMs and ReadTimeoutMs (3000 and 5000 when absent).
struct BureauSites {
  std::string download = kBureauWebSite;  // download server (Srv.ini, depm, sala, installer)
  std::string contact = kBureauWebSite;   // contact service
  std::string webSite = kBureauWebSite;   // the bureau's pages, shown to the user
  HttpLimits limits;
};
BureauSites LoadBureauSites(const std::filesystem::path& programFolder);

// ---- Srv.ini --------------------------------------------------------------------

inline constexpr const char* kSrvIniPath = "/download/Srv.ini";

// The longest answers taken from the bureau; a longer one is refused
// (ResponseTooLarge) and nothing of it is kept.
inline constexpr int64_t kSrvIniLimit = 64 * 1024;                // Srv.ini
inline constexpr int64_t kReferenceFileLimit = 64 * 1024 * 1024;  // depm, sala
inline constexpr int64_t kContactPageLimit = 1024 * 1024;         // the contact page

// program/version, file/depm, file/sala, and program/UpdateHash and
// program/UpdateSize (the installer's FileHash and length in bytes,
// published beside the version); a missing key is "" (0 for the size, as is
// a value that is not a whole positive number).
struct ServerSettings {
  std::string version;
  std::string depm;
  std::string sala;
  std::string updateHash;
  int64_t updateSize = 0;
};
ServerSettings ParseServerSettings(std::string_view text);
ServerSettings FetchServerSettings(const BureauSites& sites, const Transfer& transfer = {});

// True when Cli.ini of the folder is missing or its program/version is not
// exactly remoteVersion (any difference counts, a lower remote one too).
bool VersionDiffers(const std::filesystem::path& programFolder, const std::string& remoteVersion);

// ---- Reference downloads --------------------------------------------------------

// A download that must not replace the local file: it did not arrive whole
// or its FileHash is not the published one.
class DownloadRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes programFolder/name equal to the bureau's copy ("/download/<name>.jpg")
// when its FileHash differs from published: streamed into the owner-only
// file "<name>.download" beside it (at most kReferenceFileLimit bytes),
// checked against published (an empty published value refuses before
// fetching: nothing could be checked), then renamed over it. release runs
// just before the rename (to close the file's database). True when the file
// was replaced. Throws HttpError (ResponseTooLarge for a longer answer) or
// DownloadRefused; the local file is then untouched and no part is left.
bool RefreshReferenceFile(const std::filesystem::path& programFolder, const std::string& name,
                          const std::string& published, const BureauSites& sites, const Transfer& transfer,
                          const std::function<void()>& release = {});

// ---- The check ------------------------------------------------------------------

struct VersionCheckHooks {
  std::function<bool()> poll;  // while a fetch waits; false breaks it off (the watchdog)
  std::function<void()> armWatchdog;
  std::function<void()> stopWatchdog;
  // The fetched version differs from the installed one.
  std::function<void(const std::string& remoteVersion)> newerVersion;
  // Just before depm or sala is replaced.
  std::function<void(const std::string& name)> release;
};

struct VersionCheckResult {
  bool ok = false;
  std::string marker;  // "!" settings, "!D" agency file, "!S" salary file: the step reached
  std::string error;   // what failed
  ServerSettings server;
  std::vector<std::string> replaced;  // "depm", "sala"
  bool salaryTableKnown = false;      // Srv.ini gave a sala value
};

// Srv.ini, the version, then depm and sala, as the check at start-up does.
VersionCheckResult RunVersionCheck(const std::filesystem::path& programFolder, const BureauSites& sites,
                                   const VersionCheckHooks& hooks);

// "版本檢查失敗！請確定是否已連上網路，或直接連到<site> 看是否有新的版本<marker>"
std::string VersionCheckFailedMessage(const std::string& webSite, const std::string& marker);

// ---- Contact numbers ------------------------------------------------------------

// "/Contact/Contact.aspx?DCode=" + the code (percent-encoded where needed).
std::string ContactPagePath(std::string_view agencyCode);

// The numbers of the contact page. The page gives the business section's
// numbers after "本局業務組", or one number per staff group after
// "政務人員", "公務人員" and "教育人員" (group holds the marker then); the
// information office's after "本局資訊室".
struct ContactNumbers {
  std::vector<std::pair<std::string, std::string>> business;  // number, group ("" without groups)
  std::string it;
};
ContactNumbers ParseContactPage(std::string_view page);

// "業務組服務電話:" with the numbers ("<n>(<group>)" per group), two blanks
// between; "資訊室服務電話:" with the office's number.
std::string BusinessPhonesText(const ContactNumbers& numbers);
std::string ItPhoneText(const ContactNumbers& numbers);
// The texts while offline: the bureau's published numbers.
std::string OfflineBusinessPhonesText();
std::string OfflineItPhoneText();

ContactNumbers FetchContactNumbers(const BureauSites& sites, std::string_view agencyCode,
                                   const Transfer& transfer = {});

}  // namespace wm
