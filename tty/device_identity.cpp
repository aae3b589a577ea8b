#include "tty/device_identity.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vantor::tty {

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The tty driver whose range holds `device`: lines of /proc/tty/drivers are
// "name  /dev/prefix  major  minor-range  type".
std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string CharLink(dev_t device, const std::string& sysfs) {
  return sysfs + "/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string DriverName(dev_t device, const std::string& drivers_file) {
  int fd = open(drivers_file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  FILE* drivers = fd < 0 ? nullptr : fdopen(fd, "r");
  if (!drivers) {
    if (fd >= 0) close(fd);
    return "unknown driver";
  }
  std::string found = "unknown driver";
  char line[512];
  while (fgets(line, sizeof line, drivers)) {
    char name[128], prefix[128];
    unsigned major_number, first, last;
    int fields = sscanf(line, "%127s %127s %u %u-%u", name, prefix, &major_number, &first, &last);
    if (fields < 4) continue;
    if (fields == 4) last = first;
    if (major(device) == major_number && minor(device) >= first && minor(device) <= last) {
      found = name;
      break;
    }
  }
  fclose(drivers);
  return found;
}

// The USB fields of the device's sysfs node: the interface is the first
// folder above the tty with bInterfaceNumber, the USB device the first with
// idVendor and idProduct.
void ReadUsbFields(dev_t device, const std::string& sysfs, DeviceIdentity* identity) {
  char resolved[PATH_MAX];
  if (!realpath(sysfs.c_str(), resolved)) return;
  std::string root = resolved;
  if (!realpath(CharLink(device, sysfs).c_str(), resolved)) return;  // not in sysfs (a pseudo-terminal)
  bool have_interface = false;
  for (std::string dir = resolved; dir.size() > root.size() && dir.compare(0, root.size(), root) == 0;
       dir = dir.substr(0, dir.rfind('/'))) {
    if (!have_interface && Exists(dir + "/bInterfaceNumber")) {
      identity->interface = ReadAttribute(dir + "/bInterfaceNumber");
      have_interface = true;
    }
    if (Exists(dir + "/idVendor") && Exists(dir + "/idProduct")) {
      identity->usb = true;
      identity->vendor = ReadAttribute(dir + "/idVendor");
      identity->product = ReadAttribute(dir + "/idProduct");
      identity->serial = ReadAttribute(dir + "/serial");
      std::string maker = ReadAttribute(dir + "/manufacturer");
      std::string model = ReadAttribute(dir + "/product");
      identity->name = maker.empty() || model.empty() ? maker + model : maker + " " + model;
      return;
    }
  }
}

}  // namespace

// The first line of a sysfs attribute, without its line feed; empty when
// the attribute is not there. (POSIX calls, not iostreams: those would add
// a megabyte to the resident size of the program.)
std::string ReadAttribute(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  char text[256];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  std::string line(text, n > 0 ? static_cast<size_t>(n) : 0);
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool DeviceIdentity::SameAs(const DeviceIdentity& other) const {
  if (usb != other.usb) return false;
  if (usb) {
    return vendor == other.vendor && product == other.product && serial == other.serial &&
           interface == other.interface;
  }
  return driver == other.driver && device == other.device;
}

std::string DeviceIdentity::Describe() const {
  std::string text;
  if (usb) {
    text = "USB " + vendor + ":" + product;
    text += serial.empty() ? " without a serial number" : " serial " + serial;
    if (!interface.empty()) text += " interface " + interface;
    if (!name.empty()) text += " (" + name + ")";
  } else {
    text = driver + " " + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  }
  return text;
}

DeviceIdentity IdentifyDevice(dev_t device, const IdentitySource& source) {
  DeviceIdentity identity;
  identity.device = device;
  identity.driver = DriverName(device, source.proc_tty_drivers);
  ReadUsbFields(device, source.sysfs, &identity);
  return identity;
}

std::string DeviceName(int fd, const struct stat& st, const IdentitySource& source) {
  char resolved[PATH_MAX];
  if (realpath(CharLink(st.st_rdev, source.sysfs).c_str(), resolved)) return LastPart(resolved);
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), resolved, sizeof resolved - 1);
  if (n <= 0) return std::to_string(major(st.st_rdev)) + "." + std::to_string(minor(st.st_rdev));
  return LastPart(std::string(resolved, static_cast<size_t>(n)));
}

bool IsOwnTerminal(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat standard;
    // /dev/null as standard input is a character device too, not a terminal.
    if (isatty(fd) && fstat(fd, &standard) == 0 && standard.st_rdev == st.st_rdev) {
      return true;
    }
  }
  // The controlling terminal, field 7 of /proc/self/stat, in the kernel's
  // encoding: minor bits 0-7 and 20-31, major bits 8-19.
  std::string text = ReadAttribute("/proc/self/stat");
  size_t end_of_name = text.rfind(')');
  unsigned long tty_nr = 0;
  if (end_of_name == std::string::npos ||
      sscanf(text.c_str() + end_of_name + 1, " %*c %*d %*d %*d %lu", &tty_nr) != 1) {
    return false;
  }
  if (tty_nr == 0) return false;
  dev_t controlling = makedev((tty_nr >> 8) & 0xFFF, (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00));
  return controlling == st.st_rdev;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace vantor::tty
