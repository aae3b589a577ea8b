// Player power-up and shut-down in whole runs of the bridge: the setup
// sequence of each player kind with its pauses and answer, the retries of a
// player that does not answer, and the stop sequence after a key press.
#include <ostream>
#include <string>
#include <vector>

#include "tests/bridge/bridge_run.h"

namespace vantor::testing {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const char kActivated[] = "\nVantor interface activated (Ver. 1.3 - Aug, 17th 2008)\n";
const char kDeactivated[] = "\nVantor interface deactivated\n";

struct PowerCase {
  const char* name;
  Player kind;
  bool debug;
  std::vector<std::string> setup;  // the commands as the player receives them
  std::string stop;
  std::string setup_echo;  // with DEBUG: the sequence, then the answer
  std::string stop_echo;
};

std::ostream& operator<<(std::ostream& os, const PowerCase& c) { return os << c.name; }

const PowerCase kPowerCases[] = {
    {"Philips", Player::kPhilips, false,
     {"X\r\r\r", "D0\r\r\r", "A1\r\r\r", "B1\r\r\r", "E1\r\r\r", "I0\r\r\r", ",1\r\r\r"},
     "I1\r\r\r,0\r\r\r", "", ""},
    {"PhilipsDebug", Player::kPhilips, true,
     {"X\r\r\r", "D1\r\r\r", "A1\r\r\r", "B1\r\r\r", "E1\r\r\r", "I0\r\r\r", ",1\r\r\r"},
     "I1\r\r\r,0\r\r\r",
     "\nLDP initialization -->  X  D1  A1  B1  E1  I0  ,1\n\nAnswer from LDP received -->  S\n",
     "\nLDP stop --> I1  ,0\n"},
    {"PhilipsOld", Player::kPhilipsOld, false,
     {"X\r\r\r", "D0\r\r\r", "A1\r\r\r", "B1\r\r\r", "E1\r\r\r", "I0\r\r\r"}, "I1\r\r\r", "", ""},
    {"PhilipsOldDebug", Player::kPhilipsOld, true,
     {"X\r\r\r", "D1\r\r\r", "A1\r\r\r", "B1\r\r\r", "E1\r\r\r", "I0\r\r\r"}, "I1\r\r\r",
     "\nLDP initialization -->  X  D1  A1  B1  E1  I0\n", "\nLDP keys enabled --> I1\n"},
    {"Pioneer", Player::kPioneer, false, {"CL\r", "0DS\r", "3AD\r", "1VD\r", "1KL\r", "PL\r"},
     "0KLRJ\r", "", ""},
    {"PioneerDebug", Player::kPioneer, true, {"CL\r", "1DS\r", "3AD\r", "1VD\r", "1KL\r", "PL\r"},
     "0KLRJ\r",
     "\nLDP initialization -->  CL  1DS  3AD  1VD  1KL  PL\n\nAnswer from LDP received -->  R\n",
     "\nLDP stop --> 0KL  RJ\n"},
    // '%' (AUDIO MUTE OFF) leaves the audio on.
    {"Sony", Player::kSony, false, {"V", "Q", "%", "'", "F", "H", "u"}, "t", "", ""},
    {"SonyDebug", Player::kSony, true, {"V", "P", "%", "'", "F", "H", "u"}, "t",
     "\nLDP initialization -->  V  P  %  '  F  H  u\n\nAnswer from LDP received -->  ACK\n",
     "\nLDP stop -->  t\n"},
};

class PowerTest : public BridgeRunTest, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PowerTest, PowersUpRunsAndStopsAtAKey) {
  const PowerCase& c = GetParam();
  const Nanos key = 60 * kSecond;
  board_.SetCtsAt(0, true);
  Cooperate(player_, c.kind);
  machine().PressKeyAt(key);

  std::vector<std::string> args = {PlayerKeyword(c.kind)};
  if (c.debug) args.push_back("DEBUG");
  EXPECT_EQ(RunBridge(args), 0);

  std::string setup;
  for (const std::string& command : c.setup) setup += command;
  EXPECT_EQ(player_.received_text(), setup + c.stop);
  EXPECT_EQ(LDPReadyFlag, 1);
  // The stop sequence follows the key at once: its waits see the key.
  EXPECT_GT(end_, key);
  EXPECT_LT(end_ - key, 400 * kMillisecond);

  if (c.debug) {
    EXPECT_TRUE(EndsWith(Console(), c.setup_echo + "\nLDP turned ON and ready\n" + kActivated +
                                        c.stop_echo + kDeactivated))
        << Console();
    EXPECT_NE(Console().find("\nCinematronics board ready\n"), std::string::npos);
  } else {
    EXPECT_EQ(Console(), kClearedBanner);
  }

  // One beep with both ports open, two with the board ready, three with the
  // player ready.
  const std::vector<Nanos> lengths = {500, 300, 300, 100, 100, 100};
  const auto& tones = machine().speaker();
  ASSERT_EQ(tones.size(), lengths.size());
  for (size_t i = 0; i < tones.size(); i++) {
    EXPECT_EQ(tones[i].hz, 733);
    EXPECT_NEAR(static_cast<double>(tones[i].end - tones[i].start), lengths[i] * kMillisecond,
                kMillisecond);
  }

  // How the setup commands are paced: Philips pauses a quarter second (5
  // ticks) after each; Pioneer and Sony wait for the player's answer.
  Sent sent = ToPlayer();
  std::vector<Nanos> starts;
  Nanos from = 0;
  for (const std::string& command : c.setup) {
    std::optional<Nanos> at = sent.At(command, from);
    ASSERT_TRUE(at) << command;
    starts.push_back(*at);
    from = *at + 1;
  }
  for (size_t i = 1; i < starts.size(); i++) {
    switch (c.kind) {
      case Player::kPhilips:
      case Player::kPhilipsOld: {
        int32_t gap = TicksAt(starts[i]) - TicksAt(starts[i - 1]);
        EXPECT_TRUE(gap == 5 || gap == 6) << c.setup[i] << " after " << gap << " ticks";
        break;
      }
      case Player::kPioneer:  // the answer comes 20 ms after the line
        EXPECT_GT(starts[i] - starts[i - 1], 20 * kMillisecond) << c.setup[i];
        EXPECT_LT(starts[i] - starts[i - 1], 100 * kMillisecond) << c.setup[i];
        break;
      case Player::kSony:  // the command byte, then its acknowledgement
        EXPECT_GT(starts[i] - starts[i - 1], 2 * kMillisecond) << c.setup[i];
        EXPECT_LT(starts[i] - starts[i - 1], 100 * kMillisecond) << c.setup[i];
        break;
    }
  }
  if (c.kind == Player::kPhilipsOld) {
    // 20 s before the first command, counted from the board-ready beeps.
    Nanos warmup = starts[0] - tones[2].end;
    EXPECT_GE(warmup, 20 * kSecond);
    EXPECT_LT(warmup, 20 * kSecond + 10 * kMillisecond);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPlayers, PowerTest, ::testing::ValuesIn(kPowerCases),
                         CaseName<PowerCase>);

const char kPhilipsSetup[] = "X\r\r\rD1\r\r\rA1\r\r\rB1\r\r\rE1\r\r\rI0\r\r\r,1\r\r\r";

// A silent newer Philips: each attempt waits 90 s (1638 ticks) for the
// answer; a second attempt starts within the 180 s budget and runs to its
// end; there is no third, no player shut-down and no third beep.
TEST_F(BridgeRunTest, SilentPhilipsIsRetriedUntilTheBudgetEnds) {
  board_.SetCtsAt(0, true);

  EXPECT_EQ(RunBridge({"PHILIPS", "DEBUG"}), 0);

  Sent sent = ToPlayer();
  ASSERT_EQ(sent.text, std::string(kPhilipsSetup) + kPhilipsSetup);
  // Each wait starts as the last byte of ",1" goes out (the sender waits for
  // the transmitter to take it) and ends at the first reading 1638 ticks on.
  const size_t attempt = sizeof kPhilipsSetup - 1;
  int32_t wait1 = TicksAt(sent.times[attempt]) - TicksAt(sent.times[attempt - 1]);
  int32_t wait2 = TicksAt(end_) - TicksAt(sent.times[2 * attempt - 1]);
  EXPECT_EQ(wait1, 1638);
  EXPECT_EQ(wait2, 1638);

  EXPECT_EQ(LDPReadyFlag, 0);
  EXPECT_EQ(machine().speaker().size(), 3u);
  EXPECT_TRUE(EndsWith(Console(), "\nLDP initialization -->  X  D1  A1  B1  E1  I0  ,1\n"
                                  "Unable to turn ON the laserdisc player !"))
      << Console();
}

// A silent Pioneer or Sony: each setup command but the last waits 91 ticks
// (5 s) for the player to take it, the last 1638 (90 s) for the answer; a
// 120 s attempt, a second one within the 180 s budget, and the player is
// never ready nor stopped.
struct SilentCase {
  const char* name;
  Player kind;
  std::vector<std::string> setup;
};

std::ostream& operator<<(std::ostream& os, const SilentCase& c) { return os << c.name; }

class SilentPlayerTest : public BridgeRunTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentPlayerTest, IsRetriedUntilTheBudgetEnds) {
  const SilentCase& c = GetParam();
  board_.SetCtsAt(0, true);
  machine().PressKeyAt(400 * kSecond);  // ends a run that wrongly went on

  EXPECT_EQ(RunBridge({PlayerKeyword(c.kind)}), 0);

  EXPECT_EQ(LDPReadyFlag, 0);
  std::string attempt;
  for (const std::string& command : c.setup) attempt += command;
  Sent sent = ToPlayer();
  ASSERT_EQ(sent.text, attempt + attempt) << "two attempts, no stop sequence";
  // Each wait starts as the command's last byte goes out and ends at the
  // first reading past its limit, when the next command starts.
  const size_t commands = 2 * c.setup.size();
  size_t last = 0;
  for (size_t i = 0; i < commands; i++) {
    last += c.setup[i % c.setup.size()].size();
    int32_t next = i + 1 < commands ? TicksAt(sent.times[last]) : TicksAt(end_);
    int32_t limit = (i + 1) % c.setup.size() != 0 ? 91 : 1638;
    EXPECT_EQ(next - TicksAt(sent.times[last - 1]), limit) << "after command " << i;
  }
  EXPECT_EQ(machine().speaker().size(), 3u);
  EXPECT_EQ(Console(), kClearedBanner) << "the failure is told only under DEBUG";
}

INSTANTIATE_TEST_SUITE_P(
    PioneerAndSony, SilentPlayerTest,
    ::testing::Values(SilentCase{"Pioneer", Player::kPioneer, {"CL\r", "0DS\r", "3AD\r", "1VD\r", "1KL\r", "PL\r"}},
                      SilentCase{"Sony", Player::kSony, {"V", "Q", "%", "'", "F", "H", "u"}}),
    CaseName<SilentCase>);

// An answer line without "S" fails the attempt as soon as it ends; the
// next attempt follows at once. A key stops new attempts, but the one under
// way is finished.
TEST_F(BridgeRunTest, PhilipsAnswerWithoutSFailsAtOnce) {
  board_.SetCtsAt(0, true);
  player_.Respond(",1\r", "X\r", 20 * kMillisecond);
  const Nanos key = 5 * kSecond;
  machine().PressKeyAt(key);

  EXPECT_EQ(RunBridge({"PHILIPS"}), 0);

  Sent sent = ToPlayer();
  std::optional<Nanos> last1 = sent.At(",1\r");
  std::optional<Nanos> first2 = sent.At("X\r", last1.value_or(0));
  ASSERT_TRUE(last1 && first2);
  EXPECT_LT(*first2 - *last1, 100 * kMillisecond);
  EXPECT_GE(sent.Count("X\r"), 2);
  EXPECT_TRUE(EndsWith(sent.text, ",1\r\r\r")) << "the attempt under way at the key is finished";
  EXPECT_EQ(sent.Count("I1\r"), 0) << "no shut-down without a ready player";
  EXPECT_EQ(LDPReadyFlag, 0);
}

}  // namespace
}  // namespace vantor::testing
