// UUCP lock files, the convention by which terminal programs (minicom,
// picocom, cu) keep off a serial port that another program uses: the file
// LCK..<device name> in /run/lock holds the user's process id, ten ASCII
// digits right-aligned and a line feed.
//
// A lock of a live process makes the port in use; a lock whose process is
// gone is stale and removed. The bridge writes its own while it holds a
// port, when it may write in the folder; without that it goes on with
// flock and TIOCEXCL alone. VANTOR_LOCK_DIR names another folder.
#ifndef VANTOR_PLATFORM_HOST_UUCP_LOCK_H
#define VANTOR_PLATFORM_HOST_UUCP_LOCK_H

#include <sys/types.h>

#include <string>
#include <utility>

namespace vantor::host {

class UucpLock {
 public:
  // `device` is the port's name as given; the lock is named after the
  // device it leads to when taken, so that every name of one device (a
  // /dev/serial/by-id link, a replugged adapter's new node) shares one lock.
  explicit UucpLock(std::string device) : device_(std::move(device)) {}
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock. Returns false, with *why for a person, when a live
  // process holds it; true when it is ours now or can't be written here.
  bool Acquire(std::string* why);
  // Removes the lock if it is ours.
  void Release();

  // The lock file for the device the name leads to now.
  std::string Path() const;
  bool held() const { return held_; }

 private:
  std::string device_;
  std::string path_;  // of the lock taken
  bool held_ = false;
};

// The process id in a lock file: ASCII (the usual form), or the four-byte
// binary form of old UUCP. 0 when it can't be read.
pid_t ReadLockPid(const std::string& path);

// The folder of the lock files: VANTOR_LOCK_DIR, else /run/lock.
std::string LockDirectory();

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_UUCP_LOCK_H
