// The emulated board on its own: messages with their CR and padding at 9600
// bit/s, held while the bridge's DTR is low and paced a video field apart,
// CTS, and replies recorded with their times.
#include "sim/board.h"

#include "tests/sim/peer_fixture.h"

namespace vantor::testing {
namespace {

using sim::Board;

class BoardTest : public PeerTest {
 protected:
  BoardTest() { cable_.SetModemControl(true, true); }  // the bridge's DTR up, as after its start-up
  Board board_{link_};
  Nanos ft_ = sim::Format8N1(9600).FrameTime();
};

TEST_F(BoardTest, SendsTheMessageWithItsCrAndPadding) {
  board_.set_padding(2);
  board_.Send("F00166R");
  RunUntil(kSecond);
  EXPECT_EQ(Printable(SentByPeer()), Printable(std::string("F00166R\r\0\0", 10)));
  ASSERT_EQ(pc_.frames.size(), 10u);
  EXPECT_EQ(pc_.frames[0].time, ft_);  // 9600 8N1, back to back
  EXPECT_EQ(pc_.frames[9].time, 10 * ft_);
  EXPECT_EQ(pc_.frames[0].errors, 0);
}

TEST_F(BoardTest, MessagesFollowOneFieldApart) {
  board_.Send("S");
  board_.Send("U");
  RunUntil(kSecond);
  EXPECT_EQ(SentByPeer(), "S\rU\r");
  const auto& log = cable_.log();
  std::vector<Nanos> starts;
  for (const auto& r : log) {
    if (r.kind == machine::WireRecord::Kind::kFromPeer) starts.push_back(r.time);
  }
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts[2] - starts[0], 2 * ft_ + Board::kMessageGap);
}

TEST_F(BoardTest, HoldsAMessageWhileDtrIsLow) {
  cable_.SetModemControl(false, true);
  events_.Schedule(300 * kMillisecond, [this] { cable_.SetModemControl(true, true); });
  board_.Send("X");
  RunUntil(kSecond);
  ASSERT_TRUE(FirstSent().has_value());
  EXPECT_EQ(*FirstSent(), 300 * kMillisecond);
  EXPECT_EQ(board_.held_for_dtr(), 1);
  ASSERT_EQ(board_.messages().size(), 1u);
  EXPECT_EQ(board_.messages()[0].due, 0);
  EXPECT_EQ(board_.messages()[0].start, 300 * kMillisecond);
}

TEST_F(BoardTest, DrivesCts) {
  board_.SetCts(true);
  EXPECT_TRUE(pc_.cts);
  board_.SetCts(false);
  EXPECT_FALSE(pc_.cts);
}

TEST_F(BoardTest, RecordsRepliesWithTheirTimesAndSkipsExtraCrs) {
  std::vector<std::string> seen;
  board_.OnReply([&](const Board::Reply& r) { seen.push_back(r.text); });
  SendAt(0, "A1\r\r\rA0\r");
  RunUntil(kSecond);
  ASSERT_EQ(board_.replies().size(), 2u);
  EXPECT_EQ(board_.replies()[0].text, "A1");
  EXPECT_EQ(board_.replies()[0].time, 3 * ft_);  // when its CR has arrived
  EXPECT_EQ(board_.replies()[1].text, "A0");
  EXPECT_EQ(board_.replies()[1].time, 8 * ft_);
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "A0"}));
}

}  // namespace
}  // namespace vantor::testing
