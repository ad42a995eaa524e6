#pragma once
// The batch commands of winmirl-cli:
//
//   appraisal --agency CODE --month YYYMM --kind 1|2|3 --date YYYMMDD [--list positive|negative]
//             [--ids FILE] [--point P | --grades 1|2|3] [--reason R] [--dry-run]
//   transfer-out --agency CODE --month YYYMM --kind 1|2|3 --date YYYMM01 --target CODE
//                --password-file FILE [--ids FILE] [--out DIR] [--replace] [--dry-run]
//   transfer-in  --agency CODE --month YYYMM --file FILE --password-file FILE [--ids FILE] [--dry-run]
//
// --dry-run prints who would change and who is skipped and why, and writes
// nothing.
namespace wm::cli {

void RegisterBatchCommands();

}  // namespace wm::cli
