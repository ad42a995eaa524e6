#pragma once
// Plain HTTP GETs from the bureau's servers over libcurl, for the version
// check, the reference downloads, the contact page and the updater.
//
// A fetch blocks its caller but calls Transfer::poll every few tens of
// milliseconds while it waits, so that a window can keep its events flowing
// (and its watchdog timer firing); poll returning false breaks the transfer
// off as a disconnect would.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace wm {

class PendingFile;

struct HttpLimits {
  long connectTimeoutMs = 3000;  // to open the connection
  long readTimeoutMs = 5000;     // the longest wait for the next bytes
};

// A fetch that failed. network(): the connection could not be made, broke
// off, timed out or was aborted; otherwise the server answered with an
// error status.
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& text, bool network, bool aborted = false)
      : std::runtime_error(text), network_(network), aborted_(aborted) {}
  bool network() const { return network_; }
  bool aborted() const { return aborted_; }  // poll said stop

 private:
  bool network_;
  bool aborted_;
};

// An answer longer than the caller's limit (announced or as it arrived): it
// is refused as soon as that shows, and nothing of it is kept.
class ResponseTooLarge : public HttpError {
 public:
  ResponseTooLarge(const std::string& url, int64_t limit);
  int64_t limit() const { return limit_; }

 private:
  int64_t limit_;
};

struct Transfer {
  std::function<bool()> poll;                  // false: break the transfer off
  std::function<void(int64_t size)> begin;     // expected size, 0 when not announced
  std::function<void(int64_t received)> work;  // bytes received so far
  std::function<void()> end;                   // the transfer ended (whole or not)
};

// The body of url, held in memory, at most maxBytes long. Only http and
// https are followed, never a redirect. Throws HttpError (ResponseTooLarge
// for a longer answer); a body shorter than the announced length is a
// network error.
std::string HttpGet(const std::string& url, const HttpLimits& limits, int64_t maxBytes,
                    const Transfer& transfer = {});

// The body of url streamed into out, the owner-only file beside its final
// name (see PendingFile), at most maxBytes long; closed when whole, for the
// caller to check and Commit. Throws as HttpGet does, or the file's write
// error; out is then discarded (nothing is left behind).
void HttpGetToFile(const std::string& url, PendingFile& out, const HttpLimits& limits, int64_t maxBytes,
                   const Transfer& transfer = {});

// Joins a server address and a path ("http://h:1/" + "/download/x").
std::string JoinUrl(const std::string& base, const std::string& path);

}  // namespace wm
