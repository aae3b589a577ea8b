// Reception: the handlers, the receive buffers and their clearing, the
// searches, and the ports given back at the end.
#include <string>

#include "platform/uart_regs.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

using machine::FrameFormat;
using machine::kMillisecond;
using machine::Machine;
using machine::MachineConfig;
using machine::Parity;
using machine::ScriptedPeer;
using machine::UartVariant;

uint8_t FlagsByte(const volatile T_SerialErrors& flags) {
  return *reinterpret_cast<const volatile byte*>(&flags);
}

class ReceiveTest : public CoreTest {
 protected:
  void SetUp() override { OpenPorts(); }
};

TEST_F(ReceiveTest, FifoBurstStoredInOrderWithinOneInterrupt) {
  uint64_t interrupts = 0;
  size_t waiting = 0;
  Run([&] {
    DisableInterrupts();
    player_.Send("R\x01\x0A");
    board_.Send("A1\r");
    DelayMs(10);  // all six bytes arrive while interrupts are off
    waiting = uart(1).rx_fifo_level() + uart(2).rx_fifo_level();
    interrupts = machine().interrupts_delivered();
    EnableInterrupts();
    interrupts = machine().interrupts_delivered() - interrupts;
  });
  EXPECT_EQ(waiting, 6u);
  EXPECT_EQ(interrupts, 2u);  // one per port
  EXPECT_EQ(RxText(1), "R\x01\x0A");
  EXPECT_EQ(RxText(2), "A1\r");
  EXPECT_EQ(machine().pic().isr(), 0);  // both acknowledged
  EXPECT_EQ(machine().spurious_interrupts(), 0u);
}

TEST_F(ReceiveTest, CountWrapsToZeroAtTheFiveHundredTwelfthByte) {
  std::string first(511, '\0');
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>('a' + i % 26);
  board_.Send(first);
  Run([] { DelayMs(600); });
  EXPECT_EQ(IndexRXCOM2, 511);
  EXPECT_EQ(RxText(2), first);

  board_.Send("#");
  Run([] { DelayMs(5); });
  EXPECT_EQ(COM2RXBuf[511], '#');
  EXPECT_EQ(IndexRXCOM2, 0);

  board_.Send("$");
  Run([] { DelayMs(5); });
  EXPECT_EQ(COM2RXBuf[0], '$');
  EXPECT_EQ(IndexRXCOM2, 1);
  EXPECT_EQ(COM2RXBuf[1], 'b');  // older bytes stay beyond the count
}

TEST_F(ReceiveTest, LineErrorsOfStoredBytesSetTheFlags) {
  struct Case {
    const char* name;
    const char* setting;     // the port's frame format
    FrameFormat peer;        // the player's
    bool send_break;         // else the byte 'A'
    uint8_t stored;
    uint8_t flags;           // SerialCOM1 afterwards
  };
  const int16_t config[3] = {1, 1, 2};
  const Case cases[] = {
      {"clean byte", "8N1", {9600, 8, Parity::kNone, 1}, false, 'A', 0x00},
      // Parity and the error in the receiver FIFO that the byte brings.
      {"odd parity on an even line", "8E1", {9600, 8, Parity::kOdd, 1}, false, 'A', 0x02 | 0x10},
      // A break arrives as a zero byte with break and framing error.
      {"break", "8N1", {9600, 8, Parity::kNone, 1}, true, 0x00, 0x08 | 0x04 | 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetInterfaceState();
    GetCOMAddresses(COMAddr);
    Run([&] { ASSERT_STREQ(OpenCOMPort(COMAddr[0], 9600, config, c.setting, 1), "ok"); });
    player_.SetFormat(c.peer);
    if (c.send_break) {
      player_.cable().PeerSendBreak(5 * kMillisecond);
    } else {
      player_.Send("A");
    }
    Run([] { DelayMs(10); });
    EXPECT_EQ(RxText(1), std::string(1, static_cast<char>(c.stored)));
    EXPECT_EQ(FlagsByte(SerialCOM1), c.flags);
    EXPECT_EQ(FlagsByte(SerialCOM2), 0);
  }
}

TEST_F(ReceiveTest, HandlerWithNothingPendingStillAcknowledges) {
  machine().pic().SetIrq(4, true);
  machine().pic().Acknowledge();  // IRQ 4 in service, the UART has nothing
  machine().pic().SetIrq(4, false);
  ASSERT_EQ(machine().pic().isr(), 0x10);
  const uint8_t mask = machine().pic().imr();
  Run([] {
    DisableInterrupts();
    INCOM1();
    EnableInterrupts();
  });
  EXPECT_EQ(machine().pic().isr(), 0);
  EXPECT_EQ(IndexRXCOM1, 0);
  EXPECT_EQ(FlagsByte(SerialCOM1), 0);
  EXPECT_EQ(machine().pic().imr(), mask);  // the mask is not written
}

// A 16450 has no FIFO: a second byte before the first is read overruns it.
class OverrunTest : public CoreTest {
 protected:
  static MachineConfig Chip16450() {
    MachineConfig config;
    config.uarts[0] = UartVariant::k16450;
    return config;
  }
  OverrunTest() : CoreTest(Chip16450()) {}
};

TEST_F(OverrunTest, LineStatusErrorWithoutDataSetsTheFlagAndStoresNothing) {
  OpenPorts();
  Run([&] {
    DisableInterrupts();
    player_.Send("ab");
    DelayMs(5);                        // 'b' overruns 'a'
    (void)InPortB(COMAddr[0] + UART_RX);  // 'b' taken behind the handler's back
    // Line status interrupts on: the overrun alone raises the interrupt.
    OutPortB(COMAddr[0] + UART_IER, UART_IER_RDI | UART_IER_RLSI);
    EnableInterrupts();
  });
  EXPECT_EQ(FlagsByte(SerialCOM1), 0x01);  // overrun_error
  EXPECT_EQ(IndexRXCOM1, 0);
  EXPECT_EQ(COM1RXBuf[0], 0);
  EXPECT_EQ(machine().pic().isr(), 0);
}

// COM3 and COM4 are never opened by the bridge; their handlers serve their
// own buffers. Here they sit on IRQ 7 and 5, the lines the opening unmasks.
class OtherPortsTest : public CoreTest {
 protected:
  static MachineConfig FourPorts() {
    MachineConfig config;
    config.uarts = {UartVariant::k16550A, UartVariant::k16550A, UartVariant::k16550A,
                    UartVariant::k16550A};
    config.bios_lists = {true, true, true, true};
    config.irqs = {4, 3, 7, 5};
    return config;
  }
  OtherPortsTest() : CoreTest(FourPorts()) {}
};

TEST_F(OtherPortsTest, HandlersOfComThreeAndFourFillTheirOwnBuffers) {
  struct Case {
    int com;
    volatile T_SerialErrors* flags;
  };
  const Case cases[] = {{3, &SerialCOM3}, {4, &SerialCOM4}};
  const int16_t config[3] = {1, 1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "COM" << c.com);
    ScriptedPeer peer(machine().events(), pc_.cable(c.com));
    peer.SetFormat(FrameFormat{9600, 8, Parity::kOdd, 1});  // a parity error in every byte
    uint64_t interrupts = machine().interrupts_delivered();
    Run([&] {
      GetCOMAddresses(COMAddr);
      ASSERT_STREQ(OpenCOMPort(COMAddr[c.com - 1], 9600, config, "8E1", static_cast<int16_t>(c.com)),
                   "ok");
      peer.Send("xyz");
      DelayMs(10);
    });
    EXPECT_EQ(machine().interrupts_delivered() - interrupts, 3u);
    EXPECT_EQ(RxText(c.com), "xyz");
    EXPECT_EQ(FlagsByte(*c.flags) & 0x02, 0x02);
    EXPECT_EQ(IndexRXCOM1 | IndexRXCOM2, 0);
    EXPECT_EQ(FlagsByte(SerialCOM1) | FlagsByte(SerialCOM2), 0);
    EXPECT_EQ(machine().spurious_interrupts(), 0u);
  }
}

TEST_F(CoreTest, SearchesLookOnlyBelowTheCount) {
  struct Case {
    const char* name;
    int port;           // 1 or 2
    int16_t count;
    int position;       // where the byte sits
    char wanted;
    byte found;
  };
  const Case cases[] = {
      {"count 0, byte at 0", 1, 0, 0, 'R', 0},
      {"byte at 300 of 400", 2, 400, 300, 'F', 1},
      {"first byte", 1, 1, 0, 0x01, 1},
      {"last byte below the count", 2, 512 - 1, 510, 'N', 1},
      {"byte just at the count", 2, 300, 300, 'N', 0},
      {"byte value above 0x7F", 1, 10, 9, '\xFE', 1},
  };
  for (const Case& c : cases) {
    ResetInterfaceState();
    volatile byte* buffer = c.port == 1 ? COM1RXBuf : COM2RXBuf;
    for (int i = 0; i < RX_BUFFER_SIZE; ++i) buffer[i] = '.';
    buffer[c.position] = static_cast<byte>(c.wanted);
    (c.port == 1 ? IndexRXCOM1 : IndexRXCOM2) = c.count;
    byte found = 2;
    Run([&] { found = c.port == 1 ? SearchCharCOM1(c.wanted) : SearchCharCOM2(c.wanted); });
    EXPECT_EQ(found, c.found) << c.name;
    // The other port's buffer is never searched.
    byte other = 2;
    Run([&] { other = c.port == 1 ? SearchCharCOM2(c.wanted) : SearchCharCOM1(c.wanted); });
    EXPECT_EQ(other, 0) << c.name;
  }
}

TEST_F(ReceiveTest, ResetEmptiesBothPortsAndLeavesTheRest) {
  for (volatile byte* buffer : {COM1RXBuf, COM2RXBuf, COM3RXBuf, COM4RXBuf}) {
    for (int i = 0; i < RX_BUFFER_SIZE; ++i) buffer[i] = 0x55;
  }
  __builtin_memset(COM1TXBuf, 0x66, sizeof COM1TXBuf);
  __builtin_memset(COM2TXBuf, 0x77, sizeof COM2TXBuf);
  __builtin_memset(LDPTXBufBackup, 0x88, sizeof LDPTXBufBackup);
  IndexRXCOM1 = 10;
  IndexRXCOM2 = 20;
  IndexRXCOM3 = 30;
  IndexRXCOM4 = 40;
  IndexTXCOM1 = 11;
  IndexTXCOM2 = 3;
  IndexLDPTXBak = 12;
  Run([] { ResetCOMBuffers(); });
  for (int i = 0; i < RX_BUFFER_SIZE; ++i) {
    ASSERT_EQ(COM1RXBuf[i] | COM2RXBuf[i] | COM1TXBuf[i] | COM2TXBuf[i], 0) << i;
    ASSERT_EQ(COM3RXBuf[i] & COM4RXBuf[i], 0x55) << i;
    ASSERT_EQ(LDPTXBufBackup[i], 0x88) << i;
  }
  EXPECT_EQ(IndexRXCOM1 | IndexRXCOM2 | IndexTXCOM1 | IndexTXCOM2, 0);
  EXPECT_EQ(IndexRXCOM3, 30);
  EXPECT_EQ(IndexRXCOM4, 40);
  EXPECT_EQ(IndexLDPTXBak, 12);
  EXPECT_TRUE(machine().interrupt_flag());
}

TEST_F(ReceiveTest, ClearKeepsAByteThatArrivesWhileClearing) {
  struct Case {
    int com;
    void (*clear)(void);
  };
  const Case cases[] = {{1, ClearRXCOM1}, {2, ClearRXCOM2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "COM" << c.com);
    (c.com == 1 ? player_ : board_).Send("old message\r");
    Run([] { DelayMs(20); });
    ASSERT_EQ(RxText(c.com), "old message\r");
    // The next byte reaches the UART at the clear's first platform operation.
    EveryOperation([this, &c] {
      uart(c.com).ReceiveFrame('Z', 0);
      return false;
    });
    Run(c.clear);
    pc_.RunFor(kMillisecond);
    EXPECT_EQ(RxText(c.com), "Z");
    volatile byte* buffer = c.com == 1 ? COM1RXBuf : COM2RXBuf;
    for (int i = 1; i < RX_BUFFER_SIZE; ++i) ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_TRUE(machine().interrupt_flag());
    Run(c.clear);
    EXPECT_EQ(RxText(c.com), "");
  }
}

TEST_F(ReceiveTest, RestoreGivesTheVectorsBackAndStopsReception) {
  ASSERT_EQ(machine().pic().imr(), 0xB8 & 0xE7);  // the BIOS mask with IRQ 4 and 3 open
  ASSERT_EQ(machine().GetVector(0x0C), &INCOM1);
  Run([] { RestoreCOMPorts(); });
  EXPECT_EQ(machine().GetVector(0x0C), Machine::DefaultHandler());
  EXPECT_EQ(machine().GetVector(0x0B), Machine::DefaultHandler());
  EXPECT_EQ(machine().pic().imr(), 0xB8);
  EXPECT_EQ(uart(1).Read(UART_IER), 0);
  EXPECT_EQ(uart(2).Read(UART_IER), 0);
  // The rest stays as the opening left it: DTR and RTS on, 9600 8N1.
  EXPECT_TRUE(pc_.cable(1).dtr() && pc_.cable(2).dtr());
  EXPECT_EQ(uart(1).Read(UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  EXPECT_EQ(pc_.cable(2).pc_format(), FrameFormat{});

  uint64_t interrupts = machine().interrupts_delivered();
  player_.Send("R\r");
  board_.Send("F00166N\r");
  Run([] { DelayMs(50); });
  EXPECT_EQ(IndexRXCOM1, 0);
  EXPECT_EQ(IndexRXCOM2, 0);
  EXPECT_EQ(machine().interrupts_delivered(), interrupts);
  EXPECT_EQ(machine().spurious_interrupts(), 0u);
}

}  // namespace
}  // namespace vantor::testing
