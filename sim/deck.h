// The deck seam: what every emulated player asks of the mechanism under it,
// a disc turning under a head, with a current frame, play or still, and the
// switches for the audio channels, the video, the on-screen frame display
// and the front-panel key lock.
//
// The players speak their protocols and leave motion and switches to a Deck.
// The timed model (timed_deck.h) is one; a deck that shows a video file is
// another, so the simulator and a player with a real picture share one
// protocol code.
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

// The switches the players' commands set.
enum class DeckSwitch { kAudio1, kAudio2, kMute, kVideo, kDisplay, kKeyLock };
constexpr int kDeckSwitches = 6;

class Deck {
 public:
  virtual ~Deck() = default;

  virtual const Disc& disc() const = 0;
  virtual int32_t Frame() const = 0;
  virtual Motion motion() const = 0;
  virtual int32_t target() const = 0;  // of the search under way
  bool Spinning() const;               // still, playing or searching

  // Motion commands. Each replaces the motion under way; the completion of a
  // replaced search, spin-up or stop never runs.
  virtual void Still() = 0;  // a parked deck stays parked
  virtual void Play() = 0;   // from park or while spinning up: plays once up to speed
  // Searches for `frame` (spinning up first if needed) and then stands
  // still, or plays when then_play; done(false) when the frame is not on
  // the disc, which the player answers as its protocol says.
  virtual void Search(int32_t frame, bool then_play, std::function<void(bool found)> done) = 0;
  // Spins up and stands still at the current frame; done at once when the
  // disc already turns.
  virtual void SpinUp(std::function<void()> done) = 0;
  // Stops the disc; done once it is parked, at once when it was. Any done
  // may be empty.
  virtual void Park(std::function<void()> done) = 0;

  // Switches, as the player's commands set them.
  void Set(DeckSwitch which, bool on);
  bool Get(DeckSwitch which) const { return switches_[static_cast<int>(which)]; }
  bool audio1() const { return Get(DeckSwitch::kAudio1); }
  bool audio2() const { return Get(DeckSwitch::kAudio2); }
  bool muted() const { return Get(DeckSwitch::kMute); }  // overrides both channels (Sony)
  bool video() const { return Get(DeckSwitch::kVideo); }
  bool display() const { return Get(DeckSwitch::kDisplay); }  // frame number on screen
  bool key_lock() const { return Get(DeckSwitch::kKeyLock); }

  virtual int searches() const = 0;
  virtual int failed_searches() const = 0;

  // "playing, frame 1234", "still at frame 166", "searching for frame 88", ...
  std::string MotionText() const;
  // "channel 1 on, channel 2 off, muted"
  std::string AudioText() const;

 protected:
  // After a switch has changed, for a deck that shows it.
  virtual void SwitchChanged(DeckSwitch which) { (void)which; }

 private:
  bool switches_[kDeckSwitches] = {true, true, false, true, false, false};
};

// Makes the deck of a player: `spinning` says whether the player starts
// with its disc turning (still at frame 1) or parked there.
using DeckMaker = std::function<std::unique_ptr<Deck>(EventQueue& events, const Disc& disc, bool spinning)>;

}  // namespace vantor::sim

#endif  // VANTOR_SIM_DECK_H
