/*
 * Joins the timed model, which decides motion and frame, to the screen, which shows pictures in
 * its own time. Travel() asks for a search's picture, MotionChanged() brings the screen in line
 * with a new motion, and FollowPlay() steps in where playing leaves a range. Refresh() derives
 * black and the frame number from the state and may be called at any time. Delayed work carries
 * play_serial_ and alive_, so that it can tell when it is out of date.
 */
#include "player-video/media_deck.h"

#include <cstdio>
#include <memory>

namespace vantor::player_video {

using sim::DeckSwitch;
using sim::Motion;

MediaDeck::MediaDeck(sim::EventQueue& events, const sim::Disc& disc, bool spinning, MpvScreen& screen,
                     const FrameMap& map, SearchPace pace, std::string stills_folder)
    : TimedDeck(events, disc, spinning),
      screen_(screen),
      map_(map),
      pace_(pace),
      stills_folder_(std::move(stills_folder)),
      alive_(std::make_shared<bool>(true)) {
  screen_.on_picture = [this](const FrameMap::Place&) { Refresh(); };
  // The base class's constructor cannot reach these overrides, so the starting switches and motion
  // are sent to the screen here. One audio switch is enough, as the call sets both channels.
  SwitchChanged(DeckSwitch::kAudio1);
  MotionChanged();
}

MediaDeck::~MediaDeck() {
  *alive_ = false;
  screen_.on_picture = nullptr;
}

void MediaDeck::SetFault(const std::string& why) {
  (void)why;
  faulty_ = true;
  Refresh();
}

bool MediaDeck::Holds(int32_t frame) const {
  return !faulty_ && TimedDeck::Holds(frame) && map_.Find(frame).has_value();
}

int32_t MediaDeck::FrameOnScreen() const {
  if (black_) return -1;
  auto place = screen_.OnScreen();
  if (!place) return -1;
  auto frame = map_.DiscFrame(*place);
  return frame ? *frame : -1;
}

// Real elapsed time, not the event queue's clock. Count, sum and maximum cover the whole run, the
// list only the latest 4096.
void MediaDeck::Measured(std::chrono::steady_clock::time_point since) {
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
  ++shown_.searches;
  shown_.last_ms = ms;
  shown_.sum_ms += ms;
  if (ms > shown_.max_ms) shown_.max_ms = ms;
  if (shown_.times_ms.size() >= 4096) shown_.times_ms.erase(shown_.times_ms.begin());
  shown_.times_ms.push_back(ms);
}

// The arrival waits for the later of picture and model. If the model's search takes 800 ms, a
// picture after 300 ms still arrives at 800, and one after 900 ms at 900. With kFast the picture
// alone decides; a frame not found has none, and arrives at the model's time.
void MediaDeck::Travel(int32_t from, int32_t to, bool found, std::function<void()> arrived) {
  sim::Nanos model_at = events().Now() + (pace_ == SearchPace::kDeck ? SearchTime(from, to) : 0);
  auto place = found ? map_.Find(to) : std::nullopt;
  if (!place) {
    events().Schedule(model_at, std::move(arrived));
    return;
  }
  auto since = std::chrono::steady_clock::now();
  screen_.Show(*place, [this, model_at, since, arrived = std::move(arrived)] {
    Measured(since);
    if (events().Now() >= model_at) {
      arrived();
    } else {
      events().Schedule(model_at, arrived);
    }
  });
}

// When there is nothing to fetch, `then` runs before this returns. Otherwise it waits for the
// picture, and a newer Show drops it together with the request it belongs to.
void MediaDeck::Present(std::function<void()> then) {
  auto place = map_.Find(Frame());
  auto on_screen = screen_.OnScreen();
  // Only a screen held still is sure to stay on the picture it shows.
  if (faulty_ || !place ||
      (screen_.paused() && !screen_.Showing() && on_screen && on_screen->file == place->file &&
       on_screen->frame == place->frame)) {
    then();
    return;
  }
  screen_.Show(*place, std::move(then));
}

void MediaDeck::MotionChanged() {
  // Ends the follow-ups and stills still queued from the motion before.
  ++play_serial_;
  Refresh();
  switch (motion()) {
    case Motion::kStill:
      Present([this] {
        // Must come before WriteStill(), which waits only for overlays already sent.
        Refresh();
        WriteStill();
      });
      break;
    case Motion::kPlaying:
      Present([this] {
        Refresh();
        // Show() holds the screen paused, so play begins from the exact picture once it is there.
        screen_.Pause(false);
      });
      FollowPlay(play_serial_);
      break;
    // The picture of a search is asked for in Travel().
    case Motion::kSearching:
      break;
    default:
      screen_.Pause(true);
      break;
  }
}

// Where the play leaves the range of the map it plays (another file, a gap,
// the file's end), the picture goes on from the next range's, or black.
void MediaDeck::FollowPlay(uint64_t serial) {
  int32_t end = map_.RangeEnd(Frame());
  if (end > disc().last_frame) return;
  double frames = static_cast<double>(end - Frame());
  // The cast rounds down, so the extra millisecond puts the event just after the frame changes:
  // 300 frames at 30 fps give 10.001 s.
  auto delay = static_cast<sim::Nanos>(frames * 1e9 / disc().fps) + sim::kMillisecond;
  std::weak_ptr<bool> alive = alive_;
  events().ScheduleAfter(delay, [this, serial, alive, end] {
    auto lock = alive.lock();
    if (!lock || serial != play_serial_ || motion() != Motion::kPlaying) return;
    // The model has not got there yet, so the wait is worked out again from its present frame.
    if (Frame() < end) {
      FollowPlay(serial);
      return;
    }
    Refresh();
    // In a gap there is no picture to present and Refresh() has made the screen black. RangeEnd()
    // then gives the next frame, so the gap is checked frame by frame until a range begins.
    if (map_.Find(Frame())) {
      Present([this] {
        Refresh();
        screen_.Pause(false);
      });
    }
    FollowPlay(serial);
  });
}

void MediaDeck::SwitchChanged(DeckSwitch which) {
  switch (which) {
    case DeckSwitch::kAudio1:
    case DeckSwitch::kAudio2:
    case DeckSwitch::kMute:
      screen_.Audio(audio1() && !muted(), audio2() && !muted());
      break;
    case DeckSwitch::kVideo:
    case DeckSwitch::kDisplay:
      Refresh();
      break;
    default:
      break;
  }
}

// Sends only changes, so repeated calls cost the screen nothing. black_ has to be set before the
// text is made, because FrameOnScreen() reads it.
void MediaDeck::Refresh() {
  Motion m = motion();
  bool black = faulty_ || !video() || m == Motion::kParked || m == Motion::kSpinningUp || m == Motion::kStopping ||
               !map_.Find(Frame());
  if (black != black_) {
    black_ = black;
    screen_.Black(black);
  }
  std::string text;
  if (display() && !black) {
    // While playing, the number follows the picture actually shown, which may differ from the
    // model's frame; otherwise it is the model's.
    int32_t frame = m == Motion::kPlaying ? FrameOnScreen() : Frame();
    if (frame >= 0) {
      char digits[16];
      // Five digits with leading zeros: frame 123 is drawn as 00123.
      std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(frame));
      text = digits;
    }
  }
  if (text != text_) {
    text_ = text;
    screen_.Text(text);
  }
}

void MediaDeck::WriteStill() {
  if (stills_folder_.empty() || screen_.Showing() || motion() != Motion::kStill) return;
  int32_t frame = Frame();
  uint64_t serial = play_serial_;
  std::weak_ptr<bool> alive = alive_;
  // Once black or the frame number is drawn as the state says, and after
  // the answer that the still completes has gone out: making the PNG and
  // saving it take milliseconds.
  screen_.WhenDrawn([this, frame, serial, alive] {
    events().ScheduleAfter(0, [this, frame, serial, alive] {
      auto lock = alive.lock();
      // By now the motion may have changed, another picture may be awaited or the frame may have
      // moved on; the file would then hold the wrong picture under this frame's name.
      if (!lock || serial != play_serial_ || screen_.Showing() || Frame() != frame) return;
      char name[32];
      std::snprintf(name, sizeof name, "/%05d.png", static_cast<int>(frame));
      std::string error;
      if (!screen_.WriteStill(stills_folder_ + name, &error) && on_message) {
        on_message("the still was not written: " + error);
      }
    });
  });
}

}  // namespace vantor::player_video
