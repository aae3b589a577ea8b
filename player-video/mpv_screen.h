// The picture and the sound of the disc files, through libmpv.
//
// libmpv runs threads of its own and hands its events to one handle. The
// screen never blocks on them: libmpv's wake-up (and, without a display,
// its render update) writes to an eventfd that the program's one loop
// watches, and Service() drains the events there, on the loop's thread.
//
// Without a display (VideoOut::kNone) the screen renders every picture with
// libmpv's software renderer into memory at the video's size, so what "is on
// the screen" is a real picture that a still can be written from. With one,
// mpv's own video output puts it on DRM/KMS or in a window.
//
// A picture is shown by an exact seek (hr-seek): Show() asks for it and calls
// back once libmpv says playback has restarted there after the seek (and,
// without a display, once a picture rendered after that is in memory).
#ifndef VANTOR_PLAYER_VIDEO_MPV_SCREEN_H
#define VANTOR_PLAYER_VIDEO_MPV_SCREEN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player-video/frame_map.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

namespace vantor::player_video {

enum class VideoOut { kAuto, kDrm, kWindow, kNone };
const char* VideoOutName(VideoOut out);

struct ScreenOptions {
  VideoOut video = VideoOut::kNone;
  bool audio = true;
  std::string pcm_file;  // when not empty: the sound to this file as WAVE (for tests)
  double fps = 25.0;     // the files' rate: picture k is at k / fps seconds
};

// A picture in memory, 8-bit RGB, rows top down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

class MpvScreen {
 public:
  // Starts libmpv with the files (descriptors open for reading, which the
  // screen reads through and never closes) and shows picture 0 of the first
  // file, waiting for it up to `timeout_ms`. nullptr and *error when libmpv
  // cannot start, the output cannot be opened or the file not be played.
  static std::unique_ptr<MpvScreen> Open(const ScreenOptions& options, const std::vector<int>& file_fds,
                                         int timeout_ms, std::string* error);
  ~MpvScreen();
  MpvScreen(const MpvScreen&) = delete;
  MpvScreen& operator=(const MpvScreen&) = delete;

  // Readable when Service() has something to do.
  int wake_fd() const { return wake_fd_; }
  void Service();

  // Shows picture `place`, still; shown() runs once it is on the screen. A
  // later Show replaces it: the replaced one's shown() never runs.
  void Show(const FrameMap::Place& place, std::function<void()> shown);
  bool Showing() const { return pending_ != nullptr; }  // a Show under way
  void Pause(bool paused);
  bool paused() const { return paused_; }
  void Black(bool black);
  void Text(const std::string& text);  // drawn at the top left; "" for none
  // Runs drawn() once what Black and Text were last asked for is on the
  // screen (at once when it is).
  void WhenDrawn(std::function<void()> drawn);
  void Audio(bool left, bool right);

  // The picture on the screen, from the player's position.
  std::optional<FrameMap::Place> OnScreen() const;
  // Every new picture while playing.
  std::function<void(const FrameMap::Place& place)> on_picture;
  // The files cannot be played any more (an error reading them).
  std::function<void(const std::string& why)> on_fault;

  // Without a display: the picture in memory, as shown (OSD included).
  const Picture* Rendered() const { return rendered_.width ? &rendered_ : nullptr; }
  // Writes what is on the screen to `path` as PNG: from memory without a
  // display, else by libmpv's screenshot of the video.
  bool WriteStill(const std::string& path, std::string* error);

  int64_t frames_dropped() const { return frames_dropped_; }

 private:
  struct PendingShow {
    uint64_t reply = 0;
    bool acked = false;
    bool restarted = false;
    bool rendered = false;
    FrameMap::Place place;
    std::function<void()> shown;
  };

  explicit MpvScreen(const ScreenOptions& options);
  bool Start(const std::vector<int>& file_fds, std::string* error);
  void Handle(const mpv_event& event);
  void Render();
  void MaybeShown();
  bool AtPending();  // playback restarted at the picture awaited
  // A command of libmpv's, its reply (when not 0) an event with that id.
  void Command(const std::vector<std::string>& args, uint64_t reply = 0);
  // An overlay command (black, the frame number), its reply counted.
  void Overlay(const std::vector<std::string>& args);
  void Fault(const std::string& why);

  ScreenOptions options_;
  mpv_handle* mpv_ = nullptr;
  mpv_render_context* render_ = nullptr;
  int wake_fd_ = -1;
  std::vector<std::string> urls_;
  std::optional<size_t> file_;  // loaded
  uint64_t next_reply_ = 1;
  static constexpr uint64_t kOverlayReply = uint64_t{1} << 63;  // with the overlay's serial
  uint64_t overlays_sent_ = 0;
  uint64_t overlays_acked_ = 0;
  std::vector<std::function<void()>> when_drawn_;
  std::unique_ptr<PendingShow> pending_;
  double time_pos_ = -1;
  int64_t width_ = 0, height_ = 0;
  int64_t frames_dropped_ = 0;
  bool paused_ = true;
  bool opened_ = false;  // the first picture was shown
  std::string vo_error_;  // libmpv's last about the video output, until then
  bool faulty_ = false;
  std::string fault_;
  Picture rendered_;
  std::vector<uint8_t> rgbx_;
};

// Exact rates for the editions' nominal ones: 29.97 is 30000/1001.
double ExactRate(double fps);

}  // namespace vantor::player_video

#endif  // VANTOR_PLAYER_VIDEO_MPV_SCREEN_H
