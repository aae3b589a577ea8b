// `vantor --list` read from an emulated sysfs, /dev, /proc and lock folder:
// which devices are listed, their names, driver and identity, who holds
// them, and whether the user may open them.
#include "programs/vantor/serial_list.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantor::host::cli {
namespace {

namespace fs = std::filesystem;

// Builds a small machine out of plain files and links in a scratch folder and checks the text that
// `--list` would print for it. SetUp lays out the devices, a test may add processes and lock
// files, ListSerialDevices reads the tree through roots_, and FormatSerialDevices turns the result
// and a User into text. Additions must therefore come before ListSerialDevices, since the
// formatter is given no roots to read from. The last test needs no machine and points the roots at
// a folder that does not exist.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Takes the link first and its target second, the reverse of create_symlink. The target need not
// exist, but an existing `link` makes create_symlink throw.
void Link(const fs::path& link, const std::string& target) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

// A machine as the kernel and udev lay it out: a built-in port with a UART
// (ttyS0) and one without (ttyS1), an FTDI adapter (ttyUSB0) with its
// by-id and by-path names, a USB modem-class board without a serial number
// and without its /dev node yet (ttyACM0), the Raspberry Pi's UART
// (ttyAMA0) behind /dev/serial0, and a virtual console (tty1), which is no
// serial device.
class EmulatedMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-list-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    roots_.sysfs = dir_ + "/sys";
    roots_.dev = dir_ + "/dev";
    roots_.proc = dir_ + "/proc";
    roots_.proc_tty_drivers = dir_ + "/drivers";
    roots_.lock_dir = dir_ + "/lock";
    fs::create_directories(roots_.lock_dir);
    fs::create_directories(roots_.proc);
    WriteFile(roots_.proc_tty_drivers,
              "usbserial            /dev/ttyUSB   188 0-511 serial\n"
              "acm                  /dev/ttyACM   166 0-255 serial\n"
              "ttyAMA               /dev/ttyAMA   204 64-77 serial\n"
              "serial               /dev/ttyS       4 64-111 serial\n");
    // The serial core's own devices (port, ctrl) stand between a built-in
    // port's tty and its hardware.
    std::string base = "devices/platform/serial8250";
    AddTty("ttyS0", base + "/serial8250:0/serial8250:0.0/tty/ttyS0", "4:64", "4", base + "/serial8250:0/serial8250:0.0",
           "port", "serial-base");
    AddTty("ttyS1", base + "/serial8250:0/serial8250:0.1/tty/ttyS1", "4:65", "0", base + "/serial8250:0/serial8250:0.1",
           "port", "serial-base");
    BindDriver(base + "/serial8250:0", "ctrl", "serial-base");
    BindDriver(base, "serial8250");
    std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/1-1";
    WriteFile(Sys(usb + "/idVendor"), "0403\n");
    WriteFile(Sys(usb + "/idProduct"), "6001\n");
    WriteFile(Sys(usb + "/manufacturer"), "FTDI\n");
    WriteFile(Sys(usb + "/product"), "FT232R USB UART\n");
    WriteFile(Sys(usb + "/serial"), "A10KXYZ1\n");
    WriteFile(Sys(usb + "/1-1:1.0/bInterfaceNumber"), "00\n");
    AddTty("ttyUSB0", usb + "/1-1:1.0/ttyUSB0/tty/ttyUSB0", "188:0", "", usb + "/1-1:1.0/ttyUSB0", "ftdi_sio");
    std::string acm = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    WriteFile(Sys(acm + "/idVendor"), "2341\n");
    WriteFile(Sys(acm + "/idProduct"), "0043\n");
    WriteFile(Sys(acm + "/1-2:1.0/bInterfaceNumber"), "00\n");
    AddTty("ttyACM0", acm + "/1-2:1.0/tty/ttyACM0", "166:0", "", acm + "/1-2:1.0", "cdc_acm");
    AddTty("ttyAMA0", "devices/platform/soc/fe201000.serial/tty/ttyAMA0", "204:64", "83",
           "devices/platform/soc/fe201000.serial", "uart-pl011");
    AddTty("tty1", "devices/virtual/tty/tty1", "4:1", "", "", "");

    for (const char* node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyAMA0", "tty1"}) {
      WriteFile(roots_.dev + "/" + node, "");
      fs::permissions(roots_.dev + "/" + node, fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::group_write);
    }
    Link(roots_.dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ1-if00-port0", "../../ttyUSB0");
    Link(roots_.dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "../../ttyUSB0");
    Link(roots_.dev + "/serial0", "ttyAMA0");
    // The nodes belong to whoever runs the test, and to that user's group.
    struct stat st;
    ASSERT_EQ(stat((roots_.dev + "/ttyS0").c_str(), &st), 0);
    owner_ = st.st_uid;
    group_ = st.st_gid;
  }

  void TearDown() override {
    std::error_code ignored;
    // remove_all deletes links without following them, so the fd links to real /dev paths do no
    // harm to their targets.
    fs::remove_all(dir_, ignored);
  }

  std::string Sys(const std::string& path) const { return roots_.sysfs + "/" + path; }

  // The tty `name` at `node`, listed in /sys/class/tty and /sys/dev/char,
  // its hardware at `device` bound to `driver` of `bus` (empty: a virtual
  // tty).
  void AddTty(const std::string& name, const std::string& node, const std::string& number,
              const std::string& type, const std::string& device, const std::string& driver,
              const std::string& bus = "platform") {
    WriteFile(Sys(node + "/dev"), number + "\n");
    // A tty with an empty type gets no type file at all, as for the USB devices here, which must
    // be listed even so.
    if (!type.empty()) WriteFile(Sys(node + "/type"), type + "\n");
    // Both class/tty and dev/char lie two levels below the sysfs root, so the same "../../" prefix
    // reaches `node` from either.
    Link(Sys("class/tty/" + name), "../../" + node);
    Link(Sys("dev/char/" + number), "../../" + node);
    if (driver.empty()) return;
    // For ttyACM0 this gives "../..", from 1-2:1.0/tty/ttyACM0 back up to the interface 1-2:1.0.
    Link(Sys(node + "/device"), fs::relative(Sys(device), Sys(node)).string());
    BindDriver(device, driver, bus);
  }

  void BindDriver(const std::string& device, const std::string& driver, const std::string& bus = "platform") {
    // The bus is part of the driver's path, which is how a serial-base driver can be told from a
    // hardware one.
    std::string bound = "bus/" + bus + "/drivers/" + driver;
    fs::create_directories(Sys(bound));
    fs::create_directories(Sys(device));
    // A device can be bound once only, as a second driver link of the same name would throw.
    Link(Sys(device + "/driver"), fs::relative(Sys(bound), Sys(device)).string());
  }

  // A process `pid` named `name`, with the device `held` open (if any).
  void AddProcess(int pid, const std::string& name, const std::string& held = "") {
    std::string proc = roots_.proc + "/" + std::to_string(pid);
    WriteFile(proc + "/comm", name + "\n");
    fs::create_directories(proc + "/fd");
    // Every process has one descriptor that is no serial device, so having a file open is not
    // enough to be reported.
    Link(proc + "/fd/0", "/dev/null");
    // The target is the plain /dev name, not a path under roots_.dev.
    if (!held.empty()) Link(proc + "/fd/3", held);
  }

  void AddLock(const std::string& device, int pid) {
    std::string text = std::to_string(pid);
    // Right-aligns the number in ten columns: 777 becomes seven spaces, 777 and a line feed. A
    // positive int has at most ten digits, so the padding length can't go below zero.
    WriteFile(roots_.lock_dir + "/LCK.." + device, std::string(10 - text.size(), ' ') + text + "\n");
  }

  // Someone other than the nodes' owner, in their group or not.
  User Member() const { return {owner_ + 1, "alice", {group_}}; }
  User Outsider() const { return {owner_ + 1, "alice", {group_ + 1}}; }
  static std::string UserName(uid_t uid) {
    passwd* pw = getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
  }
  static std::string GroupName(gid_t gid) {
    group* gr = getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
  }

  std::string dir_;
  ListRoots roots_;
  uid_t owner_ = 0;
  gid_t group_ = 0;
};

TEST_F(EmulatedMachine, ListsEverySerialDeviceWithItsNamesAndIdentity) {
  std::vector<SerialDevice> devices = ListSerialDevices(roots_);
  std::vector<std::string> names;
  for (const SerialDevice& d : devices) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ttyS0", "ttyUSB0", "ttyACM0", "ttyAMA0"}))
      << "ttyS1 has no UART behind it, tty1 is a console";

  EXPECT_EQ(FormatSerialDevices(devices, Member()),
            "/dev/ttyS0  serial8250\n"
            "  free\n"
            "  you (alice) may open it\n"
            "/dev/ttyUSB0  ftdi_sio, USB 0403:6001 serial A10KXYZ1 interface 00 (FTDI FT232R USB UART)\n"
            "  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ1-if00-port0\n"
            "  /dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\n"
            "  free\n"
            "  you (alice) may open it\n"
            "/dev/ttyACM0  cdc_acm, USB 2341:0043 without a serial number interface 00\n"
            "  free\n"
            "  no /dev/ttyACM0 (udev has not made it)\n"
            "/dev/ttyAMA0  uart-pl011\n"
            "  /dev/serial0\n"
            "  free\n"
            "  you (alice) may open it\n");
}

TEST_F(EmulatedMachine, SaysWhoHoldsADevice) {
  AddProcess(4242, "minicom", "/dev/ttyUSB0");
  AddProcess(4243, "bash");
  AddProcess(777, "screen");
  AddLock("ttyAMA0", 777);
  AddLock("ttyS0", 999);  // no such process
  std::vector<SerialDevice> devices = ListSerialDevices(roots_);
  std::string text = FormatSerialDevices(devices, Member());
  EXPECT_NE(text.find("/dev/ttyS0  serial8250\n  stale lock file " + roots_.lock_dir +
                      "/LCK..ttyS0 (process 999 is gone)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("-port0\n  open in process 4242 (minicom)\n  you"), std::string::npos) << text;
  EXPECT_NE(text.find("/dev/serial0\n  in use by process 777 (screen), lock file " + roots_.lock_dir +
                      "/LCK..ttyAMA0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("bash"), std::string::npos) << text;
}

TEST_F(EmulatedMachine, SaysHowAUserOutsideTheGroupGetsIn) {
  std::string text = FormatSerialDevices(ListSerialDevices(roots_), Outsider());
  const std::string group = GroupName(group_);
  EXPECT_NE(text.find("/dev/ttyS0  serial8250\n  free\n  you (alice) may not open it (-rw-rw---- " + UserName(owner_) +
                      " " + group + "): sudo usermod -aG " + group + " alice, then log in again\n"),
            std::string::npos)
      << text;
  text = FormatSerialDevices(ListSerialDevices(roots_), {0, "root", {}});
  EXPECT_EQ(text.find("may not"), std::string::npos) << "root may open anything";
}

TEST(SerialList, SaysSoWhenThereIsNone) {
  ListRoots roots;
  roots.sysfs = "/nonexistent";
  roots.dev = "/nonexistent";
  roots.proc = "/nonexistent";
  // The empty User is enough, as no device means no access line to work out.
  EXPECT_EQ(FormatSerialDevices(ListSerialDevices(roots), {}),
            "No serial devices found (no ttyS with a UART, ttyUSB, ttyACM or ttyAMA).\n");
}

}  // namespace
}  // namespace vantor::host::cli
