#include "update/HttpFetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace wm {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  const Transfer* transfer = nullptr;
  bool begun = false;
  CURL* h = nullptr;

  void Begin() {
    if (begun) return;
    begun = true;
    curl_off_t size = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    if (transfer->begin) transfer->begin(size > 0 ? static_cast<int64_t>(size) : 0);
  }
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  sink->Begin();
  sink->body.append(data, size * count);
  if (sink->transfer->work) sink->transfer->work(static_cast<int64_t>(sink->body.size()));
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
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

std::string HttpGet(const std::string& url, const HttpLimits& limits, const Transfer& transfer) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) throw HttpError("libcurl could not start", true);
  CURL* h = easy.get();
  char error[CURL_ERROR_SIZE] = {};
  Sink sink;
  sink.transfer = &transfer;
  sink.h = h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  // The read time-out: a transfer that receives nothing for that long fails.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (limits.readTimeoutMs + 999) / 1000));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_multi_add_handle(multi.get(), h);

  bool aborted = false;
  int running = 1;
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
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi.get(), h);
  if (sink.begun && transfer.end) transfer.end();

  if (aborted) throw HttpError("the connection was closed (" + url + ")", true, true);
  if (rc != CURLE_OK) {
    const std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    throw HttpError(text, true);
  }
  if (status != 200) throw HttpError("HTTP/1.1 " + std::to_string(status) + " (" + url + ")", false);
  return std::move(sink.body);
}

}  // namespace wm
