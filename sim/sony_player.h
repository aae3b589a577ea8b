// The emulated Sony player (LDP-1000 series command set, as on the
// LDP-1450).
//
// Every command is one byte and every byte is answered: ACK 0x0A when the
// player has taken it, NAK 0x0B when it cannot (a byte it does not know, a
// digit or ENTER with no entry open, a sixth digit, a byte received with a
// framing or parity error). A search is SEARCH 'C' (0x43), the frame
// number's digits and ENTER '@' (0x40), each byte acknowledged; when the
// frame is reached the player sends COMPLETION 0x01 and stands still there,
// or ERROR 0x02 when the frame is not on the disc. The acknowledgement takes
// from 0.4 ms to 9 ms, depending on the command.
//
//   0x24 audio mute on     0x25 audio mute off    0x26 video off  0x27 video on
//   0x3A play              0x3F stop (park)       0x4F still
//   0x40 enter             0x41 clear entry       0x43 search     0x55 frame mode
//   0x46/0x47 channel 1 on/off                    0x48/0x49 channel 2 on/off
//   0x50/0x51 index (frame display) on/off        0x56 clear all
//   0x60 address inquiry: answers the frame as five ASCII digits
//   0x74/0x75 eject enable/disable (the key lock)
//
// A play, still, stop or new search while a search is under way replaces it;
// the replaced search sends no completion. The player starts with its disc
// spinning, still at frame 1, with the audio on and not muted.
#ifndef VANTOR_SIM_SONY_PLAYER_H
#define VANTOR_SIM_SONY_PLAYER_H

#include <string>

#include "sim/player.h"

namespace vantor::sim {

class SonyPlayer : public Player {
 public:
  static constexpr uint8_t kAck = 0x0A;
  static constexpr uint8_t kNak = 0x0B;
  static constexpr uint8_t kCompletion = 0x01;
  static constexpr uint8_t kError = 0x02;
  static constexpr size_t kMaxDigits = 5;

  // How long the player takes to acknowledge a command byte.
  static Nanos AckTime(uint8_t command);

  SonyPlayer(PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate, const DeckMaker& make_deck = {});
  PlayerKind kind() const override { return PlayerKind::kSony; }

 private:
  void Take(uint8_t byte, uint8_t errors) override;
  std::string DescribeMore() const override;
  void Ack(uint8_t command);
  void Nak(Nanos delay);
  // Carries out one single-byte command; false when the player does not know it.
  bool Execute(uint8_t command);

  bool entry_open_ = false;  // after SEARCH, until ENTER or another command
  std::string digits_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SONY_PLAYER_H
