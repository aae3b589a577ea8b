// UUCP lock files, the convention by which terminal programs (minicom,
// picocom, cu) keep off a serial port that another program uses: the file
// LCK..<device name> in /run/lock holds the user's process id, ten ASCII
// digits right-aligned and a line feed.
//
// A lock of a live process makes the port in use; a lock whose process is
// gone is stale and removed. The bridge writes its own while it holds a
// port, when it may write in the folder; without that it goes on with
// flock and TIOCEXCL alone. VANTOR_LOCK_DIR names another folder.
//
// Any local user may create files in /run/lock: a lock file is opened
// without following a link, without blocking and without becoming a
// controlling terminal, and only a regular file is taken for a lock; a
// FIFO, a link or anything else under the lock's name refuses the port.
#ifndef VANTOR_TTY_UUCP_LOCK_H
#define VANTOR_TTY_UUCP_LOCK_H

#include <sys/types.h>

#include <string>

namespace vantor::tty {

class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock of the device the kernel calls `device_name` (ttyUSB0),
  // so that every name of one device (a /dev/serial/by-id link, a
  // replugged adapter's new node) shares one lock. Returns false, with *why
  // for a person, when a live process holds it or the lock's name holds
  // something else than a lock file; true when it is ours now or can't be
  // written here.
  bool Acquire(const std::string& device_name, std::string* why);
  // Removes the lock if it is ours.
  void Release();

  bool held() const { return held_; }
  // The lock file of `device_name`.
  static std::string PathOf(const std::string& device_name);

 private:
  void Hold();

  std::string path_;  // of the lock taken
  bool held_ = false;
  int sudden_exit_handle_ = -1;
};

// The process id in the lock file at `path`: ASCII (the usual form), or the
// four-byte binary form of old UUCP. 0 when there is none, it can't be read
// or it is not a regular file (read as UucpLock reads one: never followed,
// never waited for).
pid_t ReadLockPid(const std::string& path);

// The folder of the lock files: VANTOR_LOCK_DIR, else /run/lock.
std::string LockDirectory();

}  // namespace vantor::tty

#endif  // VANTOR_TTY_UUCP_LOCK_H
