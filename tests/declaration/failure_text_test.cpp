// What the clerk reads when a network call or a file write fails: a Chinese
// sentence for each cause, the library's text only after it as a detail.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "common/Errors.h"
#include "common/Text.h"
#include "declaration/Delivery.h"
#include "net/Net.h"
#include "store/FileErrors.h"
#include "support/AgencyFixture.h"

namespace wm {
namespace {

namespace fs = std::filesystem;

// Each libcurl code in the table maps to one leading sentence that names the host. Several codes
// share a sentence: three TLS codes, two refusal codes and two broken-transfer codes. A code with
// no cause of its own, such as CURLE_BAD_FUNCTION_ARGUMENT, gets the general network-failure
// sentence.
TEST(FailureText, EveryNetworkCauseHasItsSentence) {
  const struct {
    int code;
    const char* sentence;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, "找不到伺服器 ftp.bureau.test，請確認網路連線與伺服器名稱"},
      {CURLE_COULDNT_CONNECT, "無法連上伺服器 ftp.bureau.test（伺服器沒有回應或網路不通）"},
      {CURLE_OPERATION_TIMEDOUT, "連線逾時：伺服器 ftp.bureau.test 在時限內沒有回應"},
      {CURLE_LOGIN_DENIED, "伺服器 ftp.bureau.test 拒絕登入：帳號或密碼不正確"},
      {CURLE_USE_SSL_FAILED, "與伺服器 ftp.bureau.test 建立安全通道（TLS）失敗"},
      {CURLE_SSL_CONNECT_ERROR, "與伺服器 ftp.bureau.test 建立安全通道（TLS）失敗"},
      {CURLE_PEER_FAILED_VERIFICATION, "與伺服器 ftp.bureau.test 建立安全通道（TLS）失敗"},
      {CURLE_UPLOAD_FAILED, "伺服器 ftp.bureau.test 拒絕存放檔案"},
      {CURLE_REMOTE_ACCESS_DENIED, "伺服器 ftp.bureau.test 拒絕存放檔案"},
      {CURLE_RECV_ERROR, "傳輸中斷：與伺服器 ftp.bureau.test 的連線中途斷開"},
      {CURLE_SEND_ERROR, "傳輸中斷：與伺服器 ftp.bureau.test 的連線中途斷開"},
      {CURLE_READ_ERROR, "無法讀取要傳送的檔案"},
      {CURLE_BAD_FUNCTION_ARGUMENT, "與伺服器 ftp.bureau.test 的網路傳輸失敗"},
  };
  for (const auto& c : cases) {
    const std::string text = NetworkFailureText(c.code, "ftp.bureau.test", "Some English (99)");
    // rfind(sentence, 0) can only match at position 0, so comparing its result with 0 is a prefix
    // test: the text must begin with the sentence.
    EXPECT_EQ(text.rfind(c.sentence, 0), 0u) << c.code << ": " << text;
    // The library's own text must still follow, after a newline and the detail label. The sentence
    // leads, and the library text is kept only as a detail.
    EXPECT_NE(text.find("\n詳細：Some English (99)"), std::string::npos) << text;
  }
}

TEST(FailureText, EveryFileCauseHasItsSentence) {
  const struct {
    int error;
    const char* sentence;
  } cases[] = {
      {ENOSPC, "磁碟空間不足"}, {EFBIG, "磁碟空間不足"},     {EACCES, "沒有存取此資料夾或檔案的權限"},
      {EROFS, "磁碟為唯讀"},    {ENOENT, "找不到資料夾"}, {EIO, "磁碟讀寫錯誤"},
  };
  for (const auto& c : cases) {
    // The filesystem_error is built by hand with a generic_category errno, so the sentence is
    // chosen from the error code alone, not from the path or the "cannot write" text. ENOSPC and
    // EFBIG give the same sentence.
    const fs::filesystem_error e("cannot write", fs::path("/media/usb/x"), std::error_code(c.error, std::generic_category()));
    const std::string text = FileFailureSentence(e);
    EXPECT_EQ(text.rfind(c.sentence, 0), 0u) << text;
    EXPECT_NE(text.find("詳細："), std::string::npos) << text;
  }
  // The clerk's own text is left as it is.
  EXPECT_EQ(FileFailureSentence(UserError("找不到資料夾")), "找不到資料夾");
}

// A copy to a disk that fills up half-way (a file-size limit in a child
// process): the clerk's sentence, and nothing left on the disk.
TEST(FailureText, ACopyToAFullDiskSaysSo) {
  test::TempFolder folder("wm_copy_full");
  const fs::path source = folder / "37600000.00X";
  WriteWholeFile(source, std::string(64 * 1024, 'x'));
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  const fs::path report = folder / "message.txt";
  // The copy runs in a forked child so the file-size limit set there never touches the test
  // process. The child passes its outcome back through a file on disk.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A 16 KiB soft limit against a 64 KiB source makes the write fail partway. With SIGXFSZ
    // ignored, the write returns EFBIG instead of killing the child, and EFBIG maps to the
    // full-disk sentence.
    rlimit limit{16 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // If no exception is thrown, the report says "(copied)", which fails the prefix check below.
    std::string message = "(copied)";
    try {
      CopyDeclaration(source, disk / source.filename());
    } catch (const std::exception& e) {
      message = e.what();
    }
    // The limit is lifted before the report is written, so the report is not held to the cap meant
    // for the copy. _exit then ends the child without running the test framework's exit-time
    // handlers a second time.
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    WriteWholeFile(report, message);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit means the report was written; a child killed by a signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  const std::string message = ReadWholeFile(report);
  // The message must start with the destination path and then the full-disk sentence.
  EXPECT_EQ(message.rfind("複製申報檔到 " + (disk / source.filename()).string() + " 失敗：磁碟空間不足", 0), 0u)
      << message;
  // The disk folder must be empty, so a half-written copy must be removed when the write fails.
  EXPECT_TRUE(fs::is_empty(disk)) << "nothing partial on the disk";
}

}  // namespace
}  // namespace wm
