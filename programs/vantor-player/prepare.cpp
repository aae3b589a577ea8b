/*
 * Turns the parsed options into a Prepared that is ready to play, or into one line that says why
 * not. Prepare runs the steps in turn and stops at the first that fails: the frame map, the disc
 * files it names, the judgement of the disc, the two places written to, and last the screen. The
 * screen plays from the descriptors held in Prepared's files, so those must be open before it. A
 * reason is built in `why`, often by putting a name in front of what a helper left there.
 */
#include "programs/vantor-player/prepare.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player-video/disc_check.h"
#include "record/metrics.h"
#include "tty/printable_name.h"

namespace vantor::player_front {

namespace {

using player_video::FrameMap;
using player_video::VideoOut;

// 1048576 bytes; a map of just that size is still read, one byte more is refused.
constexpr size_t kMapLimit = 1 << 20;

std::string Named(const std::string& what, const std::string& path) {
  return what + " '" + tty::PrintableName(path) + "'";
}

bool HasDrm() {
  glob_t found;
  bool any = glob("/dev/dri/card*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

bool HasDesktop() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

// Expects `why` to be empty on entry: after the descriptor is closed, text in it is what marks a
// failed read.
std::optional<FrameMap> ReadFrameMap(const PlayerOptions& options, std::string* why) {
  if (options.frame_map.empty()) return FrameMap::Single(options.disc, options.first_frame);
  std::string name = Named("the frame map", options.frame_map);
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the fstat below
  // then refuses it.
  int fd = open(options.frame_map.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *why = name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  std::string text;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *why = name + ": not a regular file";
  } else if (static_cast<size_t>(info.st_size) > kMapLimit) {
    *why = name + ": larger than a frame map can be (1 MiB)";
  } else {
    text.resize(static_cast<size_t>(info.st_size));
    ssize_t n = read(fd, text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size())) *why = name + ": it could not be read";
  }
  close(fd);
  if (!why->empty()) return std::nullopt;
  size_t slash = options.frame_map.rfind('/');
  // The folder is handed to the parser with the text: "maps/side1.txt" gives "maps", and a bare
  // "side1.txt" gives ".".
  std::string folder = slash == std::string::npos ? "." : options.frame_map.substr(0, slash);
  std::string error;
  auto map = FrameMap::Parse(text, folder, &error);
  if (!map) *why = name + ", " + tty::PrintableName(error);
  return map;
}

std::optional<VideoOut> ResolveVideo(VideoOut asked, std::string* why) {
  const char kHint[] = " (to run without a screen: --video none)";
  switch (asked) {
    case VideoOut::kNone: return asked;
    case VideoOut::kWindow:
      if (HasDesktop()) return asked;
      *why = std::string("no desktop to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)") + kHint;
      return std::nullopt;
    case VideoOut::kDrm:
      if (HasDrm()) return asked;
      *why = std::string("no DRM/KMS display device (/dev/dri/card*)") + kHint;
      return std::nullopt;
    case VideoOut::kAuto:
      // A desktop wins over a display device when both are there.
      if (HasDesktop()) return VideoOut::kWindow;
      if (HasDrm()) return VideoOut::kDrm;
      *why = std::string("no desktop (DISPLAY, WAYLAND_DISPLAY) and no DRM/KMS display device (/dev/dri/card*)") +
             kHint;
      return std::nullopt;
  }
  return std::nullopt;
}

bool Prepare(const PlayerOptions& options, Prepared* prepared, std::string* why) {
  auto map = ReadFrameMap(options, why);
  if (!map) return false;
  prepared->map = *map;
  if (!prepared->files.Open(prepared->map.files(), why)) {
    *why = "the disc file " + *why;
    return false;
  }
  std::vector<player_video::DiscFacts> facts;
  if (!player_video::JudgeDisc(prepared->files.fds(), prepared->files.paths(), options.edition, false,
                               &prepared->map, &facts, why)) {
    return false;
  }
  // Opening with O_DIRECTORY refuses anything but a folder. Making files in it takes both write
  // and search permission, and AT_EACCESS asks for the effective user, the one later writes run
  // as.
  if (!options.stills.empty()) {
    int fd = open(options.stills.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool writable = fd >= 0 && faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    // Kept before close(), which may change errno; it holds the error of the open or of faccessat,
    // whichever failed.
    int code = errno;
    if (fd >= 0) close(fd);
    if (!writable) {
      *why = Named("the stills folder", options.stills) + ": " + std::strerror(code);
      return false;
    }
  }
  if (!options.metrics_file.empty() && !record::CanReplace(options.metrics_file, nullptr, why)) {
    *why = Named("the metrics file", options.metrics_file) + ": " + *why;
    return false;
  }
  auto video = ResolveVideo(options.video, why);
  if (!video) return false;
  player_video::ScreenOptions screen;
  screen.video = *video;
  screen.audio = options.audio;
  screen.fps = options.edition.fps;
  std::string error;
  // Opened last, so that a fault in the options or the files is told before a window or display is
  // taken.
  prepared->screen = player_video::MpvScreen::Open(screen, prepared->files.fds(), 20000, &error);
  if (!prepared->screen) {
    *why = "the disc's picture cannot be shown on " + std::string(player_video::VideoOutName(*video)) + ": " + error +
           (*video == VideoOut::kNone ? "" : " (to run without a screen: --video none)");
    return false;
  }
  return true;
}

}  // namespace vantor::player_front
