// The emulated Pioneer player (LD-V series command set).
//
// Commands are ASCII, gathered into a line that a CR ends; LF and spaces are
// ignored, and a line may hold several commands, each a two-letter mnemonic
// with its number written before it ("00166SE", "3AD", "0KLRJ"). The player
// carries the commands of a line out in order and, when all have finished,
// answers "R\r"; a command it cannot carry out ends the line with "E" and
// two digits and a CR: E00 communication error (a garbled line), E04 a
// command it does not know or cannot carry out now, E06 a missing argument,
// E12 a search for a frame that is not on the disc. Lines that arrive while
// one is being carried out wait their turn.
//
//   SE  search (answers once the search has finished)   PL  play (at once;
//   from park the disc spins up and plays after 3 s)     ST  still
//   PA  pause (still)   RJ  reject: stop the disc (answers once stopped)
//   SA  start: spin up  CL  clear (at once)   FR  frame addressing
//   AD  audio 0 off, 1 channel 1, 2 channel 2, 3 both   VD  video 0/1
//   KL  key lock 0/1    DS  frame number display 0/1
//   ?F  frame number request: answers the frame as five digits and a CR
//       (the "R" is left out when the request ends the line)
//
// The player starts parked with its disc loaded.
#ifndef VANTOR_SIM_PIONEER_PLAYER_H
#define VANTOR_SIM_PIONEER_PLAYER_H

#include <string>
#include <vector>

#include "sim/line_player.h"

namespace vantor::sim {

class PioneerPlayer : public LinePlayer {
 public:
  // How long a command that takes no mechanical time takes to answer.
  static constexpr Nanos kCommandTime = 5 * kMillisecond;
  // A garbled line is answered once the line has been quiet this long.
  static constexpr Nanos kQuietTime = 20 * kMillisecond;

  PioneerPlayer(PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate, const DeckMaker& make_deck = {});
  PlayerKind kind() const override { return PlayerKind::kPioneer; }

  struct Command {
    std::string argument;  // the digits before the mnemonic
    std::string mnemonic;
    int error = 0;         // set when the command is wrong as written
  };
  static std::vector<Command> Parse(const std::string& line);

 private:
  bool Ignored(uint8_t byte) const override;
  void RunLine(const std::string& line) override;
  void Run(size_t index);
  void Fail(int code, Nanos delay);
  void Finish();

  std::vector<Command> current_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_PIONEER_PLAYER_H
