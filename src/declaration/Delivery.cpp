/*
 * Loads the bureau's connection settings from Cli.ini, prepares the declaration file and delivers
 * it by folder copy, FTP or mail, then keeps a log of each delivery and builds the addresses of
 * the bureau's web pages. PrepareDeclaration writes the file, reads it back through the
 * declaration reader and hashes it; a delivery function then takes that file and its path. Mail
 * goes through ReadMailSettings, then ChooseMailAccount, then SendDeclarationMail or
 * TestMailConnection. Each network call opens its own Easy handle, and MailLogin must run on it
 * before the mail is sent. RecordDelivery and ReadDeliveries share the DELIVLOG table and its time
 * format.
 */
#include "declaration/Delivery.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "common/Clock.h"
#include "common/Crypto.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/SecretStore.h"
#include "common/Settings.h"
#include "declaration/DeclarationReader.h"
#include "declaration/DeclarationWriter.h"
#include "net/Net.h"
#include "store/Db.h"
#include "store/FileErrors.h"
#include "store/SafeFiles.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs, CR and LF from both ends; a text of blanks only gives an empty string.
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Reads the key from section "bureau". An empty value or one that is not a number gives fallback.
// std::stoi takes a leading number, so "30s" gives 30, and a value outside int range throws
// out_of_range, which is caught and also gives fallback.
int IntSetting(const IniFile& ini, const char* key, int fallback) {
  const std::string v = Trim(ini.Get("bureau", key));
  if (v.empty()) return fallback;
  try {
    return std::stoi(v);
  } catch (const std::exception&) {
    return fallback;
  }
}

// Compares without case: only "1", "yes" and "true" are true, so a missing key or any other word
// reads as false.
bool BoolSetting(const IniFile& ini, const char* key) {
  std::string v = Trim(ini.Get("bureau", key));
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "yes" || v == "true";
}

// ---- The network ------------------------------------------------------------------

// A handle for the bureau's FTP and mail servers under the deployment's
// time-outs and certificates.
struct Easy : NetHandle {
  explicit Easy(const BureauSettings& b) : NetHandle("ftp,smtp") {
    Limit({b.connectTimeoutMs, 0, b.timeoutMs});
    TrustOnly(b.caFile);
  }
  // The raw curl handle, taken once at construction and used by every curl_easy_setopt on this
  // connection.
  CURL* const h = get();
};

// Brackets an IPv6 literal so that its port stays apart: "::1" and 21 give "[::1]:21", "ftp.host"
// gives "ftp.host:21". A host that already starts with '[' is kept as it is.
std::string HostPort(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos && host.front() != '[';
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Percent-encodes each byte outside the unreserved URL characters, keeping '/' so that a folder of
// several levels stays a path: a space becomes "%20" and a non-ASCII byte 0xE4 becomes "%E4".
std::string EscapePath(std::string_view segment) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Owns the open file for the upload and closes it when TryFtp returns or throws; a file that
// cannot be opened throws UserError.
struct FileReader {
  std::FILE* f = nullptr;
  explicit FileReader(const fs::path& p) : f(std::fopen(p.c_str(), "rb")) {
    if (!f) throw UserError("無法讀取申報檔 " + p.string());
  }
  ~FileReader() {
    if (f) std::fclose(f);
  }
};

// libcurl's read callback: hands on fread's count, and the 0 returned at end of file ends the
// upload.
size_t ReadFromFile(char* buffer, size_t size, size_t n, void* user) {
  return std::fread(buffer, size, n, static_cast<FileReader*>(user)->f);
}

// Refused means the server turned the store down and is not retried; only TransferError may lead
// to a second attempt without TLS.
enum class FtpAttempt { Stored, Refused, TransferError };

struct FtpTry {
  FtpAttempt outcome = FtpAttempt::Stored;
  std::string error;
};

// One attempt: log in, then store. A failed login throws UserError.
FtpTry TryFtp(const BureauSettings& b, const fs::path& file, bool tls, const StatusReport& status) {
  // Two requests on one handle: a NOBODY request to the root that connects and logs in (its
  // failure throws UserError, which UploadByFtp does not retry), then the upload itself.
  Easy e(b);
  const std::string root = "ftp://" + HostPort(b.ftpHost, b.ftpPort) + "/";
  curl_easy_setopt(e.h, CURLOPT_USERNAME, b.ftpUser.c_str());
  curl_easy_setopt(e.h, CURLOPT_PASSWORD, b.ftpPassword.c_str());
  curl_easy_setopt(e.h, CURLOPT_USE_SSL, tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
  // One CWD to the whole folder path, then the store, rather than one CWD per level.
  curl_easy_setopt(e.h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));

  if (status) status("連線中請稍後....");
  curl_easy_setopt(e.h, CURLOPT_URL, root.c_str());
  curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
  CURLcode rc = curl_easy_perform(e.h);
  if (rc != CURLE_OK) throw UserError("連線失敗,請確定電腦可連上FTP(" + b.ftpHost + ")\n" + e.Describe(rc, b.ftpHost));

  if (status) status("連線成功,傳輸中請稍後....");
  // Leading and trailing slashes and backslashes are removed and backslashes become '/':
  // "\in\agency\" gives "in/agency", and an empty folder stores at the root.
  std::string dir = b.serverDir;
  while (!dir.empty() && (dir.front() == '/' || dir.front() == '\\')) dir.erase(0, 1);
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  for (char& c : dir)
    if (c == '\\') c = '/';
  const std::string url = root + (dir.empty() ? "" : EscapePath(dir) + "/") + EscapePath(file.filename().string());
  FileReader reader(file);
  std::error_code ec;
  // A size that cannot be read is not fatal: the upload then goes on without announcing its
  // length.
  const auto size = fs::file_size(file, ec);
  // NOBODY must be cleared, or the handle would send no data for the upload.
  curl_easy_setopt(e.h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e.h, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(e.h, CURLOPT_READDATA, &reader);
  if (!ec) curl_easy_setopt(e.h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  rc = curl_easy_perform(e.h);
  if (rc == CURLE_OK) return {FtpAttempt::Stored, {}};
  // The server answered the store (or the change of folder) with a refusal.
  if (rc == CURLE_UPLOAD_FAILED || rc == CURLE_REMOTE_ACCESS_DENIED)
    return {FtpAttempt::Refused, e.Describe(rc, b.ftpHost)};
  return {FtpAttempt::TransferError, e.Describe(rc, b.ftpHost)};
}

// An RFC 2047 encoded word, so that a non-ASCII subject reaches the recipient intact.
std::string Base64Header(std::string_view text) {
  return "=?UTF-8?B?" + Base64Encode(text) + "?=";
}

// Connects and authenticates with a NOBODY request, which sends no mail, then clears NOBODY so
// that the next perform on the same handle sends the message; callers set the mail options only
// after this.
void MailLogin(Easy& e, const BureauSettings& b, const MailAccount& a) {
  const std::string url = "smtp://" + HostPort(a.host, a.port);
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  const bool login = !a.user.empty();
  if (login) {
    curl_easy_setopt(e.h, CURLOPT_USERNAME, a.user.c_str());
    curl_easy_setopt(e.h, CURLOPT_PASSWORD, a.password.c_str());
  }
  // STARTTLS whenever the server offers it. Without it libcurl stops after
  // EHLO (CURLUSESSL_ALL), before any AUTH, unless the clerk allowed the
  // password in the clear (or there is no login) and the deployment does not
  // require TLS. A failed handshake is never retried in the clear.
  const bool plainAllowed = !b.mailRequireTls && (!login || a.allowPlainLogin);
  curl_easy_setopt(e.h, CURLOPT_USE_SSL,
                   plainAllowed ? static_cast<long>(CURLUSESSL_TRY) : static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
  const CURLcode rc = curl_easy_perform(e.h);
  // The message depends on why TLS was demanded: the deployment requires it, or a login without
  // leave to send the password in the clear needs STARTTLS.
  if (rc == CURLE_USE_SSL_FAILED)
    throw MailConnectError(b.mailRequireTls ? kMailTlsRequired : kMailNeedsStarttls, e.Describe(rc, a.host));
  if (rc != CURLE_OK) throw MailConnectError(e.Describe(rc, a.host));
  curl_easy_setopt(e.h, CURLOPT_NOBODY, 0L);
}

// Prefixes of the stored mail password: "P:" before the protected form, "S:" before the identifier
// of the desktop's secret store; a value with neither is the password itself.
const char* const kPasswordMark = "P:";
const char* const kSecretMark = "S:";

}  // namespace

// ---- Settings -------------------------------------------------------------------------

BureauSettings LoadBureauSettings(const fs::path& programFolder) {
  // A missing file, a path that is not a regular file and a file that fails to load all give the
  // same UserError. Keys that are absent keep the BureauSettings defaults.
  const fs::path file = programFolder / "Cli.ini";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw UserError(kSettingsFileFaulty);
  IniFile ini;
  try {
    ini.Load(file);
  } catch (const std::exception&) {
    throw UserError(kSettingsFileFaulty);
  }
  BureauSettings b;
  b.ftpHost = Trim(ini.Get("ftpset", "FTPHOST"));
  b.serverDir = Trim(ini.Get("ftpset", "SERVERDIR"));
  b.ftpPort = IntSetting(ini, "FtpPort", b.ftpPort);
  b.ftpUser = Trim(ini.Get("bureau", "FtpUser", b.ftpUser));
  b.caFile = Trim(ini.Get("bureau", "FtpCaFile"));
  // A relative certificate file is taken from the program folder, not from the working folder.
  if (!b.caFile.empty() && fs::path(b.caFile).is_relative()) b.caFile = (programFolder / b.caFile).string();
  b.baseUrl = Trim(ini.Get("bureau", "BaseUrl"));
  while (!b.baseUrl.empty() && b.baseUrl.back() == '/') b.baseUrl.pop_back();
  b.mailHost = Trim(ini.Get("bureau", "SmtpHost"));
  b.mailPort = IntSetting(ini, "SmtpPort", b.mailPort);
  b.mailRequireTls = BoolSetting(ini, "SmtpRequireTls");
  b.mailUser = Trim(ini.Get("bureau", "MailUser", b.mailUser));
  b.mailbox = Trim(ini.Get("bureau", "Mailbox", b.mailbox));
  b.connectTimeoutMs = IntSetting(ini, "ConnectTimeoutMs", static_cast<int>(b.connectTimeoutMs));
  b.timeoutMs = IntSetting(ini, "TimeoutMs", static_cast<int>(b.timeoutMs));
  // The passwords: the deployment's own when Cli.ini gives them, else the
  // program's settings.
  SecuritySettings defaults = Security();
  const SecuritySettings s = LoadSecuritySettings(ini);
  // Each password is chosen by whether its key appears in [security], not by its value.
  b.ftpPassword = ini.Has("security", "BureauFtpPassword") ? s.bureauFtpPassword : defaults.bureauFtpPassword;
  b.mailPassword = ini.Has("security", "BureauMailPassword") ? s.bureauMailPassword : defaults.bureauMailPassword;
  return b;
}

// ---- The file -------------------------------------------------------------------------

PreparedDeclaration PrepareDeclaration(Db& main, const WorkMonth& workMonth, const fs::path& folder) {
  PreparedDeclaration p;
  p.file = WriteDeclarationFile(main, workMonth, folder);
  p.fileName = p.file.filename().string();
  p.workMonth = workMonth.text();
  try {
    const Declaration d = ReadDeclarationFile(p.file);
    if (d.workMonth != workMonth)
      throw DeclarationFormatError(1, 5, "header month " + d.workMonth + " is not " + workMonth.text());
    p.changeLines = d.changes.size();
  } catch (const DeclarationFormatError& e) {
    std::string where =
        e.line() ? "第 " + std::to_string(e.line()) + " 行第 " + std::to_string(e.column()) + " 欄：" : std::string();
    throw UserError("申報檔檢查有誤，未傳送：" + where + e.message());
  } catch (const std::runtime_error& e) {
    throw UserError(std::string("申報檔檢查有誤，未傳送：") + e.what());
  }
  // The hash of the file as written; an empty result means the file could not be read.
  p.sha512 = FileHash(p.file);
  if (p.sha512.empty()) throw UserError("無法讀取申報檔 " + p.file.string());
  return p;
}

// ---- The delivery log -----------------------------------------------------------------

void RecordDelivery(Db& main, DeliveryRecord r, const Clock& clock) {
  // Without a time, the clock's present time is written as "YYYY-MM-DD hh:mm:ss", a form whose
  // text order is time order, which the order by in ReadDeliveries uses.
  if (r.when.empty()) {
    const CivilTime t = clock.Now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.hour,
                  t.minute, t.second);
    r.when = buf;
  }
  main.Exec(
      "insert into DELIVLOG (DWHEN, DHOW, DPRDT, DFILE, DHASH, DOK, DOUTCOME) "
      "values (:when, :how, :prdt, :file, :hash, :ok, :outcome)",
      {{":when", r.when},
       {":how", r.how},
       {":prdt", r.workMonth},
       {":file", r.fileName},
       {":hash", r.sha512},
       {":ok", r.ok ? "Y" : "N"},
       {":outcome", r.outcome}});
}

std::vector<DeliveryRecord> ReadDeliveries(Db& main, std::string_view workMonth) {
  std::vector<DeliveryRecord> list;
  // An empty workMonth lists every month. Newest first; within the same second, rowid puts the
  // later insert first.
  auto st = main.Prepare(
      "select DWHEN, DHOW, DPRDT, DFILE, DHASH, DOK, DOUTCOME from DELIVLOG "
      "where :prdt = '' or DPRDT = :prdt order by DWHEN desc, rowid desc");
  st.Bind(":prdt", workMonth);
  while (st.Step()) {
    DeliveryRecord r;
    r.when = st.Text("DWHEN");
    r.how = st.Text("DHOW");
    r.workMonth = st.Text("DPRDT");
    r.fileName = st.Text("DFILE");
    r.sha512 = st.Text("DHASH");
    r.ok = st.Text("DOK") == "Y";
    r.outcome = st.Text("DOUTCOME");
    list.push_back(std::move(r));
  }
  return list;
}

// A code it does not know is shown as it is.
std::string DeliveryWayText(std::string_view how) {
  if (how == kHowFolder) return "磁片申報";
  if (how == kHowFtp) return "網路申報";
  if (how == kHowWeb) return "網頁上傳";
  if (how == kHowMail) return "電子郵件申報";
  return std::string(how);
}

// ---- Folder copy ----------------------------------------------------------------------

fs::path CopyTarget(std::string_view folderText, std::string_view fileName) {
  std::string folder(folderText);
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return fs::path(folder + std::string(fileName));
}

// The folder is checked first, so a removed disk gets its own message. The copy is written beside
// the target as ".part", read back and compared byte for byte, and only then renamed over the
// target; on any failure the ".part" file is removed.
void CopyDeclaration(const fs::path& source, const fs::path& target) {
  const auto fail = [&](const std::string& reason) {
    return UserError("複製申報檔到 " + target.string() + " 失敗：" + reason);
  };
  std::error_code ec;
  if (!fs::is_directory(target.parent_path(), ec)) throw fail("找不到資料夾（磁碟可能已移除）");
  std::ifstream in(source, std::ios::binary);
  if (!in) throw fail("無法讀取 " + source.string());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::path beside = target;
  beside += ".part";
  try {
    WriteOwnerOnlyFile(beside, bytes);
    std::ifstream back(beside, std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    if (read != bytes) throw std::runtime_error("複製後的檔案內容不符");
    PublishFile(beside, target);
  } catch (const std::exception& e) {
    RemoveEntry(beside);
    throw fail(FileFailureSentence(e));
  }
}

// ---- FTP ------------------------------------------------------------------------------

FtpResult UploadByFtp(const BureauSettings& bureau, const fs::path& file, bool tls, const StatusReport& status) {
  // Only a transfer that breaks under TLS is tried again, once, in plain FTP, and that is told in
  // the message. A failed login throws at once. A refusal returns stored false with the server's
  // words, while a transfer error that remains throws DeliveryError.
  FtpResult result;
  FtpTry t = TryFtp(bureau, file, tls, status);
  if (t.outcome == FtpAttempt::TransferError && tls) {
    // The protected transfer broke: once more in plain FTP.
    result.plainRetry = true;
    t = TryFtp(bureau, file, false, status);
  }
  if (t.outcome == FtpAttempt::TransferError) throw DeliveryError(t.error);
  result.stored = t.outcome == FtpAttempt::Stored;
  result.message = result.stored ? "傳輸完成" : "傳輸失敗";
  if (result.plainRetry) result.message += std::string("；") + kSentWithoutTls;
  if (!result.stored) result.message += "\n" + t.error;
  return result;
}

// ---- Mail -----------------------------------------------------------------------------

MailSettings ReadMailSettings(Db& main) {
  // No row gives the defaults. substr(2) drops the two-character mark. A secret the store cannot
  // give sets passwordUnreadable; a protected form that cannot be undone leaves the password empty
  // without that flag.
  MailSettings s;
  auto st = main.Prepare("select * from SetMail limit 1");
  if (st.Step()) {
    s.server = st.Text("MAILSRV");
    s.user = st.Text("USER");
    const std::string stored = st.Text("PASSWORD");
    if (stored.rfind(kSecretMark, 0) == 0) {
      const SecretLookup found = LookupSecret(stored.substr(2));
      if (found.status == SecretStatus::Found)
        s.password = found.secret;
      else
        s.passwordUnreadable = true;
    } else if (stored.rfind(kPasswordMark, 0) == 0) {
      try {
        s.password = UnprotectString(std::string_view(stored).substr(2));
      } catch (const std::exception&) {
        s.password.clear();
      }
    } else {
      s.password = stored;  // an older release kept it in clear
    }
    s.email = st.Text("EMAIL");
    // A row of an older release has no PLAINAUTH until the agency is opened.
    s.allowPlainLogin = st.HasColumn("PLAINAUTH") && st.Text("PLAINAUTH") == "Y";
  }
  return s;
}

// A non-empty password goes to the desktop store under the row's existing identifier, so that a
// change replaces the entry; if the store refuses it, the protected form is kept in the row. An
// empty password stores an empty value.
void SaveMailSettings(Db& main, const MailSettings& s) {
  const std::string before = main.QueryText("select PASSWORD from SetMail limit 1").value_or("");
  const std::string oldSecret = before.rfind(kSecretMark, 0) == 0 ? before.substr(2) : std::string();
  // The desktop's store when it takes the password (under the row's own
  // identifier, so a change replaces it), else the protected form.
  std::string stored;
  std::string newSecret;
  if (!s.password.empty()) {
    const std::string id = oldSecret.empty() ? RandomAlnum(24) : oldSecret;
    const std::string label = "退撫申報 電子郵件密碼 " + Trim(s.user) + "@" + Trim(s.server);
    if (StoreSecret(id, label, s.password)) {
      stored = kSecretMark + id;
      if (oldSecret.empty()) newSecret = id;
    } else {
      stored = kPasswordMark + ProtectString(s.password);
    }
  }
  try {
    Transaction tx(main);
    // Makes sure a row exists; the update has no where clause, so it sets every row of SetMail.
    if (main.QueryInt("select count(*) from SetMail").value_or(0) == 0)
      main.Exec("insert into SetMail (MAILSRV, USER, EMAIL, PASSWORD) values ('', '', '', '')");
    main.Exec("update SetMail set MAILSRV = :srv, USER = :user, PASSWORD = :pw, EMAIL = :email, PLAINAUTH = :plain",
              {{":srv", s.server},
               {":user", s.user},
               {":pw", stored},
               {":email", s.email},
               {":plain", s.allowPlainLogin ? "Y" : "N"}});
    tx.Commit();
  } catch (...) {
    // A secret created for this save is forgotten when the row could not be written; a reused
    // identifier is left in the store.
    if (!newSecret.empty()) ForgetSecret(newSecret);  // no row names it
    throw;
  }
  // The row no longer names the old secret: leave none behind.
  if (!oldSecret.empty() && stored != kSecretMark + oldSecret) ForgetSecret(oldSecret);
}

// The port always comes from the deployment. A server and user equal to the deployment's, or both
// empty, use the deployment's account and password. Otherwise the clerk's own are used, and a
// stored secret that could not be read with no password typed throws.
MailAccount ChooseMailAccount(const BureauSettings& bureau, const MailSettings& s) {
  MailAccount a;
  a.port = bureau.mailPort;
  a.allowPlainLogin = s.allowPlainLogin;
  const std::string server = Trim(s.server);
  const std::string user = Trim(s.user);
  if (!bureau.mailHost.empty() && server == bureau.mailHost && user == bureau.mailUser) {
    a.host = bureau.mailHost;
    a.user = bureau.mailUser;
    a.password = bureau.mailPassword;
    a.bureauDefault = true;
    return a;
  }
  if (server.empty() && user.empty()) {
    // Nothing set: the defaults.
    a.host = bureau.mailHost;
    a.user = bureau.mailUser;
    a.password = bureau.mailPassword;
    a.bureauDefault = true;
    return a;
  }
  if (s.passwordUnreadable && Trim(s.password).empty()) throw UserError(kMailPasswordUnreadable);
  a.host = server;
  a.user = user;
  a.password = Trim(s.password);
  return a;
}

// Only connects and logs in; no mail is sent.
void TestMailConnection(const BureauSettings& bureau, const MailAccount& account) {
  if (account.host.empty()) throw MailConnectError(kNoMailServer);
  Easy e(bureau);
  MailLogin(e, bureau, account);
}

// The message is an empty text part and the file as a base64 attachment. When the file cannot be
// attached, nothing is sent and that error is thrown. The MIME data and both lists are freed
// before any throw.
void SendDeclarationMail(const BureauSettings& bureau, const MailAccount& account, const std::string& from,
                         const fs::path& file) {
  if (account.host.empty()) throw MailConnectError(kNoMailServer);
  Easy e(bureau);
  MailLogin(e, bureau, account);
  const std::string sender = "<" + Trim(from) + ">";
  const std::string recipient = "<" + bureau.mailbox + ">";
  curl_easy_setopt(e.h, CURLOPT_MAIL_FROM, sender.c_str());
  curl_slist* rcpt = curl_slist_append(nullptr, recipient.c_str());
  curl_easy_setopt(e.h, CURLOPT_MAIL_RCPT, rcpt);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Subject: " + Base64Header(kMailSubject)).c_str());
  headers = curl_slist_append(headers, ("From: " + sender).c_str());
  headers = curl_slist_append(headers, ("To: " + recipient).c_str());
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, headers);
  curl_mime* mime = curl_mime_init(e.h);
  curl_mimepart* body = curl_mime_addpart(mime);
  curl_mime_data(body, "", CURL_ZERO_TERMINATED);
  curl_mime_type(body, "text/plain");
  curl_mimepart* attachment = curl_mime_addpart(mime);
  CURLcode rc = curl_mime_filedata(attachment, file.c_str());
  if (rc == CURLE_OK) {
    curl_mime_filename(attachment, file.filename().c_str());
    curl_mime_type(attachment, "application/octet-stream");
    curl_mime_encoder(attachment, "base64");
    curl_easy_setopt(e.h, CURLOPT_MIMEPOST, mime);
    rc = curl_easy_perform(e.h);
  }
  const std::string error = rc == CURLE_OK ? std::string() : e.Describe(rc, account.host);
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(rcpt);
  if (rc != CURLE_OK) throw DeliveryError(error);
}

// ---- The bureau's pages ---------------------------------------------------------------

std::string EncodeAgencyCodeForQuery(std::string_view code) {
  std::string out;
  for (size_t i = 0; i < code.size(); ++i)
    out += static_cast<char>(static_cast<unsigned char>(code[i]) + 15 + 2 * static_cast<int>(i + 1));
  return out;
}

// Draws again until the value modulo 100000000 is at least 9999999, so the result lies from
// 9999999 to 99999999.
uint32_t DrawQueryNumber(const std::function<uint32_t()>& draw) {
  for (;;) {
    const uint32_t n = draw() % 100000000u;
    if (n >= 9999999u) return n;
  }
}

// The number is followed by the encoded agency code, and every byte that is not a letter or digit
// is percent-encoded: 12345678 with code "00" gives File=12345678AC.
std::string DeclarationQueryAddress(std::string_view baseUrl, std::string_view agencyCode, uint32_t number) {
  std::string value = std::to_string(number) + EncodeAgencyCodeForQuery(agencyCode);
  std::string escaped;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : value) {
    if (std::isalnum(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 15];
    }
  }
  return std::string(baseUrl) + "/TransOk/TransChk.aspx?File=" + escaped;
}

std::string UploadPageAddress(std::string_view baseUrl) {
  return std::string(baseUrl) + "/uploads/default.aspx";
}

}  // namespace wm
