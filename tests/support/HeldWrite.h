#pragma once
// Another program's write held open: a child process opens file with key,
// begins a write transaction, runs sql in it and, once the parent has been
// told, holds the transaction for holdMs before it commits.
//
//   test::HeldWrite writer(file, key, "insert into hist ...", 500);
//   ... the parent's work, meanwhile ...
//   EXPECT_TRUE(writer.Finish());   // the commit went through
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "store/Db.h"

namespace wm::test {

class HeldWrite {
 public:
  HeldWrite(const std::filesystem::path& file, const std::string& key, const std::string& sql, int holdMs) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int code = 0;
      try {
        Db db(file.string(), key);
        db.Exec("PRAGMA cache_size = 4");  // a large write spills into the file
        db.Exec("BEGIN IMMEDIATE");
        db.Exec(sql);
        (void)!::write(fds[1], "x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        db.Exec("COMMIT");
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    ::close(fds[1]);
    char c = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), 1) << "the writer did not begin";
    ::close(fds[0]);
  }
  ~HeldWrite() { Finish(); }
  HeldWrite(const HeldWrite&) = delete;
  HeldWrite& operator=(const HeldWrite&) = delete;

  bool Finish() {
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      ok_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      pid_ = -1;
    }
    return ok_;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace wm::test
