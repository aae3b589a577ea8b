// Which device stands behind a serial port's name, so that a device that
// takes the name after the first went away (a replug, another adapter, a
// new pseudo-terminal) is recognised for what it is before it is opened.
//
// A USB adapter is known by what its /dev/serial/by-id name is made of:
// vendor, product, serial number and interface, from sysfs. Any other
// device (a pseudo-terminal, a built-in port) only by its driver and device
// number: another device of that kind that gets the same number can't be
// told apart from it.
#ifndef VANTOR_TTY_DEVICE_IDENTITY_H
#define VANTOR_TTY_DEVICE_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vantor::tty {

struct DeviceIdentity {
  dev_t device = 0;     // major and minor number
  std::string driver;   // the tty driver's name, from /proc/tty/drivers
  bool usb = false;     // the fields below are known
  std::string vendor, product, serial, interface;
  std::string name;     // manufacturer and product strings, for messages

  // The same device: for USB by vendor, product, serial and interface (an
  // adapter plugged back may get another number); else by driver and number.
  bool SameAs(const DeviceIdentity& other) const;
  // Whether a different device of the same kind could pass for this one.
  bool Ambiguous() const { return !usb || serial.empty(); }
  // For a person: "USB 0403:6001 serial A10KXYZ1 interface 00 (FTDI FT232R
  // USB UART)" or "pty_slave 136:3".
  std::string Describe() const;
};

// Where the identities are read; tests point these at emulated trees.
struct IdentitySource {
  std::string sysfs = "/sys";
  std::string proc_tty_drivers = "/proc/tty/drivers";
};

// The identity of the character device with number `device`.
DeviceIdentity IdentifyDevice(dev_t device, const IdentitySource& source = {});

// The kernel's name of the character device open as `fd` (`st` its fstat):
// the last part of its sysfs node ("ttyUSB0", "ttyS0"), or, for a device not
// in sysfs (a pseudo-terminal), of the path the descriptor was opened by
// ("3" for /dev/pts/3). Read from what was opened, never from the name the
// program was given, which may lead elsewhere by now.
std::string DeviceName(int fd, const struct stat& st, const IdentitySource& source = {});

// Whether the terminal `st` is the program's controlling terminal or what
// its standard input, output or error is connected to, when that is a
// terminal.
bool IsOwnTerminal(const struct stat& st);

// Whether two stat results are one file: the same device number for
// character devices, else the same inode.
bool SameFile(const struct stat& a, const struct stat& b);

// The first line of a small file (a sysfs attribute, /proc/PID/comm) without
// its line feed and trailing spaces; empty when it is not there. Never waits
// and never takes a terminal.
std::string ReadAttribute(const std::string& path);

}  // namespace vantor::tty

#endif  // VANTOR_TTY_DEVICE_IDENTITY_H
