/*
 * Opens regular files and reads either everything from a given byte on or only the two ends of it.
 * ReadFileBounded takes its descriptor and size from OpenRegularFile, works out the ranges from
 * that size, and has ReadAt append each one to the text.
 */
#include "web/file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "web/safe_open.h"

namespace vantor::web {

namespace {

void ReadAt(int fd, off_t offset, size_t size, std::string* out) {
  size_t start = out->size();
  out->resize(start + size);
  size_t done = 0;
  // One pread may give fewer bytes than asked, so the loop goes on from `done`.
  while (done < size) {
    ssize_t n = pread(fd, &(*out)[start + done], size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shorter than fstat said: it was cut meanwhile
    done += static_cast<size_t>(n);
  }
  out->resize(start + done);
}

}  // namespace

int OpenRegularFile(const std::string& path, uint64_t* size, std::string* error) {
  int fd = OpenFollowingTrustedLinks(path, geteuid(), error);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(info.st_size);
  // The caller now owns the descriptor and must close it.
  return fd;
}

bool ReadFileBounded(const std::string& path, uint64_t from, size_t head, size_t tail, FileText* file,
                     std::string* error) {
  uint64_t size = 0;
  int fd = OpenRegularFile(path, &size, error);
  if (fd < 0) return false;
  struct stat info;
  fstat(fd, &info);
  file->modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  file->size = size;
  file->identity = static_cast<uint64_t>(info.st_dev) * 1000003u ^ static_cast<uint64_t>(info.st_ino);
  file->text.clear();
  uint64_t left = size > from ? size - from : 0;
  // With size 1000, from 100, head 200 and tail 300, 900 bytes are left, more than 500: bytes 100
  // to 299 and 700 to 999 are read and joined without a mark.
  file->cut = left > head + tail;
  if (!file->cut) {
    ReadAt(fd, static_cast<off_t>(from), static_cast<size_t>(left), &file->text);
  } else {
    ReadAt(fd, static_cast<off_t>(from), head, &file->text);
    ReadAt(fd, static_cast<off_t>(size - tail), tail, &file->text);
  }
  close(fd);
  return true;
}

}  // namespace vantor::web
