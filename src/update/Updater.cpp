/*
 * Progress arithmetic and installer checks for the updater. TransferStats keeps an average speed
 * since Begin and a short-term rate from a row of (time, count) samples shifted on each Work, and
 * formats both into the status line with SpeedText and RemainingTimeText. FetchInstaller downloads
 * the installer into a PendingFile under a size limit taken from the server settings, compares the
 * file's hash with the published one, and commits it to its final name only on a match.
 */
#include "update/Updater.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/Crypto.h"
#include "common/Text.h"
#include "store/SafeFiles.h"

namespace wm {

void TransferStats::Begin(double now, int64_t size) {
  start_ = now;
  // Every sample starts at now with count 0. The first Work's equal-time intervals are therefore
  // skipped instead of dividing by zero.
  for (int i = 0; i < kSamples; ++i) {
    times_[i] = now;
    counts_[i] = 0;
  }
  maximum_ = size > 0 ? size : 0;
  speed_ = 0;
  rate_ = 0;
}

std::string TransferStats::Work(double now, int64_t n, bool reading) {
  const double elapsed = now - start_;
  // Average over the whole transfer in KB/s. Example: 2,048,000 bytes after 10 s gives 200.00
  // KB/s.
  if (elapsed > 0) speed_ = static_cast<double>(n) / 1024.0 / elapsed;

  // The rate over the stored samples, shifted down by one as it goes, and
  // from the newest sample to now.
  double sum = 0;
  // Each adjacent pair with distinct times adds its bytes per second. The pair then shifts down
  // one place, dropping the oldest sample.
  for (int i = 0; i + 1 < kSamples; ++i) {
    if (times_[i + 1] != times_[i])
      sum += static_cast<double>(counts_[i + 1] - counts_[i]) / (times_[i + 1] - times_[i]);
    times_[i] = times_[i + 1];
    counts_[i] = counts_[i + 1];
  }
  if (times_[kSamples - 1] != now) sum += static_cast<double>(n - counts_[kSamples - 1]) / (now - times_[kSamples - 1]);
  times_[kSamples - 1] = now;
  counts_[kSamples - 1] = n;
  rate_ = sum / 5.2;

  return std::string(reading ? "下載速度.. " : "上傳速度.. ") + SpeedText(speed_) +
         RemainingTimeText(maximum_ - n, rate_);
}

void TransferStats::End() {
  speed_ = 0;
}

std::string RemainingTimeText(int64_t left, double rate) {
  if (rate == 0) return "  無法預估剩餘時間";
  // Left bytes over a bytes-per-second rate gives seconds. Example: 150000 bytes at 1000 B/s is
  // 150 s, shown as 2分30秒.
  const long long remaining = std::llrint(static_cast<double>(left) / rate);  // to even, as the clock rounds
  return "  預估剩餘時間:" + std::to_string(remaining / 60) + "分" + std::to_string(remaining % 60) + "秒";
}

std::string SpeedText(double kbPerSecond) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f KB/s", kbPerSecond);
  return buf;
}

InstallerCheck VerifyInstaller(const std::filesystem::path& file, const std::string& published) {
  // Trimming and upper-casing make surrounding whitespace and letter case in the published hash
  // irrelevant. An empty result returns before the file is hashed.
  std::string expected = Trim(published);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (expected.empty()) return InstallerCheck::NotPublished;
  const std::string actual = FileHash(file);
  // An empty file hash never counts as a match.
  return !actual.empty() && actual == expected ? InstallerCheck::Verified : InstallerCheck::Mismatch;
}

int64_t InstallerLimit(const ServerSettings& server) {
  return server.updateSize > 0 ? server.updateSize : kInstallerLimit;
}

std::string InstallerTooLargeText(const ServerSettings& server) {
  if (server.updateSize > 0) return "更新程式超過公布的大小上限,已停止下載,不執行更新程式";
  // Shifting by 20 shows the built-in limit in whole megabytes, rounded down.
  return "更新程式超過本程式可接受的 " + std::to_string(kInstallerLimit >> 20) +
         " MB 上限(伺服器未公布大小),已停止下載,不執行更新程式";
}

InstallerCheck FetchInstaller(const std::filesystem::path& programFolder, const BureauSites& sites,
                              const ServerSettings& server, const Transfer& transfer) {
  PendingFile part(programFolder / kInstallerFile, ".download");
  HttpGetToFile(JoinUrl(sites.download, kInstallerPath), part, sites.limits, InstallerLimit(server), transfer);
  // HttpGetToFile has already closed the part file. Only a verified hash moves it to the
  // installer's final name.
  const InstallerCheck check = VerifyInstaller(part.part(), server.updateHash);
  if (check == InstallerCheck::Verified) part.Commit();
  return check;
}

}  // namespace wm
