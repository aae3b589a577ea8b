#include "tty/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tty/sudden_exit.h"

namespace vantor::tty {

namespace {

// What stands under a lock's name.
struct FoundLock {
  bool exists = false;
  const char* wrong_kind = nullptr;  // not a regular file: what it is
  pid_t pid = 0;                     // 0 when it can't be read
};

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

// The process id in a lock file: ASCII (the usual form), or the four-byte
// binary form of old UUCP.
pid_t ParsePid(const char* text, ssize_t n) {
  // Binary when not all four bytes are those of the ASCII form: a pid
  // below 2^24 has a zero byte.
  if (n == 4 && std::string(text, 4).find_first_not_of(" 0123456789\n") != std::string::npos) {
    int32_t binary;
    memcpy(&binary, text, sizeof binary);
    return binary > 0 ? binary : 0;
  }
  if (n <= 0) return 0;
  std::string digits(text, static_cast<size_t>(n));
  char* end;
  long long pid = strtoll(digits.c_str(), &end, 10);  // past INT_MAX also where long is 32 bits
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

FoundLock ReadLock(const std::string& path) {
  FoundLock found;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    found.exists = errno != ENOENT;
    if (errno == ELOOP) found.wrong_kind = "a symbolic link";
    return found;  // else there but unreadable: no pid
  }
  found.exists = true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    found.wrong_kind = KindOf(st.st_mode);
  } else {
    char text[32];
    found.pid = ParsePid(text, read(fd, text, sizeof text - 1));
  }
  close(fd);
  return found;
}

bool ProcessLives(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

pid_t ReadLockPid(const std::string& path) { return ReadLock(path).pid; }

std::string LockDirectory() {
  const char* dir = getenv("VANTOR_LOCK_DIR");
  return dir && *dir ? dir : "/run/lock";
}

std::string UucpLock::PathOf(const std::string& device_name) { return LockDirectory() + "/LCK.." + device_name; }

void UucpLock::Hold() {
  held_ = true;
  sudden_exit_handle_ = RememberLockFile(path_);
}

bool UucpLock::Acquire(const std::string& device_name, std::string* why) {
  if (held_) return true;
  path_ = PathOf(device_name);
  pid_t own = getpid();
  char content[16];
  snprintf(content, sizeof content, "%10d\n", static_cast<int>(own));
  // Written whole under another name, then linked to the lock's name, which
  // fails if another program made its lock in between.
  std::string temporary = path_ + ".vantor." + std::to_string(own);
  for (int attempt = 0; attempt < 2; ++attempt) {
    FoundLock found = ReadLock(path_);
    if (found.wrong_kind) {
      *why = "the lock file " + path_ + " is " + found.wrong_kind + ", not a lock; remove it to use the port";
      return false;
    }
    if (found.pid == own) {
      Hold();
      return true;
    }
    if (found.pid > 0 && ProcessLives(found.pid)) {
      *why = "in use by another program (process " + std::to_string(found.pid) + ", lock file " + path_ + ")";
      return false;
    }
    // A stale lock that can't be removed here is not ours to remove.
    if (found.exists && unlink(path_.c_str()) != 0) return true;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return true;  // the folder is not writable here: flock and TIOCEXCL still hold
    bool written = write(fd, content, strlen(content)) == static_cast<ssize_t>(strlen(content));
    close(fd);
    int linked = written ? link(temporary.c_str(), path_.c_str()) : -1;
    unlink(temporary.c_str());
    if (linked == 0) {
      Hold();
      return true;
    }
    if (!written || errno != EEXIST) return true;
  }
  *why = "in use by another program (lock file " + path_ + ")";
  return false;
}

void UucpLock::Release() {
  if (!held_) return;
  ForgetLockFile(sudden_exit_handle_);
  sudden_exit_handle_ = -1;
  if (ReadLockPid(path_) == getpid()) unlink(path_.c_str());
  held_ = false;
}

}  // namespace vantor::tty
