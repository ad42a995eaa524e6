// Network failures met for real, against small servers on 127.0.0.1 that
// misbehave in one way each: the clerk reads the sentence of that cause,
// libcurl's own text only after it as a detail, and a connection that hangs
// is given up after the configured time.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/Net.h"

namespace wm {
namespace {

int ListeningSocket(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A server of one connection: reads the request's head, then does what
// answer does with the connection, then closes it. Gives up after 5 s
// without a client; the destructor waits for it.
class OneShotServer {
 public:
  explicit OneShotServer(std::function<void(int fd)> answer) {
    listener_ = ListeningSocket(4, &port_);
    if (listener_ < 0) return;
    thread_ = std::thread([this, answer = std::move(answer)] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::string head;
      char buf[1024];
      pollfd c{fd, POLLIN, 0};
      while (head.find("\r\n\r\n") == std::string::npos && ::poll(&c, 1, 5000) == 1) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      answer(fd);
      ::close(fd);
    });
  }
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/version.txt"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

void Send(int fd, const std::string& text) {
  (void)!::write(fd, text.data(), text.size());
}

struct Outcome {
  CURLcode code = CURLE_OK;
  std::string text;  // the clerk's sentence and its detail
  std::chrono::milliseconds took{0};
};

// One GET as the program's downloads make it, with these limits.
Outcome Get(const std::string& url, const NetTimeouts& limits) {
  NetHandle h("http,https");
  h.Limit(limits);
  curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(
      h.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  o.code = curl_easy_perform(h.get());
  o.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (o.code != CURLE_OK) o.text = h.Describe(o.code, UrlHost(url));
  return o;
}

// The sentence first, then "詳細：" and libcurl's words ending with its code.
void ExpectSaid(const Outcome& o, CURLcode code, const std::string& sentence) {
  EXPECT_EQ(o.code, code) << o.text;
  EXPECT_EQ(o.text.rfind(sentence, 0), 0u) << o.text;
  const size_t detail = o.text.find("\n詳細：");
  ASSERT_NE(detail, std::string::npos) << o.text;
  const std::string words = o.text.substr(detail + std::string("\n詳細：").size());
  const std::string codeMark = " (" + std::to_string(static_cast<int>(code)) + ")";
  EXPECT_GT(words.size(), codeMark.size()) << o.text;
  EXPECT_EQ(words.substr(words.size() - std::min(words.size(), codeMark.size())), codeMark) << o.text;
}

}  // namespace

// A server whose queue of connections is full answers no new one: the
// connection hangs until the connect limit (500 ms) gives it up, long before
// the whole exchange's limit.
TEST(NetFailure, AConnectionThatHangsIsGivenUpAtTheConnectLimit) {
  int port = 0;
  const int listener = ListeningSocket(0, &port);
  ASSERT_GE(listener, 0);
  // Never accepted: these fill the queue.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const Outcome o = Get("http://127.0.0.1:" + std::to_string(port) + "/version.txt", {500, 0, 8000});
  ExpectSaid(o, CURLE_OPERATION_TIMEDOUT, "連線逾時：伺服器 127.0.0.1 在時限內沒有回應，請稍後再試");
  EXPECT_GE(o.took.count(), 400);
  EXPECT_LT(o.took.count(), 2000) << "the connect limit was not kept";

  for (const int fd : fillers) ::close(fd);
  ::close(listener);
}

// Each way a server can break off an answer has its own sentence.
TEST(NetFailure, EachBrokenAnswerIsSaidForWhatItIs) {
  const struct {
    const char* name;
    std::function<void(int)> answer;
    CURLcode code;
    const char* sentence;
  } cases[] = {
      {"closed without answering", [](int) {}, CURLE_GOT_NOTHING,
       "伺服器 127.0.0.1 未傳回任何資料就結束連線，請稍後再試"},
      {"less than the announced length",
       [](int fd) { Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n1137\n"); }, CURLE_PARTIAL_FILE,
       "傳輸中斷：與伺服器 127.0.0.1 的連線中途斷開，檔案未完整傳完，請稍後再試"},
      {"a line that is no header", [](int fd) { Send(fd, "HTTP/1.1 200 OK\r\nthis is no header\r\n\r\n1137\n"); },
       CURLE_WEIRD_SERVER_REPLY, "伺服器 127.0.0.1 的回應無法辨識"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server(c.answer);
    ASSERT_TRUE(server.ok());
    ExpectSaid(Get(server.url(), {2000, 0, 10000}), c.code, c.sentence);
  }
}

}  // namespace wm
