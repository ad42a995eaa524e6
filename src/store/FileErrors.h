#pragma once
// Errors that name the program file they happened in: a database or
// reference file that could not be read or written. what() is the clerk's
// text: the file and the cause, without the statement that failed (a
// statement is no help to the clerk).
//
//   DbFileError    a database error (keeps DbError's code)
//   DataFileError  any other failure on the file (file system, format)
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "store/Db.h"

namespace wm {

// The cause without the statement a database error appends in brackets.
inline std::string WithoutStatement(const std::string& cause) {
  if (cause.empty() || cause.back() != ']') return cause;
  const std::string::size_type open = cause.find(" [");
  return open == std::string::npos ? cause : cause.substr(0, open);
}

inline std::string FileErrorText(const std::string& file, const std::string& cause) {
  const std::string text = WithoutStatement(cause);
  // Already the clerk's sentence (another program's write, a replaced file):
  // the file goes with the detail.
  const std::string::size_type detail = text.find("\n詳細：");
  if (detail != std::string::npos)
    return text.substr(0, detail) + "\n詳細：資料檔 " + file + "：" +
           text.substr(detail + std::string("\n詳細：").size());
  return "資料檔 " + file + " 無法使用：" + text;
}

// The clerk's sentence for a file that could not be written or read, by its
// cause (disk full, no permission, read-only disk, folder gone), followed by
// the library's text as a detail.
inline std::string FileFailureSentence(const std::exception& e) {
  int code = 0;
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) code = s->code().value();
  std::string sentence;
  switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      sentence = "磁碟空間不足，檔案無法寫入";
      break;
    case EACCES:
    case EPERM:
      sentence = "沒有存取此資料夾或檔案的權限";
      break;
    case EROFS:
      sentence = "磁碟為唯讀（或已防寫），無法寫入";
      break;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
      sentence = "找不到資料夾（磁碟可能已移除）";
      break;
    case EIO:
      sentence = "磁碟讀寫錯誤";
      break;
    default:
      sentence = code ? "檔案讀寫失敗" : std::string();
  }
  if (sentence.empty()) return e.what();  // already the clerk's text
  return sentence + "\n詳細：" + e.what();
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

// A read of one of the program's files failed: the file is damaged, locked
// or gone. Rethrows e as the error that names the file (an error that
// already names one, or a clerk's UserError, unchanged).
[[noreturn]] void Unusable(const std::filesystem::path& file, const std::exception& e);

// read(), with any failure rethrown by Unusable: the one place a store's
// query errors are turned into errors naming its file.
template <class Read>
auto ReadingFile(const std::filesystem::path& file, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::exception& e) {
    Unusable(file, e);
  }
}

}  // namespace wm
