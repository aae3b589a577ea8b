/*
 * Simulates a disc deck on an event queue without ticking: the frame is worked out from the clock
 * when asked for, and spin-ups, searches and stops end in scheduled callbacks. Play, Search and
 * Park settle the frame, then raise generation_, which turns callbacks still pending from earlier
 * commands into no-ops. Play and Search pass through AfterSpinUp, so they also work from park.
 */
#include "sim/timed_deck.h"

#include <cmath>

namespace vantor::sim {

TimedDeck::TimedDeck(EventQueue& events, const Disc& disc, bool spinning)
    : events_(events),
      disc_(disc),
      motion_(spinning ? Motion::kStill : Motion::kParked),
      alive_(std::make_shared<bool>(true)) {}

TimedDeck::~TimedDeck() { *alive_ = false; }

std::unique_ptr<Deck> MakeTimedDeck(EventQueue& events, const Disc& disc, bool spinning) {
  return std::make_unique<TimedDeck>(events, disc, spinning);
}

// Counts whole frames since play_since_: at 25 fps, 1.5 s after frame 100 gives floor(37.5) = 37,
// so 137. The end is checked in double, before the cast, so a long play cannot overflow int32_t.
int32_t TimedDeck::Frame() const {
  if (motion_ != Motion::kPlaying) return frame_;
  double played = std::floor(static_cast<double>(events_.Now() - play_since_) * disc_.fps / 1e9);
  double frame = static_cast<double>(frame_) + played;
  return frame >= disc_.last_frame ? disc_.last_frame : static_cast<int32_t>(frame);
}

void TimedDeck::Settle() {
  if (motion_ != Motion::kPlaying) return;
  frame_ = Frame();
  play_since_ = events_.Now();
}

void TimedDeck::SetMotion(Motion motion) {
  motion_ = motion;
  MotionChanged();
}

// The generation is taken here, so a command must raise generation_ first or its own callback
// would be dropped. alive is tested before generation_, which is read through this and dangles
// once the deck is gone.
std::function<void()> TimedDeck::Guarded(std::function<void()> fn) {
  uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  return [this, generation, alive, fn = std::move(fn)] {
    auto lock = alive.lock();
    if (!lock || !*lock || generation != generation_) return;
    fn();
  };
}

void TimedDeck::Later(Nanos delay, std::function<void()> fn) { events_.ScheduleAfter(delay, Guarded(std::move(fn))); }

void TimedDeck::Travel(int32_t from, int32_t to, bool found, std::function<void()> arrived) {
  (void)found;
  events_.ScheduleAfter(SearchTime(from, to), std::move(arrived));
}

void TimedDeck::AfterSpinUp(std::function<void()> fn, bool rests) {
  if (Spinning()) {
    fn();
    return;
  }
  // A command given during a spin-up keeps the first deadline: Play 1 s into it waits the 2 s
  // left.
  if (motion_ != Motion::kSpinningUp) {
    spun_up_at_ = events_.Now() + kSpinUpTime;
    SetMotion(Motion::kSpinningUp);
  }
  Later(spun_up_at_ - events_.Now(), [this, fn, rests] {
    // Up to speed, still; a play or a search goes on at once, through no
    // still picture of its own.
    if (rests) {
      SetMotion(Motion::kStill);
    } else {
      motion_ = Motion::kStill;
    }
    if (fn) fn();
  });
}

void TimedDeck::Still() {
  if (motion_ == Motion::kParked || motion_ == Motion::kStopping) return;
  Settle();
  ++generation_;
  // A deck still spinning up comes to rest at its frame once up to speed.
  if (motion_ == Motion::kSpinningUp) {
    // The raised generation has dropped the callback that would have ended the spin-up, so a new
    // one must.
    AfterSpinUp([] {});
    return;
  }
  SetMotion(Motion::kStill);
}

void TimedDeck::Play() {
  Settle();
  ++generation_;
  AfterSpinUp(
      [this] {
        // Counted from here, not from the command, so the spin-up adds no frames.
        play_since_ = events_.Now();
        SetMotion(Motion::kPlaying);
      },
      false);
}

void TimedDeck::Search(int32_t frame, bool then_play, std::function<void(bool found)> done) {
  Settle();
  ++generation_;
  ++searches_;
  AfterSpinUp([this, frame, then_play, done = std::move(done)] {
    bool found = Holds(frame);
    target_ = frame;
    SetMotion(Motion::kSearching);
    int32_t reach = found ? frame : disc_.last_frame;
    Travel(frame_, reach, found, Guarded([this, frame, found, then_play, done] {
             if (found) {
               frame_ = frame;
               play_since_ = events_.Now();
               SetMotion(then_play ? Motion::kPlaying : Motion::kStill);
             } else {
               // frame_ stays where the search began.
               ++failed_searches_;
               SetMotion(Motion::kStill);
             }
             if (done) done(found);
           }));
  }, false);
}

void TimedDeck::SpinUp(std::function<void()> done) {
  // generation_ is left alone here, so a play or search under way goes on.
  if (Spinning()) {
    if (done) Later(0, std::move(done));
    return;
  }
  ++generation_;
  AfterSpinUp(std::move(done));
}

void TimedDeck::Park(std::function<void()> done) {
  Settle();
  ++generation_;
  if (motion_ == Motion::kParked) {
    if (done) Later(0, std::move(done));
    return;
  }
  SetMotion(Motion::kStopping);
  Later(kStopTime, [this, done = std::move(done)] {
    SetMotion(Motion::kParked);
    if (done) done();
  });
}

}  // namespace vantor::sim
