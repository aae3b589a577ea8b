/*
 * Moves an emulated disc player between its motions on the event queue's clock. Commands such as
 * Play and Search fold the frames played so far into frame_, raise generation_ and schedule their
 * completion through Later, which drops it if generation_ has moved on by then. The frame of a
 * playing disc is not ticked but computed from frame_ and play_since_ when asked for.
 */
#include "sim/deck.h"

#include <cmath>
#include <cstdio>

namespace vantor::sim {

const char* MotionName(Motion motion) {
  switch (motion) {
    case Motion::kParked: return "parked";
    case Motion::kSpinningUp: return "spinning up";
    case Motion::kStill: return "still";
    case Motion::kPlaying: return "playing";
    case Motion::kSearching: return "searching";
    case Motion::kStopping: return "stopping";
  }
  return "?";
}

Deck::Deck(EventQueue& events, const Disc& disc, bool spinning)
    : events_(events),
      disc_(disc),
      motion_(spinning ? Motion::kStill : Motion::kParked),
      alive_(std::make_shared<bool>(true)) {}

Deck::~Deck() { *alive_ = false; }

bool Deck::Spinning() const {
  return motion_ == Motion::kStill || motion_ == Motion::kPlaying || motion_ == Motion::kSearching;
}

int32_t Deck::Frame() const {
  if (motion_ != Motion::kPlaying) return frame_;
  // After 2.5 s at 25 fps from frame 1, 62 whole frames have passed, which gives frame 63. The
  // limit is tested in double, so a very long play cannot overflow the cast.
  double played = std::floor(static_cast<double>(events_.Now() - play_since_) * disc_.fps / 1e9);
  double frame = static_cast<double>(frame_) + played;
  return frame >= disc_.last_frame ? disc_.last_frame : static_cast<int32_t>(frame);
}

// Must run before motion_ changes, since Frame() counts played time only while playing.
void Deck::Settle() {
  if (motion_ != Motion::kPlaying) return;
  frame_ = Frame();
  play_since_ = events_.Now();
}

void Deck::Later(Nanos delay, std::function<void()> fn) {
  uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  events_.ScheduleAfter(delay, [this, generation, alive, fn = std::move(fn)] {
    auto lock = alive.lock();
    // The alive test comes first because generation_ belongs to a deck that may be gone.
    if (!lock || !*lock || generation != generation_) return;
    fn();
  });
}

void Deck::AfterSpinUp(std::function<void()> fn) {
  if (Spinning()) {
    fn();
    return;
  }
  // A spin-up under way keeps its deadline: a Play given 1 s into it waits the remaining 2 s.
  // Callers raise generation_ first, or the earlier completion would run as well.
  if (motion_ != Motion::kSpinningUp) {
    motion_ = Motion::kSpinningUp;
    spun_up_at_ = events_.Now() + kSpinUpTime;
  }
  Later(spun_up_at_ - events_.Now(), [this, fn] {
    motion_ = Motion::kStill;
    if (fn) fn();
  });
}

void Deck::Still() {
  if (motion_ == Motion::kParked || motion_ == Motion::kStopping) return;
  Settle();
  ++generation_;
  // A deck still spinning up comes to rest at its frame once up to speed.
  if (motion_ == Motion::kSpinningUp) {
    // Raising generation_ cancelled the pending completion, so one without an action takes its
    // place.
    AfterSpinUp([] {});
    return;
  }
  motion_ = Motion::kStill;
}

void Deck::Play() {
  Settle();
  ++generation_;
  AfterSpinUp([this] {
    motion_ = Motion::kPlaying;
    play_since_ = events_.Now();
  });
}

void Deck::Search(int32_t frame, bool then_play, std::function<void(bool found)> done) {
  Settle();
  ++generation_;
  ++searches_;
  AfterSpinUp([this, frame, then_play, done = std::move(done)] {
    bool found = frame >= 0 && frame <= disc_.last_frame;
    motion_ = Motion::kSearching;
    target_ = frame;
    // A missing frame is timed as a trip to the last one. From frame 1, a search for 166 takes 200
    // + 1.65 = 201.65 ms. frame_ holds the origin until arrival, so a search cut short by Still
    // leaves the deck where it began.
    int32_t reach = found ? frame : disc_.last_frame;
    Later(SearchTime(frame_, reach), [this, frame, found, then_play, done] {
      if (found) {
        frame_ = frame;
        motion_ = then_play ? Motion::kPlaying : Motion::kStill;
        play_since_ = events_.Now();
      } else {
        ++failed_searches_;
        motion_ = Motion::kStill;
      }
      if (done) done(found);
    });
  });
}

void Deck::SpinUp(std::function<void()> done) {
  if (Spinning()) {
    // Goes through the event queue, so done does not run inside this call; a play or search under
    // way continues.
    if (done) Later(0, std::move(done));
    return;
  }
  ++generation_;
  AfterSpinUp(std::move(done));
}

void Deck::Park(std::function<void()> done) {
  Settle();
  ++generation_;
  if (motion_ == Motion::kParked) {
    if (done) Later(0, std::move(done));
    return;
  }
  motion_ = Motion::kStopping;
  Later(kStopTime, [this, done = std::move(done)] {
    motion_ = Motion::kParked;
    if (done) done();
  });
}

std::string Deck::MotionText() const {
  char text[96];
  int32_t frame = Frame();
  switch (motion_) {
    case Motion::kPlaying:
      // motion_ stays kPlaying at the last frame, where Frame() clamps, so only the number tells
      // that the end is reached.
      if (frame >= disc_.last_frame) {
        std::snprintf(text, sizeof text, "at the end of the disc, frame %d", static_cast<int>(frame));
      } else {
        std::snprintf(text, sizeof text, "playing, frame %d", static_cast<int>(frame));
      }
      break;
    case Motion::kStill:
      std::snprintf(text, sizeof text, "still at frame %d", static_cast<int>(frame));
      break;
    case Motion::kSearching:
      std::snprintf(text, sizeof text, "searching for frame %d (from %d)", static_cast<int>(target_),
                    static_cast<int>(frame));
      break;
    default:
      std::snprintf(text, sizeof text, "%s", MotionName(motion_));
      break;
  }
  return text;
}

std::string Deck::AudioText() const {
  std::string text = std::string("channel 1 ") + (audio1 ? "on" : "off") + ", channel 2 " + (audio2 ? "on" : "off");
  if (muted) text += ", muted";
  return text;
}

}  // namespace vantor::sim
