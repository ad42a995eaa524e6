#pragma once
// Installing a downloaded, verified program package (.deb) through the
// system's package installer, with the desktop's privilege prompt (pkexec)
// asking for an administrator's password.
#include <filesystem>
#include <functional>
#include <string>

namespace wm {

inline constexpr const char* kPackageInstalled = "更新套件已安裝完成，請關閉本程式後重新啟動繳納系統";
inline constexpr const char* kNoPrivilegeHelper =
    "本電腦沒有系統的授權程式（pkexec），無法自動安裝更新套件；請洽資訊人員以系統管理員身分安裝：";
inline constexpr const char* kPrivilegeRefused =
    "未取得系統管理員授權（密碼錯誤或已取消），更新套件未安裝；可再按「更新」重試，或請資訊人員安裝：";
inline constexpr const char* kPackageInstallFailed = "更新套件安裝失敗，請洽資訊人員：";
inline constexpr const char* kNoPrivilegeService =
    "本電腦的系統授權服務（polkit）未執行，無法詢問系統管理員密碼，更新套件未安裝；請洽資訊人員以系統管理員身分安裝：";

// An ar archive whose first member is debian-binary.
bool IsDebianPackage(const std::filesystem::path& file);

// NoService: the privilege helper is there but the system's privilege
// service is not (no password was asked).
enum class PackageInstall { Installed, NoHelper, NoService, Refused, Failed };

struct PackageInstallResult {
  PackageInstall outcome = PackageInstall::Failed;
  std::string detail;  // the installer's last words when it failed
};

// Runs `pkexec /usr/bin/apt-get install -y --allow-downgrades <deb>` (pkexec
// found on PATH) and waits for it, calling poll every 50 ms (the window
// stays drawn). deb must be an absolute path ending in ".deb".
PackageInstallResult InstallPackage(const std::filesystem::path& deb, const std::function<void()>& poll = {});

// The sentence for the clerk: kPackageInstalled, or the refusal with deb's
// path or the installer's words after it.
std::string PackageInstallText(const PackageInstallResult& r, const std::filesystem::path& deb);

}  // namespace wm
