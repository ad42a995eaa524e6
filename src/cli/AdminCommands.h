#pragma once
// The administration commands of winmirl-cli:
//
//   backup       [--archive FILE]             the installation into one ZIP archive
//   restore      --archive FILE               an archive of this computer back into place
//   delete-month --agency CODE --month YYYMM  every change of the latest work month
//   salary-table --date YYYMMDD [--kind 1|2|3] [--pdf FILE]
namespace wm::cli {

void RegisterAdminCommands();

}  // namespace wm::cli
