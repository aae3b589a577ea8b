/*
 * Makes a pseudo-terminal and publishes its slave under a stable path. Open works in stages:
 * master, slave name, slave permissions and raw mode, then the link; a failure after the master is
 * asked for goes through Close, which gives back what was taken so far. Close resets the members
 * it tests, so the destructor may run it again after an explicit call.
 */
#include "programs/vantor-player/pty_port.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "tty/printable_name.h"

namespace vantor::player_front {

namespace {

// Whether this process is a member of `gid`.
bool MemberOf(gid_t gid) {
  // The effective group is asked for by itself because POSIX lets getgroups leave it out.
  if (getegid() == gid) return true;
  // A size of 0 only asks for the count. If either call fails the count is -1 and the loop does
  // not run.
  int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(count > 0 ? count : 0));
  count = getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) return true;
  }
  return false;
}

// readlink writes no terminating zero, so the string is built from the returned length. A failure
// gives "", which matches no slave name in Close.
std::string LinkTarget(const std::string& path) {
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

}  // namespace

PtyPort::~PtyPort() { Close(); }

bool PtyPort::Open(const std::string& link, std::string* why) {
  std::string name = "the pseudo-terminal's link '" + tty::PrintableName(link) + "'";
  struct stat there;
  if (lstat(link.c_str(), &there) == 0 && !S_ISLNK(there.st_mode)) {
    *why = name + ": something that is not a symbolic link is there; it is left alone";
    return false;
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    *why = std::string("no pseudo-terminal could be made: ") + std::strerror(errno);
    Close();
    return false;
  }
  char slave[128];
  if (ptsname_r(master_, slave, sizeof slave) != 0) {
    *why = std::string("no pseudo-terminal could be made: ") + std::strerror(errno);
    Close();
    return false;
  }
  slave_ = slave;
  // The slave's mode and group, through a descriptor of it.
  int fd = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    group* vantor = getgrnam("vantor");
    // A uid of -1 leaves the owner as it is. The group is changed before the mode, so group access
    // is opened only once the group is the right one.
    if (vantor && MemberOf(vantor->gr_gid) && fchown(fd, static_cast<uid_t>(-1), vantor->gr_gid) == 0) {
      fchmod(fd, 0660);
    } else {
      fchmod(fd, 0600);
    }
    // Raw until the program that opens it sets it its way.
    termios settings;
    if (tcgetattr(fd, &settings) == 0) {
      cfmakeraw(&settings);
      tcsetattr(fd, TCSANOW, &settings);
    }
    // Held open (never read) so that the master reads no hang-up while no
    // bridge has the slave open.
    held_slave_ = fd;
  }
  size_t slash = link.rfind('/');
  std::string folder = slash == std::string::npos ? "" : link.substr(0, slash + 1);
  // With a random number of 42, "/tmp/com1" is first made as "/tmp/.com1.42.tmp". Staying in the
  // same folder keeps rename on one file system, where it replaces the old link in one step.
  std::string temporary = folder + "." + (slash == std::string::npos ? link : link.substr(slash + 1)) + "." +
                          std::to_string(std::random_device()()) + ".tmp";
  if (symlink(slave, temporary.c_str()) != 0) {
    *why = name + ": " + std::strerror(errno);
    Close();
    return false;
  }
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    *why = name + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    Close();
    return false;
  }
  // Set only once the link is in place, so a Close after an earlier failure leaves a link already
  // at the path alone.
  link_ = link;
  return true;
}

void PtyPort::Close() {
  if (!link_.empty() && LinkTarget(link_) == slave_) unlink(link_.c_str());
  link_.clear();
  if (held_slave_ >= 0) close(held_slave_);
  held_slave_ = -1;
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace vantor::player_front
