/*
 * Keeps one entry per disc file in three vectors that run in step: entry i of paths_, fds_ and
 * opened_ is the same file's name, descriptor and fstat result at opening. Open() fills them,
 * Gone() compares them with the present state, and the destructor closes the descriptors.
 */
#include "player-video/disc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tty/printable_name.h"

namespace vantor::player_video {

DiscFiles::~DiscFiles() {
  for (int fd : fds_) close(fd);
}

bool DiscFiles::Open(const std::vector<std::string>& paths, std::string* error) {
  for (const std::string& path : paths) {
    auto fail = [&](const std::string& why) {
      *error = "'" + tty::PrintableName(path) + "': " + why;
      return false;
    };
    // Not blocking on a FIFO and never a controlling terminal; what it is,
    // from the descriptor.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // On any failure the files opened before this one stay in the vectors, and the destructor
    // closes them.
    if (fd < 0) return fail(std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return fail(S_ISDIR(info.st_mode) ? "a folder, not a video file" : "not a regular file");
    }
    // O_NONBLOCK was wanted for the open alone; later readers get ordinary blocking reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    paths_.push_back(path);
    fds_.push_back(fd);
    opened_.push_back(info);
  }
  return true;
}

bool DiscFiles::Gone(std::string* why) const {
  for (size_t i = 0; i < fds_.size(); ++i) {
    struct stat now, named;
    std::string name = "'" + tty::PrintableName(paths_[i]) + "'";
    if (fstat(fds_[i], &now) != 0) {
      *why = name + " can no longer be read (" + std::strerror(errno) + ")";
      return true;
    }
    if (stat(paths_[i].c_str(), &named) != 0) {
      *why = name + " is gone (" + std::strerror(errno) + ")";
      return true;
    }
    // Device and inode number together identify a file, so a replacement under the same name is
    // noticed even with the same contents.
    if (named.st_dev != opened_[i].st_dev || named.st_ino != opened_[i].st_ino || now.st_nlink == 0) {
      *why = name + " is no longer the file that was opened";
      return true;
    }
  }
  return false;
}

}  // namespace vantor::player_video
