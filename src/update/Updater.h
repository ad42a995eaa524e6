#pragma once
// What the updater mirl7 computes without a window: the transfer statistics
// of its status bar (average speed, a rate estimate over the latest progress
// events, the remaining time) and the check of the downloaded installer
// against the FileHash the bureau publishes beside the version.
#include <cstdint>
#include <filesystem>
#include <string>

#include "update/VersionCheck.h"

namespace wm {

inline constexpr const char* kInstallerPath = "/download/Update.exe";
inline constexpr const char* kInstallerFile = "Update.exe";

class TransferStats {
 public:
  // The transfer starts at now (seconds on any steady scale) with size
  // bytes announced (0: not announced).
  void Begin(double now, int64_t size);
  // A progress event: n bytes so far. Returns the status text, e.g.
  // "下載速度.. 35.20 KB/s  預估剩餘時間:2分7秒".
  std::string Work(double now, int64_t n, bool reading = true);
  void End();

  int64_t maximum() const { return maximum_; }
  double speed() const { return speed_; }  // KB/s, average since the start
  double rate() const { return rate_; }    // bytes/s, the latest estimate

 private:
  static constexpr int kSamples = 5;
  double start_ = 0;
  double times_[kSamples] = {};
  int64_t counts_[kSamples] = {};
  int64_t maximum_ = 0;
  double speed_ = 0;
  double rate_ = 0;
};

// "  預估剩餘時間:<m>分<s>秒" for the bytes left at rate bytes/s, or
// "  無法預估剩餘時間" when the rate is 0.
std::string RemainingTimeText(int64_t left, double rate);
// "0.00 KB/s"
std::string SpeedText(double kbPerSecond);

enum class InstallerCheck {
  Verified,      // its FileHash is the published one
  NotPublished,  // the bureau published no value: never run it
  Mismatch,      // another file: never run it
};
InstallerCheck VerifyInstaller(const std::filesystem::path& file, const std::string& published);

// The longest installer taken when Srv.ini publishes no UpdateSize.
inline constexpr int64_t kInstallerLimit = int64_t{512} * 1024 * 1024;
// The published UpdateSize, else kInstallerLimit.
int64_t InstallerLimit(const ServerSettings& server);
// What the clerk reads when the installer is longer than InstallerLimit: the
// published size, or (none published) this program's own limit in MB.
std::string InstallerTooLargeText(const ServerSettings& server);

// Fetches the installer into programFolder/Update.exe: streamed into the
// owner-only file "Update.exe.download" beside it (at most
// InstallerLimit(server) bytes), checked against the published UpdateHash,
// and renamed to Update.exe only when Verified; otherwise nothing is left.
// Throws HttpError (ResponseTooLarge for a longer answer), the part removed.
InstallerCheck FetchInstaller(const std::filesystem::path& programFolder, const BureauSites& sites,
                              const ServerSettings& server, const Transfer& transfer = {});

}  // namespace wm
