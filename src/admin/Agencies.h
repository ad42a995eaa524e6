#pragma once
// Moving an operating agency between installations: export writes a copy of
// the agency's main database keyed with a password the user chooses; load
// takes such a copy into this installation and keys it with the agency's own
// password here.
#include <optional>
#include <string>

namespace wm {

class Prompter;
class TDM1;

namespace msg {
inline constexpr const char* kChoosePathAndFile = "請輸入路徑及檔名";
inline constexpr const char* kEnterPassword = "請輸入密碼";
inline constexpr const char* kWrongFilePassword = "密碼錯誤或不是資料庫檔案!請重新輸入密碼及開啟檔案!";
inline constexpr const char* kAskReplaceOnExport = "已存在該繳費機關資料檔,是否清除所有資料重新轉出?";
inline constexpr const char* kAskReplaceOnLoad = "已存在該繳費機關資料檔,是否清除所有資料重新匯入?";
inline constexpr const char* kAskRebuild = "已存在該繳費機關資料檔,是否清除所有資料重建?";
inline constexpr const char* kExportDone = "轉出完成!";
inline constexpr const char* kLoadDone = "載入完成!";
}  // namespace msg

// Writes the main database of agency dcode to file, keyed with password.
// Refuses (UserError) an empty path or one naming a folder, an empty
// password, a password against the policy, and a file that is the agency's
// own database. Closes the main databases. Asks before replacing an existing
// file; false when the user declines. The file is built beside the target and
// moved into place when complete. Tells "轉出完成!" through p.
bool ExportAgency(TDM1& dm, const std::string& dcode, const std::string& file, const std::string& password,
                  Prompter& p);

// Takes an exported file into this installation as DBS/<code>, the code
// being Code1 of the file's Ccode row. Refuses (UserError) an empty path, an
// empty password, and a file that does not open with the password. Asks
// before replacing an agency the installation already keeps (which keeps its
// stored password); a new agency gets a new agency password. The default
// agency is brought up to date. Closes the main databases, backs up the
// system database and tells "載入完成!" through p. Returns the agency code, or
// nothing when the user declined.
std::optional<std::string> LoadAgency(TDM1& dm, const std::string& file, const std::string& password, Prompter& p);

}  // namespace wm
