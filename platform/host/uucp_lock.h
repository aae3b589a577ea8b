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

namespace vantor::host {

class UucpLock {
 public:
  // `device` is the port's name as given; the lock is named after the
  // device it leads to, so that every name of one device shares one lock.
  explicit UucpLock(const std::string& device);
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // Takes the lock. Returns false, with *why for a person, when a live
  // process holds it; true when it is ours now or can't be written here.
  bool Acquire(std::string* why);
  // Removes the lock if it is ours.
  void Release();

  const std::string& path() const { return path_; }
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
};

// The folder of the lock files: VANTOR_LOCK_DIR, else /run/lock.
std::string LockDirectory();

}  // namespace vantor::host

#endif  // VANTOR_PLATFORM_HOST_UUCP_LOCK_H
