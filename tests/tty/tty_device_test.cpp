// The one opening path on pseudo-terminals: what it refuses, with which
// kind and text, and how it gives a device back.
#include "tty/tty_device.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantor::tty {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal pair and a lock folder of the test's own.
class TtyDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-tty-device-test-XXXXXX";
    lock_dir_ = mkdtemp(pattern);
    setenv("VANTOR_LOCK_DIR", lock_dir_.c_str(), 1);
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
  }
  void TearDown() override {
    unsetenv("VANTOR_LOCK_DIR");
    close(master_);
    close(slave_);
    fs::remove_all(lock_dir_);
  }
  // The lock file of the pseudo-terminal ("LCK..3" for /dev/pts/3).
  std::string LockPath() const { return lock_dir_ + "/LCK.." + fs::path(name_).filename().string(); }

  std::string lock_dir_;
  int master_ = -1, slave_ = -1;
  char name_[64] = {};
};

TEST_F(TtyDeviceTest, WhatIsNotAFreeSerialDeviceIsRefusedWithItsKindAndReason) {
  int other_master, other_slave;
  char other[64];
  ASSERT_EQ(openpty(&other_master, &other_slave, other, nullptr, nullptr), 0);
  TtyDevice first;
  std::string why;
  ASSERT_TRUE(first.Open(other, nullptr, &why)) << why;
  const DeviceIdentity other_identity = first.identity();
  first.Release(0);

  struct Case {
    const char* what;
    std::string path;
    const DeviceIdentity* expected;
    bool held;          // another TtyDevice holds the device
    bool foreign_lock;  // a live process's lock file names it
    Refusal refusal;
    std::string reason;  // the text, or its start
  } cases[] = {
      {"nothing under the name", lock_dir_ + "/none", nullptr, false, false, Refusal::kMissing,
       "No such file or directory"},
      {"a character device that is no terminal", "/dev/null", nullptr, false, false, Refusal::kNotSerial,
       "not a serial device"},
      {"a folder", lock_dir_, nullptr, false, false, Refusal::kNotSerial, "not a serial device"},
      {"another device under the name", name_, &other_identity, false, false, Refusal::kDifferentDevice,
       "a different device under this name (pty_slave "},
      {"held by another opener", name_, nullptr, true, false, Refusal::kBusy, "in use by another program"},
      {"a live process's lock", name_, nullptr, false, true, Refusal::kLocked,
       "in use by another program (process "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TtyDevice holder;
    if (c.held) {
      ASSERT_TRUE(holder.Open(name_, nullptr, &why)) << why;
    }
    if (c.foreign_lock) std::ofstream(LockPath()) << std::to_string(getppid()) << "\n";
    TtyDevice device;
    why.clear();
    EXPECT_FALSE(device.Open(c.path, c.expected, &why));
    EXPECT_EQ(device.refusal(), c.refusal);
    EXPECT_EQ(why.substr(0, c.reason.size()), c.reason) << why;
    EXPECT_EQ(device.fd(), -1);
    if (c.foreign_lock) {
      EXPECT_TRUE(fs::exists(LockPath())) << "another program's lock is left alone";
      fs::remove(LockPath());
    } else if (!c.held) {
      EXPECT_FALSE(fs::exists(LockPath()));
    }
  }
  close(other_master);
  close(other_slave);
}

// Whether the device is in exclusive use: 1 or 0, or -1 where the kernel
// is not asked (qemu's user-mode emulation does not pass TIOCGEXCL on).
int Exclusive(int fd) {
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) == 0) return exclusive;
  EXPECT_TRUE(errno == ENOSYS || errno == EINVAL || errno == ENOTTY) << strerror(errno);
  return -1;
}

TEST_F(TtyDeviceTest, ReleaseGivesTheDeviceBackAsItWas) {
  termios before;
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  TtyDevice device;
  std::string why;
  ASSERT_TRUE(device.Open(name_, nullptr, &why)) << why;
  EXPECT_EQ(device.refusal(), Refusal::kNone);
  EXPECT_EQ(device.identity().driver, "pty_slave");
  EXPECT_TRUE(fs::exists(LockPath()));
  const int exclusive = Exclusive(device.fd());
  if (exclusive != -1) {
    EXPECT_EQ(exclusive, 1);
  }
  machine::FrameFormat format;
  format.bit_rate = 1200;
  format.parity = machine::Parity::kEven;
  ASSERT_EQ(ApplyTtySettings(device.fd(), format), 0);

  device.Release(0);
  EXPECT_EQ(device.fd(), -1);
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  if (exclusive != -1) {
    EXPECT_EQ(Exclusive(slave_), 0);
  }
  EXPECT_FALSE(fs::exists(LockPath()));
  // And it can be taken again.
  EXPECT_TRUE(device.Open(name_, nullptr, &why)) << why;
}

}  // namespace
}  // namespace vantor::tty
