#pragma once
// The bureau simulator (tools/bureau/bureau) for the tests: started on
// 127.0.0.1 with ports chosen by the system, ended with the test. It ends by
// itself when the test process dies (--parent-pid).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/IniFile.h"
#include "support/AgencyFixture.h"

namespace wm::test {

class BureauSim {
 public:
  // cli: a winmirl-cli with which the simulator checks what arrives ("" none).
  explicit BureauSim(const std::string& cli = {}) : dir_("wm_bureau") {
    const std::filesystem::path portsFile = dir_.path() / "ports.out";
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(WM_SOURCE_DIR) + "/tools/bureau/bureau",
                                     "serve",
                                     "--dir",
                                     dir_.path().string(),
                                     "--ports-file",
                                     portsFile.string(),
                                     "--parent-pid",
                                     std::to_string(::getpid())};
    if (!cli.empty()) {
      args.push_back("--cli");
      args.push_back(cli);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string log = (dir_.path() / "bureau.log").string();
      FILE* f = std::freopen(log.c_str(), "w", stdout);
      (void)f;
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 400 && !std::filesystem::exists(portsFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(portsFile);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    http_ = Port(text, "http");
    ftp_ = Port(text, "ftp");
    smtp_ = Port(text, "smtp");
    if (!http_ || !ftp_ || !smtp_) {
      Stop();
      throw std::runtime_error("the bureau simulator did not start: " + Log());
    }
  }
  ~BureauSim() { Stop(); }
  BureauSim(const BureauSim&) = delete;
  BureauSim& operator=(const BureauSim&) = delete;

  int httpPort() const { return http_; }
  int ftpPort() const { return ftp_; }
  int smtpPort() const { return smtp_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(http_); }
  std::filesystem::path caFile() const { return dir_.path() / "tls" / "cert.pem"; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string Log() const {
    std::ifstream in(dir_.path() / "bureau.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // "ftp=tls-break", "smtp=slow&delay=30", "smtp_tls=none" (no STARTTLS) ...
  void Mode(const std::string& query) { Get("/_sim/mode?" + query); }
  void Reset() { Get("/_sim/reset"); }
  // The simulator's records, one vector of fields per line: ftp_logins
  // (user, ok|refused, tls|plain), smtp_auth (user, ok|refused, tls|plain),
  // mails (user, from, to, subject, attachments), arrivals (how, file, size,
  // sha512, valid|invalid|unchecked), counts (name, value: ftp_connections,
  // ftp_broken, smtp_auth_commands, smtp_starttls).
  std::vector<std::vector<std::string>> Lines(const std::string& what) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(Get("/_sim/lines?what=" + what));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::string field;
      std::istringstream ls(line);
      while (std::getline(ls, field, '\t')) fields.push_back(field);
      rows.push_back(fields);
    }
    return rows;
  }
  std::string Count(const std::string& name) {
    for (auto& r : Lines("counts"))
      if (r.size() == 2 && r[0] == name) return r[1];
    return {};
  }

  // Cli.ini of a program folder pointing at this simulator, with short time
  // limits so that failures come quickly.
  void WriteCliIni(const std::filesystem::path& folder, long timeoutMs = 3000) const {
    IniFile ini;
    ini.Set("program", "version", "1137");
    ini.Set("ftpset", "FTPHOST", "127.0.0.1");
    ini.Set("ftpset", "SERVERDIR", "/upload");
    ini.Set("bureau", "BaseUrl", baseUrl());
    ini.Set("bureau", "FtpPort", std::to_string(ftp_));
    ini.Set("bureau", "FtpCaFile", caFile().string());
    ini.Set("bureau", "SmtpHost", "127.0.0.1");
    ini.Set("bureau", "SmtpPort", std::to_string(smtp_));
    ini.Set("bureau", "Mailbox", "declare@bureau.test");
    ini.Set("bureau", "ConnectTimeoutMs", "2000");
    ini.Set("bureau", "TimeoutMs", std::to_string(timeoutMs));
    ini.Save(folder / "Cli.ini");
  }

  // A GET on the simulator's HTTP side; the body.
  std::string Get(const std::string& path) {
    CURL* h = curl_easy_init();
    std::string body;
    const std::string url = baseUrl() + path;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
          static_cast<std::string*>(u)->append(p, s * n);
          return s * n;
        });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK) throw std::runtime_error("bureau simulator: " + std::string(curl_easy_strerror(rc)));
    return body;
  }

 private:
  static int Port(const std::string& text, const std::string& name) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("\"" + name + "\": *([0-9]+)"))) return std::stoi(m[1]);
    return 0;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  TempFolder dir_;
  pid_t pid_ = -1;
  int http_ = 0, ftp_ = 0, smtp_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace wm::test
