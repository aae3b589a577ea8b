// The attract-mode workaround as the board command translation drives it,
// the same for every player type: 'U' counts and arms (Dragon's Lair only),
// the audio coming back at stage 2 disarms, 'X' resets the stage. Without
// the debug switch nothing is printed.
#include "tests/board/board_fixture.h"

namespace vantor::testing {
namespace {

class AttractStage : public BoardTest, public ::testing::WithParamInterface<byte> {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    Configure(GetParam(), {});
    DebugFlag = 0;
    if (GetParam() == 2) PioneerAnswers();
    if (GetParam() == 3) SonyAcknowledges();
    start_mark_ = Console().size();
  }

  struct Stage {
    byte attract;
    byte disabled;
    byte get_time;
  };
  size_t start_mark_ = 0;

  void ExpectStage(const Stage& s, const char* after) {
    EXPECT_EQ(AttractFix, s.attract) << after;
    EXPECT_EQ(DisableAttractFix, s.disabled) << after;
    EXPECT_EQ(GetAttrFixTime, s.get_time) << after;
  }
};

TEST_P(AttractStage, DragonsLairCountsArmsDisarmsAndResets) {
  Translate("U\r");
  ExpectStage({1, 1, 0}, "first U");
  Translate("U\r");
  ExpectStage({2, 0, 1}, "second U");
  GetAttrFixTime = 0;  // the main loop takes the timer start
  Translate("U\r");
  ExpectStage({2, 0, 1}, "third U: armed again, timer restarted");

  Translate("F00166R\r");
  ExpectStage({2, 0, 1}, "frame command without N leaves the machine alone");
  Translate("F00166N\r");
  ExpectStage({2, 1, 1}, "audio restored at stage 2");
  EXPECT_EQ(AudioDisabled, 0);

  Translate("X\r");
  ExpectStage({0, 1, 1}, "X");
  EXPECT_EQ(board_.received_text(), GetParam() == 1 ? "A0\r\r\r" : "A0\r");
  EXPECT_EQ(player_.received_text(), "");

  Translate("U\r");
  ExpectStage({1, 1, 1}, "U after X starts again at stage 1");
  EXPECT_EQ(Console().substr(start_mark_), "");
}

TEST_P(AttractStage, SpaceAceNeverMovesTheStage) {
  GameType = 2;
  Translate("U\r");
  Translate("U\r");
  ExpectStage({0, 1, 0}, "two U");
  EXPECT_EQ(AudioDisabled, 1);
}

TEST_P(AttractStage, AudioRestoreBelowStageTwoKeepsDisarmFlag) {
  Translate("U\r");
  DisableAttractFix = 0;  // as left armed by an earlier run of U messages
  Translate("F00166N\r");
  ExpectStage({1, 0, 0}, "restore at stage 1");
  EXPECT_EQ(AudioDisabled, 0);
}

std::string PlayerName(const ::testing::TestParamInfo<byte>& p) {
  static const char* const names[] = {"", "Philips", "Pioneer", "Sony"};
  return names[p.param];
}

INSTANTIATE_TEST_SUITE_P(Players, AttractStage, ::testing::Values(1, 2, 3), PlayerName);

}  // namespace
}  // namespace vantor::testing
