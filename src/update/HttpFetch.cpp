/*
 * Runs one libcurl transfer through a multi handle, so the waiting loop can call the caller's poll
 * between short waits. Received bytes pass through Sink, which enforces maxBytes, reports size and
 * progress to the Transfer callbacks, and hands each chunk to a put function. HttpGet's put
 * appends to a string, and HttpGetToFile's writes to a PendingFile, which is discarded on any
 * failure. After the loop, Fetch turns the outcome into at most one exception, checking abort,
 * size, put failure, curl error and status in that order.
 */
#include "update/HttpFetch.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "net/Net.h"
#include "store/SafeFiles.h"

namespace wm {

namespace {

// State shared between Fetch and the Write callback through CURLOPT_WRITEDATA. It lives on Fetch's
// stack for the length of the transfer.
struct Sink {
  std::function<void(std::string_view)> put;
  int64_t maxBytes = 0;
  int64_t received = 0;
  bool tooLarge = false;
  std::exception_ptr failed;  // put threw
  const Transfer* transfer = nullptr;
  bool begun = false;
  CURL* h = nullptr;

  // Runs once, on the first chunk, when the headers and so the announced length are known. libcurl
  // reports -1 for an unannounced length, which never exceeds maxBytes, and begin then receives 0.
  // Example: an announced 20 MB against a 10 MB limit sets tooLarge, so the first chunk is already
  // refused.
  void Begin() {
    if (begun) return;
    begun = true;
    curl_off_t size = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    if (size > maxBytes) tooLarge = true;  // announced longer: refused before a byte is kept
    if (transfer->begin) transfer->begin(size > 0 ? static_cast<int64_t>(size) : 0);
  }
};

// Returning less than it was given breaks the transfer off.
size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // Begin runs before the size checks, so begin is reported even for an answer that is then
  // refused.
  sink->Begin();
  const size_t n = size * count;
  if (sink->tooLarge) return 0;
  // Compares n with the room left instead of adding it to received, so the sum cannot overflow.
  // Example: maxBytes 100 and received 90 leave room for 10; a 20-byte chunk is refused whole.
  if (static_cast<int64_t>(n) > sink->maxBytes - sink->received) {
    sink->tooLarge = true;
    return 0;
  }
  // An exception must not cross libcurl's C frames, so it is stored here and rethrown by Fetch
  // after the handle is removed.
  try {
    sink->put(std::string_view(data, n));
  } catch (...) {
    sink->failed = std::current_exception();
    return 0;
  }
  sink->received += static_cast<int64_t>(n);
  if (sink->transfer->work) sink->transfer->work(sink->received);
  return n;
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

std::string JoinUrl(const std::string& base, const std::string& path) {
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  if (!path.empty() && path.front() != '/') b += '/';
  return b + path;
}

ResponseTooLarge::ResponseTooLarge(const std::string& url, int64_t limit)
    : HttpError("伺服器傳回的資料超過 " + std::to_string(limit) + " 位元組的上限，已拒收 (" + url + ")", false),
      limit_(limit) {}

namespace {

void Fetch(const std::string& url, const HttpLimits& limits, int64_t maxBytes, const Transfer& transfer,
           std::function<void(std::string_view)> put) {
  NetHandle easy("http,https");
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw HttpError(NetStartError().what(), true);
  CURL* h = easy.get();
  Sink sink;
  sink.put = std::move(put);
  sink.maxBytes = maxBytes;
  sink.transfer = &transfer;
  sink.h = h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  easy.Limit({limits.connectTimeoutMs, limits.readTimeoutMs, 0});
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_multi_add_handle(multi.get(), h);

  bool aborted = false;
  int running = 1;
  // perform advances the transfer without blocking. poll is asked before each wait of up to 40 ms.
  // A failing perform leaves the loop, and the outcome is then taken from the messages.
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (!running) break;
    if (transfer.poll && !transfer.poll()) {
      aborted = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 40, nullptr);
  }
  CURLcode rc = CURLE_OK;
  int left = 0;
  // rc keeps the result of the last CURLMSG_DONE message. If none arrived, as after an abort, it
  // stays CURLE_OK.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi.get(), h);
  // end pairs with begin: it is called exactly when begin was, whatever the outcome, and before
  // any throw below.
  if (sink.begun && transfer.end) transfer.end();

  if (aborted) throw HttpError("the connection was closed (" + url + ")", true, true);
  if (sink.tooLarge) throw ResponseTooLarge(url, maxBytes);
  if (sink.failed) std::rethrow_exception(sink.failed);
  if (rc != CURLE_OK) throw HttpError(easy.Describe(rc, UrlHost(url)), true);
  if (status != 200) throw HttpError("HTTP/1.1 " + std::to_string(status) + " (" + url + ")", false);
}

}  // namespace

std::string HttpGet(const std::string& url, const HttpLimits& limits, int64_t maxBytes, const Transfer& transfer) {
  std::string body;
  Fetch(url, limits, maxBytes, transfer, [&body](std::string_view bytes) { body.append(bytes); });
  return body;
}

void HttpGetToFile(const std::string& url, PendingFile& out, const HttpLimits& limits, int64_t maxBytes,
                   const Transfer& transfer) {
  // The file is closed only after a whole 200 answer. Any throw from Fetch or Close discards the
  // partial file and is rethrown.
  try {
    Fetch(url, limits, maxBytes, transfer, [&out](std::string_view bytes) { out.Write(bytes); });
    out.Close();
  } catch (...) {
    out.Discard();
    throw;
  }
}

}  // namespace wm
