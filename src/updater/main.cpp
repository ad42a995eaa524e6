// mirl7: the updater. Its folder is the program folder it updates.
#include <QApplication>
#include <filesystem>

#include "app/ui/Application.h"
#include "updater/uMirl7.h"

int main(int argc, char** argv) {
  wm::WinmirlApplication app(argc, argv);
  wm::TfrmMirl7 window(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
  window.show();
  return app.exec();
}
