// `vantor --list`: every serial device of the machine (ttyS with a UART
// behind it, ttyUSB, ttyACM, ttyAMA), with its stable names
// (/dev/serial/by-id, /dev/serial/by-path, the Raspberry Pi's /dev/serial0
// and /dev/serial1), driver, USB identity, who holds it (a lock file, a
// process with it open) and whether this user may open it. Read from sysfs,
// /proc and /dev only: no device is opened.
#ifndef VANTOR_PROGRAMS_VANTOR_SERIAL_LIST_H
#define VANTOR_PROGRAMS_VANTOR_SERIAL_LIST_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "tty/device_identity.h"

namespace vantor::host::cli {

// Where the machine is read; tests point these at an emulated tree. Names
// are printed as the machine's own (/dev/...), whatever `dev` is.
struct ListRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::string proc = "/proc";
  std::string proc_tty_drivers = "/proc/tty/drivers";
  std::string lock_dir;  // empty: LockDirectory()
};

struct Holder {
  pid_t pid = 0;
  std::string name;       // the process's name; empty when it is gone
  std::string lock_file;  // the lock file that names it; empty: it has the device open
};

struct SerialDevice {
  std::string name;                  // "ttyUSB0"
  std::vector<std::string> aliases;  // "/dev/serial/by-id/...", ...
  std::string driver;                // the kernel driver: "ftdi_sio", "serial8250"
  tty::DeviceIdentity identity;
  std::vector<Holder> holders;
  bool node_found = false;  // /dev/<name> exists; the fields below are known
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

std::vector<SerialDevice> ListSerialDevices(const ListRoots& roots = {});

// Who asks: the user, and the groups it is in now.
struct User {
  uid_t uid = 0;
  std::string name;
  std::vector<gid_t> groups;
};
User CurrentUser();

// The list for a person, one block per device; a line when there is none.
std::string FormatSerialDevices(const std::vector<SerialDevice>& devices, const User& user);

}  // namespace vantor::host::cli

#endif  // VANTOR_PROGRAMS_VANTOR_SERIAL_LIST_H
