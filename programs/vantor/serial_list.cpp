/*
 * Builds the list of a machine's serial ports from links, folders and small attribute files, then
 * turns it into text. ListSerialDevices collects the process ids once, walks the names in sysfs,
 * drops those that are not real ports and fills one SerialDevice for each of the others before
 * sorting them. Files are looked up under the given roots, while the names it stores and prints
 * start with a fixed /dev/. FormatSerialDevices weighs the owner, group and mode recorded there
 * against the user from CurrentUser to say whether a port may be opened.
 */
#include "programs/vantor/serial_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "tty/printable_name.h"
#include "tty/uucp_lock.h"

namespace vantor::host::cli {

namespace {

// The position here is the sort rank in ByKindAndNumber, and the same entries decide in
// IsSerialKind what is listed at all.
const std::string kKinds[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"};

// The entries of a folder, without "." and "..".
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A folder that is missing or may not be read gives an empty list, so another user's fd folder
  // in /proc simply adds no holders.
  if (!d) return names;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  // readdir promises no order; sorting keeps aliases and holders in the same order from run to
  // run.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadLink(const std::string& path) {
  char target[PATH_MAX];
  // readlink adds no closing NUL, so the string is built from the returned length. A path that is
  // missing or is no link gives "", which matches no device name.
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name comes back;
// "../../ttyUSB0" gives "ttyUSB0".
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The kinds in the order of kKinds, each by number: ttyS0, ttyS1, ttyS10,
// ttyUSB0 ...
bool ByKindAndNumber(const SerialDevice& a, const SerialDevice& b) {
  // "ttyUSB10" becomes (1, 10) and so follows "ttyUSB2", (1, 2), which a comparison as text would
  // put after it. The name must contain a digit, which IsSerialKind has made sure of.
  auto key = [](const std::string& name) {
    size_t digits = name.find_first_of("0123456789");
    std::string kind = name.substr(0, digits);
    size_t rank = std::find(std::begin(kKinds), std::end(kKinds), kind) - std::begin(kKinds);
    return std::make_pair(rank, strtol(name.c_str() + digits, nullptr, 10));
  };
  return key(a.name) < key(b.name);
}

// The digit right after the prefix is what tells the kinds apart: "ttyUSB0" fails against "ttyS"
// and passes as "ttyUSB", while "ttySAC0" matches none.
bool IsSerialKind(const std::string& name) {
  for (const std::string& prefix : kKinds) {
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        isdigit(static_cast<unsigned char>(name[prefix.size()]))) {
      return true;
    }
  }
  return false;
}

// A ttyS whose port the kernel found no UART behind has type 0 (unknown).
bool HasUart(const ListRoots& roots, const std::string& name) {
  if (name.compare(0, 4, "ttyS") != 0) return true;
  std::string type = tty::ReadAttribute(roots.sysfs + "/class/tty/" + name + "/type");
  // Only a definite 0 drops the port; an empty reading keeps it in the list.
  return type.empty() || type != "0";
}

// The links of `folder` (under /dev) that lead to the device `name`.
void AddAliases(const ListRoots& roots, const std::string& folder, const std::string& name,
                std::vector<std::string>* aliases) {
  for (const std::string& entry : Entries(roots.dev + "/" + folder)) {
    // Only the last part of the link's target is compared, so relative targets such as
    // "../../ttyUSB0" match as well.
    if (BaseName(ReadLink(roots.dev + "/" + folder + "/" + entry)) == name) {
      aliases->push_back("/dev/" + folder + "/" + entry);
    }
  }
}

// The driver of the hardware: the first above the tty that is not of the
// serial core's own bus (serial-base: its "port" and "ctrl" drivers).
std::string HardwareDriver(const std::string& sys) {
  std::string dir = sys + "/device";
  // Each "/.." is resolved after the device link has been followed, so the loop climbs the real
  // device tree: the device itself, then up to three parents.
  for (int level = 0; level < 4; ++level, dir += "/..") {
    std::string link = ReadLink(dir + "/driver");
    if (!link.empty() && link.find("/serial-base/") == std::string::npos) return BaseName(link);
  }
  return "";
}

std::string ProcessName(const ListRoots& roots, pid_t pid) {
  return tty::ReadAttribute(roots.proc + "/" + std::to_string(pid) + "/comm");
}

// Looks for the process's folder instead of signalling it, so the answer follows roots.proc in an
// emulated tree too.
bool ProcessExists(const ListRoots& roots, pid_t pid) {
  struct stat st;
  return stat((roots.proc + "/" + std::to_string(pid)).c_str(), &st) == 0;
}

// Holders: the lock file of the device, and every process (that this user
// may look at) with the device open.
void FindHolders(const ListRoots& roots, const std::vector<std::string>& pids, SerialDevice* device) {
  std::string lock = (roots.lock_dir.empty() ? tty::LockDirectory() : roots.lock_dir) + "/LCK.." + device->name;
  // A pid of 0 means the lock file names nobody, and no holder is added.
  if (pid_t pid = tty::ReadLockPid(lock)) {
    Holder holder;
    holder.pid = pid;
    holder.lock_file = lock;
    // The name stays empty for a process that is gone; FormatSerialDevices reports such a lock as
    // stale.
    if (ProcessExists(roots, pid)) holder.name = ProcessName(roots, pid);
    device->holders.push_back(holder);
  }
  std::string node = "/dev/" + device->name;
  for (const std::string& pid_text : pids) {
    std::string fds = roots.proc + "/" + pid_text + "/fd";
    for (const std::string& fd : Entries(fds)) {
      // The links in /proc carry the machine's own path, so they are compared with /dev/ttyUSB0
      // and not with a path under roots.dev.
      if (ReadLink(fds + "/" + fd) != node) continue;
      Holder holder;
      holder.pid = static_cast<pid_t>(strtol(pid_text.c_str(), nullptr, 10));
      holder.name = ProcessName(roots, holder.pid);
      device->holders.push_back(holder);
      // One open descriptor is enough: a process with several on the same port is listed once
      // here.
      break;
    }
  }
}

std::string ModeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : "-";
  const char* letters = "rwxrwxrwx";
  // 0400 >> bit walks from the owner's read bit to the others' execute bit; a character device
  // with mode 0660 gives "crw-rw----".
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400 >> bit)) ? letters[bit] : '-';
  return text;
}

std::string UserName(uid_t uid) {
  passwd* pw = getpwuid(uid);
  // An id without an account entry is shown as its number; GroupName does the same.
  return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  group* gr = getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

// Whether `user` may open the device for reading and writing, and if not,
// what would let it.
std::string AccessLine(const SerialDevice& device, const User& user) {
  if (!device.node_found) return "no /dev/" + device.name + " (udev has not made it)";
  bool in_group = std::find(user.groups.begin(), user.groups.end(), device.group) != user.groups.end();
  // As in the kernel, just one class of bits counts: the owner's, else the group's, else the
  // others'. An owner with mode 0060 is refused even when in the group.
  mode_t wanted = user.uid == device.owner ? 0600 : in_group ? 0060 : 0006;
  std::string who = "you (" + tty::PrintableName(user.name) + ")";
  // Root passes whatever the mode; anyone else needs both the read and the write bit of the class.
  if (user.uid == 0 || (device.mode & wanted) == wanted) return who + " may open it";
  std::string text = who + " may not open it (" + ModeText(device.mode) + " " + tty::PrintableName(UserName(device.owner)) +
                     " " + tty::PrintableName(GroupName(device.group)) + ")";
  // Joining the group is suggested only when the group can both read and write; for mode 0600 the
  // line ends with the reason.
  if (!in_group && (device.mode & 0060) == 0060) {
    text += ": sudo usermod -aG " + tty::PrintableName(GroupName(device.group)) + " " + tty::PrintableName(user.name) +
            ", then log in again";
  }
  return text;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const ListRoots& roots) {
  std::vector<SerialDevice> devices;
  tty::IdentitySource source;
  source.sysfs = roots.sysfs;
  source.proc_tty_drivers = roots.proc_tty_drivers;
  std::vector<std::string> pids;
  for (const std::string& entry : Entries(roots.proc)) {
    if (entry.find_first_not_of("0123456789") == std::string::npos) pids.push_back(entry);
  }
  for (const std::string& name : Entries(roots.sysfs + "/class/tty")) {
    if (!IsSerialKind(name) || !HasUart(roots, name)) continue;
    SerialDevice device;
    device.name = name;
    std::string sys = roots.sysfs + "/class/tty/" + name;
    device.driver = HardwareDriver(sys);
    unsigned major_number = 0, minor_number = 0;
    // The attribute reads like "188:0"; unless both numbers are there, the identity keeps its
    // defaults.
    if (sscanf(tty::ReadAttribute(sys + "/dev").c_str(), "%u:%u", &major_number, &minor_number) == 2) {
      device.identity = tty::IdentifyDevice(makedev(major_number, minor_number), source);
    }
    AddAliases(roots, "serial/by-id", name, &device.aliases);
    AddAliases(roots, "serial/by-path", name, &device.aliases);
    // These two links lie directly in /dev, not in a folder of links, so AddAliases does not reach
    // them.
    for (const char* alias : {"serial0", "serial1"}) {
      if (BaseName(ReadLink(roots.dev + "/" + alias)) == name) device.aliases.push_back(std::string("/dev/") + alias);
    }
    struct stat st;
    // If the node is missing, node_found stays false and AccessLine stops there, before it reads
    // the mode and owner.
    if (lstat((roots.dev + "/" + name).c_str(), &st) == 0) {
      device.node_found = true;
      device.mode = st.st_mode;
      device.owner = st.st_uid;
      device.group = st.st_gid;
    }
    FindHolders(roots, pids, &device);
    devices.push_back(device);
  }
  // Entries sorted the names as text, with ttyS10 before ttyS2; this puts them in order of number.
  std::sort(devices.begin(), devices.end(), ByKindAndNumber);
  return devices;
}

User CurrentUser() {
  User user;
  // The effective ids are taken because the kernel checks those when a file is opened.
  user.uid = geteuid();
  user.name = UserName(user.uid);
  // With a size of 0 getgroups only returns the count, which sizes the buffer for the second call.
  int count = getgroups(0, nullptr);
  user.groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  if (count > 0) user.groups.resize(static_cast<size_t>(getgroups(count, user.groups.data())));
  // The list from getgroups need not hold the effective group, so it is added; a duplicate does no
  // harm to the search in AccessLine.
  user.groups.push_back(getegid());
  return user;
}

std::string FormatSerialDevices(const std::vector<SerialDevice>& devices, const User& user) {
  if (devices.empty()) return "No serial devices found (no ttyS with a UART, ttyUSB, ttyACM or ttyAMA).\n";
  std::string text;
  for (const SerialDevice& device : devices) {
    text += "/dev/" + device.name + "  " + (device.driver.empty() ? "unknown driver" : device.driver);
    const tty::DeviceIdentity& id = device.identity;
    // USB strings, link names and process names come from outside the program, so they pass
    // through PrintableName before they reach the terminal.
    if (id.usb) text += ", " + tty::PrintableName(id.Describe());
    text += "\n";
    for (const std::string& alias : device.aliases) text += "  " + tty::PrintableName(alias) + "\n";
    if (device.holders.empty()) text += "  free\n";
    for (const Holder& holder : device.holders) {
      std::string process = "process " + std::to_string(holder.pid);
      if (!holder.name.empty()) process += " (" + tty::PrintableName(holder.name) + ")";
      // This case is tested before the empty name: a process may end before its name is read, and
      // an open port must not be shown as a stale lock.
      if (holder.lock_file.empty()) {
        text += "  open in " + process + "\n";
      } else if (holder.name.empty()) {
        text += "  stale lock file " + holder.lock_file + " (" + process + " is gone)\n";
      } else {
        text += "  in use by " + process + ", lock file " + holder.lock_file + "\n";
      }
    }
    text += "  " + AccessLine(device, user) + "\n";
  }
  return text;
}

}  // namespace vantor::host::cli
