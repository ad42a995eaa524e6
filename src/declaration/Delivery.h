#pragma once
// Delivering the month's declaration file to the bureau: a copy to a folder
// (a removable disk), an FTP upload (explicit TLS first when asked, one plain
// retry after a broken protected transfer), a mail with the file attached,
// or the bureau's upload page (driven by the screen's browser).
//
// Every way starts from PrepareDeclaration, which writes the file and reads
// it back through the declaration reader: a file that does not check is
// never sent. Every attempt is recorded in the agency's delivery log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/WorkMonth.h"

namespace wm {

class Clock;
class Db;

// ---- Settings -------------------------------------------------------------------

inline constexpr const char* kSettingsFileFaulty = "系統設定檔有誤!請至本局網頁下載升級版";

// Where the bureau's servers are and how to reach them: Cli.ini section
// [ftpset] (FTPHOST, SERVERDIR) and [bureau] (BaseUrl, FtpPort, FtpUser,
// FtpCaFile, SmtpHost, SmtpPort, SmtpRequireTls, MailUser, Mailbox,
// ConnectTimeoutMs, TimeoutMs); the passwords come from the security settings
// of the same file ([security] BureauFtpPassword, BureauMailPassword).
struct BureauSettings {
  std::string ftpHost;
  std::string serverDir;
  int ftpPort = 21;
  std::string ftpUser = "inp";
  std::string ftpPassword;
  std::string caFile;  // certificates trusted for the protected channels of FTP and mail instead of the system's
  std::string baseUrl;
  std::string mailHost;
  int mailPort = 25;
  // Every mail goes through STARTTLS: a server that does not offer it is
  // never used, whatever the clerk allowed (SmtpRequireTls=1, yes or true).
  bool mailRequireTls = false;
  std::string mailUser = "winmirl";  // the bureau's default mail account
  std::string mailPassword;
  std::string mailbox = "mirl-declaration@bureau.invalid";  // the recipient
  long connectTimeoutMs = 3000;
  long timeoutMs = 120000;  // the most one connection or transfer may take
};

// Reads Cli.ini of the program folder; throws UserError(kSettingsFileFaulty)
// when it is missing or cannot be read.
BureauSettings LoadBureauSettings(const std::filesystem::path& programFolder);

// ---- The file -------------------------------------------------------------------

struct PreparedDeclaration {
  std::filesystem::path file;  // in the program folder
  std::string fileName;        // the 12-character name
  std::string workMonth;
  std::string sha512;  // FileHash of the file
  size_t changeLines = 0;
};

// Writes the month's declaration file into folder and reads it back as
// check-declaration does. Throws UserError: the writer's refusals
// ("請先執行報表列印" ...), or "申報檔檢查有誤，未傳送：" with the reader's
// fault when the written file does not check.
PreparedDeclaration PrepareDeclaration(Db& main, const WorkMonth& workMonth, const std::filesystem::path& folder);

// ---- The delivery log -----------------------------------------------------------

inline constexpr const char* kHowFolder = "folder";
inline constexpr const char* kHowFtp = "ftp";
inline constexpr const char* kHowWeb = "web";
inline constexpr const char* kHowMail = "mail";

struct DeliveryRecord {
  std::string when;  // "YYYY-MM-DD HH:MM:SS"
  std::string how;   // kHow...
  std::string workMonth;
  std::string fileName;
  std::string sha512;
  bool ok = false;
  std::string outcome;  // the message the clerk saw
};

void RecordDelivery(Db& main, DeliveryRecord record, const Clock& clock);
// Newest first; workMonth empty: every month.
std::vector<DeliveryRecord> ReadDeliveries(Db& main, std::string_view workMonth = {});
// "copy" / "FTP" ... in the clerk's words.
std::string DeliveryWayText(std::string_view how);

// ---- Folder copy ----------------------------------------------------------------

// The target of a copy: folderText followed by the name, one separator
// between ("C:\" or "/media/usb/" keep theirs).
std::filesystem::path CopyTarget(std::string_view folderText, std::string_view fileName);

// Copies the file to target: written beside it first and renamed into place
// once complete and read back equal, so an existing file of that name is
// replaced only by a whole copy. Throws UserError "複製申報檔到 <target>
// 失敗：<reason>" when anything fails (nothing is left beside the target).
void CopyDeclaration(const std::filesystem::path& source, const std::filesystem::path& target);

// ---- FTP ------------------------------------------------------------------------

// A failed transfer (not a refusal): the curl text.
class DeliveryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kSentWithoutTls = "安全通道傳輸中斷，本次已改以一般（未加密）傳輸送出";

struct FtpResult {
  bool stored = false;      // false: the server refused the file ("傳輸失敗")
  bool plainRetry = false;  // the protected transfer broke and plain FTP was used
  std::string message;      // "傳輸完成" or "傳輸失敗" (and the server's refusal); after a plain
                            // retry "；" and kSentWithoutTls
};

using StatusReport = std::function<void(const std::string&)>;

// Logs in (TLS first when tls), changes to "/" + serverDir and stores the
// file under its own name. A failed login throws UserError "連線失敗,請確定
// 電腦可連上FTP(<host>)" and is never retried; a transfer error of the
// protected attempt is retried once without TLS; a transfer error otherwise
// throws DeliveryError. status gets "連線中請稍後....", "連線成功,傳輸中請稍後....".
FtpResult UploadByFtp(const BureauSettings& bureau, const std::filesystem::path& file, bool tls,
                      const StatusReport& status = {});

// ---- Mail -----------------------------------------------------------------------

inline constexpr const char* kMailConnectFailed = "電子郵件伺服器連線失敗 請檢查設定";
inline constexpr const char* kNoMailServer = "尚未設定電子郵件伺服器，請先至電子郵件設定輸入";
inline constexpr const char* kMailSubject = "人員異動資料傳輸";

// The server offers no STARTTLS: the login is not sent in the clear unless
// the clerk allowed it in the mail settings, and never when the deployment
// requires TLS.
inline constexpr const char* kMailNeedsStarttls =
    "郵件伺服器未提供加密連線(STARTTLS)，為保護密碼未登入；如確需以未加密方式登入，請於電子郵件設定勾選允許未加密登入";
inline constexpr const char* kMailTlsRequired =
    "郵件伺服器未提供加密連線(STARTTLS)"
    "；依本局設定，郵件須以加密連線傳送，因此未登入也未寄出，請洽資訊人員確認郵件伺服器設定";

inline constexpr const char* kMailPasswordUnreadable =
    "電子郵件密碼存放在桌面的密碼鑰匙圈中，目前無法讀取；請登入桌面並解鎖鑰匙圈後再試，或至電子郵件設定重新輸入密碼";

// The SetMail row. The password is kept in the desktop's secret store when
// the session offers one (the row then holds "S:" and the secret's
// identifier), else protected in the row ("P:" and ProtectString of it); a
// row of an older release holding it in clear is still read.
// allowPlainLogin (column PLAINAUTH, 'Y') lets the login go on without
// STARTTLS, the password then travelling unprotected; a row of an older
// release without it does not allow that.
struct MailSettings {
  std::string server;
  std::string user;
  std::string password;
  std::string email;
  bool allowPlainLogin = false;
  // The row names a secret that the store does not give now (locked,
  // unreachable or removed); password is then empty.
  bool passwordUnreadable = false;
};
MailSettings ReadMailSettings(Db& main);
void SaveMailSettings(Db& main, const MailSettings& settings);

struct MailAccount {
  std::string host;
  int port = 25;
  std::string user;
  std::string password;
  bool bureauDefault = false;    // the bureau's own account and password
  bool allowPlainLogin = false;  // the clerk's MailSettings::allowPlainLogin
};

// The bureau's default account when the row names the bureau's mail host and
// its default user (the stored password is then not used), else the row's
// host, user and password, each trimmed; the row's allowPlainLogin either
// way. A row whose password the secret store does not give now throws
// UserError kMailPasswordUnreadable.
MailAccount ChooseMailAccount(const BureauSettings& bureau, const MailSettings& settings);

// A failed connection or login: what() is kMailConnectFailed (or the refusal
// to log in without STARTTLS, kMailNeedsStarttls or kMailTlsRequired),
// detail() the cause (never the password).
class MailConnectError : public std::runtime_error {
 public:
  MailConnectError(const std::string& detail) : std::runtime_error(kMailConnectFailed), detail_(detail) {}
  MailConnectError(const std::string& sentence, const std::string& detail)
      : std::runtime_error(sentence), detail_(detail) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

// Connects, switches to TLS with STARTTLS whenever the server offers it
// (certificates as for FTP: BureauSettings::caFile), logs in, then leaves.
// Without STARTTLS a login goes on only when account.allowPlainLogin and not
// bureau.mailRequireTls (with no user there is no login: then only
// mailRequireTls refuses). Throws MailConnectError.
void TestMailConnection(const BureauSettings& bureau, const MailAccount& account);

// Sends one mail from `from` to the bureau's mailbox, subject kMailSubject,
// an empty body and the file attached. Throws MailConnectError when the
// connection or login fails, DeliveryError when the server refuses the mail.
void SendDeclarationMail(const BureauSettings& bureau, const MailAccount& account, const std::string& from,
                         const std::filesystem::path& file);

// ---- The bureau's pages ---------------------------------------------------------

// The agency code as the query page expects it: the character at position k
// (1 to 10) raised by 15 + 2k.
std::string EncodeAgencyCodeForQuery(std::string_view agencyCode);
// A number below 100000000 and at least 9999999, from draw (which gives
// numbers below 100000000).
uint32_t DrawQueryNumber(const std::function<uint32_t()>& draw);
// baseUrl + "/TransOk/TransChk.aspx?File=" + number + encoded code
// (percent-encoded where needed).
std::string DeclarationQueryAddress(std::string_view baseUrl, std::string_view agencyCode, uint32_t number);
std::string UploadPageAddress(std::string_view baseUrl);

}  // namespace wm
