#pragma once
// What a program killed in the middle of a write leaves beside a database: a
// hot journal. LeaveHotJournal forks a child that opens file with key, begins
// a transaction that deletes every operating agency (or HIST row) and spills
// pages to the file, and is killed with the transaction open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "store/Db.h"
#include "store/SafeFiles.h"

namespace wm::test {

inline void LeaveHotJournal(const std::filesystem::path& file, const std::string& key) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      Db db(file.string(), key);
      db.Exec("PRAGMA cache_size = 4");
      db.Exec("BEGIN");
      for (const char* table : {"opdepm", "hist", "perc"})
        if (db.TableExists(table)) db.Exec(std::string("delete from ") + table);
      db.Exec("create table filler (x blob)");
      db.Exec(
          "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200) "
          "insert into filler select zeroblob(3000) from n");
      ::raise(SIGKILL);  // with the transaction open
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(4);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::filesystem::path journal = file;
  journal += "-journal";
  ASSERT_TRUE(std::filesystem::exists(journal));
}

// The same on a copy of source made at file.
inline void LeaveHotJournal(const std::filesystem::path& source, const std::filesystem::path& file,
                            const std::string& key) {
  CopyToOwnerOnlyFile(source, file);
  LeaveHotJournal(file, key);
}

}  // namespace wm::test
