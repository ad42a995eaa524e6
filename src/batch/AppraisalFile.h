#pragma once
// The ministry's approved appraisal results: a text file of 150-byte lines in
// the ANSI code page (CP950), a header line (mark "E" in column 150: agency
// code in columns 1-10, year in 11-13) and one detail line per person (mark
// "F": identity number 11-20, agency 40-49, former point in three forms
// 72-74, 75-77, 142-144, approved point in 127-129, 130-132, 145-147, grade
// kind mark 121, "G" meaning kind "2"). Lines of another length or mark are
// skipped.
//
//   AppraisalFileLoad load = LoadAppraisalFile(dm, bytes);   // classify every line
//   AppraisalRun run = RunAppraisalFile(dm, load, "11401", progress);
//
// Each line is matched against the roster: eligible persons move up one
// point of the salary-point table in force on 1 January of the year (the
// yearly step); the others are problems with their reason. Problems of
// persons whose agency is not this database's are left out of the problem
// list.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "batch/Appraisal.h"

namespace wm {

class Progress;
class TDM1;

namespace appraisal_file_msg {
inline constexpr const char* kFileError = "檔案錯誤！請載入正確之銓敘年度考績審定媒體資料檔。";
inline constexpr const char* kNotInSystem = "系統中查無此人";
inline constexpr const char* kPointDiffers = "媒體資料檔內原俸點與系統內不同";
inline constexpr const char* kHasLeft = "此人已退離";
inline constexpr const char* kSelfPayment = "此人為育嬰自繳人員";
inline constexpr const char* kNotPromoted = "未晉級";
inline constexpr const char* kLoaded = "載入完畢,請輸入作業月份";
inline constexpr const char* kCsvHeader = "身分證統號,姓名,原俸點,核定俸點,備註";
}  // namespace appraisal_file_msg

// A point of the file (three characters) as stored: a leading "0". Of the
// three forms the first non-blank one of second, third, first is used (all
// blank: the first as it is).
std::string FilePoint(std::string_view first, std::string_view second, std::string_view third);

struct MocsRow {
  std::string year, idno, depm, formerPoint, approvedPoint, gradeKind;
  // From the roster, when the person is on it.
  std::string name, pleve, plevk, pkind, porga, pcopk;
  bool eligible = false;  // UFlag "T" (and ticked)
  std::string memo;       // the problem
};

struct AppraisalFileLoad {
  std::string agency, year;
  size_t lines = 0;                   // lines after the header
  std::vector<MocsRow> rows;          // every detail line read, in file order
  std::vector<std::string> agencies;  // DepmTmp: this database's agency codes
  std::vector<const MocsRow*> Eligible() const;
  // The problem list: problems of this database's agencies, highest point first.
  std::vector<const MocsRow*> Problems() const;
  // "載入筆數： n 筆", or "(檔案總筆數:n)" when lines were skipped.
  std::string LoadedText() const;
};

// Reads and classifies the file. UserError: the agency record incomplete
// ("機關基本資料有誤,請至[系統管理]查看"), or a bad header ("檔案錯誤！...").
AppraisalFileLoad LoadAppraisalFile(TDM1& dm, std::string_view bytes);

// The problem list as CSV in CP950 with CR LF line ends (no quoting, as the
// ministry's tools read it). A character without a CP950 form (a rare name
// character) becomes "?"; replaced receives how many did.
std::string ProblemCsv(const AppraisalFileLoad& load, size_t* replaced = nullptr);
// The clerk's note on the replaced characters; empty when there were none.
std::string ProblemCsvNote(size_t replaced);

// What the run will do, before anything is written: every eligible person
// one point up, a person at the top of the table skipped, and the refusal a
// second run for the same date would meet. Throws UserError when no
// salary-point table is valid on the date.
AppraisalPlan PlanAppraisalFile(TDM1& dm, const AppraisalFileLoad& load, const WorkMonth& workMonth);

// The yearly step of every eligible person, effective on 1 January of the
// file's year, with the work month given: all records or none.
AppraisalRun RunAppraisalFile(TDM1& dm, const AppraisalFileLoad& load, const WorkMonth& workMonth, Progress& progress,
                              const AgencyBackup& backup = CopyAgencyToBackupFolder);

}  // namespace wm
