/*
 * Works out what stands behind a tty's device number, so that a device can be recognised after it
 * went away, and compares files by what they refer to. IdentifyDevice takes the driver's name from
 * the tty driver list and then climbs the sysfs tree for USB fields; a device without them keeps
 * usb unset and is known by driver and number. SameAs and Describe both choose their fields by
 * that flag. IsOwnTerminal and SameFile work on stat results alone and need no identity.
 */
#include "platform/host/device_identity.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantor::host {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without its line feed; empty when
// the attribute is not there.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// The tty driver whose range holds `device`: lines of /proc/tty/drivers are
// "name  /dev/prefix  major  minor-range  type".
std::string DriverName(dev_t device, const std::string& drivers_file) {
  std::ifstream drivers(drivers_file);
  std::string line;
  while (std::getline(drivers, line)) {
    std::istringstream fields(line);
    std::string name, prefix, range;
    unsigned major_number = 0;
    // Skips lines with fewer than four fields or a major that is not a number.
    if (!(fields >> name >> prefix >> major_number >> range)) continue;
    unsigned first = 0, last = 0;
    size_t dash = range.find('-');
    try {
      first = static_cast<unsigned>(std::stoul(range.substr(0, dash)));
      // A range is either "64-95", giving first 64 and last 95, or a single minor such as "5",
      // which becomes both ends. Text that is not a number makes stoul throw, and the line is
      // skipped.
      last = dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(range.substr(dash + 1)));
    } catch (const std::exception&) {
      continue;
    }
    if (major(device) == major_number && minor(device) >= first && minor(device) <= last) return name;
  }
  return "unknown driver";
}

// The USB fields of the device's sysfs node: the interface is the first
// folder above the tty with bInterfaceNumber, the USB device the first with
// idVendor and idProduct.
void ReadUsbFields(dev_t device, const std::string& sysfs, DeviceIdentity* identity) {
  std::error_code error;
  // The node below is a resolved path, so the root must be resolved too; otherwise the climb would
  // not recognise it and would go on above sysfs.
  fs::path root = fs::weakly_canonical(sysfs, error);
  fs::path node = fs::canonical(
      fs::path(sysfs) / "dev/char" / (std::to_string(major(device)) + ":" + std::to_string(minor(device))),
      error);
  if (error) return;  // not in sysfs (a pseudo-terminal)
  bool have_interface = false;
  // Climbs from the tty towards the root. The nearest match wins: the adapter's own idVendor is
  // met before that of a hub it is plugged into, and the return keeps the hub's from replacing it.
  for (fs::path dir = node; dir.has_relative_path() && dir != root; dir = dir.parent_path()) {
    if (!have_interface && fs::exists(dir / "bInterfaceNumber", error)) {
      identity->interface = ReadAttribute(dir / "bInterfaceNumber");
      have_interface = true;
    }
    if (fs::exists(dir / "idVendor", error) && fs::exists(dir / "idProduct", error)) {
      identity->usb = true;
      identity->vendor = ReadAttribute(dir / "idVendor");
      identity->product = ReadAttribute(dir / "idProduct");
      identity->serial = ReadAttribute(dir / "serial");
      std::string maker = ReadAttribute(dir / "manufacturer");
      std::string model = ReadAttribute(dir / "product");
      // With only one of the two texts present, joining them without a space gives just that one.
      identity->name = maker.empty() || model.empty() ? maker + model : maker + " " + model;
      return;
    }
  }
}

}  // namespace

// A USB device may get another number when it is plugged in again, so number and driver are not
// compared for it. Two adapters of one model without serial numbers therefore compare equal if
// their interfaces match. Other devices have only driver and number to go by.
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

// Tells whether the file is the terminal this program runs on. The standard streams may all be
// redirected, so the controlling terminal is looked up as well.
bool IsOwnTerminal(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat standard;
    if (fstat(fd, &standard) == 0 && S_ISCHR(standard.st_mode) && standard.st_rdev == st.st_rdev) {
      return true;
    }
  }
  // The controlling terminal, field 7 of /proc/self/stat, in the kernel's
  // encoding: minor bits 0-7 and 20-31, major bits 8-19.
  std::ifstream stat_file("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses, which may itself hold spaces or
  // parentheses. Only the last ")" surely ends it, and field 3 starts two characters later.
  size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return false;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  unsigned long tty_nr = 0;
  for (int i = 3; i <= 7 && fields >> field; ++i) {
    if (i == 7) tty_nr = std::stoul(field);
  }
  // Zero means the process has no controlling terminal.
  if (tty_nr == 0) return false;
  // For example 0x10882C gives major 0x88 (136) and minor 0x2C | 0x100, which is 300.
  dev_t controlling = makedev((tty_nr >> 8) & 0xFFF, (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00));
  return controlling == st.st_rdev;
}

// Two device nodes can have different inodes and still lead to one device, so character devices
// are compared by device number, other files by file system and inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace vantor::host
