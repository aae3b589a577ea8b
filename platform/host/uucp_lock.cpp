#include "platform/host/uucp_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace vantor::host {

namespace {

bool ProcessLives(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

pid_t ReadLockPid(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  // Binary when not all four bytes are those of the ASCII form: a pid
  // below 2^24 has a zero byte.
  if (n == 4 && std::string(text, 4).find_first_not_of(" 0123456789\n") != std::string::npos) {
    int32_t binary;
    memcpy(&binary, text, sizeof binary);
    return binary > 0 ? binary : 0;
  }
  if (n <= 0) return 0;
  text[n] = '\0';
  char* end;
  long pid = strtol(text, &end, 10);
  return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

std::string LockDirectory() {
  const char* dir = getenv("VANTOR_LOCK_DIR");
  return dir && *dir ? dir : "/run/lock";
}

std::string UucpLock::Path() const {
  char resolved[PATH_MAX];
  std::string name = realpath(device_.c_str(), resolved) ? resolved : device_;
  return LockDirectory() + "/LCK.." + name.substr(name.rfind('/') + 1);
}

bool UucpLock::Acquire(std::string* why) {
  if (held_) return true;
  path_ = Path();
  pid_t own = getpid();
  char content[16];
  snprintf(content, sizeof content, "%10d\n", static_cast<int>(own));
  // Written whole under another name, then linked to the lock's name, which
  // fails if another program made its lock in between.
  std::string temporary = path_ + ".vantor." + std::to_string(own);
  for (int attempt = 0; attempt < 2; ++attempt) {
    pid_t holder = ReadLockPid(path_);
    if (holder == own) return held_ = true;
    if (holder > 0 && ProcessLives(holder)) {
      *why = "in use by another program (process " + std::to_string(holder) + ", lock file " + path_ + ")";
      return false;
    }
    // A stale lock that can't be removed here is not ours to remove.
    if (access(path_.c_str(), F_OK) == 0 && unlink(path_.c_str()) != 0) return true;
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return true;  // the folder is not writable here: flock and TIOCEXCL still hold
    bool written = write(fd, content, strlen(content)) == static_cast<ssize_t>(strlen(content));
    close(fd);
    int linked = written ? link(temporary.c_str(), path_.c_str()) : -1;
    unlink(temporary.c_str());
    if (linked == 0) return held_ = true;
    if (!written || errno != EEXIST) return true;
  }
  *why = "in use by another program (lock file " + path_ + ")";
  return false;
}

void UucpLock::Release() {
  if (held_ && ReadLockPid(path_) == getpid()) unlink(path_.c_str());
  held_ = false;
}

}  // namespace vantor::host
