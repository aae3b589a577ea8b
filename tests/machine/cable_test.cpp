// The virtual cable: frame timing from the sender's format, decoding by the
// receiver's own sampling (framing and parity errors on a mismatch), breaks,
// modem lines, the wire log and the scripted peer's rules.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/scripted_peer.h"
#include "platform/uart_regs.h"

namespace vantor::machine {
namespace {

// COM1's base port. The tests drive the UART registers behind it directly through Machine, with no
// program running.
constexpr uint16_t kBase = 0x3F8;
constexpr uint8_t kErrBits = UART_LSR_PE | UART_LSR_FE | UART_LSR_BI;

// Defaults to 8N1, so Fmt(9600) is a frame of ten bits: start, eight data, stop.
FrameFormat Fmt(uint32_t rate, uint8_t data = 8, Parity parity = Parity::kNone, uint8_t stop = 1) {
  return FrameFormat{rate, data, parity, stop};
}

TEST(DecodeFrame, MismatchedRateOrFormatGarblesAndFlagsErrors) {
  struct Case {
    const char* what;
    FrameFormat tx, rx;
    uint8_t byte;
    bool detected;
    uint8_t decoded, errors;
  };
  // The receiver samples at the middle of its own bits, counted from the start edge. 0x55 sent at
  // 4800 and read at 9600 has two samples in each sender bit: the first data sample still falls in
  // the start bit, then come 1 1 0 0 1 1 0, which makes 0x66, and the stop sample lands on a zero,
  // hence the framing error. 0x43 has three ones, so even parity adds a 1, which 8N1 reads as bit
  // 7: 0xC3.
  const Case cases[] = {
      {"same format", Fmt(9600), Fmt(9600), 0x55, true, 0x55, 0},
      {"7E1 parity checked", Fmt(9600, 7, Parity::kEven), Fmt(9600, 7, Parity::kEven), 0x43, true, 0x43, 0},
      {"sender at half the rate", Fmt(4800), Fmt(9600), 0x55, true, 0x66, UART_LSR_FE},
      {"sender at twice the rate", Fmt(19200), Fmt(9600), 0x00, true, 0xF8, 0},
      {"receiver at twice the rate", Fmt(9600), Fmt(19200), 0xFF, true, 0xFE, 0},
      {"7E1 read as 8N1: parity becomes bit 7", Fmt(9600, 7, Parity::kEven), Fmt(9600), 0x43, true, 0xC3, 0},
      {"8N1 read as 7E1: bit 7 fails parity", Fmt(9600), Fmt(9600, 7, Parity::kEven), 0x43, true, 0x43,
       UART_LSR_PE},
      {"8N1 read as 7O1", Fmt(9600), Fmt(9600, 7, Parity::kOdd), 0x43, true, 0x43, 0},
      {"slow zero looks like a break", Fmt(1200), Fmt(9600), 0x00, true, 0x00, UART_LSR_FE | UART_LSR_BI},
      {"mark parity read as space", Fmt(9600, 8, Parity::kMark), Fmt(9600, 8, Parity::kSpace), 0x10, true, 0x10,
       UART_LSR_PE},
      {"much faster sender: start bit over at mid-bit", Fmt(9600), Fmt(1200), 0xFF, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameDetected(c.byte, c.tx, c.rx), c.detected) << c.what;
    // A frame that was not detected has nothing to decode, so the last two values of such a row
    // are placeholders and are not compared.
    if (!c.detected) continue;
    // Starts at a value that no row expects, so a DecodeFrame that left it unwritten would fail
    // even the rows without errors.
    uint8_t errors = 0xEE;
    EXPECT_EQ(DecodeFrame(c.byte, c.tx, c.rx, &errors), c.decoded) << c.what;
    EXPECT_EQ(errors, c.errors) << c.what;
  }
}

class CableTest : public ::testing::Test {
 protected:
  CableTest() : peer_(m_.events(), m_.cable(1)) {}
  uint8_t R(uint8_t off) { return m_.In(static_cast<uint16_t>(kBase + off)); }
  void W(uint8_t off, uint8_t v) { m_.Out(static_cast<uint16_t>(kBase + off), v); }
  // With DLAB set, the first two offsets reach the divisor latch instead of the data and interrupt
  // enable registers; without it the low divisor byte would go out as a character. The last write
  // sets the format and clears DLAB again. The divisor is 115200 over the rate: 12 gives 9600, 192
  // gives 600.
  void SetPcFormat(uint16_t divisor, uint8_t lcr) {
    W(UART_LCR, UART_LCR_DLAB);
    W(UART_DLL, static_cast<uint8_t>(divisor));
    W(UART_DLM, static_cast<uint8_t>(divisor >> 8));
    W(UART_LCR, lcr);
  }
  // Declared before peer_, which is built from its event queue and cable and so has to be
  // destroyed first.
  Machine m_;
  ScriptedPeer peer_;
};

TEST_F(CableTest, BytesArriveOneSenderFrameAfterTheFrameStartsBackToBack) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    FrameFormat peer;
  };
  // The PC's divisor and line control have to describe the same format as the peer's in each row.
  // The last row is 7E2 at 600 bit/s: 1 + 7 + 1 + 2 = 11 bits, about 18.3 ms a frame.
  const Case cases[] = {
      {12, UART_LCR_WLEN8, Fmt(9600)},
      {1, UART_LCR_WLEN8, Fmt(115200)},
      {192, UART_LCR_WLEN7 | UART_LCR_PARITY | UART_LCR_EPAR | UART_LCR_STOP, Fmt(600, 7, Parity::kEven, 2)},
  };
  for (const Case& c : cases) {
    SetPcFormat(c.divisor, c.lcr);
    // Empties the receiver, so the data ready bit tested below can come only from this row's
    // bytes.
    W(UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR);
    peer_.SetFormat(c.peer);
    m_.cable(1).clear_log();
    Nanos frame = c.peer.FrameTime();
    Nanos t0 = m_.Now();
    peer_.Send("ab");
    EXPECT_FALSE(m_.cable(1).PeerIdle());
    // One nanosecond before the frame ends the byte must not show yet; the next step to t0 + frame
    // brings it in.
    m_.events().AdvanceTo(t0 + frame - 1);
    EXPECT_EQ(R(UART_LSR) & UART_LSR_DR, 0);
    m_.events().AdvanceTo(t0 + frame);
    EXPECT_EQ(R(UART_RX), 'a');
    m_.events().AdvanceTo(t0 + 2 * frame);
    EXPECT_EQ(R(UART_RX), 'b');
    EXPECT_EQ(R(UART_LSR) & kErrBits, 0);
    EXPECT_TRUE(m_.cable(1).PeerIdle());
    const auto& log = m_.cable(1).log();
    ASSERT_EQ(log.size(), 2u);
    // The wire log stamps a byte with the start of its frame, while the UART delivers it at the
    // end. So 'b' is logged at t0 + frame, the moment 'a' becomes readable.
    EXPECT_EQ(log[0], (WireRecord{t0, WireRecord::Kind::kFromPeer, 'a'}));
    EXPECT_EQ(log[1], (WireRecord{t0 + frame, WireRecord::Kind::kFromPeer, 'b'}));

    // And the other way, decoded at the peer's format.
    peer_.clear_received();
    // Machine::Out takes no virtual time, so the frame starts at exactly t1 and the peer has it at
    // t1 + frame.
    Nanos t1 = m_.Now();
    W(UART_TX, 'c');
    m_.events().AdvanceTo(t1 + frame);
    ASSERT_EQ(peer_.received().size(), 1u);
    EXPECT_EQ(peer_.received()[0].time, t1 + frame);
    EXPECT_EQ(peer_.received()[0].byte, 'c');
    EXPECT_EQ(peer_.received()[0].errors, 0);
    // An idle second lets both directions settle before the next row changes the format.
    m_.events().AdvanceTo(m_.Now() + kSecond);
  }
}

TEST_F(CableTest, RateMismatchGivesTheUartFramingErrors) {
  peer_.SetFormat(Fmt(4800));  // the PC stays at 9600
  peer_.Send(std::string(1, 0x55));
  m_.events().AdvanceTo(Fmt(4800).FrameTime());
  uint8_t lsr = R(UART_LSR);
  // This is the table's 0x55 row seen through the registers: the byte is delivered although it is
  // flagged.
  EXPECT_EQ(lsr & (UART_LSR_DR | kErrBits), UART_LSR_DR | UART_LSR_FE);
  EXPECT_EQ(R(UART_RX), 0x66);

  // The peer at 4800 samples a 9600 frame at every other bit and then the
  // idle line; 0xFF's start bit is over before its middle: no frame at all.
  W(UART_TX, 0x00);
  // A frame at 9600 takes about 1 ms, so after 100 ms the line is long idle and the two bytes
  // cannot be taken for one frame.
  m_.events().AdvanceTo(m_.Now() + 100 * kMillisecond);
  W(UART_TX, 0xFF);
  m_.events().AdvanceTo(m_.Now() + 100 * kMillisecond);
  // Two bytes were sent and one came through: the 0x00. Its samples hit three zero bits, then the
  // stop bit and the idle line, which gives 0xF8.
  ASSERT_EQ(peer_.received().size(), 1u);
  EXPECT_EQ(peer_.received()[0].byte, 0xF8);
  EXPECT_EQ(peer_.received()[0].errors, 0);
}

TEST_F(CableTest, BreaksBothWays) {
  m_.events().AdvanceTo(kMillisecond);
  W(UART_LCR, UART_LCR_WLEN8 | UART_LCR_SBC);
  EXPECT_TRUE(m_.cable(1).pc_break());
  // Five milliseconds is nearly five frames at 9600, yet the peer must report a single zero byte
  // with the break flag.
  m_.events().AdvanceTo(m_.Now() + 5 * kMillisecond);
  W(UART_LCR, UART_LCR_WLEN8);
  ASSERT_EQ(peer_.received().size(), 1u);
  EXPECT_EQ(peer_.received()[0].byte, 0);
  EXPECT_EQ(peer_.received()[0].errors & UART_LSR_BI, UART_LSR_BI);
  const auto& log = m_.cable(1).log();
  ASSERT_GE(log.size(), 2u);
  // The last two records are the break's start and end, whatever was logged before them.
  EXPECT_EQ(log[log.size() - 2].kind, WireRecord::Kind::kBreak);
  EXPECT_EQ(log[log.size() - 2].value, 1);
  EXPECT_EQ(log.back().value, 0);

  // The FIFO has to hold the break's zero byte and the 'k' behind it, as neither is read until
  // both have arrived.
  W(UART_FCR, UART_FCR_ENABLE_FIFO);
  peer_.SendBreakAt(m_.Now(), 20 * kMillisecond);
  peer_.SendAt(m_.Now(), "k");  // waits for the break to end
  m_.events().AdvanceTo(m_.Now() + 30 * kMillisecond);
  // The break flag belongs to the byte at the head of the FIFO, so the line status is read before
  // the data.
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_BI | UART_LSR_DR), UART_LSR_BI | UART_LSR_DR);
  EXPECT_EQ(R(UART_RX), 0);
  EXPECT_EQ(R(UART_RX), 'k');
}

TEST_F(CableTest, ModemLinesBothWaysAreLogged) {
  // The upper four bits of MSR are the present line states; the lower four only report changes and
  // are masked out.
  EXPECT_EQ(R(UART_MSR) & 0xF0, 0);  // nothing driven at first
  peer_.SetCtsAt(kMillisecond, true);
  peer_.SetDsrAt(2 * kMillisecond, true);
  m_.events().AdvanceTo(3 * kMillisecond);
  EXPECT_EQ(R(UART_MSR) & 0xF0, UART_MSR_CTS | UART_MSR_DSR);
  W(UART_MCR, UART_MCR_DTR);
  EXPECT_TRUE(peer_.dtr());
  EXPECT_FALSE(peer_.rts());
  W(UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
  W(UART_MCR, 0);
  EXPECT_FALSE(peer_.dtr());
  // Only changes are logged. Writing DTR and RTS together adds just RTS, as DTR was already on,
  // and clearing both logs DTR before RTS. Register writes take no time, so all four carry 3 ms.
  std::vector<WireRecord> expected = {
      {kMillisecond, WireRecord::Kind::kCts, 1},     {2 * kMillisecond, WireRecord::Kind::kDsr, 1},
      {3 * kMillisecond, WireRecord::Kind::kDtr, 1}, {3 * kMillisecond, WireRecord::Kind::kRts, 1},
      {3 * kMillisecond, WireRecord::Kind::kDtr, 0}, {3 * kMillisecond, WireRecord::Kind::kRts, 0},
  };
  EXPECT_EQ(m_.cable(1).log(), expected);
}

TEST_F(CableTest, ScriptedPeerAnswersItsTriggersInOrder) {
  // After "?\r" both triggers match the received text. The one registered first must win, and only
  // its answer is sent.
  peer_.Respond("?\r", "first\r", 5 * kMillisecond);
  peer_.Respond("\r", "other\r");
  std::string seen;
  peer_.OnByte([&](uint8_t b) { seen.push_back(static_cast<char>(b)); });
  W(UART_FCR, UART_FCR_ENABLE_FIFO);
  W(UART_TX, '?');
  W(UART_TX, '\r');
  Nanos frame = Fmt(9600).FrameTime();
  // Two frames for the question, the 5 ms delay, then six frames for "first\r". The FIFO keeps the
  // whole answer until it is read.
  m_.events().AdvanceTo(2 * frame + 5 * kMillisecond + 6 * frame);
  std::string got;
  while (R(UART_LSR) & UART_LSR_DR) got.push_back(static_cast<char>(R(UART_RX)));
  EXPECT_EQ(got, "first\r");
  EXPECT_EQ(seen, "?\r");
  // The peer's text now ends in "\r\r", which the first trigger does not match, so the second one
  // answers.
  W(UART_TX, '\r');
  m_.events().AdvanceTo(m_.Now() + 10 * frame);
  got.clear();
  while (R(UART_LSR) & UART_LSR_DR) got.push_back(static_cast<char>(R(UART_RX)));
  EXPECT_EQ(got, "other\r");
  EXPECT_EQ(peer_.received_text(), "?\r\r");
}

// A queued send must be cancelled with its peer, or the event queue would later call into a
// destroyed object. The inner block ends the peer's life at time 0, before the send is due at 1
// ms, and its destructor also has to unplug it from the cable.
TEST(ScriptedPeerLife, ActionsOfAPeerThatIsGoneDoNotRun) {
  Machine m;
  {
    ScriptedPeer peer(m.events(), m.cable(1));
    peer.SendAt(kMillisecond, "late");
  }
  m.events().AdvanceTo(kSecond);
  EXPECT_EQ(m.In(kBase + UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(m.cable(1).peer(), nullptr);
}

}  // namespace
}  // namespace vantor::machine
