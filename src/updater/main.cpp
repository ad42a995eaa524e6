// mirl7: the updater. It works in the program folder of the programs beside
// it: their folder when portable, else the user's folder.
#include <QApplication>
#include <filesystem>

#include "ui/Application.h"
#include "ui/SystemMessage.h"
#include "store/ProgramFolder.h"
#include "updater/uMirl7.h"

int main(int argc, char** argv) {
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
