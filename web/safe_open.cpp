#include "web/safe_open.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vantor::web {

namespace {

constexpr size_t kMostLinks = 40;  // as the kernel: more is a loop

// A descriptor closed with the object.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The parts of a path, last first (the next to walk at the back).
void PushParts(const std::string& path, std::vector<std::string>* parts) {
  size_t end = path.size();
  while (end > 0) {
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) parts->push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

int Fail(std::string* error, const std::string& why) {
  *error = why;
  return -1;
}

// The root folder. Through /proc/self/root where there is one: a user-mode
// emulator given a sysroot (qemu -L, as the ARM tests run) takes "/" itself
// for the sysroot, but leaves that path alone.
int OpenRoot() {
  int root = open("/proc/self/root", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return root >= 0 ? root : open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool MayFollowLink(const LinkFacts& f) {
  if (!(f.folder_mode & S_IWOTH)) return true;  // only trusted users place links there
  return f.link_owner == f.follower || f.link_owner == f.folder_owner || f.link_owner == f.file_owner;
}

int OpenFollowingTrustedLinks(const std::string& path, uid_t follower, std::string* error) {
  if (path.empty()) return Fail(error, strerror(ENOENT));
  if (path.back() == '/') return Fail(error, "not a regular file");
  Fd folder(path.front() == '/' ? OpenRoot() : open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Fail(error, strerror(errno));
  std::vector<std::string> parts;
  PushParts(path, &parts);
  struct Followed {
    LinkFacts facts;
    std::string text;
  };
  std::vector<Followed> followed;
  size_t raced = 0;
  Fd file;
  while (!parts.empty()) {
    std::string name = parts.back();
    parts.pop_back();
    bool last = parts.empty();
    if (name == ".") {
      if (last) return Fail(error, "not a regular file");
      continue;
    }
    if (name == "..") {
      if (last) return Fail(error, "not a regular file");
      folder.Reset(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() < 0) return Fail(error, strerror(errno));
      continue;
    }
    if (last) {
      file.Reset(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (file.get() >= 0) break;
      if (errno != ELOOP) return Fail(error, strerror(errno));
    }
    Fd part(openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (part.get() < 0 || fstat(part.get(), &info) != 0) return Fail(error, strerror(errno));
    if (S_ISLNK(info.st_mode)) {
      if (followed.size() >= kMostLinks) return Fail(error, strerror(ELOOP));
      // Read from the link judged, not from its name again.
      char text[PATH_MAX];
      ssize_t length = readlinkat(part.get(), "", text, sizeof text);
      struct stat in;
      if (length <= 0 || static_cast<size_t>(length) >= sizeof text || fstat(folder.get(), &in) != 0) {
        return Fail(error, length < 0 ? strerror(errno) : "a symbolic link that cannot be read");
      }
      std::string target(text, static_cast<size_t>(length));
      LinkFacts facts;
      facts.link_owner = info.st_uid;
      facts.folder_owner = in.st_uid;
      facts.folder_mode = in.st_mode;
      facts.follower = follower;
      followed.push_back({facts, "'" + name + "' (to '" + target + "')"});
      if (target[0] == '/') {
        folder.Reset(OpenRoot());
        if (folder.get() < 0) return Fail(error, strerror(errno));
      }
      if (last && target.back() == '/') return Fail(error, "not a regular file");
      PushParts(target, &parts);
      if (last && parts.empty()) return Fail(error, "not a regular file");  // a link to "/"
      continue;
    }
    if (last) {
      // A link a moment ago, something else now: open it again.
      if (++raced > kMostLinks) return Fail(error, strerror(ELOOP));
      parts.push_back(name);
      continue;
    }
    if (!S_ISDIR(info.st_mode)) return Fail(error, strerror(ENOTDIR));
    folder.Reset(part.Release());
  }
  if (file.get() < 0) return Fail(error, "not a regular file");
  struct stat opened;
  if (fstat(file.get(), &opened) != 0) return Fail(error, strerror(errno));
  for (Followed& f : followed) {
    f.facts.file_owner = opened.st_uid;
    if (!MayFollowLink(f.facts)) {
      return Fail(error, "the symbolic link " + f.text + " is another user's, in a folder anyone may write to: not followed");
    }
  }
  return file.Release();
}

}  // namespace vantor::web
