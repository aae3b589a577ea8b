// Message intake: when a board message or a player answer is complete, its
// trace, the board's DTR held low around the translation, and the buffer
// emptied afterwards.
#include <ostream>
#include <string>

#include "bridge/intake.h"
#include "tests/bridge/bridge_run.h"

namespace vantor::testing {
namespace {

template <size_t N>
void Load(volatile byte (&buffer)[N], volatile int16_t& count, const std::string& bytes) {
  for (size_t i = 0; i < N; i++) buffer[i] = 0;
  for (size_t i = 0; i < bytes.size(); i++) buffer[i] = static_cast<byte>(bytes[i]);
  count = static_cast<int16_t>(bytes.size());
}

template <size_t N>
bool AllZero(const volatile byte (&buffer)[N]) {
  for (size_t i = 0; i < N; i++) {
    if (buffer[i] != 0) return false;
  }
  return true;
}

class IntakeTest : public BridgeRunTest {
 protected:
  // Runs fn, then lets the last bytes reach the peers.
  void RunAndSettle(void (*fn)(void)) {
    Run([fn] {
      fn();
      DelayMs(50);
    });
  }

  // DTR went low once and high once, and every byte sent on `cable` lies
  // between the two.
  void ExpectSentWhileDtrLow(const machine::Cable& cable) {
    auto changes = DtrChanges(pc_.cable(2));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].second);
    EXPECT_TRUE(changes[1].second);
    Sent sent = SentOn(cable);
    ASSERT_FALSE(sent.times.empty());
    EXPECT_GT(sent.times.front(), changes[0].first);
    EXPECT_LT(sent.times.back(), changes[1].first);
    EXPECT_TRUE(pc_.cable(2).dtr());
  }
};

TEST_F(IntakeTest, BoardMessageIsTranslatedWithDtrLowAndCleared) {
  OpenPorts();
  LDPType = 1;
  LaserdiscType = 1;
  DebugFlag = 1;
  pc_.cable(2).clear_log();
  Load(COM2RXBuf, IndexRXCOM2, "F00166R\r");

  RunAndSettle(PCBManagement);

  EXPECT_EQ(player_.received_text(), "F00166R\r\r\r");
  ExpectSentWhileDtrLow(pc_.cable(1));
  EXPECT_EQ(IndexRXCOM2, 0);
  EXPECT_TRUE(AllZero(COM2RXBuf));
  EXPECT_EQ(GameType, 1);
  // The message, a tab, then game detection and the translation.
  EXPECT_EQ(Console().rfind("F00166R\t", 0), 0u) << Console();
}

struct Untranslated {
  const char* name;
  std::string message;
  byte ntsc;  // NTSCSADisc
  byte game_after;
};

std::ostream& operator<<(std::ostream& os, const Untranslated& c) { return os << c.name; }

class BoardNotHandledTest : public IntakeTest, public ::testing::WithParamInterface<Untranslated> {};

// Not complete, or refused by game detection: nothing is sent, DTR is not
// touched and the message stays in the buffer.
TEST_P(BoardNotHandledTest, LeavesTheMessageAlone) {
  const Untranslated& c = GetParam();
  OpenPorts();
  LDPType = 1;
  NTSCSADisc = c.ntsc;
  LaserdiscType = c.ntsc == 0 ? 1 : 3;
  pc_.cable(2).clear_log();
  Load(COM2RXBuf, IndexRXCOM2, c.message);

  RunAndSettle(PCBManagement);

  EXPECT_EQ(player_.received_text(), "");
  EXPECT_TRUE(DtrChanges(pc_.cable(2)).empty());
  EXPECT_EQ(IndexRXCOM2, static_cast<int16_t>(c.message.size()));
  EXPECT_EQ(COM2RXBuf[0], static_cast<byte>(c.message[0]));
  EXPECT_EQ(GameType, c.game_after);
}

const Untranslated kUntranslated[] = {
    {"CrOnlyEarlier", "F00166R\rF001", 0, 3},
    {"NoCr", "F00166R", 0, 3},
    {"DragonsLairWithNtscDisc", "F00166R\r", 83, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, BoardNotHandledTest, ::testing::ValuesIn(kUntranslated),
                         CaseName<Untranslated>);

struct PlayerAnswer {
  const char* name;
  byte type;
  byte last_command;
  std::string answer;
  bool complete;
  std::string to_board;
  std::string trace;  // with DEBUG
};

std::ostream& operator<<(std::ostream& os, const PlayerAnswer& c) { return os << c.name; }

const PlayerAnswer kAnswers[] = {
    {"PioneerLineEndingInCr", 2, 1, "R\r", true, "A0\r", "R\tA0\n"},
    {"PioneerLineEndingInLf", 2, 1, "R\n", true, "A0\r", "R\n\tA0\n"},
    {"PioneerWithoutLineEnd", 2, 1, "R", false, "", ""},
    {"PhilipsLineEndingInCr", 1, 0, "1\r", true, "A1\r\r\r", "1\tA1\n"},
    {"PhilipsWithoutLineEnd", 1, 0, "1", false, "", ""},
    {"SonySingleByte", 3, 1, "\x01", true, "A0\r", "\x01\tA0\n"},
    {"SonyLoneAck", 3, 1, "\x0A", true, "", "\n\t"},
};

class PlayerIntakeTest : public IntakeTest, public ::testing::WithParamInterface<PlayerAnswer> {};

TEST_P(PlayerIntakeTest, HandlesCompleteAnswersOnly) {
  const PlayerAnswer& c = GetParam();
  OpenPorts();
  LDPType = c.type;
  LastCommand = c.last_command;
  DebugFlag = 1;
  pc_.cable(2).clear_log();
  Load(COM1RXBuf, IndexRXCOM1, c.answer);

  RunAndSettle(LDPManagement);

  EXPECT_EQ(board_.received_text(), c.to_board);
  EXPECT_EQ(Console(), c.trace);
  if (c.complete) {
    EXPECT_EQ(IndexRXCOM1, 0);
    EXPECT_TRUE(AllZero(COM1RXBuf));
    auto changes = DtrChanges(pc_.cable(2));
    ASSERT_EQ(changes.size(), 2u) << "the board's DTR, also for a player answer";
    EXPECT_FALSE(changes[0].second);
    EXPECT_TRUE(changes[1].second);
    if (!c.to_board.empty()) ExpectSentWhileDtrLow(pc_.cable(2));
  } else {
    EXPECT_EQ(IndexRXCOM1, static_cast<int16_t>(c.answer.size()));
    EXPECT_TRUE(DtrChanges(pc_.cable(2)).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerIntakeTest, ::testing::ValuesIn(kAnswers),
                         CaseName<PlayerAnswer>);

// In a whole run: a board message completed while CTS is off waits, and is
// handled on the first pass after CTS is back; player answers go on being
// handled meanwhile.
TEST_F(BridgeRunTest, BoardMessageWaitsWhileCtsIsOff) {
  board_.SetCtsAt(0, true);
  Cooperate(player_, Player::kPhilips);
  board_.SetCtsAt(10 * kSecond, false);
  board_.SendAt(11 * kSecond, "F00166R\r");
  player_.SendAt(12 * kSecond, "0\r");
  board_.SetCtsAt(15 * kSecond, true);
  machine().PressKeyAt(20 * kSecond);

  EXPECT_EQ(RunBridge({"PHILIPS"}), 0);

  std::optional<Nanos> forwarded = ToPlayer().At("F00166R\r\r\r");
  ASSERT_TRUE(forwarded);
  EXPECT_GT(*forwarded, 15 * kSecond);
  EXPECT_LT(*forwarded, 15 * kSecond + 5 * kMillisecond);
  std::optional<Nanos> relayed = ToBoard().At("A0\r\r\r");
  ASSERT_TRUE(relayed);
  EXPECT_GT(*relayed, 12 * kSecond);
  EXPECT_LT(*relayed, 13 * kSecond);
}

// A board that pads its messages with NULs after the CR: the Philips player
// gets the message as the intake saw it complete, also when the audio restore
// before it takes long enough for the padding to arrive meanwhile.
TEST_F(BridgeRunTest, PhilipsForwardLeavesOutBytesAfterTheCompleteMessage) {
  board_.SetCtsAt(0, true);
  Cooperate(player_, Player::kPhilips);
  board_.SendAt(10 * kSecond, std::string("U\r\0\0\0", 5));  // mutes the audio
  board_.SendAt(11 * kSecond, std::string("F09874N\r\0\0\0", 11));
  machine().PressKeyAt(12 * kSecond);

  EXPECT_EQ(RunBridge({"PHILIPS"}), 0);

  Sent sent = ToPlayer();
  size_t from = 0;
  while (from < sent.times.size() && sent.times[from] < 11 * kSecond) from++;
  EXPECT_EQ(sent.text.substr(from), "A1\r\r\rB1\r\r\rF09874N\r\r\rI1\r\r\r,0\r\r\r");  // then the shut-down
  EXPECT_EQ(sent.text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace vantor::testing
