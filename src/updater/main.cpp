// mirl7: the updater. It works in the program folder of the programs beside
// it: their folder when portable, else the user's folder.
#include <QApplication>
#include <filesystem>

#include "common/CommandLine.h"
#include "store/ProgramFolder.h"
#include "ui/Application.h"
#include "ui/SystemMessage.h"
#include "updater/uMirl7.h"

namespace {

const char* const kUsage =
    "用法：mirl7\n"
    "  繳納系統的更新程式（需要圖形畫面）：向本局查詢新版本，下載安裝檔並核對其雜湊值後安裝。\n"
    "  程式資料夾與 winmirl 相同。\n";

}  // namespace

int main(int argc, char** argv) {
  if (wm::AnsweredHelp(argc, argv, kUsage)) return 0;
  wm::WinmirlApplication app(argc, argv);
  const std::filesystem::path exe(QCoreApplication::applicationDirPath().toStdString());
  std::filesystem::path folder;
  try {
    folder = wm::PrepareProgramFolder(exe);
  } catch (const std::exception& e) {
    wm::ShowSystemMessage(QString::fromUtf8(e.what()), 11);
    return 1;
  }
  wm::TfrmMirl7 window(folder);
  window.show();
  return app.exec();
}
