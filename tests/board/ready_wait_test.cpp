// LDPReadyWait and SerialTXSony on the emulated PC: answers in time, at the
// limit, late, never, as a NAK or as an error line, and a key that ends the
// wait; the limit is the 91st clock tick; the buffer is always emptied.
#include <string>
#include <utility>
#include <vector>

#include "player/player.h"
#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

using machine::TickTime;
using machine::TicksAt;

// Something the player sends, within the given tick of the wait (counted
// from the tick at which the wait starts; -1: already buffered).
struct Answer {
  int32_t tick;
  std::string bytes;
};

struct WaitCase {
  const char* name;
  byte ldp;
  std::vector<Answer> answers;
  int32_t key_tick;  // tick at which a key is pressed; -1 already waiting; 0 none
  int32_t ticks;     // how long the wait lasts
  byte result;
  int16_t held_later = 0;  // bytes that arrive after the wait, left for the intake
};

std::ostream& operator<<(std::ostream& os, const WaitCase& c) { return os << c.name; }

constexpr int32_t kNoKey = 0;
constexpr int32_t kKeyWaiting = -1;

class ReadyWait : public BoardTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReadyWait, WaitsAndEmptiesTheBuffer) {
  const WaitCase& c = GetParam();
  LDPType = c.ldp;
  // Start the wait at the beginning of a tick, with a whole tick before it
  // for the answers already buffered.
  const int32_t start = TicksAt(Now()) + 2;
  const Nanos in_tick = 2 * kMillisecond;  // an answer arrives well inside its tick
  for (const Answer& a : c.answers) player_.SendAt(TickTime(start + a.tick) + in_tick, a.bytes);
  if (c.key_tick == kKeyWaiting) machine().PressKeyAt(TickTime(start - 1));
  if (c.key_tick > 0) machine().PressKeyAt(TickTime(start + c.key_tick) + in_tick);

  int32_t begun = 0, ended = 0;
  byte result = 0xFF;
  int16_t held = -1;
  bool zeroed = false;
  Run([&] {
    while (ClockTicks() < start) {
    }
    begun = ClockTicks();
    result = LDPReadyWait();
    ended = ClockTicks();
    held = IndexRXCOM1;
    zeroed = true;
    for (int i = 0; i < RX_BUFFER_SIZE; i++) zeroed = zeroed && COM1RXBuf[i] == 0;
  });
  EXPECT_EQ(begun, start);
  EXPECT_EQ(ended - begun, c.ticks);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(held, 0);
  EXPECT_TRUE(zeroed);

  // Whatever comes after the wait stays for the player intake.
  Run([&] { DelayMs(10 * 1000); });
  EXPECT_EQ(IndexRXCOM1, c.held_later);
}

const WaitCase kWaitCases[] = {
    // Pioneer: a complete line holding 'R'.
    {"PioneerCompletion", 2, {{3, "R\r"}}, kNoKey, 3, 0},
    {"PioneerRInsideLineEndedByLF", 2, {{2, "xRy\n"}}, kNoKey, 2, 0},
    {"PioneerLineCompletedLater", 2, {{1, "R"}, {10, "\r"}}, kNoKey, 10, 0},
    {"PioneerAlreadyBuffered", 2, {{-1, "R\r"}}, kNoKey, 0, 0},
    {"PioneerAtTheLastTick", 2, {{90, "R\r"}}, kNoKey, 90, 0},
    {"PioneerRWithoutLineEnd", 2, {{1, "R"}}, kNoKey, 91, 0},
    {"PioneerErrorLine", 2, {{1, "E\r"}}, kNoKey, 91, 0},
    {"PioneerErrorThenCompletion", 2, {{1, "E\r"}, {20, "R\r"}}, kNoKey, 20, 0},
    {"PioneerSilent", 2, {}, kNoKey, 91, 0},
    {"PioneerLate", 2, {{95, "R\r"}}, kNoKey, 91, 0, 2},
    {"PioneerKeyWaiting", 2, {{-1, "E\r"}}, kKeyWaiting, 0, 0},
    {"PioneerKeyPressed", 2, {}, 7, 7, 0},
    // Sony: the acknowledgement 0x0A; a NAK 0x0B only sets the result.
    {"SonyAck", 3, {{2, "\x0A"}}, kNoKey, 2, 0},
    {"SonyAckAndNakHeld", 3, {{-1, "\x0A\x0B"}}, kNoKey, 0, 1},
    // The wait ends on the ACK; a NAK one byte later is the intake's.
    {"SonyAckThenNak", 3, {{1, "\x0A\x0B"}}, kNoKey, 1, 0, 1},
    {"SonyNakThenAck", 3, {{1, "\x0B"}, {30, "\x0A"}}, kNoKey, 30, 1},
    {"SonyNakOnly", 3, {{1, "\x0B"}}, kNoKey, 91, 1},
    {"SonyCompletionOnly", 3, {{1, "\x01"}}, kNoKey, 91, 0},
    {"SonyAtTheLastTick", 3, {{90, "\x0A"}}, kNoKey, 90, 0},
    {"SonySilent", 3, {}, kNoKey, 91, 0},
    {"SonyLate", 3, {{95, "\x0A"}}, kNoKey, 91, 0, 1},
    {"SonyKeyWaitingWithNak", 3, {{-1, "\x0B"}}, kKeyWaiting, 0, 1},
    {"SonyKeyPressed", 3, {}, 12, 12, 0},
    // Philips: no wait at all; the answer already there is dropped.
    {"PhilipsNoWait", 1, {{-1, "1\r"}}, kNoKey, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReadyWait, ::testing::ValuesIn(kWaitCases),
                         [](const auto& p) { return std::string(p.param.name); });

// SerialTXSony: the player's behaviour and how the sender paces the bytes.
enum class Player { kAcknowledges, kNaks, kSilent };

struct SenderCase {
  const char* name;
  std::string command;
  Player player;
  bool key_waiting;
  std::string paced;  // '|' where the sender waited for the player
};

std::ostream& operator<<(std::ostream& os, const SenderCase& c) { return os << c.name; }

class SonySender : public BoardTest, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(SonySender, WaitsAfterEveryByteButTheLastTwo) {
  const SenderCase& c = GetParam();
  LDPType = 3;
  if (c.player != Player::kSilent) {
    const char* answer = c.player == Player::kAcknowledges ? "\x0A" : "\x0B";
    player_.OnByte([this, answer](uint8_t) { player_.SendAt(Now() + kAnswerDelay, answer); });
  }
  if (c.key_waiting) machine().PressKey();

  const std::string& command = c.command;
  Run([&] {
    SerialTXSony(reinterpret_cast<const byte*>(command.data()), static_cast<int16_t>(command.size()));
    returned_ = Now();
    DelayMs(20);
  });
  EXPECT_EQ(Paced(), c.paced);
  EXPECT_EQ(IndexLDPTXBak, static_cast<int16_t>(command.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LDPTXBufBackup), command.size()), command);

  // Bytes not waited for are still 5 ms apart; a wait that is not answered
  // lasts until the 91st tick after it began.
  const auto& received = player_.received();
  for (size_t i = 1; i < received.size(); i++) {
    Nanos gap = received[i].time - received[i - 1].time;
    EXPECT_GE(gap, 5 * kMillisecond) << "before byte " << i;
    if (c.player != Player::kAcknowledges && c.paced.find('|') != std::string::npos && gap > kWaitGap) {
      EXPECT_GE(gap, TickTime(90)) << "before byte " << i;
      EXPECT_LE(gap, TickTime(92)) << "before byte " << i;
    }
  }
}

const SenderCase kSenderCases[] = {
    {"FiveBytes", "C154@", Player::kAcknowledges, false, "C|1|5|4@"},
    {"FourBytes", "C76@", Player::kAcknowledges, false, "C|7|6@"},
    {"SevenBytes", "C10000@", Player::kAcknowledges, false, "C|1|0|0|0|0@"},
    {"ThreeBytes", "C5@", Player::kAcknowledges, false, "C|5@"},
    {"TwoBytes", "C@", Player::kAcknowledges, false, "C@"},
    {"OneByte", ":", Player::kAcknowledges, false, ":"},
    {"SilentPlayer", "C154@", Player::kSilent, false, "C|1|5|4@"},
    {"NakingPlayer", "C154@", Player::kNaks, false, "C|1|5|4@"},
    {"KeyWaiting", "C154@", Player::kSilent, true, "C154@"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SonySender, ::testing::ValuesIn(kSenderCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A retry sends the retry copy itself: the bytes go out and the copy stays.
TEST_F(BoardTest, SonySenderResendsTheRetryCopyItself) {
  LDPType = 3;
  SonyAcknowledges();
  __builtin_memcpy(LDPTXBufBackup, "C88@tail", 8);
  IndexLDPTXBak = 4;
  Run([&] {
    SerialTXSony(LDPTXBufBackup, IndexLDPTXBak);
    returned_ = Now();
    DelayMs(20);
  });
  EXPECT_EQ(Paced(), "C|8|8@");
  EXPECT_EQ(IndexLDPTXBak, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(LDPTXBufBackup), 8), "C88@tail");
}

// The acknowledgements of the last two bytes are not waited for: they reach
// the player receive buffer for the intake.
TEST_F(BoardTest, SonySenderLeavesTheLastAcknowledgements) {
  LDPType = 3;
  SonyAcknowledges();
  Run([&] {
    SerialTXSony(reinterpret_cast<const byte*>("C154@"), 5);
    DelayMs(500);
  });
  EXPECT_EQ(IndexRXCOM1, 2);
  EXPECT_EQ(COM1RXBuf[0], 0x0A);
  EXPECT_EQ(COM1RXBuf[1], 0x0A);
}

}  // namespace
}  // namespace vantor::testing
