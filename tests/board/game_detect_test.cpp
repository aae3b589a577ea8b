// SmartGameDetection: the signatures before the first 'R' or 'N', the echo
// only when the detection changes, and the NTSC verdict for Dragon's Lair
// unless the message holds an 'X'.
#include <string>

#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

// Compared with the whole console text, so the line breaks count too: one on each side for Space
// Ace, two for Dragon's Lair.
const char kSpaceAce[] = "\nGame detected -->  Space ace\n";
const char kDragonsLair[] = "\n\nGame detected -->  Dragon's lair\n\n";
const char kHacked[] = "\n\nGame detected -->  Hacked Dragon's lair\n\n";

// One call: its inputs, then the result, flag and console text it must leave. Games are 1 Dragon's
// Lair, 2 Space Ace and 3 not detected; a result of 0 is Dragon's Lair refused on an NTSC disc.
struct DetectCase {
  const char* name;
  const char* message;
  byte game;    // Game passed in
  byte hacked;  // DLHackedROM before
  byte ntsc;    // NTSCFlag
  byte result;
  byte hacked_after;
  const char* echo;
};

// Lets GoogleTest show a failing row by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const DetectCase& c) { return os << c.name; }

class GameDetection : public CoreTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(GameDetection, Detects) {
  const DetectCase& c = GetParam();
  std::string message = c.message;
  for (size_t i = 0; i < message.size(); i++) COM2RXBuf[i] = static_cast<byte>(message[i]);
  IndexRXCOM2 = static_cast<int16_t>(message.size());
  DLHackedROM = c.hacked;
  // No row expects 0xFF, so a result that was never set fails.
  byte result = 0xFF;
  Run([&] { result = SmartGameDetection(COM2RXBuf, IndexRXCOM2, c.game, c.ntsc, 1); });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(DLHackedROM, c.hacked_after);
  EXPECT_EQ(Console(), c.echo);
}

// In F00166R the first 'R' is at index 6, and the five bytes before it, 00166, are the signature.
// The echo depends on the game and flag held before the call, not on the result:
// NTSCDragonsLairKnown returns 0 but prints nothing. A message without a known signature returns
// the game passed in and leaves DLHackedROM alone.
const DetectCase kDetectCases[] = {
    {"DragonsLairFirstTime", "F00166R\r", 3, 0, 0, 1, 0, kDragonsLair},
    {"DragonsLairAgainSilent", "F00166R\r", 1, 0, 0, 1, 0, ""},
    {"HackedAfterDragonsLair", "F00088N\r", 1, 0, 0, 1, 1, kHacked},
    {"HackedAgainSilent", "F00088N\r", 1, 1, 0, 1, 1, ""},
    {"DragonsLairAfterHacked", "F00166N\r", 1, 1, 0, 1, 0, kDragonsLair},
    {"SpaceAceFirstTime", "F00154R\r", 3, 0, 0, 2, 0, kSpaceAce},
    {"SpaceAceClearsHacked", "F00154N\r", 1, 1, 0, 2, 0, kSpaceAce},
    {"SpaceAceAgainSilent", "F00154R\r", 2, 0, 0, 2, 0, ""},
    {"SpaceAceBoardAsksForDragonsLairFrame", "F00166R\r", 2, 0, 0, 1, 0, kDragonsLair},
    // NTSC disc: Dragon's Lair is incompatible unless the message holds an 'X'.
    {"NTSCDragonsLair", "F00166R\r", 3, 0, 83, 0, 0, kDragonsLair},
    {"NTSCDragonsLairKnown", "F00166R\r", 1, 0, 91, 0, 0, ""},
    {"NTSCDragonsLairWithX", "XF00166R\r", 3, 0, 83, 1, 0, kDragonsLair},
    {"NTSCDragonsLairWithLaterX", "F00166RX\r", 3, 0, 91, 1, 0, kDragonsLair},
    {"NTSCHacked", "F00088N\r", 3, 0, 91, 0, 1, kHacked},
    {"NTSCHackedWithX", "F00088NX\r", 3, 0, 83, 1, 1, kHacked},
    {"NTSCSpaceAce", "F00154R\r", 3, 0, 83, 2, 0, kSpaceAce},
    // Only the first 'R' or 'N' counts, and it needs five bytes before it.
    {"EarlierLetterStops", "NF00166R\r", 3, 0, 0, 3, 0, ""},
    {"EarlierRStopsAfterFrame", "F00100RF00154R\r", 1, 0, 0, 1, 0, ""},
    {"LoneN", "N\r", 3, 0, 0, 3, 0, ""},
    {"FourBytesBefore", "0166R\r", 3, 0, 0, 3, 0, ""},
    {"SignatureWithoutF", "00154R\r", 3, 0, 0, 2, 0, kSpaceAce},
    {"OtherFrame", "F00100R\r", 1, 1, 0, 1, 1, ""},
    {"NoEndLetter", "F00166\r", 3, 0, 83, 3, 0, ""},
    {"NoFrame", "U\r", 1, 0, 83, 1, 0, ""},
};

// The row name becomes part of the test name, so it must be unique.
INSTANTIATE_TEST_SUITE_P(Rows, GameDetection, ::testing::ValuesIn(kDetectCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Same message and game as DragonsLairFirstTime, but with 0 as the last argument: the game is
// still detected and only the echo is gone.
TEST_F(CoreTest, GameDetectionSilentWithoutDebug) {
  const std::string message = "F00166R\r";
  for (size_t i = 0; i < message.size(); i++) COM2RXBuf[i] = static_cast<byte>(message[i]);
  IndexRXCOM2 = static_cast<int16_t>(message.size());
  byte result = 0;
  Run([&] { result = SmartGameDetection(COM2RXBuf, IndexRXCOM2, 3, 0, 0); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Console(), "");
}

}  // namespace
}  // namespace vantor::testing
