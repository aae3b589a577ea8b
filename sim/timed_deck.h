// The timed model of a deck, on the clock of the player's link: a search
// takes 0.2 s plus 1 ms for every 100 frames of distance, spinning the disc
// up from park takes 3 s, stopping it 2 s, and a playing disc advances at
// the frame rate of its edition.
//
// A deck with a picture builds on it: the model keeps the motion and the
// frame, and the hooks (Travel, MotionChanged) let the picture follow it and
// decide when a search has arrived.
#ifndef VANTOR_SIM_TIMED_DECK_H
#define VANTOR_SIM_TIMED_DECK_H

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/deck.h"

namespace vantor::sim {

class TimedDeck : public Deck {
 public:
  static constexpr Nanos kSearchBase = 200 * kMillisecond;
  static constexpr Nanos kSearchPerFrame = 10 * kMicrosecond;  // 1 ms per 100 frames
  static constexpr Nanos kSpinUpTime = 3 * kSecond;
  static constexpr Nanos kStopTime = 2 * kSecond;
  static constexpr Nanos SearchTime(int32_t from, int32_t to) {
    return kSearchBase + (to > from ? int64_t{to} - from : int64_t{from} - to) * kSearchPerFrame;
  }

  // A spinning deck starts still at frame 1, a parked one parked there.
  TimedDeck(EventQueue& events, const Disc& disc, bool spinning);
  ~TimedDeck() override;
  TimedDeck(const TimedDeck&) = delete;
  TimedDeck& operator=(const TimedDeck&) = delete;

  const Disc& disc() const override { return disc_; }
  int32_t Frame() const override;
  Motion motion() const override { return motion_; }
  int32_t target() const override { return target_; }

  void Still() override;
  void Play() override;
  // A frame the disc does not hold (Holds) is answered done(false) after
  // the time a search to the end would take.
  void Search(int32_t frame, bool then_play, std::function<void(bool found)> done) override;
  void SpinUp(std::function<void()> done) override;
  void Park(std::function<void()> done) override;

  int searches() const override { return searches_; }
  int failed_searches() const override { return failed_searches_; }

 protected:
  EventQueue& events() { return events_; }
  // Whether the disc holds `frame`.
  virtual bool Holds(int32_t frame) const { return frame >= 0 && frame <= disc_.last_frame; }
  // The head travels from `from` towards `to` (the frame asked for, or the
  // disc's end when it is not there); arrived() ends the search. The model
  // calls it after SearchTime; a call for a search that something else has
  // replaced since does nothing.
  virtual void Travel(int32_t from, int32_t to, bool found, std::function<void()> arrived);
  // After the motion or the frame it rests on has changed.
  virtual void MotionChanged() {}

 private:
  // Folds the frames played so far into frame_ and stops at the disc's end.
  void Settle();
  void SetMotion(Motion motion);
  // fn, guarded: it does nothing once a later motion command or the end of
  // the deck has come.
  std::function<void()> Guarded(std::function<void()> fn);
  // Schedules fn on the clock, guarded.
  void Later(Nanos delay, std::function<void()> fn);
  // Runs fn once the disc is up to speed; `rests`: it comes to a still
  // picture then (else fn changes the motion at once).
  void AfterSpinUp(std::function<void()> fn, bool rests = true);

  EventQueue& events_;
  Disc disc_;
  Motion motion_;
  int32_t frame_ = 1;
  Nanos play_since_ = 0;
  Nanos spun_up_at_ = 0;  // while spinning up
  int32_t target_ = 0;
  uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_;
  int searches_ = 0;
  int failed_searches_ = 0;
};

// The timed model for every player.
std::unique_ptr<Deck> MakeTimedDeck(EventQueue& events, const Disc& disc, bool spinning);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_TIMED_DECK_H
