// A serial device taken for a program's own use, the one way every program
// here takes one. Opened without becoming the controlling terminal and
// without blocking; then, asked of what was opened (never of the name
// before the open, which may lead elsewhere by then): a terminal device,
// not the program's own terminal, the device expected under the name when
// one is expected (a reopen after it went away), free of a live UUCP lock
// and of another program's flock. Then it is held exclusive (TIOCEXCL) and
// its own settings are saved, and registered for the sudden end, to be put
// back when it is released.
#ifndef VANTOR_TTY_TTY_DEVICE_H
#define VANTOR_TTY_TTY_DEVICE_H

#include <cstdint>
#include <string>

#include "tty/device_identity.h"
#include "tty/tty_settings.h"
#include "tty/uucp_lock.h"

namespace vantor::tty {

// Why a device was refused, for a program that answers each kind its own
// way (a status, a retry); the text for a person comes with it.
enum class Refusal : uint8_t {
  kNone,
  kMissing,          // nothing under the name
  kNoPort,           // a node with no serial port behind it
  kPermission,       // this user may not open it
  kBusy,             // another program has it open (EBUSY, its flock)
  kLocked,           // a live process's lock file, or something else under the lock's name
  kNotSerial,        // not a terminal device
  kOwnTerminal,      // this program's standard input, output or error, or its controlling terminal
  kDifferentDevice,  // not the device expected under the name
  kOther,            // any other error of the open
};

class TtyDevice {
 public:
  TtyDevice() = default;
  ~TtyDevice() { Release(0); }
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  // Takes the device at `path` (none held now). `expected`, when not null,
  // is the device that must be behind the name. On refusal returns false
  // with the reason in *why, for a person ("in use by another program",
  // "not a serial device", ...), and refusal() says which kind it is; the
  // device is left as it was.
  bool Open(const std::string& path, const DeviceIdentity* expected, std::string* why);
  // Gives the device back: waits up to `drain` nanoseconds for what was
  // written to leave (at the rate it was written at), puts its own
  // settings back, ends exclusive use, closes it and removes the lock.
  void Release(int64_t drain);

  // -1 while none is held.
  int fd() const { return fd_; }
  // The device held (valid once Open succeeded).
  const DeviceIdentity& identity() const { return identity_; }
  // Why the last Open failed; kNone after one that succeeded.
  Refusal refusal() const { return refusal_; }

 private:
  int fd_ = -1;
  UucpLock lock_;
  SavedTtySettings saved_settings_;
  bool settings_saved_ = false;
  int sudden_exit_handle_ = -1;  // of saved_settings_
  DeviceIdentity identity_;
  Refusal refusal_ = Refusal::kNone;
};

}  // namespace vantor::tty

#endif  // VANTOR_TTY_TTY_DEVICE_H
