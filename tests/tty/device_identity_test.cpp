// Device identities and names read from an emulated sysfs tree and tty
// driver list, and UUCP lock files in a folder of the test's own.
#include "tty/device_identity.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tty/uucp_lock.h"

namespace vantor::tty {
namespace {

namespace fs = std::filesystem;

// Runs inside link(), before the link is made: where a test lets another
// program's lock appear between the lock's check and the link to its name.
std::function<void()> g_before_link;

}  // namespace
}  // namespace vantor::tty

// This program's link(), in place of the C library's.
extern "C" int link(const char* from, const char* to) noexcept {
  if (vantor::tty::g_before_link) vantor::tty::g_before_link();
  return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

namespace vantor::tty {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/vantor-identity-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A sysfs tree as the kernel lays it out for a USB serial adapter (the tty
// below the interface, below the USB device) and a built-in port, with the
// /dev/char links by number. Pseudo-terminals are not in sysfs.
class EmulatedSysfs {
 public:
  EmulatedSysfs() {
    source_.sysfs = dir_.path() + "/sys";
    source_.proc_tty_drivers = dir_.path() + "/drivers";
    WriteFile(source_.proc_tty_drivers,
              "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
              "usbserial            /dev/ttyUSB   188 0-511 serial\n"
              "serial               /dev/ttyS       4 64-111 serial\n"
              "pty_slave            /dev/pts      136 0-1048575 pty:slave\n");
    AddLink(makedev(4, 64), "devices/platform/serial8250/tty/ttyS0");
  }

  // An adapter on USB port `port` with one tty per interface.
  void AddAdapter(dev_t device, const std::string& port, const std::string& serial,
                  const std::string& interface = "00") {
    std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/" + port;
    fs::path root = fs::path(source_.sysfs) / usb;
    WriteFile(root / "idVendor", "0403\n");
    WriteFile(root / "idProduct", "6001\n");
    WriteFile(root / "manufacturer", "FTDI\n");
    WriteFile(root / "product", "FT232R USB UART\n");
    if (!serial.empty()) WriteFile(root / "serial", serial + "\n");
    std::string in = usb + "/" + port + ":1." + interface;
    WriteFile(fs::path(source_.sysfs) / in / "bInterfaceNumber", interface + "\n");
    AddLink(device, in + "/ttyUSB" + std::to_string(minor(device)) + "/tty/ttyUSB" +
                        std::to_string(minor(device)));
  }

  void AddLink(dev_t device, const std::string& node) {
    fs::path sys = source_.sysfs;
    fs::create_directories(sys / node);
    WriteFile(sys / node / "dev", std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    fs::path link = sys / "dev/char" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    fs::create_directories(link.parent_path());
    fs::remove(link);
    fs::create_symlink(fs::path("../..") / node, link);
  }

  DeviceIdentity Identify(dev_t device) const { return IdentifyDevice(device, source_); }
  const IdentitySource& source() const { return source_; }

 private:
  TempDir dir_;
  IdentitySource source_;
};

TEST(DeviceIdentityTest, FieldsFromSysfsAndTheDriverList) {
  EmulatedSysfs sysfs;
  sysfs.AddAdapter(makedev(188, 0), "1-2", "A10KXYZ1");
  DeviceIdentity adapter = sysfs.Identify(makedev(188, 0));
  EXPECT_TRUE(adapter.usb);
  EXPECT_EQ(adapter.vendor, "0403");
  EXPECT_EQ(adapter.product, "6001");
  EXPECT_EQ(adapter.serial, "A10KXYZ1");
  EXPECT_EQ(adapter.interface, "00");
  EXPECT_EQ(adapter.driver, "usbserial");
  EXPECT_FALSE(adapter.Ambiguous());
  EXPECT_EQ(adapter.Describe(), "USB 0403:6001 serial A10KXYZ1 interface 00 (FTDI FT232R USB UART)");

  DeviceIdentity builtin = sysfs.Identify(makedev(4, 64));
  EXPECT_FALSE(builtin.usb);
  EXPECT_EQ(builtin.Describe(), "serial 4:64");
  EXPECT_TRUE(builtin.Ambiguous());

  DeviceIdentity pty = sysfs.Identify(makedev(136, 3));
  EXPECT_FALSE(pty.usb);
  EXPECT_EQ(pty.Describe(), "pty_slave 136:3");
  EXPECT_TRUE(pty.Ambiguous());

  EXPECT_EQ(sysfs.Identify(makedev(240, 1)).Describe(), "unknown driver 240:1");
}

// What a device that takes the name after the first went away is taken for.
TEST(DeviceIdentityTest, SameDeviceAfterAReplug) {
  struct Case {
    const char* name;
    void (*plug)(EmulatedSysfs&);  // the device at 188:0 at start, then 188:1
    bool same;
  } cases[] = {
      {"the same adapter back, with another number",
       [](EmulatedSysfs& s) { s.AddAdapter(makedev(188, 1), "1-3", "A10KXYZ1"); }, true},
      {"another adapter of the same model",
       [](EmulatedSysfs& s) { s.AddAdapter(makedev(188, 1), "1-2", "B20KXYZ2"); }, false},
      {"another interface of the same adapter",
       [](EmulatedSysfs& s) { s.AddAdapter(makedev(188, 1), "1-2", "A10KXYZ1", "01"); }, false},
      {"a built-in port",
       [](EmulatedSysfs& s) { s.AddLink(makedev(188, 1), "devices/platform/serial8250/tty/ttyS9"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedSysfs sysfs;
    sysfs.AddAdapter(makedev(188, 0), "1-2", "A10KXYZ1");
    DeviceIdentity first = sysfs.Identify(makedev(188, 0));
    c.plug(sysfs);
    EXPECT_EQ(sysfs.Identify(makedev(188, 1)).SameAs(first), c.same);
  }

  // Without a serial number two adapters of one model can't be told apart.
  EmulatedSysfs sysfs;
  sysfs.AddAdapter(makedev(188, 0), "1-2", "");
  sysfs.AddAdapter(makedev(188, 1), "1-3", "");
  DeviceIdentity first = sysfs.Identify(makedev(188, 0));
  EXPECT_TRUE(first.Ambiguous());
  EXPECT_EQ(first.Describe(), "USB 0403:6001 without a serial number interface 00 (FTDI FT232R USB UART)");
  EXPECT_TRUE(sysfs.Identify(makedev(188, 1)).SameAs(first));

  // Other devices by driver and number.
  EXPECT_TRUE(sysfs.Identify(makedev(136, 3)).SameAs(sysfs.Identify(makedev(136, 3))));
  EXPECT_FALSE(sysfs.Identify(makedev(136, 4)).SameAs(sysfs.Identify(makedev(136, 3))));
}

// The lock's name comes from the device held: its sysfs node, or, for a
// device sysfs does not list (a pseudo-terminal), the path it was opened by.
TEST(DeviceIdentityTest, DeviceNameOfWhatWasOpened) {
  EmulatedSysfs sysfs;
  sysfs.AddAdapter(makedev(188, 0), "1-2", "A10KXYZ1");
  struct stat adapter = {};
  adapter.st_mode = S_IFCHR | 0660;
  adapter.st_rdev = makedev(188, 0);
  EXPECT_EQ(DeviceName(-1, adapter, sysfs.source()), "ttyUSB0");
  adapter.st_rdev = makedev(4, 64);
  EXPECT_EQ(DeviceName(-1, adapter, sysfs.source()), "ttyS0");

  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  struct stat pty;
  ASSERT_EQ(fstat(slave, &pty), 0);
  EXPECT_EQ(DeviceName(slave, pty, sysfs.source()), fs::path(name).filename().string());
  close(slave);
  close(master);
}

class UucpLockTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VANTOR_LOCK_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("VANTOR_LOCK_DIR"); }

  std::string LockPath() const { return dir_.path() + "/LCK..ttyUSB0"; }
  std::string Read() const {
    std::ifstream file(LockPath());
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  static std::string Ascii(pid_t pid) {
    char text[16];
    snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
  }

  TempDir dir_;
};

TEST_F(UucpLockTest, TakenWhenFreeOrStaleRefusedWhenLive) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const int32_t live = getppid();
  struct Case {
    const char* name;
    std::string content;  // of the lock file found; empty: none
    bool taken;
  } cases[] = {
      {"no lock", "", true},
      {"a stale lock", Ascii(dead), true},
      {"a lock that can't be read", "garbage\n", true},
      {"our own lock", Ascii(getpid()), true},
      {"a lock of process 0 (no process: kill() would test our own group)", Ascii(0), true},
      {"a lock of process -1 (no process: kill() would test every process)", "        -1\n", true},
      {"a pid beyond any process", "99999999999\n", true},
      {"a stale lock in binary form", std::string(reinterpret_cast<const char*>(&dead), sizeof dead), true},
      {"an empty lock in binary form", std::string(4, '\0'), true},
      {"a live process's lock", Ascii(getppid()), false},
      {"a live process's lock without its line feed", std::to_string(getppid()), false},
      {"a live process's lock in binary form", std::string(reinterpret_cast<const char*>(&live), sizeof live),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LockPath());
    if (!c.content.empty()) WriteFile(LockPath(), c.content);
    UucpLock lock;
    EXPECT_EQ(UucpLock::PathOf("ttyUSB0"), LockPath());
    std::string why;
    EXPECT_EQ(lock.Acquire("ttyUSB0", &why), c.taken) << why;
    if (c.taken) {
      EXPECT_EQ(Read(), Ascii(getpid()));
      lock.Release();
      EXPECT_FALSE(fs::exists(LockPath()));
    } else {
      EXPECT_EQ(why, "in use by another program (process " + std::to_string(getppid()) + ", lock file " +
                         LockPath() + ")");
      EXPECT_EQ(Read(), c.content) << "another program's lock is left alone";
    }
  }
}

// Anyone may create files in the lock folder. What is not a regular file
// under the lock's name is neither opened for what it leads to nor waited
// for (a FIFO would block an open for reading until a writer comes), nor
// removed: the port is refused, and the message names the file.
TEST_F(UucpLockTest, WhatIsNotALockFileRefusesThePort) {
  int master, slave;
  char terminal[128];
  ASSERT_EQ(openpty(&master, &slave, terminal, nullptr, nullptr), 0);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string kind;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, "a FIFO"},
      {"a link to another program's terminal",
       [&](const std::string& path) { fs::create_symlink(terminal, path); }, "a symbolic link"},
      {"a link to a stale lock elsewhere",
       [&](const std::string& path) {
         WriteFile(dir_.path() + "/elsewhere", "         1\n");
         fs::create_symlink(dir_.path() + "/elsewhere", path);
       },
       "a symbolic link"},
      {"a directory", [](const std::string& path) { fs::create_directory(path); }, "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LockPath());
    c.make(LockPath());
    UucpLock lock;
    std::string why;
    EXPECT_FALSE(lock.Acquire("ttyUSB0", &why));
    EXPECT_EQ(why, "the lock file " + LockPath() + " is " + c.kind + ", not a lock; remove it to use the port");
    EXPECT_EQ(ReadLockPid(LockPath()), 0);
    EXPECT_TRUE(fs::symlink_status(LockPath()).type() != fs::file_type::not_found) << "left where it was";
  }
  close(slave);
  close(master);
}

// The process id a lock file holds, as the lock and `--list` read it: 0
// for anything that names no process.
TEST_F(UucpLockTest, ReadLockPidOfEachForm) {
  const int32_t binary = 4321, negative = -5;
  const struct {
    const char* name;
    std::string content;
    pid_t pid;
  } cases[] = {
      {"ASCII, right-aligned", "      4321\n", 4321},
      {"ASCII, bare", "4321", 4321},
      {"binary", std::string(reinterpret_cast<const char*>(&binary), 4), 4321},
      {"binary, negative", std::string(reinterpret_cast<const char*>(&negative), 4), 0},
      {"ASCII, negative", "        -1\n", 0},
      {"ASCII, zero", "         0\n", 0},
      {"beyond a pid", "99999999999\n", 0},
      {"not a number", "garbage\n", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(LockPath(), c.content);
    EXPECT_EQ(ReadLockPid(LockPath()), c.pid);
  }
  EXPECT_EQ(ReadLockPid(dir_.path() + "/LCK..none"), 0);
}

// Process 1 always lives; as another user kill() answers EPERM for it,
// which is a live process all the same.
TEST_F(UucpLockTest, LockOfProcess1IsLive) {
  WriteFile(LockPath(), Ascii(1));
  UucpLock lock;
  std::string why;
  EXPECT_FALSE(lock.Acquire("ttyUSB0", &why));
  EXPECT_EQ(why, "in use by another program (process 1, lock file " + LockPath() + ")");
  EXPECT_EQ(Read(), Ascii(1));
}

// Another program makes its lock between the check and the link: the link
// fails, the lock found then decides, and ours is never written over
// theirs. The temporary file goes in every case.
TEST_F(UucpLockTest, LinkRaceLostLeavesTheOtherProgramsLock) {
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  struct Case {
    const char* name;
    std::string theirs;  // written under the lock's name before each link
    int links;           // links tried
    std::string why;
  } cases[] = {
      {"to a live process", Ascii(getppid()), 1,
       "in use by another program (process " + std::to_string(getppid()) + ", lock file " + LockPath() + ")"},
      {"twice, to locks that went stale at once", Ascii(dead), 2,
       "in use by another program (lock file " + LockPath() + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LockPath());
    int links = 0;
    g_before_link = [&] {
      ++links;
      WriteFile(LockPath(), c.theirs);
    };
    UucpLock lock;
    std::string why;
    EXPECT_FALSE(lock.Acquire("ttyUSB0", &why));
    g_before_link = nullptr;
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(links, c.links);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(Read(), c.theirs);
    lock.Release();
    EXPECT_EQ(Read(), c.theirs) << "not ours to remove";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"LCK..ttyUSB0"});
  }
}

// A lock given back can be taken again, by the same holder or another;
// while one is held, taking one again keeps it and takes no other; one
// that another program has taken over since is left to it.
TEST_F(UucpLockTest, ReleasedLockCanBeTakenAgain) {
  std::string why;
  {
    UucpLock lock;
    ASSERT_TRUE(lock.Acquire("ttyUSB0", &why)) << why;
    ASSERT_TRUE(lock.Acquire("ttyUSB0", &why)) << "already ours";
    ASSERT_TRUE(lock.Acquire("ttyUSB1", &why)) << "a lock is held: no other is taken";
    EXPECT_FALSE(fs::exists(dir_.path() + "/LCK..ttyUSB1"));
    EXPECT_TRUE(lock.held());
    lock.Release();
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(LockPath()));
    ASSERT_TRUE(lock.Acquire("ttyUSB0", &why)) << why;
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(Read(), Ascii(getpid()));
  }
  EXPECT_FALSE(fs::exists(LockPath())) << "given back when the holder goes";
  UucpLock other;
  ASSERT_TRUE(other.Acquire("ttyUSB0", &why)) << why;
  WriteFile(LockPath(), Ascii(getppid()));
  other.Release();
  EXPECT_EQ(Read(), Ascii(getppid())) << "another program's lock is left alone";
}

TEST_F(UucpLockTest, WithoutAWritableFolderThePortIsStillTaken) {
  setenv("VANTOR_LOCK_DIR", (dir_.path() + "/missing").c_str(), 1);
  UucpLock lock;
  std::string why;
  EXPECT_TRUE(lock.Acquire("ttyUSB0", &why));
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace vantor::tty
