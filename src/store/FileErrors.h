#pragma once
// Errors that name the program file they happened in: a database or
// reference file that could not be read or written. what() is the clerk's
// text: the file and the cause, without the statement that failed (a
// statement is no help to the clerk).
//
//   DbFileError    a database error (keeps DbError's code)
//   DataFileError  any other failure on the file (file system, format)
#include <stdexcept>
#include <string>

#include "store/Db.h"

namespace wm {

// The cause without the statement a database error appends in brackets.
inline std::string WithoutStatement(const std::string& cause) {
  if (cause.empty() || cause.back() != ']') return cause;
  const std::string::size_type open = cause.find(" [");
  return open == std::string::npos ? cause : cause.substr(0, open);
}

inline std::string FileErrorText(const std::string& file, const std::string& cause) {
  return "資料檔 " + file + " 無法使用：" + WithoutStatement(cause);
}

class DbFileError : public DbError {
 public:
  DbFileError(const std::string& file, const DbError& cause)
      : DbError(FileErrorText(file, cause.what()), cause.code()), file_(file) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

class DataFileError : public std::runtime_error {
 public:
  DataFileError(const std::string& file, const std::string& cause)
      : std::runtime_error(FileErrorText(file, cause)), file_(file) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace wm
