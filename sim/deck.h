// The mechanism every emulated player shares: a disc turning under a head,
// a current frame, play or still, and the switches for the audio channels,
// the video, the on-screen display and the front-panel key lock.
//
// Time follows the machine's clock: a search takes 0.2 s plus 1 ms for every
// 100 frames of distance, spinning the disc up from park takes 3 s, stopping
// it 2 s, and a playing disc advances at the frame rate of its edition.
#ifndef VANTOR_SIM_DECK_H
#define VANTOR_SIM_DECK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/peer_link.h"

namespace vantor::sim {

// The disc in the player.
struct Disc {
  const char* name = "Philips 1983 (PAL)";
  double fps = 25.0;           // 25 for the PAL editions, 29.97 for the NTSC ones
  int32_t last_frame = 54000;  // one side of a CAV disc
};

enum class Motion { kParked, kSpinningUp, kStill, kPlaying, kSearching, kStopping };
const char* MotionName(Motion motion);

class Deck {
 public:
  static constexpr Nanos kSearchBase = 200 * kMillisecond;
  static constexpr Nanos kSearchPerFrame = 10 * kMicrosecond;  // 1 ms per 100 frames
  static constexpr Nanos kSpinUpTime = 3 * kSecond;
  static constexpr Nanos kStopTime = 2 * kSecond;
  static constexpr Nanos SearchTime(int32_t from, int32_t to) {
    return kSearchBase + (to > from ? int64_t{to} - from : int64_t{from} - to) * kSearchPerFrame;
  }

  // A spinning deck starts still at frame 1, a parked one parked there.
  Deck(EventQueue& events, const Disc& disc, bool spinning);
  ~Deck();
  Deck(const Deck&) = delete;
  Deck& operator=(const Deck&) = delete;

  const Disc& disc() const { return disc_; }
  int32_t Frame() const;
  Motion motion() const { return motion_; }
  bool Spinning() const;  // still, playing or searching
  int32_t target() const { return target_; }  // of the search under way

  // Motion commands. Each replaces the motion under way; the completion of a
  // replaced search, spin-up or stop never runs.
  void Still();  // a parked deck stays parked
  void Play();   // from park or while spinning up: plays once up to speed
  // Searches for `frame` (spinning up first if needed) and then stands
  // still, or plays when then_play; done(false) when the frame is not on
  // the disc, after the time a search to the end would take.
  void Search(int32_t frame, bool then_play, std::function<void(bool found)> done);
  // Spins up and stands still at the current frame; done at once when the
  // disc already turns.
  void SpinUp(std::function<void()> done);
  // Stops the disc; done once it is parked, at once when it was. Any done
  // may be empty.
  void Park(std::function<void()> done);

  // Switches, as the player's commands set them.
  bool audio1 = true;
  bool audio2 = true;
  bool muted = false;  // a mute that overrides both channels (Sony)
  bool video = true;
  bool display = false;  // frame number shown on screen
  bool key_lock = false;

  int searches() const { return searches_; }
  int failed_searches() const { return failed_searches_; }

  // "playing, frame 1234", "still at frame 166", "searching for frame 88", ...
  std::string MotionText() const;
  // "channel 1 on, channel 2 off, muted"
  std::string AudioText() const;

 private:
  // Folds the frames played so far into frame_ and stops at the disc's end.
  void Settle();
  // Schedules fn on the clock unless a later motion command or the end of
  // the deck comes first.
  void Later(Nanos delay, std::function<void()> fn);
  void AfterSpinUp(std::function<void()> fn);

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

}  // namespace vantor::sim

#endif  // VANTOR_SIM_DECK_H
