// What every emulated player shares: its end of the link, its deck, the
// faults a scenario can switch on, and the way its answers leave.
//
// Faults:
//   silent      the player is unplugged or off: it takes nothing in and
//               answers nothing;
//   errors      every command fails;
//   fail-every  every Nth command fails (the Nth, the 2Nth, ...);
//   drop P      each byte on the line, either way, is lost with probability P%;
//   garble P    each byte, either way, has one bit flipped with probability P%.
// A command that fails is not carried out; where the player would have
// answered it, it answers with its error answer instead.
//
// A frame that the player receives with a framing or parity error, or, for
// the players that speak ASCII, a byte outside 7-bit ASCII, is a
// communication error: the player drops the command it was gathering and
// says so (the players' error answers for it are in their own files).
#ifndef VANTOR_SIM_PLAYER_H
#define VANTOR_SIM_PLAYER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/deck.h"
#include "sim/timed_deck.h"
#include "sim/peer_link.h"
#include "sim/rng.h"

namespace vantor::sim {

enum class PlayerKind { kPhilips, kPhilipsOld, kPioneer, kSony };
const char* PlayerKindName(PlayerKind kind);  // "Philips (newer model)", ...

struct PlayerFaults {
  enum class Mode { kNormal, kSilent, kErrors, kFailEvery };
  Mode mode = Mode::kNormal;
  int every = 0;  // for kFailEvery
  double drop_percent = 0;
  double garble_percent = 0;
};

struct PlayerStats {
  int commands = 0;        // commands taken (as the player counts them)
  int failed = 0;          // of which failed by a fault
  int errors_answered = 0; // error answers sent, for whatever reason
  int line_errors = 0;     // frames received with a framing or parity error
  int dropped = 0;         // bytes lost by the drop fault
  int garbled = 0;         // bytes changed by the garble fault
  int bytes_in = 0;        // bytes taken off the line
  int bytes_out = 0;       // bytes put on the line
};

class Player : public LinkListener {
 public:
  // Attaches to the link and sets its frame format to 8N1 at `bit_rate`.
  // Its deck comes from make_deck, the timed model when that is empty.
  Player(PeerLink& link, Rng& rng, const Disc& disc, bool spinning, uint32_t bit_rate, const DeckMaker& make_deck);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  virtual PlayerKind kind() const = 0;
  const char* Name() const { return PlayerKindName(kind()); }

  void SetFaults(const PlayerFaults& faults);
  const PlayerFaults& faults() const { return faults_; }
  const PlayerStats& stats() const { return stats_; }
  Deck& deck() { return *deck_; }
  const Deck& deck() const { return *deck_; }
  PeerLink& link() { return link_; }

  // The player's state, one item a line ("motion: still at frame 166").
  std::string Describe() const;

  // LinkListener
  void OnReceive(uint8_t byte, uint8_t errors) final;

 protected:
  // A byte off the line, after the faults; errors as the receiver saw it.
  virtual void Take(uint8_t byte, uint8_t errors) = 0;
  // Lines of its own for Describe, after the common ones.
  virtual std::string DescribeMore() const { return ""; }

  // Puts bytes on the line now, one after the other, through the drop and
  // garble faults.
  void Answer(const std::string& bytes);
  void AnswerAfter(Nanos delay, const std::string& bytes);
  void ErrorAfter(Nanos delay, const std::string& bytes);  // counted as an error answer
  // Runs fn after delay unless the player is gone by then.
  void After(Nanos delay, std::function<void()> fn);
  // Counts one command; true when a fault makes it fail.
  bool CommandFails();
  Nanos Now() { return link_.Now(); }

  PlayerStats stats_;

 private:
  // One byte, either way, through the drop and garble faults: false when it
  // is lost, else the byte as it goes on.
  bool ThroughLineFaults(uint8_t& byte);

  PeerLink& link_;
  Rng& rng_;
  std::unique_ptr<Deck> deck_;
  PlayerFaults faults_;
  std::shared_ptr<bool> alive_;
};

// 8N1 at a bit rate.
FrameFormat Format8N1(uint32_t bit_rate);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_PLAYER_H
