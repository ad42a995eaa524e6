#pragma once
// The batch commands of winmirl-cli:
//
//   appraisal --agency CODE --month YYYMM --kind 1|2|3 --date YYYMMDD [--list positive|negative]
//             [--ids FILE] [--point P | --grades 1|2|3] [--reason R] [--dry-run]
//
// --dry-run prints who would change and who is skipped and why, and writes
// nothing.
namespace wm::cli {

void RegisterBatchCommands();

}  // namespace wm::cli
