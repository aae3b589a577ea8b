// Port configuration register by register, its failures, and the register
// dump.
#include <string>
#include <vector>

#include "platform/uart_regs.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

using machine::FrameFormat;
using machine::Machine;
using machine::MachineConfig;
using machine::Parity;

// Opens simulated serial ports through OpenCOMPort and compares the UART registers, the 8259 mask,
// the interrupt vectors and the debug dump with exact values. A hook called at each platform
// operation lets the tests watch registers change during the opening, or spoil one at a chosen
// step to force a failure. A successful opening leaves the port's handler installed and its
// interrupt line unmasked; the failure tests check that both are put back. The vectors and the
// mask are shared machine state, so tests that open several times reset the mask where its value
// matters.
const int16_t kStartUp[3] = {1, 1, 2};  // what start-up passes: RX interrupt, trigger 1, DTR RTS OUT2
const uint8_t kDosMask = 0xB8;           // IRQ 3, 4, 5 and 7 masked, as DOS leaves the 8259

class OpenPortTest : public CoreTest {
 protected:
  static MachineConfig FourPorts() {
    MachineConfig config;
    // All four ports exist, so that COM3 and COM4 can be opened at their own base addresses as
    // well.
    config.uarts = {machine::UartVariant::k16550A, machine::UartVariant::k16550A,
                    machine::UartVariant::k16550A, machine::UartVariant::k16550A};
    config.bios_lists = {true, true, true, true};
    config.pic_mask = kDosMask;
    return config;
  }
  OpenPortTest() : CoreTest(FourPorts()) {}

  // Runs the opening inside the simulated machine and keeps its result as a string, so that the
  // tests compare the text and not a pointer.
  std::string Open(int16_t base, int32_t baud, const int16_t* config, const char* setting, int16_t com) {
    std::string result;
    Run([&] { result = OpenCOMPort(base, baud, config, setting, com); });
    return result;
  }
  // Registers without read side effects.
  uint8_t Reg(int com, uint8_t offset) { return uart(com).Read(offset); }
};

TEST_F(OpenPortTest, StartUpSettingsRegisterByRegister) {
  DebugFlag = 1;
  // Interrupts stay off from the first step to the last.
  std::vector<bool> flag_changes;
  bool done = false;
  // Records the interrupt flag only when it differs from the last state seen. The hook stays in
  // place while it returns true and is removed once it returns false.
  EveryOperation([this, &flag_changes, &done] {
    bool on = machine().interrupt_flag();
    if (flag_changes.empty() || flag_changes.back() != on) flag_changes.push_back(on);
    return !done;
  });
  ASSERT_EQ(Open(0x3F8, 9600, kStartUp, "8N1", 1), "ok");
  done = true;
  // One off state followed by one on state means the interrupts were not enabled for a moment in
  // between. A gap would show as false, true, false, true.
  EXPECT_EQ(flag_changes, (std::vector<bool>{false, true}));

  // The UART divides 115200 by this value to get the bit rate: 115200 / 9600 is 12, or 0x0C.
  EXPECT_EQ(uart(1).divisor(), 0x0C);
  EXPECT_EQ(Reg(1, UART_LCR), 0x03);
  EXPECT_EQ(Reg(1, UART_IER), UART_IER_RDI);
  EXPECT_EQ(Reg(1, UART_MCR), UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
  EXPECT_TRUE(uart(1).fifo_enabled());
  // Clearing bit 4 opens IRQ 4 and leaves the other lines masked: 0xB8 becomes 0xA8, the PIC value
  // in the dump below.
  EXPECT_EQ(machine().pic().imr(), kDosMask & 0xEF);
  EXPECT_EQ(machine().GetVector(0x0C), &INCOM1);
  EXPECT_EQ(oldisr1, Machine::DefaultHandler());
  EXPECT_TRUE(machine().interrupt_flag());
  EXPECT_EQ(pc_.cable(1).pc_format(), FrameFormat{});  // 9600 8N1
  EXPECT_TRUE(pc_.cable(1).dtr());
  EXPECT_TRUE(pc_.cable(1).rts());
  // IIR 0xc1 means the FIFOs are on and no interrupt is pending; LSR 0x60 means the transmitter is
  // empty. FCR cannot be read back from a 16550, since its address reads as IIR.
  EXPECT_EQ(Console(),
            " PIC=0xa8"
            "\n DIVH=0x0,DIVL=0xc,IER=0x1,FCR=0x7\n"
            " LCR=0x3,MCR=0xb,SCR=0x0;"
            "\n IIR=0xc1,LSR=0x60,MSR=0x0; \n");

  // The board port, on top: its own line and vector, COM1's left as they are.
  machine().clear_console();
  DebugFlag = 0;
  ASSERT_EQ(Open(0x2F8, 9600, kStartUp, "8N1", 2), "ok");
  // Both openings show in the mask: 0xB8 loses bit 4 for COM1 and then bit 3 for COM2, which
  // leaves 0xA0.
  EXPECT_EQ(machine().pic().imr(), kDosMask & 0xEF & 0xF7);
  EXPECT_EQ(machine().GetVector(0x0B), &INCOM2);
  EXPECT_EQ(machine().GetVector(0x0C), &INCOM1);
  EXPECT_EQ(oldisr2, Machine::DefaultHandler());
  EXPECT_EQ(Console(), "");  // no dump without the debug switch
}

// The first 8259 maps IRQ n to vector 8 + n, and its mask bit is 1 << n. COM3 on IRQ 7 therefore
// has vector 0x0F and bit 0x80, and COM4 on IRQ 5 has 0x0D and 0x20.
TEST_F(OpenPortTest, EachPortNumberItsHandlerVectorAndLine) {
  struct Case {
    int16_t com;
    int16_t base;
    uint8_t vector;
    InterruptHandler handler;
    InterruptHandler* saved;
    uint8_t line_bit;
  };
  const Case cases[] = {
      {1, 0x3F8, 0x0C, INCOM1, &oldisr1, 0x10},
      {2, 0x2F8, 0x0B, INCOM2, &oldisr2, 0x08},
      {3, 0x3E8, 0x0F, INCOM3, &oldisr3, 0x80},
      {4, 0x2E8, 0x0D, INCOM4, &oldisr4, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "COM" << c.com);
    // Masks again the line the previous case opened; otherwise the comparison below would find
    // more than one bit cleared.
    machine().pic().Write(PIC_MASK, kDosMask);
    ASSERT_EQ(Open(c.base, 9600, kStartUp, "8N1", c.com), "ok");
    EXPECT_EQ(machine().GetVector(c.vector), c.handler);
    EXPECT_EQ(*c.saved, Machine::DefaultHandler());
    EXPECT_EQ(machine().pic().imr(), kDosMask & ~c.line_bit);
  }
}

TEST_F(OpenPortTest, BitRateToDivisor) {
  struct Case {
    int32_t baud;
    uint16_t divisor;
  };
  // Rates in the table give 115200 / rate, such as 600 to 192 (0xC0). The last three, 300, 14400
  // and 0, are not supported and fall back to the divisor of 9600 instead of being refused.
  const Case cases[] = {
      {600, 0xC0},   {1200, 0x60},  {2400, 0x30},  {4800, 0x18},   {9600, 0x0C},  {19200, 0x06},
      {38400, 0x03}, {57600, 0x02}, {115200, 0x01}, {300, 0x0C},   {14400, 0x0C}, {0, 0x0C},
  };
  DebugFlag = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.baud << " bit/s");
    machine().clear_console();
    ASSERT_EQ(Open(0x3F8, c.baud, kStartUp, "8N1", 1), "ok");
    EXPECT_EQ(uart(1).divisor(), c.divisor);
    // The rate on the cable follows the divisor and not the request, so asking for 300 gives 9600
    // here.
    EXPECT_EQ(pc_.cable(1).pc_format().bit_rate, 115200u / c.divisor);
    char fields[40];
    std::snprintf(fields, sizeof fields, "DIVH=0x0,DIVL=0x%x,", c.divisor);
    EXPECT_NE(Console().find(fields), std::string::npos) << Console();
  }
}

TEST_F(OpenPortTest, FrameFormatOneFieldAtATime) {
  struct Case {
    const char* setting;
    std::vector<uint8_t> lcr;  // every value line control took, in order
    FrameFormat format;
  };
  // The first value sets the divisor latch bit, then come parity, stop bits and word length. For
  // 7E2 that is 0x18, then 0x04 added, then 0x02 added. A step that adds nothing leaves no entry:
  // 8O1 has one stop bit and goes straight from 0x08 to 0x0B.
  const Case cases[] = {
      {"7E2", {0x80, 0x18, 0x1C, 0x1E}, {9600, 7, Parity::kEven, 2}},
      {"8O1", {0x80, 0x08, 0x0B}, {9600, 8, Parity::kOdd, 1}},
      {"8N1", {0x80, 0x00, 0x03}, {9600, 8, Parity::kNone, 1}},
      {"5N2", {0x80, 0x00, 0x04}, {9600, 5, Parity::kNone, 2}},
      {"6X9", {0x80, 0x00, 0x01}, {9600, 6, Parity::kNone, 1}},  // unknown: no parity, 1 stop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // A known starting value, so that the first write shows as a change. It also shows that the
    // old format is dropped: the latch step gives 0x80, not 0x83.
    machine().uart(1).Write(UART_LCR, 0x03);
    std::vector<uint8_t> seen;
    uint8_t last = Reg(1, UART_LCR);
    bool done = false;
    EveryOperation([&] {
      uint8_t now = Reg(1, UART_LCR);
      // Values are sampled once per operation, and a repeated value is not recorded.
      if (now != last) seen.push_back(now);
      last = now;
      return !done;
    });
    ASSERT_EQ(Open(0x3F8, 9600, kStartUp, c.setting, 1), "ok");
    done = true;
    pc_.RunFor(machine::kMicrosecond);
    EXPECT_EQ(seen, c.lcr);
    EXPECT_EQ(pc_.cable(1).pc_format(), c.format);
  }
}

TEST_F(OpenPortTest, ConfigCodesToInterruptEnableFifoAndModemControl) {
  struct Case {
    int16_t config[3];
    uint8_t ier, fcr, mcr;
  };
  // The codes select interrupt enable, FIFO trigger level and modem control, in that order.
  // Unknown ones get a default: interrupt codes 0 and 9 act as 1, trigger levels 0 and 16 as 8
  // (0x87), and modem code 9 as 2 (0x0B).
  const Case cases[] = {
      {{1, 1, 2}, 0x01, 0x07, 0x0B}, {{2, 4, 0}, 0x02, 0x47, 0x1B}, {{3, 8, 1}, 0x03, 0x87, 0x0F},
      {{0, 14, 3}, 0x01, 0xC7, 0x09}, {{9, 0, 4}, 0x01, 0x87, 0x03}, {{1, 16, 5}, 0x01, 0x87, 0x08},
      {{1, 1, 6}, 0x01, 0x07, 0x01},  {{1, 1, 7}, 0x01, 0x07, 0x0A}, {{1, 1, 9}, 0x01, 0x07, 0x0B},
  };
  DebugFlag = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "config " << c.config[0] << "," << c.config[1] << ","
                                      << c.config[2]);
    machine().clear_console();
    ASSERT_EQ(Open(0x3F8, 9600, c.config, "8N1", 1), "ok");
    EXPECT_EQ(Reg(1, UART_IER), c.ier);
    EXPECT_EQ(Reg(1, UART_MCR), c.mcr);
    char fields[60];
    // The FIFO control value is checked through the dump, because the register itself is
    // write-only.
    std::snprintf(fields, sizeof fields, "IER=0x%x,FCR=0x%x\n LCR=0x3,MCR=0x%x,", c.ier, c.fcr, c.mcr);
    EXPECT_NE(Console().find(fields), std::string::npos) << Console();
    // Loopback (MCR bit 4) keeps DTR and RTS off the line.
    bool loop = c.mcr & UART_MCR_LOOP;
    EXPECT_EQ(pc_.cable(1).dtr(), !loop && (c.mcr & UART_MCR_DTR));
    EXPECT_EQ(pc_.cable(1).rts(), !loop && (c.mcr & UART_MCR_RTS));
  }
}

// A register that does not hold what was written: the first time `reg`
// reads `when`, it turns into `becomes` (an injected hardware fault).
enum class Faulty { kNone, kLcr, kMcr, kIer, kPicMask };
// One injected failure and what the opening must answer. In the parity row, for example, line
// control turns from 0x18 to 0x08 as soon as it reads 0x18, so even parity has become odd when the
// opening checks it.
struct FailureCase {
  const char* name;
  int16_t base;
  const char* setting;
  Faulty reg;
  uint8_t when, becomes;
  const char* result;
  uint8_t mask_after;  // the 8259 mask once OpenCOMPort has returned
};
// Lets the test framework print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class OpenPortFailure : public OpenPortTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Called at each operation until it returns false: true means the awaited value has not appeared
  // yet. The fault therefore strikes once, and what the opening writes afterwards while undoing
  // its work is left alone.
  bool Inject(const FailureCase& c) {
    Machine& m = machine();
    machine::Uart16550& u = uart(1);
    switch (c.reg) {
      case Faulty::kNone:
        return false;
      case Faulty::kLcr:
      case Faulty::kMcr: {
        uint8_t offset = c.reg == Faulty::kLcr ? UART_LCR : UART_MCR;
        if (u.Read(offset) != c.when) return true;
        u.Write(offset, c.becomes);
        return false;
      }
      case Faulty::kIer:
        // While the divisor latch bit is set, this offset reads the high byte of the divisor.
        // Without the first test that byte could be taken for the interrupt enable value.
        if ((u.Read(UART_LCR) & UART_LCR_DLAB) || u.Read(UART_IER) != c.when) return true;
        u.Write(UART_IER, c.becomes);
        return false;
      case Faulty::kPicMask:
        if (m.pic().imr() != c.when) return true;
        m.pic().Write(PIC_MASK, c.becomes);
        return false;
    }
    return false;
  }
};

TEST_P(OpenPortFailure, GivesBackWhatItChangedAndEnablesInterrupts) {
  const FailureCase& c = GetParam();
  // With the debug switch on a successful opening would print the dump, so the empty console below
  // really shows that the failure skipped it.
  DebugFlag = 1;
  EveryOperation([this, &c] { return Inject(c); });
  EXPECT_EQ(Open(c.base, 9600, kStartUp, c.setting, 1), c.result);
  EXPECT_TRUE(machine().interrupt_flag());
  // Holds for the early failures as well as for those after the handler was installed.
  EXPECT_EQ(machine().GetVector(0x0C), Machine::DefaultHandler());
  EXPECT_EQ(machine().pic().imr(), c.mask_after);
  EXPECT_EQ(Console(), "");  // no dump after a failure
}

// The steps in order: divisor, parity, stop bits, word length, modem
// control, 8259 mask, interrupt enable. Only the last two come after the
// line has been unmasked.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenPortFailure,
    ::testing::Values(
        FailureCase{"no_uart", 0x280, "8N1", Faulty::kNone, 0, 0, "errore in DIVL", kDosMask},
        FailureCase{"parity", 0x3F8, "8E1", Faulty::kLcr, 0x18, 0x08, "errore in LCR->parity settings",
                    kDosMask},
        FailureCase{"stop_bits", 0x3F8, "8N2", Faulty::kLcr, 0x04, 0x00, "errore in LCR->stop bit ",
                    kDosMask},
        FailureCase{"word_length", 0x3F8, "7N1", Faulty::kLcr, 0x02, 0x00, "errore in LCR->word length",
                    kDosMask},
        FailureCase{"modem_control", 0x3F8, "8N1", Faulty::kMcr, 0x0B, 0x09, "errore in MCR", kDosMask},
        // The fault drops bit 7 of what was written; bit 4 is set again.
        FailureCase{"pic_mask", 0x3F8, "8N1", Faulty::kPicMask, kDosMask & 0xEF, 0x28, "errore in PIC",
                    0x38},
        FailureCase{"interrupt_enable", 0x3F8, "8N1", Faulty::kIer, 0x01, 0x00, "errore in IER",
                    kDosMask}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Undoing means restoring the line's earlier state, not masking it: IRQ 4 was open before the
// call, so bit 4 must stay 0. The cases above start with it masked and end with it masked.
TEST_F(OpenPortTest, FailureLeavesALineThatWasAlreadyUnmaskedAsItWas) {
  machine().pic().Write(PIC_MASK, 0x00);
  EveryOperation([this] {
    // Waits until the interrupt enable value 0x01 is in place, which is after the unmasking, and
    // then clears it so that the last check fails.
    if ((Reg(1, UART_LCR) & UART_LCR_DLAB) || Reg(1, UART_IER) != 0x01) return true;
    uart(1).Write(UART_IER, 0x00);
    return false;
  });
  EXPECT_EQ(Open(0x3F8, 9600, kStartUp, "8N1", 1), "errore in IER");
  EXPECT_EQ(machine().pic().imr(), 0x00);
  EXPECT_EQ(machine().GetVector(0x0C), Machine::DefaultHandler());
}

TEST_F(OpenPortTest, PortNumberOutsideOneToFourTouchesNoVectorNorMask) {
  struct Case {
    int16_t com;
    uint8_t mask;
    const char* result;
  };
  // Nothing is unmasked, so the check compares the mask with 0.
  const Case cases[] = {{5, kDosMask, "errore in PIC"}, {0, kDosMask, "errore in PIC"}, {5, 0x00, "ok"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "com " << c.com << " mask " << int(c.mask));
    machine().pic().Write(PIC_MASK, c.mask);
    EXPECT_EQ(Open(0x3F8, 9600, kStartUp, "8N1", c.com), c.result);
    EXPECT_TRUE(machine().interrupt_flag());
    // The mask must be unchanged after success as well as after failure.
    EXPECT_EQ(machine().pic().imr(), c.mask);
    for (uint8_t vector : {0x0C, 0x0B, 0x0F, 0x0D}) {
      EXPECT_EQ(machine().GetVector(vector), Machine::DefaultHandler()) << int(vector);
    }
    // A null pointer here means no earlier handler was saved, so the vector step was skipped and
    // not done and then undone.
    EXPECT_EQ(oldisr1, nullptr);
    EXPECT_EQ(oldisr3, nullptr);
  }
}

}  // namespace
}  // namespace vantor::testing
