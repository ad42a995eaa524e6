/*
 * Wraps libcurl for the program's network calls. A NetHandle owns one easy handle, set up with its
 * own error buffer, no signals, a protocol list and no redirects. The caller applies Limit and
 * TrustOnly, runs the transfer through get(), and on failure passes the code to Describe. Describe
 * joins the library text from Detail onto the sentence from NetworkFailureText, whose server name
 * UrlHost can take from the URL.
 */
#include "net/Net.h"

#include <algorithm>
#include <mutex>

namespace wm {

namespace {

// call_once runs the global start exactly once, even when several threads build their first
// handles at the same time.
void StartOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

NetHandle::NetHandle(const char* protocols) {
  StartOnce();
  h_ = curl_easy_init();
  if (!h_) throw NetStartError();
  // The buffer is a member, so it stays valid as long as the handle that writes into it.
  curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 0L);
}

NetHandle::~NetHandle() {
  if (h_) curl_easy_cleanup(h_);  // closes an open connection (FTP and SMTP say QUIT)
}

void NetHandle::Limit(const NetTimeouts& t) {
  curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT_MS, t.connectMs);
  curl_easy_setopt(h_, CURLOPT_TIMEOUT_MS, t.totalMs);
  if (t.idleMs > 0) {
    // Fewer than one byte a second for that long: the transfer has stalled.
    curl_easy_setopt(h_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The idle limit is rounded up to whole seconds: 1500 ms gives 2, and 1 ms gives 1.
    curl_easy_setopt(h_, CURLOPT_LOW_SPEED_TIME, std::max(1L, (t.idleMs + 999) / 1000));
  }
}

void NetHandle::TrustOnly(const std::string& caFile) {
  if (!caFile.empty()) curl_easy_setopt(h_, CURLOPT_CAINFO, caFile.c_str());
}

std::string NetHandle::Detail(CURLcode code) const {
  // An empty buffer means libcurl left no message, so the generic text for the code is used. The
  // code number is appended either way, as in "...(28)".
  const std::string text = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
  return text + " (" + std::to_string(static_cast<int>(code)) + ")";
}

std::string NetHandle::Describe(CURLcode code, const std::string& server) const {
  return NetworkFailureText(code, server, Detail(code));
}

std::string UrlHost(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  // A bracketed address such as "[::1]:21" returns "::1" here, before the colon step would cut
  // inside it.
  if (!host.empty() && host.front() == '[') return host.substr(1, host.find(']') - 1);
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) host.erase(colon);
  return host;
}

std::string NetworkFailureText(int curlCode, const std::string& server, const std::string& detail) {
  // With an empty server, the sentence speaks of the server without naming it.
  const std::string at = server.empty() ? std::string("伺服器") : "伺服器 " + server;
  std::string sentence;
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      sentence = "找不到" + at + "，請確認網路連線與伺服器名稱";
      break;
    case CURLE_COULDNT_CONNECT:
      sentence = "無法連上" + at + "（伺服器沒有回應或網路不通），請確認電腦可連上網路後再試";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      sentence = "連線逾時：" + at + " 在時限內沒有回應，請稍後再試";
      break;
    case CURLE_LOGIN_DENIED:
      sentence = at + " 拒絕登入：帳號或密碼不正確，請確認帳號設定";
      break;
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
      sentence = "與" + at + " 建立安全通道（TLS）失敗";
      break;
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
      sentence = at + " 拒絕存放檔案";
      break;
    case CURLE_GOT_NOTHING:
      sentence = at + " 未傳回任何資料就結束連線，請稍後再試";
      break;
    case CURLE_PARTIAL_FILE:
      sentence = "傳輸中斷：與" + at + " 的連線中途斷開，檔案未完整傳完，請稍後再試";
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
      sentence = "傳輸中斷：與" + at + " 的連線中途斷開，請稍後再試";
      break;
    case CURLE_READ_ERROR:
      sentence = "無法讀取要傳送的檔案";
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      sentence = at + " 的回應無法辨識";
      break;
    default:
      sentence = "與" + at + " 的網路傳輸失敗";
  }
  // An empty detail leaves only the sentence.
  return detail.empty() ? sentence : sentence + "\n詳細：" + detail;
}

}  // namespace wm
