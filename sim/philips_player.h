// The emulated Philips players, newer and older model (22VP932 family
// serial command set, the language the board itself speaks).
//
// Commands are ASCII, gathered into a line that a CR ends; NUL padding, LF,
// spaces and empty lines (the bridge follows everything with two more CRs)
// are ignored. A line may hold several commands, carried out in order; a
// search holds back the commands after it until it has finished.
//
//   F nnnnn R   search to frame nnnnn and stand still there: "A0\r" when found
//   F nnnnn N   search to frame nnnnn and play from there: "A1\r" when found
//               (a frame that is not on the disc: "AN\r", after the search)
//   A0/A1  audio channel 1 off/on          B0/B1  audio channel 2 off/on
//   D0/D1  frame number display off/on    E0/E1  video off/on
//   I0/I1  front-panel keys disabled (key lock on) / enabled
//   ,1     on: the disc spins up; the newer model answers "S\r" once it is
//          up to speed (at once when it already turns)
//   ,0     standby: the disc stops
//   X  clear   *  halt (still)   /  pause (still)   N  play
//   ?F picture number request: answers "F", five digits and a CR
// Anything else is ignored, as the player ignores commands it lacks.
//
// A garbled line (a frame received with a framing or parity error, or a
// byte outside 7-bit ASCII) is dropped and answered "AN\r" once the line has
// been quiet for 20 ms.
//
// The newer model starts parked and spins up on ",1"; the older one turns
// from power-on, still at frame 1, and never answers ",1".
#ifndef VANTOR_SIM_PHILIPS_PLAYER_H
#define VANTOR_SIM_PHILIPS_PLAYER_H

#include <string>

#include "sim/line_player.h"

namespace vantor::sim {

class PhilipsPlayer : public LinePlayer {
 public:
  static constexpr Nanos kQuietTime = 20 * kMillisecond;

  PhilipsPlayer(PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate, bool older_model,
                const DeckMaker& make_deck = {});
  PlayerKind kind() const override { return older_ ? PlayerKind::kPhilipsOld : PlayerKind::kPhilips; }

 private:
  bool Ignored(uint8_t byte) const override;
  void RunLine(const std::string& line) override;
  // Carries out the commands of the line from position `pos`.
  void Run(size_t pos);

  bool older_;
  std::string current_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_PHILIPS_PLAYER_H
