// Player reply translation: the rule tables of the three player types, the
// resend series and the Sony play byte, on open ports with scripted peers.
#include <ostream>
#include <string>

#include "bridge/various.h"
#include "player/player.h"
#include "tests/bridge/bridge_run.h"

namespace vantor::testing {
namespace {

// The retry copy each test starts with: the last command sent.
std::string CopyFor(byte type) {
  switch (type) {
    case 1: return "F00166R\r";
    case 2: return "00166SE\r";
    default: return "C166@";
  }
}

class ReplyTest : public BridgeRunTest {
 protected:
  // Open ports, the player type selected, the debug trace on, the retry
  // copy in place. A Sony player acknowledges every byte.
  void SetUpPlayer(byte type) {
    OpenPorts();
    LDPType = type;
    DebugFlag = 1;
    if (type == 3) Cooperate(player_, Player::kSony);
    std::string copy = CopyFor(type);
    for (size_t i = 0; i < copy.size(); i++) LDPTXBufBackup[i] = static_cast<byte>(copy[i]);
    IndexLDPTXBak = static_cast<int16_t>(copy.size());
  }

  // Hands one complete answer to ActionLDP, as the intake does, and lets the
  // last bytes reach the peers.
  void Answer(const std::string& answer) {
    Run([&] {
      ClearRXCOM1();
      for (size_t i = 0; i < answer.size(); i++) COM1RXBuf[i] = static_cast<byte>(answer[i]);
      IndexRXCOM1 = static_cast<int16_t>(answer.size());
      ActionLDP();
      ClearRXCOM1();
      DelayMs(50);
    });
  }
};

struct ReplyCase {
  const char* name;
  byte type;
  byte last_command;
  byte audio_disabled;
  byte count;
  std::string answer;
  // Expected:
  std::string to_board;
  std::string to_player;
  byte last_after;
  byte count_after;
  std::string trace;
};

std::ostream& operator<<(std::ostream& os, const ReplyCase& c) { return os << c.name; }

const ReplyCase kReplyCases[] = {
    // Philips: '1' before '0' before 'N'; LastCommand is left alone.
    {"PhilipsOne", 1, 2, 0, 2, "1\r", "A1\r\r\r", "", 2, 0, "A1\n"},
    {"PhilipsOneBeforeN", 1, 2, 0, 1, "1N\r", "A1\r\r\r", "", 2, 0, "A1\n"},
    {"PhilipsOneWhileMuted", 1, 2, 1, 2, "1\r", "", "", 2, 0, "\n"},
    {"PhilipsZero", 1, 1, 1, 2, "0N\r", "A0\r\r\r", "", 1, 0, "A0\n"},
    {"PhilipsFailureResends", 1, 2, 0, 0, "N\r", "", "F00166R\r\r\r", 2, 1,
     "\nRetry 1 -->  F00166R\n\n"},
    {"PhilipsFourthFailure", 1, 2, 0, 3, "N\r", "AN\r\r\r", "", 2, 0, "AN\n"},
    {"PhilipsOther", 1, 2, 0, 2, "X\r", "", "", 2, 0, "\n"},

    // Pioneer: completions first, then 'E', then any other 'R'.
    {"PioneerPlayDone", 2, 2, 0, 2, "R\r", "A1\r", "", 0, 0, "A1\n"},
    {"PioneerPlayDoneWhileMuted", 2, 2, 1, 2, "R\r", "", "", 0, 0, "\n"},
    {"PioneerSearchDone", 2, 1, 1, 2, "R\r", "A0\r", "", 0, 0, "A0\n"},
    {"PioneerCompletionBeforeError", 2, 1, 0, 0, "RE\r", "A0\r", "", 0, 0, "A0\n"},
    {"PioneerNothingAwaited", 2, 0, 0, 2, "R\r", "", "", 0, 0, "\n"},
    {"PioneerErrorBeforeOtherR", 2, 0, 0, 0, "RE\r", "", "00166SE\r", 0, 1,
     "\nRetry 1 -->  00166SE\n"},
    {"PioneerSecondResendKeepsLastCommand", 2, 2, 0, 1, "E\r", "", "00166SE\r", 2, 2,
     "\nRetry 2 -->  00166SE\n"},
    {"PioneerFourthFailure", 2, 2, 0, 3, "E\r", "AN\r", "", 0, 0, "AN\n"},
    {"PioneerOther", 2, 2, 0, 2, "X\r", "", "", 2, 2, ""},

    // Sony: completions first, then the failure bytes.
    {"SonyPlayDone", 3, 2, 0, 2, "\x01", "A1\r", ":", 0, 0, ":\nA1\n"},
    {"SonyPlayDoneWhileMuted", 3, 2, 1, 2, "\x01", "", "", 2, 2, ""},
    {"SonySearchDoneBeforeNak", 3, 1, 0, 2, "\x01\x0B", "A0\r", "", 0, 0, "A0\n"},
    {"SonyAttractSearchDone", 3, 3, 1, 2, "\x01", "", ":", 0, 0, "  :\n"},
    {"SonyNothingAwaited", 3, 0, 0, 2, "\x01", "", "", 0, 2, ""},
    {"SonyLoneAck", 3, 2, 0, 2, "\x0A", "", "", 2, 2, ""},
    {"SonyNak", 3, 2, 0, 0, "\x0B", "", "C166@", 2, 1, "\nRetry 1 -->  C166@\n"},
    {"SonyError02", 3, 2, 0, 0, "\x02", "", "C166@", 2, 1, "\nRetry 1 -->  C166@\n"},
    {"SonyError05", 3, 2, 0, 0, "\x05", "", "C166@", 2, 1, "\nRetry 1 -->  C166@\n"},
    {"SonyError06", 3, 2, 0, 0, "\x06", "", "C166@", 2, 1, "\nRetry 1 -->  C166@\n"},
    {"SonyFourthFailure", 3, 2, 0, 3, "\x0B", "AN\r", "", 0, 0, "AN\n"},
};

class ReplyTableTest : public ReplyTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTableTest, ActsOnTheFirstMatchingRule) {
  const ReplyCase& c = GetParam();
  SetUpPlayer(c.type);
  LastCommand = c.last_command;
  AudioDisabled = c.audio_disabled;
  NumErrorsRetries = c.count;

  Answer(c.answer);

  EXPECT_EQ(board_.received_text(), c.to_board);
  EXPECT_EQ(player_.received_text(), c.to_player);
  EXPECT_EQ(LastCommand, c.last_after);
  EXPECT_EQ(NumErrorsRetries, c.count_after);
  EXPECT_EQ(Console(), c.trace);
  if (!c.to_board.empty()) {
    EXPECT_EQ(IndexTXCOM2, 3);
    EXPECT_EQ(COM2TXBuf[3], 0) << "the reply is followed by a NUL";
  }
}

INSTANTIATE_TEST_SUITE_P(AllRules, ReplyTableTest, ::testing::ValuesIn(kReplyCases),
                         CaseName<ReplyCase>);

// A failure series, per player type.
struct SeriesCase {
  const char* name;
  byte type;
  std::string failure;
  std::string success;         // answered "A0" with LastCommand 1
  std::string copy_on_wire;    // one resend as the player receives it
  std::string an_on_wire;      // "AN" as the board receives it
  std::string after_resend;    // what the trace shows after a resend's copy
};

std::ostream& operator<<(std::ostream& os, const SeriesCase& c) { return os << c.name; }

const SeriesCase kSeriesCases[] = {
    {"Philips", 1, "N\r", "0\r", "F00166R\r\r\r", "AN\r\r\r", "F00166R\n\n"},
    {"Pioneer", 2, "E\r", "R\r", "00166SE\r", "AN\r", "00166SE\n"},
    {"Sony", 3, "\x0B", "\x01", "C166@", "AN\r", "C166@\n"},
};

class SeriesTest : public ReplyTest, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(SeriesTest, FourFailuresGiveThreeResendsThenAN) {
  const SeriesCase& c = GetParam();
  SetUpPlayer(c.type);
  LastCommand = 2;

  for (int i = 0; i < 5; i++) Answer(c.failure);

  // Three resends, "AN", and the fifth failure starts a new series.
  std::string copies;
  for (int i = 0; i < 4; i++) copies += c.copy_on_wire;
  EXPECT_EQ(player_.received_text(), copies);
  EXPECT_EQ(board_.received_text(), c.an_on_wire);
  EXPECT_EQ(Console(), "\nRetry 1 -->  " + c.after_resend + "\nRetry 2 -->  " + c.after_resend +
                           "\nRetry 3 -->  " + c.after_resend + "AN\n" + "\nRetry 1 -->  " +
                           c.after_resend);
  EXPECT_EQ(NumErrorsRetries, 1);
  EXPECT_EQ(LastCommand, c.type == 1 ? 2 : 0) << "\"AN\" ends what a Pioneer or Sony awaited";
}

TEST_P(SeriesTest, SuccessBetweenFailuresStartsANewSeries) {
  const SeriesCase& c = GetParam();
  SetUpPlayer(c.type);
  LastCommand = 1;

  Answer(c.failure);
  Answer(c.success);
  Answer(c.failure);

  EXPECT_EQ(player_.received_text(), c.copy_on_wire + c.copy_on_wire);
  EXPECT_EQ(board_.received_text(), c.type == 1 ? "A0\r\r\r" : "A0\r");
  EXPECT_EQ(Console(), "\nRetry 1 -->  " + c.after_resend + "A0\n" + "\nRetry 1 -->  " +
                           c.after_resend);
  EXPECT_EQ(NumErrorsRetries, 1);
}

INSTANTIATE_TEST_SUITE_P(AllPlayers, SeriesTest, ::testing::ValuesIn(kSeriesCases),
                         CaseName<SeriesCase>);

// The board hears "A1" only after the player has taken the play byte.
TEST_F(ReplyTest, SonyPlayByteIsAcknowledgedBeforeTheReply) {
  SetUpPlayer(3);
  LastCommand = 2;

  Answer("\x01");

  ASSERT_EQ(player_.received().size(), 1u);
  ASSERT_EQ(board_.received_text(), "A1\r");
  Nanos play_taken = player_.received()[0].time;  // the peer acknowledges at once
  EXPECT_GT(ToBoard().times[0], play_taken);
}

// A play byte that is never acknowledged delays "A1" by the whole 5 s wait.
TEST_F(ReplyTest, SonyReplyFollowsTheWaitWhenThePlayByteIsNotTaken) {
  OpenPorts();
  LDPType = 3;
  LastCommand = 2;

  Answer("\x01");

  Sent player = ToPlayer();
  ASSERT_EQ(player.text, ":");
  ASSERT_EQ(board_.received_text(), "A1\r");
  EXPECT_EQ(TicksAt(ToBoard().times[0]) - TicksAt(player.times[0]), 91);
  EXPECT_EQ(LastCommand, 0);
}

}  // namespace
}  // namespace vantor::testing
