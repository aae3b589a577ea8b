#include "player-video/mpv_screen.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player-video/png_picture.h"
#include "record/metrics.h"
#include "tty/printable_name.h"

namespace vantor::player_video {

namespace {

void Wake(void* data) {
  uint64_t one = 1;
  ssize_t written = write(*static_cast<int*>(data), &one, sizeof one);
  (void)written;  // a full counter is still readable
}

// ASS drawing of a rectangle larger than any screen, in black.
const char kBlackOverlay[] = "{\\an7\\pos(0,0)\\bord0\\shad0\\1c&H000000&\\1a&H00&\\p1}m 0 0 l 20000 0 20000 20000 0 20000{\\p0}";

std::string Seconds(int64_t frame, double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(frame) / fps);
  return text;
}

}  // namespace

const char* VideoOutName(VideoOut out) {
  switch (out) {
    case VideoOut::kAuto: return "auto";
    case VideoOut::kDrm: return "drm";
    case VideoOut::kWindow: return "window";
    case VideoOut::kNone: return "none";
  }
  return "?";
}

double ExactRate(double fps) { return std::fabs(fps - 29.97) < 0.01 ? 30000.0 / 1001.0 : fps; }

MpvScreen::MpvScreen(const ScreenOptions& options) : options_(options) { options_.fps = ExactRate(options.fps); }

MpvScreen::~MpvScreen() {
  if (render_) mpv_render_context_free(render_);
  if (mpv_) mpv_terminate_destroy(mpv_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::unique_ptr<MpvScreen> MpvScreen::Open(const ScreenOptions& options, const std::vector<int>& file_fds,
                                           int timeout_ms, std::string* error) {
  std::unique_ptr<MpvScreen> screen(new MpvScreen(options));
  if (!screen->Start(file_fds, error)) return nullptr;
  bool shown = false;
  screen->Show({0, 0}, [&shown] { shown = true; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!shown && !screen->faulty_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "the first picture was not shown within " + std::to_string(timeout_ms / 1000) + " s";
      return nullptr;
    }
    pollfd p{screen->wake_fd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
    screen->Service();
  }
  // libmpv goes on without a picture, or ends the file, when no video
  // output could be opened.
  int configured = 0;
  bool no_output = options.video != VideoOut::kNone &&
                   (screen->faulty_ ? !screen->vo_error_.empty()
                                    : mpv_get_property(screen->mpv_, "vo-configured", MPV_FORMAT_FLAG, &configured) < 0 ||
                                          !configured);
  if (no_output) {
    *error = "no video output could be opened" +
             (screen->vo_error_.empty() ? std::string() : " (libmpv: " + screen->vo_error_ + ")");
    return nullptr;
  }
  if (screen->faulty_) {
    *error = screen->fault_;
    return nullptr;
  }
  screen->opened_ = true;
  return screen;
}

bool MpvScreen::Start(const std::vector<int>& file_fds, std::string* error) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  mpv_ = mpv_create();
  if (wake_fd_ < 0 || !mpv_) {
    *error = "libmpv could not be started";
    return false;
  }
  for (int fd : file_fds) urls_.push_back("fd://" + std::to_string(fd));
  // Nothing but the disc files: no configuration, scripts, key bindings,
  // side files or references to other files, and no messages on screen.
  const char* const settings[][2] = {
      {"config", "no"}, {"terminal", "no"}, {"load-scripts", "no"}, {"ytdl", "no"}, {"osc", "no"},
      {"input-default-bindings", "no"}, {"input-vo-keyboard", "no"}, {"input-cursor", "no"},
      {"sub-auto", "no"}, {"audio-file-auto", "no"}, {"cover-art-auto", "no"}, {"access-references", "no"},
      {"ordered-chapters", "no"}, {"load-unsafe-playlists", "no"}, {"osd-level", "0"}, {"osd-bar", "no"},
      {"hr-seek", "yes"}, {"keep-open", "always"}, {"idle", "yes"}, {"pause", "yes"}, {"cursor-autohide", "always"},
      {"stop-screensaver", "yes"}, {"vid", "1"}, {"sid", "no"},
  };
  for (const auto& setting : settings) mpv_set_option_string(mpv_, setting[0], setting[1]);
  switch (options_.video) {
    case VideoOut::kNone: mpv_set_option_string(mpv_, "vo", "libmpv"); break;
    // The GPU's output where it has one, else a plain one (DRM dumb
    // buffers, X11 shared memory), as on a Pi without a working GL driver.
    case VideoOut::kDrm:
      mpv_set_option_string(mpv_, "vo", "gpu,drm");
      mpv_set_option_string(mpv_, "gpu-context", "drm");
      break;
    case VideoOut::kAuto:
    case VideoOut::kWindow:
      mpv_set_option_string(mpv_, "vo", "gpu,x11");
      mpv_set_option_string(mpv_, "force-window", "yes");
      break;
  }
  if (!options_.pcm_file.empty()) {
    mpv_set_option_string(mpv_, "ao", "pcm");
    mpv_set_option_string(mpv_, "ao-pcm-file", options_.pcm_file.c_str());
    mpv_set_option_string(mpv_, "audio-format", "s16");
    mpv_set_option_string(mpv_, "audio-channels", "stereo");
  } else if (!options_.audio) {
    mpv_set_option_string(mpv_, "aid", "no");
  }
  if (mpv_initialize(mpv_) < 0) {
    *error = "libmpv could not be initialised";
    return false;
  }
  mpv_request_log_messages(mpv_, "error");
  if (options_.video == VideoOut::kNone) {
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&render_, mpv_, params) < 0) {
      *error = "libmpv's software renderer could not be started";
      return false;
    }
    mpv_render_context_set_update_callback(render_, Wake, &wake_fd_);
  }
  mpv_observe_property(mpv_, 0, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, 0, "dwidth", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, 0, "dheight", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, 0, "frame-drop-count", MPV_FORMAT_INT64);
  mpv_set_wakeup_callback(mpv_, Wake, &wake_fd_);
  return true;
}

void MpvScreen::Command(const std::vector<std::string>& args, uint64_t reply) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  mpv_command_async(mpv_, reply, argv.data());
}

void MpvScreen::Show(const FrameMap::Place& place, std::function<void()> shown) {
  if (faulty_ || place.file >= urls_.size()) return;
  pending_ = std::make_unique<PendingShow>();
  pending_->reply = next_reply_++;
  pending_->place = place;
  pending_->shown = std::move(shown);
  std::string at = Seconds(place.frame, options_.fps);
  if (file_ != place.file) {
    file_ = place.file;
    paused_ = true;
    Command({"loadfile", urls_[place.file], "replace", "start=" + at + ",pause=yes"}, pending_->reply);
    return;
  }
  // In order: libmpv takes its async requests one after the other.
  Pause(true);
  Command({"seek", at, "absolute+exact"}, pending_->reply);
}

void MpvScreen::Pause(bool paused) {
  if (paused == paused_ || faulty_) return;
  paused_ = paused;
  int flag = paused ? 1 : 0;
  mpv_set_property_async(mpv_, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvScreen::Overlay(const std::vector<std::string>& args) { Command(args, kOverlayReply | ++overlays_sent_); }

void MpvScreen::WhenDrawn(std::function<void()> drawn) {
  if (overlays_acked_ == overlays_sent_) {
    drawn();
    return;
  }
  when_drawn_.push_back(std::move(drawn));
}

void MpvScreen::Black(bool black) {
  if (black) {
    Overlay({"osd-overlay", "1", "ass-events", kBlackOverlay, "0", "0", "0"});
  } else {
    Overlay({"osd-overlay", "1", "none", ""});
  }
}

void MpvScreen::Text(const std::string& text) {
  if (text.empty()) {
    Overlay({"osd-overlay", "2", "none", ""});
    return;
  }
  // As the players' own display: white digits with a black edge, top left.
  Overlay({"osd-overlay", "2", "ass-events", "{\\an7\\pos(24,18)\\fs64\\bord4\\shad0\\1c&HFFFFFF&\\3c&H000000&}" + text,
           "0", "0", "1"});
}

void MpvScreen::Audio(bool left, bool right) {
  std::string filter;
  if (!left || !right) {
    filter = std::string("lavfi=[aformat=channel_layouts=stereo,pan=stereo|c0=") + (left ? "1" : "0") + "*c0|c1=" +
             (right ? "1" : "0") + "*c1]";
  }
  // Set before anything after it (a play) reaches libmpv, so no sound
  // goes out unswitched.
  mpv_set_property_string(mpv_, "af", filter.c_str());
  // Sound decoded ahead for the picture held still would still come out as
  // it was: a seek to the same picture decodes it anew.
  if (paused_ && !pending_ && file_ && time_pos_ >= 0) {
    Command({"seek", Seconds(std::llround(time_pos_ * options_.fps), options_.fps), "absolute+exact"});
  }
}

std::optional<FrameMap::Place> MpvScreen::OnScreen() const {
  if (!file_ || time_pos_ < 0) return std::nullopt;
  return FrameMap::Place{*file_, static_cast<int64_t>(std::llround(time_pos_ * options_.fps))};
}

void MpvScreen::Service() {
  uint64_t count;
  while (read(wake_fd_, &count, sizeof count) > 0) {
  }
  while (mpv_) {
    mpv_event* event = mpv_wait_event(mpv_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    Handle(*event);
  }
  // The picture awaited is drawn once playback has restarted after its
  // seek, whether or not libmpv says a new one is there: libmpv waits only
  // 200 ms for its picture to be drawn (a busy machine may take longer)
  // before it goes on, keeping that picture to be drawn again; a picture
  // drawn before the restart may still be the one before.
  bool awaited = pending_ && pending_->restarted && !pending_->rendered;
  if (render_ && ((mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) || awaited)) Render();
  MaybeShown();
}

void MpvScreen::Handle(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
      if (event.reply_userdata & kOverlayReply) {
        overlays_acked_ = event.reply_userdata & ~kOverlayReply;
        // Drawn into memory at once, so a still written next holds it; not
        // while a picture is awaited, whose own rendering draws the overlay
        // too (rendered here, before the picture has come, it would stand
        // for the picture).
        if (render_ && overlays_acked_ == overlays_sent_ && !pending_) Render();
        if (overlays_acked_ == overlays_sent_) {
          std::vector<std::function<void()>> drawn;
          drawn.swap(when_drawn_);
          for (auto& fn : drawn) fn();
        }
        break;
      }
      if (pending_ && event.reply_userdata == pending_->reply) {
        if (event.error < 0) {
          Fault(std::string("the player library refused to show the picture: ") + mpv_error_string(event.error));
          return;
        }
        pending_->acked = true;
      }
      break;
    case MPV_EVENT_PLAYBACK_RESTART:
      if (pending_ && pending_->acked && AtPending()) pending_->restarted = true;
      break;
    case MPV_EVENT_END_FILE: {
      auto* end = static_cast<mpv_event_end_file*>(event.data);
      if (end->reason == MPV_END_FILE_REASON_ERROR) {
        Fault(std::string("the disc file cannot be played: ") + mpv_error_string(end->error));
      }
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      auto* property = static_cast<mpv_event_property*>(event.data);
      if (!property->data) break;
      if (std::strcmp(property->name, "time-pos") == 0) {
        double before = time_pos_;
        time_pos_ = *static_cast<double*>(property->data);
        if (!paused_ && !pending_ && on_picture && before != time_pos_ && OnScreen()) on_picture(*OnScreen());
      } else if (std::strcmp(property->name, "dwidth") == 0) {
        width_ = *static_cast<int64_t*>(property->data);
      } else if (std::strcmp(property->name, "dheight") == 0) {
        height_ = *static_cast<int64_t*>(property->data);
      } else if (std::strcmp(property->name, "frame-drop-count") == 0) {
        frames_dropped_ = *static_cast<int64_t*>(property->data);
      }
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      auto* message = static_cast<mpv_event_log_message*>(event.data);
      std::string text = message->text;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      std::fprintf(stderr, "vantor-player: libmpv: %s\n", tty::PrintableName(text).c_str());
      if (!opened_ && (std::strncmp(message->prefix, "vo", 2) == 0 || std::strstr(message->text, "video_out"))) {
        vo_error_ = tty::PrintableName(text);
      }
      break;
    }
    default:
      break;
  }
}

void MpvScreen::Render() {
  // The picture's size comes as two property changes; the first picture
  // of the first file may come between them, and drawn at a guessed size
  // it would be squeezed. Asked for now when one is missing.
  if (width_ <= 0 || height_ <= 0) {
    mpv_get_property(mpv_, "dwidth", MPV_FORMAT_INT64, &width_);
    mpv_get_property(mpv_, "dheight", MPV_FORMAT_INT64, &height_);
  }
  int size[2] = {static_cast<int>(width_ > 0 ? width_ : 16), static_cast<int>(height_ > 0 ? height_ : 16)};
  size_t stride = static_cast<size_t>(size[0]) * 4;
  rgbx_.resize(stride * static_cast<size_t>(size[1]));
  // Never waiting for the picture's time to come: the loop that renders
  // also answers the port.
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                               {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, rgbx_.data()},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_render(render_, params) < 0) return;
  rendered_.width = size[0];
  rendered_.height = size[1];
  rendered_.rgb.resize(static_cast<size_t>(size[0]) * size[1] * 3);
  for (size_t i = 0, j = 0; i < rgbx_.size(); i += 4, j += 3) std::memcpy(&rendered_.rgb[j], &rgbx_[i], 3);
  if (pending_ && pending_->restarted) pending_->rendered = true;
}

// libmpv does not say which seek a restart ends, and an earlier seek's
// (a sound switch's re-decoding) may come after a later one's reply.
// Playback has restarted at the picture awaited only when no seek is under
// way and the file and position are the picture's.
bool MpvScreen::AtPending() {
  int seeking = 1;
  double position = -1;
  if (mpv_get_property(mpv_, "seeking", MPV_FORMAT_FLAG, &seeking) < 0 || seeking) return false;
  char* path = mpv_get_property_string(mpv_, "path");
  bool same_file = path && urls_[pending_->place.file] == path;
  mpv_free(path);
  if (!same_file || mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0) return false;
  return std::fabs(position * options_.fps - static_cast<double>(pending_->place.frame)) < 0.5;
}

void MpvScreen::MaybeShown() {
  if (!pending_ || !pending_->acked || !pending_->restarted) return;
  if (render_ && !pending_->rendered) return;
  std::unique_ptr<PendingShow> done = std::move(pending_);
  time_pos_ = static_cast<double>(done->place.frame) / options_.fps;
  if (done->shown) done->shown();
}

void MpvScreen::Fault(const std::string& why) {
  if (faulty_) return;
  faulty_ = true;
  fault_ = why;
  pending_.reset();
  if (on_fault) on_fault(why);
}

bool MpvScreen::WriteStill(const std::string& path, std::string* error) {
  Picture picture;
  if (render_) {
    if (!rendered_.width) {
      *error = "no picture has been shown yet";
      return false;
    }
    picture = rendered_;
  } else {
    const char* args[] = {"screenshot-raw", "video", nullptr};
    mpv_node result;
    if (mpv_command_ret(mpv_, args, &result) < 0) {
      *error = "libmpv took no screenshot";
      return false;
    }
    int64_t w = 0, h = 0, stride = 0;
    const mpv_byte_array* data = nullptr;
    if (result.format == MPV_FORMAT_NODE_MAP) {
      for (int i = 0; i < result.u.list->num; ++i) {
        const char* key = result.u.list->keys[i];
        const mpv_node& value = result.u.list->values[i];
        if (!std::strcmp(key, "w")) w = value.u.int64;
        if (!std::strcmp(key, "h")) h = value.u.int64;
        if (!std::strcmp(key, "stride")) stride = value.u.int64;
        if (!std::strcmp(key, "data") && value.format == MPV_FORMAT_BYTE_ARRAY) data = value.u.ba;
      }
    }
    if (data && w > 0 && h > 0 && static_cast<size_t>(stride * h) <= data->size) {
      picture.width = static_cast<int>(w);
      picture.height = static_cast<int>(h);
      picture.rgb.resize(static_cast<size_t>(w * h * 3));
      const uint8_t* bytes = static_cast<const uint8_t*>(data->data);
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          const uint8_t* bgr0 = bytes + y * stride + x * 4;  // "bgr0"
          uint8_t* rgb = &picture.rgb[static_cast<size_t>((y * w + x) * 3)];
          rgb[0] = bgr0[2], rgb[1] = bgr0[1], rgb[2] = bgr0[0];
        }
      }
    }
    mpv_free_node_contents(&result);
    if (!picture.width) {
      *error = "libmpv's screenshot was not a picture";
      return false;
    }
  }
  std::string png = EncodePng(picture);
  if (png.empty()) {
    *error = "the picture could not be made into PNG";
    return false;
  }
  return record::ReplaceFile(path, png, error);
}

}  // namespace vantor::player_video
