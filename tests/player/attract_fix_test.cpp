// The attract-mode workaround in whole runs: the board's 'U' commands arm
// it, the main loop times it, and after more than 41 s (747 ticks) without
// a new 'U', an audio restore or an 'X' the bridge sends its own search.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/bridge/bridge_run.h"

namespace vantor::testing {
namespace {

// Every search the workaround can send, as the player receives it.
const char* const kAllSearches[] = {"F00154R", "F00076R", "00154SE", "00076SE", "C154@", "C76@"};

const char kDragonsLair[] = "F00166R\r";  // the factory ROM's attract frame
const char kSpaceAce[] = "F00154N\r";  // 'N': not mistaken for the workaround's search
const char kAttract[] = "U\r";

struct AttractCase {
  const char* name;
  Player kind;
  const char* disc;  // nullptr: the default 1983 PAL disc
  std::vector<std::pair<int, std::string>> board;  // (second, message)
  std::string search;  // what the player receives from the workaround, or ""
  int timer_start;     // index of the message whose handling starts the timer
  byte disarmed_after; // DisableAttractFix at the end
  byte stage_after;    // AttractFix at the end
};

std::ostream& operator<<(std::ostream& os, const AttractCase& c) { return os << c.name; }

const AttractCase kAttractCases[] = {
    {"TwoStartsThenSilence", Player::kPhilips, nullptr,
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}}, "F00154R\r\r\r", 2, 1, 2},
    {"ThirdStartRestartsTheTimer", Player::kPhilips, nullptr,
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}, {42, kAttract}}, "F00154R\r\r\r", 3, 1,
     2},
    {"AudioRestoreDisarms", Player::kPhilips, nullptr,
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}, {30, "F01000N\r"}}, "", -1, 1, 2},
    {"XAtStageTwoResetsTheStage", Player::kPhilips, nullptr,
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}, {20, "X\r"}, {25, kAttract}}, "", -1,
     0, 1},
    {"TwoStartsAfterXTimeAgain", Player::kPhilips, nullptr,
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}, {20, "X\r"}, {25, kAttract},
      {26, kAttract}},
     "F00154R\r\r\r", 5, 1, 2},
    {"OneStartIsNotTimed", Player::kPhilips, nullptr, {{10, kDragonsLair}, {11, kAttract}}, "",
     -1, 1, 1},
    {"SpaceAceNeverArms", Player::kPhilips, nullptr,
     {{10, kSpaceAce}, {11, kAttract}, {12, kAttract}}, "", -1, 1, 0},
    {"PhilipsSoftwareCornerDisc", Player::kPhilips, "SC",
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}}, "F00076R\r\r\r", 2, 1, 2},
    {"Pioneer", Player::kPioneer, nullptr, {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}},
     "00154SE\r", 2, 1, 2},
    {"PioneerSoftwareCornerDisc", Player::kPioneer, "SC",
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}}, "00076SE\r", 2, 1, 2},
    {"Sony", Player::kSony, nullptr, {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}},
     "C154@", 2, 1, 2},
    {"SonySoftwareCornerDisc", Player::kSony, "SC",
     {{10, kDragonsLair}, {11, kAttract}, {12, kAttract}}, "C76@", 2, 1, 2},
    // An 'X' in the frame command lets Dragon's Lair run with an NTSC disc;
    // the workaround has no search for it and only disarms.
    {"NtscDiscSendsNothing", Player::kPhilips, "NTSC_1991",
     {{10, "F00166RX\r"}, {11, kAttract}, {12, kAttract}}, "", -1, 1, 2},
};

class AttractTest : public BridgeRunTest, public ::testing::WithParamInterface<AttractCase> {};

TEST_P(AttractTest, SearchesOnceAfter747TicksOfAttract) {
  const AttractCase& c = GetParam();
  board_.SetCtsAt(0, true);
  Cooperate(player_, c.kind);
  for (const auto& [second, message] : c.board) board_.SendAt(second * kSecond, message);
  machine().PressKeyAt(150 * kSecond);

  std::vector<std::string> args = {PlayerKeyword(c.kind)};
  if (c.disc) args.push_back(c.disc);
  EXPECT_EQ(RunBridge(args), 0);

  Sent sent = ToPlayer();
  if (c.search.empty()) {
    for (const char* search : kAllSearches) EXPECT_EQ(sent.Count(search), 0) << search;
  } else {
    EXPECT_EQ(sent.Count(c.search), 1);
    // The timer starts on the main-loop pass right after the handling of
    // the message, whose end the board sees as DTR rising again.
    Nanos message_at = c.board[static_cast<size_t>(c.timer_start)].first * kSecond;
    int32_t start = TickOf(DtrRaisedAfter(pc_.cable(2), message_at));
    EXPECT_EQ(TickOf(sent.At(c.search, message_at)) - start, 747);
  }
  EXPECT_EQ(DisableAttractFix, c.disarmed_after);
  EXPECT_EQ(AttractFix, c.stage_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttractTest, ::testing::ValuesIn(kAttractCases),
                         CaseName<AttractCase>);

// With the debug switch the search is echoed: Philips and Pioneer at once,
// Sony after its final acknowledgement.
TEST_F(BridgeRunTest, AttractSearchIsEchoed) {
  board_.SetCtsAt(0, true);
  Cooperate(player_, Player::kSony);
  board_.SendAt(10 * kSecond, kDragonsLair);
  board_.SendAt(11 * kSecond, kAttract);
  board_.SendAt(12 * kSecond, kAttract);
  machine().PressKeyAt(100 * kSecond);

  EXPECT_EQ(RunBridge({"SONY", "DEBUG"}), 0);

  EXPECT_NE(Console().find("C154@\n\nLDP stop -->  t\n"), std::string::npos) << Console();
}

}  // namespace
}  // namespace vantor::testing
