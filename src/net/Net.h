#pragma once
// The one network layer over libcurl, for the bureau's HTTP downloads, the
// FTP upload and the mail of the declaration: the process-wide start, a
// handle that keeps libcurl's words about its last failure, one model of
// time-outs, and the clerk's sentence for a failure.
#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace wm {

// libcurl could not start (no memory, a broken installation).
class NetStartError : public std::runtime_error {
 public:
  NetStartError() : std::runtime_error("網路元件無法啟動，請重新啟動程式 (libcurl)") {}
};

// How long a connection may take, in milliseconds; 0: no limit of that kind.
struct NetTimeouts {
  long connectMs = 3000;  // to open the connection
  long idleMs = 0;        // the longest wait for the next bytes (whole seconds, at least 1)
  long totalMs = 0;       // the most the whole exchange may take
};

// One libcurl handle limited to protocols ("http,https", "ftp,smtp"), never
// following a redirect, with no signals (threads are safe).
class NetHandle {
 public:
  explicit NetHandle(const char* protocols);  // throws NetStartError
  ~NetHandle();
  NetHandle(const NetHandle&) = delete;
  NetHandle& operator=(const NetHandle&) = delete;

  CURL* get() const { return h_; }
  void Limit(const NetTimeouts& t);
  // The certificates to trust instead of the system's (empty: the system's).
  void TrustOnly(const std::string& caFile);
  // libcurl's words about code: its error buffer, else its text, and the code.
  std::string Detail(CURLcode code) const;
  // NetworkFailureText(code, server, Detail(code)).
  std::string Describe(CURLcode code, const std::string& server) const;

 private:
  CURL* h_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
};

// The clerk's sentence for a failed network call of libcurl (curlCode) with
// the server concerned: no such server, no answer, time-out, refused login,
// TLS failure, refused store, nothing sent back, broken or incomplete
// transfer, an answer that cannot be read; then "詳細：" and the library's
// text (detail).
std::string NetworkFailureText(int curlCode, const std::string& server, const std::string& detail);

// The host of a URL ("http://h:1/x" -> "h"), for the sentence.
std::string UrlHost(const std::string& url);

}  // namespace wm
