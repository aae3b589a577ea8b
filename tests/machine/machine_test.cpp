// The machine behind the platform layer: interrupt delivery at operation
// boundaries, the vector table, the BIOS data area, time and idle
// fast-forward, keys, speaker, console, host mode and determinism.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/emu/demo/demo_program.h"
#include "platform/emu/emulated_pc.h"
#include "platform/machine/scripted_peer.h"
#include "platform/platform.h"
#include "platform/uart_regs.h"
#include "tests/machine/noexcept_program.h"

namespace vantor::machine {
namespace {

// Ten bits at 9600 bit/s are 1,041,666.67 ns, rounded to the nearest nanosecond.
constexpr Nanos kFrame9600 = 1'041'667;

// What the handlers below saw; handlers are plain functions, as on the PC.
std::vector<std::string> g_trace;
// One entry time for each run of TraceHandler; SlowCom1Handler records none.
std::vector<Nanos> g_times;
int g_depth_seen = 0;

// The handlers take no arguments, so they reach the machine through this. It is used here only
// from handlers and from programs inside Run.
Machine& M() { return *emu::CurrentMachine(); }

// Records the entry, the bytes read and the exit, so one byte 'x' on COM1 leaves "enter com1",
// "x", "leave com1". It reads until the receiver is empty, then sends the end of interrupt;
// without that the PIC would keep the line in service and hold back further requests of the same
// or lower priority.
void TraceHandler(const char* name, uint16_t base) {
  g_trace.push_back(std::string("enter ") + name);
  g_times.push_back(M().Now());
  g_depth_seen = M().interrupt_depth();
  EXPECT_FALSE(M().interrupt_flag());
  while (InPortB(static_cast<uint16_t>(base + UART_LSR)) & UART_LSR_DR) {
    g_trace.push_back(std::string(1, static_cast<char>(InPortB(base))));
  }
  OutPortB(PIC_COMMAND, PIC_EOI);
  g_trace.push_back(std::string("leave ") + name);
}

void Com2Handler() { TraceHandler("com2", 0x2F8); }

// Holds the CPU until COM2's byte has arrived, so its interrupt is due
// while this one runs.
void SlowCom1Handler() {
  g_trace.push_back("enter com1");
  // The reads themselves move virtual time on, so COM2's byte arrives while this loop polls for
  // it.
  while (!(InPortB(0x2F8 + UART_LSR) & UART_LSR_DR)) {
  }
  (void)InPortB(0x3F8);
  // From here the PIC is free to pass on COM2's request, but the interrupt flag is still clear, so
  // "leave com1" must be recorded first.
  OutPortB(PIC_COMMAND, PIC_EOI);
  g_trace.push_back("leave com1");
}

void Com1Handler() { TraceHandler("com1", 0x3F8); }

// OUT2 connects the UART's interrupt output to the PIC, so without it no request gets through.
// Enabling the FIFO with no trigger bits leaves the trigger level at one byte. The caller still
// has to install a vector and unmask the line.
void OpenForInterrupts(uint16_t base) {
  OutPortB(static_cast<uint16_t>(base + UART_FCR), UART_FCR_ENABLE_FIFO);
  OutPortB(static_cast<uint16_t>(base + UART_MCR), UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS);
  OutPortB(static_cast<uint16_t>(base + UART_IER), UART_IER_RDI);
}

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : com1_(pc_.machine().events(), pc_.cable(1)), com2_(pc_.machine().events(), pc_.cable(2)) {
    // The handlers write to globals, which outlive a test, so each test starts by emptying them.
    g_trace.clear();
    g_times.clear();
    g_depth_seen = 0;
  }
  // Declared before the peers, which are attached to its cables.
  emu::EmulatedPC pc_;
  ScriptedPeer com1_;
  ScriptedPeer com2_;
};

TEST_F(MachineTest, HandlerRunsAtTheFirstBoundaryAfterTheRequestWithTheFlagClear) {
  com1_.SendAt(5 * kMillisecond, "x");
  int polls_before_entry = -1;
  pc_.Run([&] {
    SetVect(0x0C, Com1Handler);
    OpenForInterrupts(0x3F8);
    // A zero bit unmasks a line: 0xEF opens IRQ 4 alone.
    OutPortB(PIC_MASK, 0xEF);
    int polls = 0;
    while (g_trace.empty()) {
      (void)ClockTicks();  // the handler runs inside one of these
      ++polls;
    }
    polls_before_entry = polls;
  });
  ASSERT_EQ(g_trace, (std::vector<std::string>{"enter com1", "x", "leave com1"}));
  EXPECT_EQ(g_depth_seen, 1);
  Nanos arrival = 5 * kMillisecond + kFrame9600;
  EXPECT_GE(g_times[0], arrival);
  // The byte is complete at 5 ms plus one frame, about 6.04 ms. The handler may enter at most one
  // operation later, since requests are looked at between operations.
  EXPECT_LE(g_times[0], arrival + pc_.machine().config().operation_cost);
  EXPECT_GT(polls_before_entry, 0);
  EXPECT_TRUE(pc_.machine().interrupt_flag());
  EXPECT_EQ(pc_.machine().interrupt_depth(), 0);
}

TEST_F(MachineTest, HandlersDoNotNestAHigherPriorityRequestWaitsForTheReturn) {
  com1_.SendAt(1 * kMillisecond, "a");
  // This byte is complete at about 4.04 ms, while the COM1 handler, entered at about 2.04 ms, is
  // still polling for it.
  com2_.SendAt(3 * kMillisecond, "b");  // IRQ 3: higher priority than IRQ 4
  pc_.Run([] {
    SetVect(0x0C, SlowCom1Handler);
    SetVect(0x0B, Com2Handler);
    OpenForInterrupts(0x3F8);
    OpenForInterrupts(0x2F8);
    // 0xE7 unmasks IRQ 3 and IRQ 4. The program then idles until the trace has its five entries,
    // two from the slow handler and three from COM2's.
    OutPortB(PIC_MASK, 0xE7);
    while (g_trace.size() < 5) (void)KeyWaiting();
  });
  EXPECT_EQ(g_trace, (std::vector<std::string>{"enter com1", "leave com1", "enter com2", "b", "leave com2"}));
}

// Delivery is blocked in two ways, by mask and by flag, and the blocks are lifted one at a time.
// The byte can still be seen by polling the line status. Unmasking alone must not run the handler;
// setting the flag must run it before EnableInterrupts returns, so the three trace entries are
// there on the next line.
TEST_F(MachineTest, NoDeliveryWhileTheFlagIsClearOrTheIrqMasked) {
  com1_.SendAt(1 * kMillisecond, "y");
  pc_.Run([] {
    SetVect(0x0C, Com1Handler);
    OpenForInterrupts(0x3F8);
    OutPortB(PIC_MASK, 0xFF);
    DisableInterrupts();
    while (!(InPortB(0x3F8 + UART_LSR) & UART_LSR_DR)) {
    }
    DelayMs(10);
    OutPortB(PIC_MASK, 0xEF);
    EXPECT_TRUE(g_trace.empty());  // pending, but the flag is clear
    EnableInterrupts();            // taken at this boundary
    EXPECT_EQ(g_trace.size(), 3u);
  });
  EXPECT_EQ(g_trace, (std::vector<std::string>{"enter com1", "y", "leave com1"}));
}

TEST_F(MachineTest, MaskedRequestIsTakenWhenUnmasked) {
  com1_.SendAt(1 * kMillisecond, "m");
  pc_.Run([] {
    SetVect(0x0C, Com1Handler);
    OpenForInterrupts(0x3F8);
    OutPortB(PIC_MASK, 0xFF);
    // The byte is in at about 2.04 ms, well within this delay, and its request must stay pending
    // behind the mask.
    DelayMs(5);
    EXPECT_TRUE(g_trace.empty());
    // The flag was never cleared, so the handler runs at the boundary of this very write.
    OutPortB(PIC_MASK, 0xEF);
    EXPECT_EQ(g_trace.size(), 3u);
  });
}

TEST_F(MachineTest, DefaultHandlerSendsEoiAndCountsTheSpuriousInterrupt) {
  com1_.SendAt(1 * kMillisecond, "s");
  InterruptHandler initial = nullptr;
  uint8_t bios_mask = 0;
  pc_.Run([&] {
    // Read before anything is installed, so this is the vector the machine starts with.
    initial = GetVect(0x0C);
    bios_mask = InPortB(PIC_MASK);
    OpenForInterrupts(0x3F8);
    OutPortB(PIC_MASK, 0xEF);
    DelayMs(5);
  });
  EXPECT_EQ(initial, Machine::DefaultHandler());
  EXPECT_EQ(bios_mask, 0xB8);  // the serial lines masked until a program opens them
  // The default handler leaves the byte unread, yet the arrival counts as one interrupt and not as
  // a stream of them. An in-service register of zero shows that the end of interrupt was sent.
  EXPECT_EQ(pc_.machine().spurious_interrupts(), 1u);
  EXPECT_EQ(pc_.machine().pic().isr(), 0u);
}

TEST_F(MachineTest, DelayReceivesByInterruptAlongTheWay) {
  com1_.SendAt(2 * kMillisecond, "dl");
  Nanos start = 0, end = 0;
  pc_.Run([&] {
    SetVect(0x0C, Com1Handler);
    OpenForInterrupts(0x3F8);
    OutPortB(PIC_MASK, 0xEF);
    start = M().Now();
    DelayMs(250);
    end = M().Now();
  });
  // The two interrupts on the way do not lengthen the delay: it lasts its 250 ms and the cost of
  // one operation.
  EXPECT_EQ(end - start, 250 * kMillisecond + pc_.machine().config().operation_cost);
  ASSERT_EQ(g_times.size(), 2u);  // one interrupt per byte at trigger level 1
  // Both handlers enter at the exact end of their frames, so the delay stops at events on its way
  // instead of jumping to its end.
  EXPECT_EQ(g_times[0], 2 * kMillisecond + kFrame9600);
  EXPECT_EQ(g_times[1], 2 * kMillisecond + 2 * kFrame9600);
}

TEST_F(MachineTest, ExitProgramUnwindsFromAHandlerThroughCodeWithoutExceptions) {
  com1_.SendAt(1 * kMillisecond, "e");
  g_exit_status = 42;
  // Would be changed by code running on after the exit; it has to be still zero afterwards.
  g_after_exit = 0;
  EXPECT_EQ(pc_.Run(ExitFromHandlerProgram), 42);
  EXPECT_EQ(g_after_exit, 0);
  // The exit leaves from inside a handler, which never returns. The machine must undo the depth
  // and the cleared flag itself, or the next program would start with interrupts off.
  EXPECT_EQ(pc_.machine().interrupt_depth(), 0);
  EXPECT_TRUE(pc_.machine().interrupt_flag());
  // An exit with status 0 is distinct from a plain return, which gives nullopt.
  EXPECT_EQ(pc_.Run([] { ExitProgram(0); }), 0);
}

TEST(MachineIrqWiring, EachSocketRaisesItsConfiguredLine) {
  struct Case {
    std::array<int, 4> irqs;
    int com;
    uint8_t irr;
  };
  // The expected request register has one bit set, 1 << IRQ: IRQ 4 gives 0x10, IRQ 3 gives 0x08,
  // IRQ 7 gives 0x80 and IRQ 5 gives 0x20.
  const Case cases[] = {
      {{4, 3, 4, 3}, 1, 0x10}, {{4, 3, 4, 3}, 2, 0x08}, {{4, 3, 4, 3}, 3, 0x10},
      {{4, 3, 4, 3}, 4, 0x08}, {{4, 3, 7, 5}, 3, 0x80}, {{4, 3, 7, 5}, 4, 0x20},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    // Puts a UART in all four sockets, so COM3 and COM4 can be tested too.
    config.uarts.fill(UartVariant::k16550A);
    config.irqs = c.irqs;
    Machine m(config);
    ScriptedPeer peer(m.events(), m.cable(c.com));
    uint16_t base = kComBase[c.com - 1];
    m.Out(static_cast<uint16_t>(base + UART_MCR), UART_MCR_OUT2);
    m.Out(static_cast<uint16_t>(base + UART_IER), UART_IER_RDI);
    peer.Send("i");
    m.events().AdvanceTo(2 * kFrame9600);
    // No program is running to take the interrupt, so the request is still pending here.
    EXPECT_EQ(m.pic().irr(), c.irr) << "COM" << c.com;
  }
}

TEST(MachineBios, DataAreaListsThePortsOfTheConfiguration) {
  struct Case {
    std::array<bool, 4> lists;
    uint16_t words[4];
  };
  // The list keeps its positions: with COM1 missing, its word is zero and COM2 stays in the second
  // word.
  const Case cases[] = {
      {{true, true, false, false}, {0x3F8, 0x2F8, 0, 0}},
      {{true, true, true, true}, {0x3F8, 0x2F8, 0x3E8, 0x2E8}},
      {{false, true, false, false}, {0, 0x2F8, 0, 0}},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.bios_lists = c.lists;
    Machine m(config);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.PeekBIOSWord(static_cast<uint16_t>(2 * i)), c.words[i]);
  }
  Machine m;
  // The tick count is 32 bits in two words, low word first. 70000 is 65536 + 4464, so the low word
  // reads 4464 and the high word 1.
  m.events().AdvanceTo(TickTime(70000));
  EXPECT_EQ(m.PeekBIOSWord(0x6C), 70000 & 0xFFFF);
  EXPECT_EQ(m.PeekBIOSWord(0x6E), 70000 >> 16);
}

TEST(MachineTime, TicksFollowThePitRateExactly) {
  struct Case {
    Nanos t;
    int32_t ticks;
  };
  // The rows over long times tell the exact rate from the rounded 18.2 ticks a second: that would
  // give 3276 ticks after 180 s and 65520 after an hour, not 3277 and 65543.
  const Case cases[] = {
      {0, 0},
      {54'925'000, 0},  // a tick is 54.9254 ms
      {54'926'000, 1},
      {kSecond, 18},
      {180 * kSecond, 3277},
      {3600 * kSecond, 65543},
  };
  for (const Case& c : cases) EXPECT_EQ(TicksAt(c.t), c.ticks) << c.t;
  // TickTime(n) must be the first nanosecond at which TicksAt gives n, so one nanosecond earlier
  // still belongs to the tick before. Waits that end at TickTime rely on this.
  for (int32_t n : {1, 2, 18, 3276, 1573040}) {
    EXPECT_EQ(TicksAt(TickTime(n)), n);
    EXPECT_EQ(TicksAt(TickTime(n) - 1), n - 1);
  }
}

// The bridge's way of waiting: (ticks elapsed) / 18.2 against the limit.
int32_t WaitSeconds(double seconds) {
  int32_t start = ClockTicks();
  while ((ClockTicks() - start) / 18.2 < seconds) {
  }
  return ClockTicks() - start;
}

// The tick count at which WaitSeconds stops. It uses the same floating-point division and
// comparison, so rounding at the limit cannot make the two disagree. For 2.0 s it gives 37, as 36
// / 18.2 is about 1.98.
int32_t FirstTickCountReaching(double seconds) {
  int32_t n = 0;
  while (n / 18.2 < seconds) ++n;
  return n;
}

TEST(MachineTime, PollLoopOver180VirtualSecondsEndsAtTheRightTick) {
  emu::EmulatedPC pc;
  int32_t start_tick = 0, elapsed = 0;
  pc.Run([&] {
    // Moves the start into the middle of a tick, so the wait is not measured from a tick boundary.
    DelayMs(1234);
    start_tick = ClockTicks();
    elapsed = WaitSeconds(180.0);
  });
  int32_t expected = FirstTickCountReaching(180.0);
  EXPECT_EQ(elapsed, expected);
  Nanos reached = TickTime(start_tick + expected);
  EXPECT_GE(pc.machine().Now(), reached);
  // The loop must notice the last tick almost at once, even though the idle time before it is
  // skipped.
  EXPECT_LT(pc.machine().Now(), reached + 100 * kMicrosecond);
}

// Fast-forward changes wall time only: the same program with it off sees
// the same ticks, bytes and console.
TEST(MachineTime, FastForwardChangesNothingTheProgramSees) {
  struct Outcome {
    std::string console;
    std::string peer_got;
    int32_t ticks;
  };
  auto run = [](bool fast_forward) {
    MachineConfig config;
    config.fast_forward = fast_forward;
    emu::EmulatedPC pc(config);
    ScriptedPeer peer(pc.machine().events(), pc.cable(1));
    peer.SendAt(300 * kMillisecond, "ping\r");
    // Covers both kinds of work: the demo's serial traffic and a plain wait on the clock.
    pc.Run([] {
      DemoMain();
      WaitSeconds(2.0);
    });
    return Outcome{pc.machine().console(), peer.received_text(), TicksAt(pc.machine().Now())};
  };
  Outcome fast = run(true);
  Outcome slow = run(false);
  EXPECT_EQ(fast.console, slow.console);
  // Compared with the text itself as well, so two runs that both lost the bytes would not pass as
  // equal.
  EXPECT_EQ(fast.peer_got, "ping\r");
  EXPECT_EQ(fast.peer_got, slow.peer_got);
  EXPECT_EQ(fast.ticks, slow.ticks);
}

TEST(MachineDevices, KeysWaitFromTheirTimeAndAreNeverConsumed) {
  emu::EmulatedPC pc;
  pc.machine().PressKeyAt(2 * kSecond);
  std::vector<bool> seen;
  Nanos when = 0;
  pc.Run([&] {
    seen.push_back(KeyWaiting());
    while (!KeyWaiting()) {
    }
    when = M().Now();
    // Asked again after it has already said yes: the question must leave the key waiting.
    seen.push_back(KeyWaiting());
  });
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_GE(when, 2 * kSecond);
  // The polling loop is idle, and fast-forward must stop at the key press instead of running past
  // it.
  EXPECT_LT(when, 2 * kSecond + 10 * kMicrosecond);
  pc.machine().ClearKeys();
  EXPECT_FALSE(pc.machine().KeyWaiting());
}

TEST(MachineDevices, SpeakerAndConsoleAreRecorded) {
  emu::EmulatedPC pc;
  // The recorded console is compared whole, so a print that cut long output short would fail.
  std::string long_text(700, 'z');
  pc.Run([&] {
    SoundOn(880);
    DelayMs(100);
    SoundOff();
    ClearScreen();
    ConsolePrintf("%s=%d %5.1f%%\n", "x", -3, 2.5);
    ConsolePutByte('\r');
    ConsolePrintf("%s", long_text.c_str());
  });
  const auto& tones = pc.machine().speaker();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].hz, 880);
  // One operation cost comes from DelayMs, as in the delay test above, and the other from the
  // speaker calls around it.
  EXPECT_EQ(tones[0].end - tones[0].start, 100 * kMillisecond + 2 * pc.machine().config().operation_cost);
  // ClearScreen is recorded as a form feed, and %5.1f pads 2.5 to five characters, which gives
  // three spaces after -3.
  EXPECT_EQ(pc.machine().console(), "\fx=-3   2.5%\n\r" + long_text);
}

// Same inputs, same run: every byte on both wires with its time, the
// console and the final clock.
TEST(MachineDeterminism, TwoIdenticalRunsAreIdentical) {
  struct Outcome {
    std::vector<WireRecord> wire;
    std::vector<ScriptedPeer::Received> got;
    std::string console;
    Nanos end;
  };
  auto run = [] {
    emu::EmulatedPC pc;
    ScriptedPeer peer(pc.machine().events(), pc.cable(1));
    peer.SendAt(123 * kMillisecond, "determinism");
    peer.SendAt(400 * kMillisecond, "\r");
    pc.machine().PressKeyAt(9 * kSecond);
    pc.Run(DemoMain);
    return Outcome{pc.cable(1).log(), peer.received(), pc.machine().console(), pc.machine().Now()};
  };
  Outcome a = run();
  Outcome b = run();
  EXPECT_EQ(a.wire, b.wire);
  EXPECT_EQ(a.got, b.got);
  EXPECT_EQ(a.console, b.console);
  EXPECT_EQ(a.end, b.end);
  // Eleven letters and the carriage return. This also keeps two equally empty runs from passing.
  EXPECT_EQ(a.got.size(), 12u);
}

// Host mode: a line of the host's instead of the cable, time from a clock
// of the host's, and idle waits handed to the host.
class FakeLine : public SerialLine {
 public:
  // Keeps only the latest format. The test sets the divisor and the line control in separate
  // writes and checks what stands at the end.
  void SetFormat(const FrameFormat& f) override { format = f; }
  void Transmit(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  void SetBreak(bool on) override { brk = on; }
  void SetModemControl(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  FrameFormat format;
  std::string sent;
  bool brk = false, dtr = false, rts = false;
};

// The host's clock: every idle wait is recorded and passes at once, after
// `while_idle` has acted from outside with the number of the wait.
struct HostClock {
  // Stands still while the program works; only an idle wait moves it, straight to the deadline.
  Nanos now = 0;
  std::vector<Nanos> deadlines;
  std::function<void(size_t wait)> while_idle;
  // Both functions hold this object's address, so it must stay in place for as long as the machine
  // runs on its clock.
  void Install(Machine& m) {
    m.SetRealTime({[this] { return now; },
                   [this](Nanos deadline) {
                     deadlines.push_back(deadline);
                     // Moved before while_idle is called, so what the test does there happens at
                     // the deadline. The deadline is already in the list, so the first wait has
                     // number 1.
                     now = deadline;
                     if (while_idle) while_idle(deadlines.size());
                   }});
  }
};

TEST(MachineHostMode, BoundLineAndRealTimeClock) {
  emu::EmulatedPC pc;
  Machine& m = pc.machine();
  FakeLine line;
  m.BindLine(1, &line);
  HostClock host;
  host.while_idle = [&](size_t wait) {
    // The frame goes straight into the UART, as a host would deliver it, without passing the
    // cable.
    if (wait == 1) m.uart(1).ReceiveFrame('h', 0);  // "arrives" while idle
  };
  host.Install(m);
  const std::vector<Nanos>& deadlines = host.deadlines;
  int32_t ticks = 0;
  uint8_t got = 0;
  pc.Run([&] {
    // Divisor 6 is 19200 bit/s. Together with 7E1 this checks that register writes reach the bound
    // line as a format.
    OutPortB(0x3F8 + UART_LCR, UART_LCR_DLAB);
    OutPortB(0x3F8 + UART_DLL, 6);
    OutPortB(0x3F8 + UART_LCR, UART_LCR_WLEN7 | UART_LCR_PARITY | UART_LCR_EPAR);
    OutPortB(0x3F8 + UART_MCR, UART_MCR_DTR);
    OutPortB(0x3F8 + UART_TX, 'T');
    // A loop that changes nothing counts as idle, so the machine hands the wait to the host
    // instead of spinning.
    while (!(InPortB(0x3F8 + UART_LSR) & UART_LSR_DR)) {
    }
    got = InPortB(0x3F8);
    while (ClockTicks() < 2) {
    }
    ticks = ClockTicks();
  });
  EXPECT_EQ(line.sent, "T");
  EXPECT_EQ(line.format, (FrameFormat{19200, 7, Parity::kEven, 1}));
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(got, 'h');
  EXPECT_EQ(ticks, 2);
  ASSERT_GE(deadlines.size(), 2u);
  EXPECT_EQ(deadlines[0], 520'833);  // the end of 'T': 10 bits at 19200 bit/s
  // The second loop reads the clock, so its last wait has to end exactly where tick 2 begins.
  EXPECT_EQ(deadlines.back(), TickTime(2));
  // The byte sent must go to the bound line alone and leave no trace in the cable's log.
  EXPECT_TRUE(pc.cable(1).log().empty() ||
              pc.cable(1).log().back().kind != WireRecord::Kind::kToPeer);
}

// A tick changes nothing for a program that has not read the clock since
// the last change: idle, it sleeps until something comes (a second at most
// when nothing is due). One that reads the clock wakes at every tick.
TEST(MachineHostMode, IdleWakesAtTicksOnlyForAProgramThatReadsTheClock) {
  emu::EmulatedPC pc;
  Machine& m = pc.machine();
  HostClock host;
  host.while_idle = [&](size_t wait) {
    // Ends the first loop after three waits.
    if (wait == 3) m.PressKey();
  };
  host.Install(m);
  std::vector<Nanos>& deadlines = host.deadlines;
  std::vector<Nanos> polling;
  int32_t start = 0;
  pc.Run([&] {
    while (!KeyWaiting()) InPortB(0x3F8 + UART_LSR);
    // Saved and cleared between the two loops, so each list holds the waits of one loop only.
    polling = deadlines;
    deadlines.clear();
    start = ClockTicks();
    while (ClockTicks() < start + 3) {
    }
  });
  // With nothing due and no clock read, each wait takes the full second and no tick cuts it short.
  EXPECT_EQ(polling, (std::vector<Nanos>{kSecond, 2 * kSecond, 3 * kSecond}));
  EXPECT_EQ(start, TicksAt(3 * kSecond));
  // Three seconds is tick 54, so these waits end at ticks 55, 56 and 57, and the loop stops at the
  // third.
  EXPECT_EQ(deadlines, (std::vector<Nanos>{TickTime(start + 1), TickTime(start + 2), TickTime(start + 3)}));
}

}  // namespace
}  // namespace vantor::machine
