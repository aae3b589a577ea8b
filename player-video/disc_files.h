// The disc files, opened once at the start: each must be a regular file
// that can be read. They stay open for the whole run, and Gone() tells when
// a name no longer leads to the file that was opened (a USB stick pulled
// out, the file deleted or replaced).
#ifndef VANTOR_PLAYER_VIDEO_DISC_FILES_H
#define VANTOR_PLAYER_VIDEO_DISC_FILES_H

#include <sys/stat.h>

#include <string>
#include <vector>

namespace vantor::player_video {

class DiscFiles {
 public:
  DiscFiles() = default;
  ~DiscFiles();
  DiscFiles(const DiscFiles&) = delete;
  DiscFiles& operator=(const DiscFiles&) = delete;

  // Opens every path; false and *error ("'PATH': why", the path made
  // printable) at the first that is not a readable regular file.
  bool Open(const std::vector<std::string>& paths, std::string* error);
  const std::vector<int>& fds() const { return fds_; }
  const std::vector<std::string>& paths() const { return paths_; }
  // The first file whose name no longer leads to it, with why; false while
  // all are there.
  bool Gone(std::string* why) const;

 private:
  std::vector<std::string> paths_;
  std::vector<int> fds_;
  std::vector<struct stat> opened_;
};

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_DISC_FILES_H
