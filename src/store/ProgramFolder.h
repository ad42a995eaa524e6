#pragma once
// Which folder a program works in. A folder holding Cli.ini beside the
// executable is a portable program folder (a demo, a copied installation):
// the programs work there, whoever runs them. An installed program (its
// executable in a system folder, its templates under ../share/winmirl) works
// in the user's own folder, $XDG_DATA_HOME/winmirl (by default
// ~/.local/share/winmirl), laid out from the templates at its first start.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace wm {

inline constexpr const char* kUserFolderFull =
    "無法建立使用者的程式資料夾，請確認家目錄可寫入且磁碟尚有空間";

struct ProgramFolderChoice {
  std::filesystem::path folder;
  bool portable = false;
  std::filesystem::path templates;  // the installed templates (empty when portable)
};

using GetEnv = std::function<std::optional<std::string>(const std::string&)>;

// The environment of this process.
std::optional<std::string> ProcessEnv(const std::string& name);

// executableFolder when it holds Cli.ini; else the user's folder and the
// templates beside the installation (executableFolder/../share/winmirl).
ProgramFolderChoice ChooseProgramFolder(const std::filesystem::path& executableFolder,
                                        const GetEnv& env = ProcessEnv);

// Makes the user's folder whole from the templates: the folder and what it
// lacks are created owner-only (0700 folders, 0600 files), each file copied
// beside its name and renamed when whole, so two programs starting at once
// never see half a file. The user's data (sys, DBS, Cli.ini's settings) is
// never replaced; the help (doc/) follows the installed one; Cli.ini's
// [program] version is the installed program's. Throws UserError
// kUserFolderFull (with the system's words after it) when it cannot.
void LayOutUserFolder(const std::filesystem::path& folder, const std::filesystem::path& templates);

// Both: the folder a program started from executableFolder works in, laid
// out when it is the user's.
std::filesystem::path PrepareProgramFolder(const std::filesystem::path& executableFolder,
                                           const GetEnv& env = ProcessEnv);

}  // namespace wm
