// The faults a scenario can switch on in a player, and what a rate that
// differs from the bridge's does on the line.
#include "platform/uart_regs.h"
#include "sim/philips_player.h"
#include "sim/pioneer_player.h"
#include "sim/sony_player.h"
#include "tests/sim/peer_fixture.h"

namespace vantor::testing {
namespace {

using sim::PlayerFaults;

PlayerFaults Mode(PlayerFaults::Mode mode, int every = 0) {
  PlayerFaults f;
  f.mode = mode;
  f.every = every;
  return f;
}

class FaultTest : public PeerTest {};

TEST_F(FaultTest, SilentPlayerTakesAndAnswersNothing) {
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 9600);
  player.SetFaults(Mode(PlayerFaults::Mode::kSilent));
  SendAt(0, "PL\r1KL\r");
  RunUntil(10 * kSecond);
  EXPECT_EQ(SentByPeer(), "");
  EXPECT_EQ(player.deck().motion(), sim::Motion::kParked);
  EXPECT_FALSE(player.deck().key_lock());
}

TEST_F(FaultTest, FailEveryNthCommand) {
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 9600);
  player.SetFaults(Mode(PlayerFaults::Mode::kFailEvery, 2));
  for (int i = 0; i < 4; ++i) SendAt(i * 100 * kMillisecond, "CL\r");
  SendAt(500 * kMillisecond, "1KL\r");  // the 5th goes through
  SendAt(600 * kMillisecond, "0KL\r");  // the 6th fails and is not carried out
  RunUntil(10 * kSecond);
  EXPECT_EQ(Printable(SentByPeer()), Printable("R\rE04\rR\rE04\rR\rE04\r"));
  EXPECT_TRUE(player.deck().key_lock());
  EXPECT_EQ(player.stats().failed, 3);
}

TEST_F(FaultTest, FailingPioneerSearchLooksFirst) {
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 9600);
  SendAt(0, "SA\r");
  RunUntil(5 * kSecond);
  player.SetFaults(Mode(PlayerFaults::Mode::kErrors));
  Nanos end = SendAt(5 * kSecond, "00166SE\r");
  RunUntil(10 * kSecond);
  EXPECT_EQ(Printable(SentByPeer(5 * kSecond)), Printable("E12\r"));
  EXPECT_EQ(*FirstSent(5 * kSecond) - end, sim::TimedDeck::SearchTime(1, 166));
  EXPECT_EQ(player.deck().Frame(), 1);
}

TEST_F(FaultTest, FailingSonyRefusesBytesAndReportsAFailedSearch) {
  sim::SonyPlayer player(link_, rng_, sim::Disc(), 9600);
  player.SetFaults(Mode(PlayerFaults::Mode::kErrors));
  for (int i = 0; i < 6; ++i) SendAt(i * 20 * kMillisecond, std::string(1, "\x3A" "C16@"[i == 5 ? 0 : i]));
  RunUntil(10 * kSecond);
  // Play refused; the search's bytes taken; the second play refused; the
  // search, once it has looked, reports an error.
  EXPECT_EQ(Printable(SentByPeer()), Printable("\x0B\x0A\x0A\x0A\x0A\x0B\x02"));
  EXPECT_EQ(player.deck().MotionText(), "still at frame 1");
}

TEST_F(FaultTest, FailingPhilipsAnswersWhereItWouldHaveAnswered) {
  sim::PhilipsPlayer player(link_, rng_, sim::Disc(), 9600, /*older_model=*/true);
  player.SetFaults(Mode(PlayerFaults::Mode::kErrors));
  SendAt(0, "A0\r\r\rF00166N\r\r\r");
  RunUntil(10 * kSecond);
  EXPECT_EQ(Printable(SentByPeer()), Printable("AN\r"));
  EXPECT_TRUE(player.deck().audio1());
  EXPECT_EQ(player.deck().MotionText(), "still at frame 1");
}

TEST_F(FaultTest, DroppedBytesNeverArrive) {
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 9600);
  PlayerFaults f;
  f.drop_percent = 100;
  player.SetFaults(f);
  SendAt(0, "PL\r");
  RunUntil(10 * kSecond);
  EXPECT_EQ(SentByPeer(), "");
  EXPECT_EQ(player.stats().dropped, 3);
  EXPECT_EQ(player.deck().motion(), sim::Motion::kParked);
}

TEST_F(FaultTest, GarbledBytesAreRefused) {
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 9600);
  PlayerFaults f;
  f.garble_percent = 100;
  player.SetFaults(f);
  SendAt(0, "PL\r");
  RunUntil(10 * kSecond);
  EXPECT_EQ(player.stats().garbled, 3 + static_cast<int>(SentByPeer().size()));
  EXPECT_EQ(player.deck().motion(), sim::Motion::kParked);
}

// The drop fault draws from the seed: the same seed loses the same bytes.
TEST_F(FaultTest, DropsFollowTheSeed) {
  auto run = [](uint64_t seed) {
    machine::EventQueue events;
    PcEnd pc(events);
    machine::Cable cable(events, pc);
    cable.SetFormat(sim::Format8N1(9600));
    sim::CableLink link(events, cable);
    sim::Rng rng(seed);
    sim::SonyPlayer player(link, rng, sim::Disc(), 9600);
    PlayerFaults f;
    f.drop_percent = 50;
    player.SetFaults(f);
    for (int i = 0; i < 40; ++i) {
      events.Schedule(i * 20 * kMillisecond, [&cable] { cable.Transmit(0x4F); });
    }
    events.AdvanceTo(5 * kSecond);
    std::string arrived;
    for (const auto& frame : pc.frames) arrived += static_cast<char>(frame.byte);
    return std::make_pair(arrived.size(), player.stats().dropped);
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

// The player answers at its own rate; a bridge at another rate sees framing
// errors, and the player cannot read the bridge either.
TEST_F(FaultTest, PlayerAtAnotherRate) {
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 4800);
  SendAt(0, "PL\r");  // at 9600: garbage to a player at 4800
  RunUntil(10 * kSecond);
  EXPECT_EQ(player.deck().motion(), sim::Motion::kParked);
  EXPECT_EQ(Printable(SentByPeer()), Printable("E00\r"));  // communication error
  bool framing = false;
  for (const auto& frame : pc_.frames) framing |= (frame.errors & UART_LSR_FE) != 0;
  EXPECT_TRUE(framing);
}

TEST_F(FaultTest, AnswersLeaveAtThePlayersRate) {
  cable_.SetFormat(sim::Format8N1(4800));
  sim::PioneerPlayer player(link_, rng_, sim::Disc(), 4800);
  SendAt(0, "CL\r");
  RunUntil(kSecond);
  std::vector<Nanos> starts;
  for (const auto& r : cable_.log()) {
    if (r.kind == machine::WireRecord::Kind::kFromPeer) starts.push_back(r.time);
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1] - starts[0], sim::Format8N1(4800).FrameTime());
  ASSERT_EQ(pc_.frames.size(), 2u);
  EXPECT_EQ(pc_.frames[0].errors, 0);
}

TEST_F(FaultTest, SonyRefusesAByteWithAFramingError) {
  cable_.SetFormat(sim::Format8N1(4800));
  sim::SonyPlayer player(link_, rng_, sim::Disc(), 9600);
  SendAt(0, "F");  // 0x46 read at twice its rate ends on a spacing bit
  RunUntil(kSecond);
  EXPECT_EQ(player.stats().line_errors, 1);
  EXPECT_EQ(Printable(SentByPeer()), Printable("\x0B"));
  EXPECT_TRUE(player.deck().audio1());
}

}  // namespace
}  // namespace vantor::testing
