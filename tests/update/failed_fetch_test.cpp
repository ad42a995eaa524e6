// Answers that are not a whole Srv.ini or a whole reference file: a status
// other than 200 fails the version check (it is never read as an empty
// Srv.ini), and a reference file whose writing fails half-way leaves the
// file in use whole.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "common/Crypto.h"
#include "common/Text.h"
#include "support/AgencyFixture.h"
#include "support/BureauSim.h"
#include "update/HttpFetch.h"
#include "update/VersionCheck.h"

namespace wm {
namespace {

namespace fs = std::filesystem;
using namespace wm::test;

// An HTTP server on 127.0.0.1 that gives every request the same raw answer.
class CannedHttpServer {
 public:
  explicit CannedHttpServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedHttpServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string request;
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(VersionCheckAnswers, OnlyA200IsASrvIni) {
  const char* answers[] = {
      "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
      "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
      "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
      "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n",
      "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
  };
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    CannedHttpServer server(answer);
    BureauSites sites;
    sites.download = server.url();
    sites.limits = {2000, 3000};
    try {
      const ServerSettings s = FetchServerSettings(sites);
      ADD_FAILURE() << "read as a Srv.ini with version \"" << s.version << "\"";
    } catch (const HttpError& e) {
      EXPECT_FALSE(e.network()) << e.what();
    }
  }
  // The same server with a 200 is read.
  CannedHttpServer ok("HTTP/1.1 200 OK\r\nContent-Length: 23\r\nConnection: close\r\n\r\n[program]\r\nversion=1138");
  BureauSites sites;
  sites.download = ok.url();
  EXPECT_EQ(FetchServerSettings(sites).version, "1138");
}

// The new sala arrives whole and checks, but cannot be written whole (a file
// size limit in a child process, as a full disk): the sala in use stays as it
// was and nothing is left beside it.
TEST(ReferenceDownloadWrite, AFailedWriteLeavesTheFileInUseWhole) {
  BureauSim sim;
  TempFolder folder("wm_refs_write");
  const std::string old(4096, 'o');
  WriteWholeFile(folder / "sala", old);
  const std::string newer(256 * 1024, 'n');
  WriteWholeFile(sim.dir() / "download" / "sala.jpg", newer);
  BureauSites sites;
  sites.download = sim.baseUrl();
  sites.limits = {2000, 3000};

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{32 * 1024, 32 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 0;
    try {
      RefreshReferenceFile(folder.path(), "sala", Sha512Hex(newer), sites, {});
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the failed write is reported";
  EXPECT_EQ(ReadWholeFile(folder / "sala"), old);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"sala"});

  // Without the limit it is replaced.
  EXPECT_TRUE(RefreshReferenceFile(folder.path(), "sala", Sha512Hex(newer), sites, {}));
  EXPECT_EQ(ReadWholeFile(folder / "sala"), newer);
}

}  // namespace
}  // namespace wm
