// What the players that speak ASCII lines (Philips and Pioneer) share: they
// gather the bytes they receive into a line that a CR ends, and carry the
// lines out one at a time, in the order they came; a line that arrives while
// one is being carried out waits its turn. Empty lines are dropped, and each
// player leaves some bytes out wherever they stand (Ignored).
//
// A garbled line (a frame received with a framing or parity error, a byte
// outside 7-bit ASCII, or a line that grows to kLineLimit bytes before its
// CR) is dropped with the rest of it: every byte that follows is dropped too
// until the line has been quiet for the player's quiet time, and then the
// player sends its error answer for it.
#ifndef VANTOR_SIM_LINE_PLAYER_H
#define VANTOR_SIM_LINE_PLAYER_H

#include <deque>
#include <string>

#include "sim/player.h"

namespace vantor::sim {

class LinePlayer : public Player {
 public:
  static constexpr size_t kLineLimit = 64;

 protected:
  LinePlayer(PeerLink& link, Rng& rng, const Disc& disc, bool spinning, uint32_t bit_rate, Nanos quiet_time,
             std::string garbled_answer, const DeckMaker& make_deck);

  // True for a byte the player leaves out of the line it is gathering.
  virtual bool Ignored(uint8_t byte) const = 0;
  // Carries out a line; the player calls LineDone() once it has finished.
  virtual void RunLine(const std::string& line) = 0;
  // Ends the line being carried out and starts the next one waiting.
  void LineDone();

 private:
  void Take(uint8_t byte, uint8_t errors) final;
  void Garbled();
  void StartNext();

  Nanos quiet_time_;
  std::string garbled_answer_;
  std::string gathering_;
  bool garbled_ = false;
  uint64_t bytes_seen_ = 0;
  std::deque<std::string> lines_;
  bool busy_ = false;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_LINE_PLAYER_H
