// Fixture for the board command translation tests: the emulated PC with its
// ports open, a board message placed in COM2RXBuf as the intake leaves it,
// scripted player answers, and the player's bytes rendered with the places
// where the bridge waited for the player.
#ifndef VANTOR_TESTS_BOARD_BOARD_FIXTURE_H
#define VANTOR_TESTS_BOARD_BOARD_FIXTURE_H

#include <string>

#include "board/board.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {

using machine::kMillisecond;
using machine::Nanos;

// The configuration and run state before a message.
struct Before {
  byte disc = 1;       // LaserdiscType: 1 Philips 1983, 2 SC 1991, 3 NTSC 1983, 4 NTSC 1991
  byte game = 1;       // GameType: 1 Dragon's Lair, 2 Space Ace, 3 not detected
  byte hacked = 0;     // DLHackedROM
  byte audio_off = 0;  // AudioDisabled
};

// One board message through ActionPCB and what it must lead to.
struct BranchCase {
  const char* name;
  Before before;
  std::string message;
  std::string player;   // bytes on COM1; '|' where the bridge waited for the player
  std::string echo;     // console, under the debug switch
  byte audio_off = 0;   // AudioDisabled afterwards
  byte last_command = kUntouched;  // LastCommand afterwards
  std::string board = "";          // bytes on COM2

  // LastCommand starts at a value no branch writes, so each row shows
  // whether the branch wrote it.
  static constexpr byte kUntouched = 7;
};

inline std::ostream& operator<<(std::ostream& os, const BranchCase& c) { return os << c.name; }

class BoardTest : public CoreTest {
 protected:
  // A player that answers takes this long; a gap in its input longer than
  // kWaitGap means the bridge waited for it.
  static constexpr Nanos kAnswerDelay = 100 * kMillisecond;
  static constexpr Nanos kWaitGap = 50 * kMillisecond;

  void SetUp() override { OpenPorts(); }

  void Configure(byte ldp, const Before& s) {
    LDPType = ldp;
    LaserdiscType = s.disc;
    NTSCSADisc = s.disc == 3 ? 83 : s.disc == 4 ? 91 : 0;
    GameType = s.game;
    DLHackedROM = s.hacked;
    AudioDisabled = s.audio_off;
    LastCommand = BranchCase::kUntouched;
    DebugFlag = 1;
  }

  // A Pioneer player that completes every command line.
  void PioneerAnswers() { player_.Respond("\r", "R\r", kAnswerDelay); }
  // A Sony player that acknowledges every byte.
  void SonyAcknowledges() {
    player_.OnByte([this](uint8_t) { player_.SendAt(Now() + kAnswerDelay, "\x0A"); });
  }

  // Places a complete board message as the intake hands it over.
  void LoadMessage(const std::string& message) {
    for (int i = 0; i < RX_BUFFER_SIZE; i++) COM2RXBuf[i] = 0;
    for (size_t i = 0; i < message.size(); i++) COM2RXBuf[i] = static_cast<byte>(message[i]);
    IndexRXCOM2 = static_cast<int16_t>(message.size());
  }

  // Runs ActionPCB on the message, then lets the last bytes reach the peers.
  void Translate(const std::string& message) {
    LoadMessage(message);
    player_.clear_received();
    board_.clear_received();
    console_mark_ = Console().size();
    Run([this] {
      ActionPCB(IndexRXCOM2);
      returned_ = Now();
      DelayMs(20);
    });
  }

  std::string Echo() { return Console().substr(console_mark_); }

  // The player's bytes, with '|' for every pause longer than kWaitGap
  // between two of them or between the last one and ActionPCB's return.
  std::string Paced() const {
    std::string out;
    Nanos last = -1;
    for (const auto& r : player_.received()) {
      if (last >= 0 && r.time - last > kWaitGap) out += '|';
      out += static_cast<char>(r.byte);
      last = r.time;
    }
    if (last >= 0 && returned_ - last > kWaitGap) out += '|';
    return out;
  }

  void ExpectCase(const BranchCase& c) {
    EXPECT_EQ(Paced(), c.player);
    EXPECT_EQ(Echo(), c.echo);
    EXPECT_EQ(board_.received_text(), c.board);
    EXPECT_EQ(AudioDisabled, c.audio_off);
    EXPECT_EQ(LastCommand, c.last_command);
  }

  size_t console_mark_ = 0;
  Nanos returned_ = 0;
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_BOARD_BOARD_FIXTURE_H
