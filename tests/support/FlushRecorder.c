/* A recorder preloaded into a program under test (LD_PRELOAD): every fsync,
 * fdatasync and rename the program makes is appended, in order, to the file
 * named by WM_FLUSH_LOG, as
 *   sync <path of the descriptor>
 *   rename <from>\t<to>
 * so that a test can see that a file was flushed before it took its name and
 * its folder after. Only the calls are recorded; they still run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Record(const char* line) {
  const char* log = getenv("WM_FLUSH_LOG");
  if (!log) return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, line, strlen(line));
  close(fd);
}

static void RecordSync(int fd) {
  char link[64], path[PATH_MAX], line[PATH_MAX + 16];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return;
  path[n] = 0;
  snprintf(line, sizeof line, "sync %s\n", path);
  Record(line);
}

static void RecordRename(const char* from, const char* to) {
  char a[PATH_MAX], b[PATH_MAX], line[2 * PATH_MAX + 16];
  if (!realpath(from, a)) snprintf(a, sizeof a, "%s", from);
  /* the target may not exist yet: its folder resolved, its name kept */
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s", to);
  char* slash = strrchr(folder, '/');
  const char* name = to;
  if (slash) {
    *slash = 0;
    name = slash + 1;
    char resolved[PATH_MAX];
    if (realpath(folder[0] ? folder : "/", resolved))
      snprintf(b, sizeof b, "%s/%s", resolved, name);
    else
      snprintf(b, sizeof b, "%s", to);
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd))
      snprintf(b, sizeof b, "%s/%s", cwd, name);
    else
      snprintf(b, sizeof b, "%s", to);
  }
  snprintf(line, sizeof line, "rename %s\t%s\n", a, b);
  Record(line);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  RecordSync(fd);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  RecordSync(fd);
  return real(fd);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  RecordRename(from, to);
  return real(from, to);
}

int renameat(int olddir, const char* from, int newdir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  if (olddir == AT_FDCWD && newdir == AT_FDCWD) RecordRename(from, to);
  return real(olddir, from, newdir, to);
}
