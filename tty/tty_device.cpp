#include "tty/tty_device.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "tty/sudden_exit.h"

namespace vantor::tty {

namespace {

Refusal RefusalOf(int error) {
  switch (error) {
    case ENOENT:
      return Refusal::kMissing;
    case ENODEV:
    case ENXIO:
    case EIO:
      return Refusal::kNoPort;
    case EACCES:
    case EPERM:
      return Refusal::kPermission;
    case EBUSY:
    case EWOULDBLOCK:
      return Refusal::kBusy;
    case EISDIR:
      return Refusal::kNotSerial;
    default:
      return Refusal::kOther;
  }
}

std::string DescribeOpenError(int error) {
  switch (RefusalOf(error)) {
    case Refusal::kNoPort:
      return "no serial port behind it";
    case Refusal::kPermission:
      return "permission denied (is the user in the dialout group?)";
    case Refusal::kBusy:
      return "in use by another program";
    case Refusal::kNotSerial:
      return "not a serial device";
    default:
      return strerror(error);
  }
}

int64_t MonotonicNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

bool TtyDevice::Open(const std::string& path, const DeviceIdentity* expected, std::string* why) {
  // Opened first, then asked what it is: a name looked at before the open
  // could lead to another device by the time it is opened.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    refusal_ = RefusalOf(errno);
    *why = DescribeOpenError(errno);
    return false;
  }
  auto refuse = [&](Refusal refusal, std::string reason) {
    close(fd);
    lock_.Release();
    refusal_ = refusal;
    *why = std::move(reason);
    return false;
  };
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    return refuse(Refusal::kNotSerial, "not a serial device");
  }
  if (IsOwnTerminal(st)) {
    return refuse(Refusal::kOwnTerminal,
                  "this program's own terminal (its standard input, output or controlling terminal)");
  }
  // The device held, before anything is changed on it: is it the one
  // expected?
  DeviceIdentity identity = IdentifyDevice(st.st_rdev);
  if (expected && !identity.SameAs(*expected)) {
    return refuse(Refusal::kDifferentDevice, "a different device under this name (" + identity.Describe() +
                                                 ", not " + expected->Describe() + ")");
  }
  std::string reason;
  if (!lock_.Acquire(DeviceName(fd, st), &reason)) return refuse(Refusal::kLocked, reason);
  // Two programs on one port garble both links: take the port for ourselves,
  // against programs that lock (flock) and against later opens (TIOCEXCL).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno == EWOULDBLOCK ? EBUSY : errno;
    return refuse(RefusalOf(error), DescribeOpenError(error));
  }
  ioctl(fd, TIOCEXCL);
  // The device's own settings, to be put back when it is given back.
  settings_saved_ = SaveTtySettings(fd, &saved_settings_) == 0;
  if (settings_saved_) sudden_exit_handle_ = RememberSettings(fd, saved_settings_);
  identity_ = std::move(identity);
  refusal_ = Refusal::kNone;
  fd_ = fd;
  return true;
}

void TtyDevice::Release(int64_t drain) {
  if (fd_ < 0) return;
  ForgetSettings(sudden_exit_handle_);
  sudden_exit_handle_ = -1;
  if (settings_saved_) {
    // What was written leaves at the rate it was written at.
    int64_t limit = MonotonicNanos() + drain;
    int queued = 0;
    while (MonotonicNanos() < limit && ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) usleep(1000);
    RestoreTtySettings(fd_, saved_settings_);
    settings_saved_ = false;
  }
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  fd_ = -1;
  lock_.Release();
}

}  // namespace vantor::tty
