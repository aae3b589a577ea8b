// The UART model against the datasheet behaviour of the 8250/16450/16550
// family, register by register, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/scripted_peer.h"
#include "platform/uart_regs.h"

namespace vantor::machine {
namespace {

constexpr uint16_t kBase = 0x3F8;
constexpr Nanos kFrame9600 = 1'041'667;  // 10 bits at 9600 bit/s

// One machine with a scripted peer on COM1, driven register by register.
class UartTest : public ::testing::Test {
 protected:
  explicit UartTest(UartVariant variant = UartVariant::k16550A)
      : m_(Config(variant)), peer_(m_.events(), m_.cable(1)) {}

  static MachineConfig Config(UartVariant variant) {
    MachineConfig config;
    config.uarts[0] = variant;
    return config;
  }
  uint8_t R(uint8_t offset) { return m_.In(static_cast<uint16_t>(kBase + offset)); }
  void W(uint8_t offset, uint8_t value) { m_.Out(static_cast<uint16_t>(kBase + offset), value); }
  void AdvanceBy(Nanos d) { m_.events().AdvanceTo(m_.Now() + d); }
  // 9600 8N1 with FIFOs at trigger `fcr`.
  void Setup9600(uint8_t fcr) {
    W(UART_LCR, UART_LCR_DLAB);
    W(UART_DLL, 12);
    W(UART_DLM, 0);
    W(UART_LCR, UART_LCR_WLEN8);
    W(UART_FCR, fcr);
  }
  // The peer sends and the bytes arrive.
  void Receive(const std::string& bytes) {
    peer_.Send(bytes);
    AdvanceBy(static_cast<Nanos>(bytes.size()) * kFrame9600 + 1);
  }

  Machine m_;
  ScriptedPeer peer_;
};

// The identification probe as DOS serial software runs it: line control
// read-back, FIFO pattern in IIR after FCR 0x21, then the scratch register.
int Probe(Machine& m, uint16_t base) {
  auto in = [&](int off) { return m.In(static_cast<uint16_t>(base + off)); };
  auto out = [&](int off, uint8_t v) { m.Out(static_cast<uint16_t>(base + off), v); };
  int result = -1;
  uint8_t scr = in(7), lcr = in(3), iir = in(2);
  out(3, 0x1B);
  if (in(3) != 0x1B) result = 0;
  if (result == -1) {
    out(3, 0x03);
    if (in(3) != 0x03) result = 0;
  }
  if (result == -1) {
    out(2, 0x21);
    if ((in(2) & 0x80) && (in(2) & 0x40) && (in(2) & 0x20)) {
      result = 5;
    } else if (!(in(2) & 0x80) && (in(2) & 0x40)) {
      result = 4;
    } else if ((in(2) & 0x80) && (in(2) & 0x40)) {
      result = 3;
    }
  }
  if (result == -1) {
    out(7, 0x55);
    if (in(7) != 0x55) {
      result = 1;
    } else {
      out(7, 0xAA);
      if (in(7) != 0xAA) result = 2;
    }
  }
  out(7, scr);
  out(3, lcr);
  out(2, iir);
  return result;
}

TEST(UartVariants, AnswerTheIdentificationProbe) {
  struct Case {
    UartVariant variant;
    uint8_t iir_top;  // IIR bits 7-5 after FCR 0x21
    int probe;
  };
  const Case cases[] = {
      {UartVariant::kAbsent, 0xE0, 0},  // reads 0xFF, fails the LCR read-back
      {UartVariant::k8250, 0x00, 1},    // no scratch register
      {UartVariant::k16450, 0x00, -1},  // scratch works both ways: left unclassified
      {UartVariant::k16550, 0x80, -1},  // FIFO bug pattern, then the scratch test
      {UartVariant::k16550A, 0xC0, 3},
      {UartVariant::k16650, 0x40, 4},
      {UartVariant::k16750, 0xE0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(UartVariantName(c.variant));
    MachineConfig config;
    config.uarts[0] = c.variant;
    Machine m(config);
    m.Out(kBase + UART_SCR, 0x5A);
    m.Out(kBase + UART_LCR, 0x07);
    EXPECT_EQ(Probe(m, kBase), c.probe);
    if (c.variant != UartVariant::kAbsent) {
      EXPECT_EQ(m.In(kBase + UART_LCR), 0x07);
      if (c.variant != UartVariant::k8250) {
        EXPECT_EQ(m.In(kBase + UART_SCR), 0x5A);
      }
    }
    m.Out(kBase + UART_LCR, 0x03);
    m.Out(kBase + UART_FCR, 0x21);
    EXPECT_EQ(m.In(kBase + UART_IIR) & 0xE0, c.iir_top);
  }
}

TEST(UartVariants, AbsentReadsFFAndIgnoresWrites8250HasNoScratch) {
  MachineConfig config;
  config.uarts = {UartVariant::kAbsent, UartVariant::k8250, UartVariant::k16450, UartVariant::kAbsent};
  Machine m(config);
  for (uint8_t off = 0; off < 8; ++off) {
    m.Out(static_cast<uint16_t>(0x3F8 + off), 0x00);
    EXPECT_EQ(m.In(static_cast<uint16_t>(0x3F8 + off)), 0xFF) << int(off);
  }
  m.Out(0x2F8 + UART_SCR, 0x12);
  EXPECT_EQ(m.In(0x2F8 + UART_SCR), 0xFF);
  m.Out(0x3E8 + UART_SCR, 0x12);
  EXPECT_EQ(m.In(0x3E8 + UART_SCR), 0x12);
  EXPECT_EQ(m.In(0x0300), 0xFF);  // nothing decodes it
}

TEST_F(UartTest, DivisorLatchAndLineControlGiveTheFrameFormat) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t rate;
    int bits;
    Nanos frame;
  };
  const Case cases[] = {
      {12, 0x03, 9600, 10, 1'041'667},  // 8N1
      {1, 0x03, 115200, 10, 86'806},
      {96, 0x1A, 1200, 10, 8'333'333},  // 7E1
      {12, 0x07, 9600, 11, 1'145'833},  // 8N2
      {12, 0x0B, 9600, 11, 1'145'833},  // 8O1
      {384, 0x00, 300, 7, 23'333'333},  // 5N1
  };
  for (const Case& c : cases) {
    W(UART_LCR, UART_LCR_DLAB);
    W(UART_DLL, static_cast<uint8_t>(c.divisor));
    W(UART_DLM, static_cast<uint8_t>(c.divisor >> 8));
    EXPECT_EQ(R(UART_DLL), c.divisor & 0xFF);
    EXPECT_EQ(R(UART_DLM), c.divisor >> 8);
    W(UART_LCR, c.lcr);
    FrameFormat f = m_.cable(1).pc_format();
    EXPECT_EQ(f.bit_rate, c.rate);
    EXPECT_EQ(f.BitsPerFrame(), c.bits);
    EXPECT_EQ(f.FrameTime(), c.frame);
  }
  // With DLAB clear, offsets 0 and 1 are the data and IER again.
  W(UART_IER, 0xFF);
  EXPECT_EQ(R(UART_IER), 0x0F);
}

TEST_F(UartTest, TransmitterHoldingAndShiftRegisterTimingAt9600) {
  Setup9600(0);  // no FIFO: one holding register
  Nanos t0 = m_.Now();
  W(UART_TX, 'A');  // straight into the idle shift register
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE);
  W(UART_TX, 'B');  // waits in the holding register
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), 0);
  m_.events().AdvanceTo(t0 + kFrame9600 - 1);
  EXPECT_EQ(R(UART_LSR) & UART_LSR_THRE, 0);
  m_.events().AdvanceTo(t0 + kFrame9600);
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE);
  m_.events().AdvanceTo(t0 + 2 * kFrame9600 - 1);
  EXPECT_EQ(R(UART_LSR) & UART_LSR_TEMT, 0);
  m_.events().AdvanceTo(t0 + 2 * kFrame9600);
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE | UART_LSR_TEMT);
  m_.events().AdvanceTo(t0 + 3 * kFrame9600);
  EXPECT_EQ(peer_.received_text(), "AB");
  ASSERT_EQ(peer_.received().size(), 2u);
  EXPECT_EQ(peer_.received()[0].time, t0 + kFrame9600);
  EXPECT_EQ(peer_.received()[1].time, t0 + 2 * kFrame9600);
}

TEST_F(UartTest, TransmitFifoDrainsOneFrameAfterAnother) {
  Setup9600(UART_FCR_ENABLE_FIFO);
  Nanos t0 = m_.Now();
  for (char c : std::string("0123456789")) W(UART_TX, static_cast<uint8_t>(c));
  EXPECT_EQ(R(UART_LSR) & UART_LSR_THRE, 0);
  m_.events().AdvanceTo(t0 + 9 * kFrame9600);  // the last byte moved to the shift register
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE);
  m_.events().AdvanceTo(t0 + 10 * kFrame9600);
  EXPECT_TRUE(R(UART_LSR) & UART_LSR_TEMT);
  EXPECT_EQ(peer_.received_text(), "0123456789");
}

TEST_F(UartTest, FifoOverrunLosesTheSeventeenthByteAndKeepsTheFifo) {
  Setup9600(UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_14);
  Receive("ABCDEFGHIJKLMNOPQ");
  uint8_t lsr = R(UART_LSR);
  EXPECT_TRUE(lsr & UART_LSR_OE);
  EXPECT_TRUE(lsr & UART_LSR_DR);
  EXPECT_FALSE(R(UART_LSR) & UART_LSR_OE);  // cleared by the read
  std::string got;
  while (R(UART_LSR) & UART_LSR_DR) got.push_back(static_cast<char>(R(UART_RX)));
  EXPECT_EQ(got, "ABCDEFGHIJKLMNOP");
}

TEST(Uart16450, OverrunOverwritesTheHoldingRegister) {
  MachineConfig config;
  config.uarts[0] = UartVariant::k16450;
  Machine m(config);
  ScriptedPeer peer(m.events(), m.cable(1));
  peer.Send("XY");
  m.events().AdvanceTo(2 * kFrame9600 + 1);
  EXPECT_EQ(m.In(kBase + UART_LSR) & (UART_LSR_OE | UART_LSR_DR), UART_LSR_OE | UART_LSR_DR);
  EXPECT_EQ(m.In(kBase + UART_RX), 'Y');
  EXPECT_EQ(m.In(kBase + UART_LSR) & UART_LSR_DR, 0);
}

TEST_F(UartTest, ReceiveTriggerLevels) {
  struct Case {
    uint8_t fcr;
    size_t level;
  };
  const Case cases[] = {{UART_FCR_TRIGGER_1, 1}, {UART_FCR_TRIGGER_4, 4},
                        {UART_FCR_TRIGGER_8, 8}, {UART_FCR_TRIGGER_14, 14}};
  W(UART_IER, UART_IER_RDI);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Setup9600(UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR | c.fcr);
    if (c.level > 1) {
      Receive(std::string(c.level - 1, 'x'));
      EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_NO_INT);
    }
    Receive("y");
    EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_RDI);
  }
}

TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimes) {
  Setup9600(UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_8);
  W(UART_IER, UART_IER_RDI);
  peer_.Send("ab");
  Nanos last_arrival = m_.Now() + 2 * kFrame9600;
  m_.events().AdvanceTo(last_arrival + 4 * kFrame9600 - 1);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_NO_INT);
  m_.events().AdvanceTo(last_arrival + 4 * kFrame9600);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_CTI);
  EXPECT_EQ(R(UART_RX), 'a');  // a read clears it and starts the timer again
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_NO_INT);
  AdvanceBy(4 * kFrame9600);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_CTI);
  EXPECT_EQ(R(UART_RX), 'b');
  AdvanceBy(10 * kFrame9600);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_NO_INT);  // empty FIFO: no time-out
}

// Every source pending at once, then taken away in priority order by the
// action that clears each.
TEST_F(UartTest, InterruptIdentificationPriorityOrder) {
  Setup9600(UART_FCR_ENABLE_FIFO);
  peer_.SetFormat(FrameFormat{9600, 8, Parity::kNone, 1});
  m_.cable(1).PeerSendBreak(2 * kFrame9600);  // a line status condition plus a byte
  AdvanceBy(3 * kFrame9600);
  m_.cable(1).SetCts(true);
  W(UART_IER, UART_IER_RDI | UART_IER_THRI | UART_IER_RLSI | UART_IER_MSI);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_RLSI);
  uint8_t lsr = R(UART_LSR);
  EXPECT_EQ(lsr & (UART_LSR_BI | UART_LSR_DR), UART_LSR_BI | UART_LSR_DR);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_RDI);
  EXPECT_EQ(R(UART_RX), 0x00);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_THRI);  // this read clears THRE's interrupt
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_MSI);
  EXPECT_EQ(R(UART_MSR), UART_MSR_CTS | UART_MSR_DCTS);
  EXPECT_EQ(R(UART_IIR), 0xC0 | UART_IIR_NO_INT);
}

TEST_F(UartTest, ThreInterruptRaisedByEnablingClearedByThrWriteAndReturns) {
  Setup9600(0);
  W(UART_IER, UART_IER_THRI);
  EXPECT_EQ(R(UART_IIR), UART_IIR_THRI);  // no FIFO bits on with FIFOs off
  W(UART_TX, 'a');                        // to the shift register at once: THRE again
  EXPECT_EQ(R(UART_IIR), UART_IIR_THRI);
  W(UART_TX, 'b');  // held: no THRE until 'a' has gone
  EXPECT_EQ(R(UART_IIR), UART_IIR_NO_INT);
  AdvanceBy(kFrame9600);
  EXPECT_EQ(R(UART_IIR), UART_IIR_THRI);
  EXPECT_EQ(R(UART_IIR), UART_IIR_NO_INT);
}

TEST_F(UartTest, LineErrorsShowWhenTheirByteReachesTheTopAndClearOnRead) {
  Setup9600(UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_14);
  Receive("a");
  peer_.SetFormat(FrameFormat{9600, 8, Parity::kNone, 1});
  m_.cable(1).PeerSendBreak(kFrame9600 * 2);  // a zero byte with break and framing error
  AdvanceBy(3 * kFrame9600);
  uint8_t lsr = R(UART_LSR);
  EXPECT_EQ(lsr & UART_LSR_BRK_ERROR_BITS, 0);  // the 'a' is on top
  EXPECT_TRUE(lsr & UART_LSR_FIFOE);            // but an error waits in the FIFO
  EXPECT_EQ(R(UART_RX), 'a');
  lsr = R(UART_LSR);
  EXPECT_EQ(lsr & (UART_LSR_BI | UART_LSR_FE), UART_LSR_BI | UART_LSR_FE);
  EXPECT_EQ(R(UART_LSR) & UART_LSR_BRK_ERROR_BITS, 0);
  EXPECT_EQ(R(UART_RX), 0x00);
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_FIFOE | UART_LSR_DR), 0);
}

// A host line reports bytes its driver lost as OE with the next byte; the
// overrun shows at once and the byte itself is stored clean.
TEST_F(UartTest, OverrunReportedByTheLineShowsAtOnce) {
  Setup9600(UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_1);
  Receive("a");
  m_.uart(1).ReceiveFrame('b', UART_LSR_OE);
  EXPECT_EQ(R(UART_LSR) & (UART_LSR_OE | UART_LSR_DR), UART_LSR_OE | UART_LSR_DR);
  EXPECT_EQ(R(UART_LSR) & UART_LSR_OE, 0);
  EXPECT_EQ(R(UART_RX), 'a');
  EXPECT_EQ(R(UART_RX), 'b');
  EXPECT_EQ(R(UART_LSR) & UART_LSR_BRK_ERROR_BITS, 0);
}

TEST_F(UartTest, ModemStatusDeltasClearOnReadTeriOnTrailingEdge) {
  struct Step {
    void (Cable::*set)(bool);
    bool on;
    uint8_t msr;
  };
  const Step steps[] = {
      {&Cable::SetCts, true, UART_MSR_CTS | UART_MSR_DCTS},
      {&Cable::SetDsr, true, UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DDSR},
      {&Cable::SetRi, true, UART_MSR_CTS | UART_MSR_DSR | UART_MSR_RI},  // leading edge: no delta
      {&Cable::SetRi, false, UART_MSR_CTS | UART_MSR_DSR | UART_MSR_TERI},
      {&Cable::SetDcd, true, UART_MSR_CTS | UART_MSR_DSR | UART_MSR_DCD | UART_MSR_DDCD},
      {&Cable::SetCts, false, UART_MSR_DSR | UART_MSR_DCD | UART_MSR_DCTS},
  };
  for (const Step& s : steps) {
    (m_.cable(1).*s.set)(s.on);
    EXPECT_EQ(R(UART_MSR), s.msr);
    EXPECT_EQ(R(UART_MSR), s.msr & 0xF0);
  }
}

TEST_F(UartTest, LoopbackWiresOutputsToInputsAndTheTransmitterToTheReceiver) {
  Setup9600(UART_FCR_ENABLE_FIFO);
  W(UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
  EXPECT_TRUE(m_.cable(1).dtr());
  struct Case {
    uint8_t mcr;
    uint8_t status;
  };
  const Case cases[] = {
      {UART_MCR_LOOP, 0},
      {UART_MCR_LOOP | UART_MCR_RTS, UART_MSR_CTS},
      {UART_MCR_LOOP | UART_MCR_DTR, UART_MSR_DSR},
      {UART_MCR_LOOP | UART_MCR_OUT1, UART_MSR_RI},
      {UART_MCR_LOOP | UART_MCR_OUT2, UART_MSR_DCD},
      {UART_MCR_LOOP | 0x0F, 0xF0},
  };
  for (const Case& c : cases) {
    W(UART_MCR, c.mcr);
    EXPECT_EQ(R(UART_MSR) & 0xF0, c.status) << int(c.mcr);
    EXPECT_FALSE(m_.cable(1).dtr());  // the line sees the outputs inactive
    EXPECT_FALSE(m_.cable(1).rts());
  }
  size_t logged = m_.cable(1).log().size();
  peer_.Send("p");  // the receiver does not hear the line in loopback
  W(UART_TX, 'L');
  AdvanceBy(kFrame9600);
  EXPECT_EQ(R(UART_RX), 'L');
  EXPECT_EQ(R(UART_LSR) & UART_LSR_DR, 0);
  AdvanceBy(kFrame9600);
  EXPECT_TRUE(peer_.received().empty());
  for (size_t i = logged; i < m_.cable(1).log().size(); ++i) {
    EXPECT_NE(m_.cable(1).log()[i].kind, WireRecord::Kind::kToPeer);
  }
}

TEST_F(UartTest, Out2GatesTheInterruptOutputToThePic) {
  Setup9600(UART_FCR_ENABLE_FIFO);
  W(UART_IER, UART_IER_RDI);
  Receive("z");
  EXPECT_EQ(R(UART_IIR) & UART_IIR_ID, UART_IIR_RDI);  // the chip has an interrupt ...
  EXPECT_FALSE(m_.uart(1).IrqLevel());                 // ... the PC does not see it
  EXPECT_EQ(m_.pic().irr() & 0x10, 0);
  W(UART_MCR, UART_MCR_OUT2);
  EXPECT_TRUE(m_.uart(1).IrqLevel());
  EXPECT_EQ(m_.pic().irr() & 0x10, 0x10);
  W(UART_MCR, UART_MCR_OUT2 | UART_MCR_LOOP);  // loopback forces OUT2 inactive
  EXPECT_FALSE(m_.uart(1).IrqLevel());
  W(UART_MCR, UART_MCR_OUT2);
  EXPECT_TRUE(m_.uart(1).IrqLevel());
  R(UART_RX);
  EXPECT_FALSE(m_.uart(1).IrqLevel());
}

TEST_F(UartTest, FifoControlClearsAndSwitchesModes) {
  Setup9600(UART_FCR_ENABLE_FIFO);
  Receive("abc");
  W(UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_CLEAR_RCVR);
  EXPECT_EQ(R(UART_LSR) & UART_LSR_DR, 0);
  Receive("d");
  W(UART_FCR, 0);  // FIFOs off: cleared, IIR without FIFO bits
  EXPECT_EQ(R(UART_LSR) & UART_LSR_DR, 0);
  EXPECT_EQ(R(UART_IIR), UART_IIR_NO_INT);
  Receive("e");
  EXPECT_EQ(R(UART_RX), 'e');
}

TEST(Uart16750, SixtyFourByteFifoWithItsBit) {
  MachineConfig config;
  config.uarts[0] = UartVariant::k16750;
  Machine m(config);
  ScriptedPeer peer(m.events(), m.cable(1));
  m.Out(kBase + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_ENABLE_64);
  EXPECT_EQ(m.In(kBase + UART_IIR) & 0xE0, 0xE0);
  EXPECT_EQ(m.uart(1).fifo_capacity(), 64u);
  peer.Send(std::string(64, 'q'));
  m.events().AdvanceTo(64 * kFrame9600 + 1);
  EXPECT_EQ(m.In(kBase + UART_LSR) & UART_LSR_OE, 0);
  EXPECT_EQ(m.uart(1).rx_fifo_level(), 64u);
}

TEST(UartVariantNames, ParseAndName) {
  for (UartVariant v : {UartVariant::kAbsent, UartVariant::k8250, UartVariant::k16450, UartVariant::k16550,
                        UartVariant::k16550A, UartVariant::k16650, UartVariant::k16750}) {
    UartVariant parsed;
    ASSERT_TRUE(ParseUartVariant(UartVariantName(v), &parsed));
    EXPECT_EQ(parsed, v);
  }
  UartVariant parsed;
  EXPECT_TRUE(ParseUartVariant("16550a", &parsed));
  EXPECT_EQ(parsed, UartVariant::k16550A);
  EXPECT_FALSE(ParseUartVariant("16551", &parsed));
}

}  // namespace
}  // namespace vantor::machine
