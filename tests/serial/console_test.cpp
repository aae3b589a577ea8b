// The console trace of a message, the quarter-second wait and the beeps.
#include <string>
#include <vector>

#include "bridge/various.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

using machine::kMillisecond;
using machine::Nanos;
using machine::TicksAt;
using machine::TickTime;

TEST_F(CoreTest, PrintBufferDropsCarriageReturnsAndEndsByPar) {
  struct Case {
    const char* name;
    std::string bytes;
    byte par;
    std::string shown;
  };
  const Case cases[] = {
      {"received message, then a tab", "F00166N\r", 0, "F00166N\t"},
      {"sent command ends the line", "A1\r", 1, "A1\n"},
      {"only carriage returns", "\r\r\r", 0, "\t"},
      {"empty, line ending", "", 1, "\n"},
      {"par 2: no ending", "AN\r", 2, "AN"},
      {"line feeds and control bytes kept", std::string("a\nb\x01\x00\x0b", 6), 7,
       std::string("a\nb\x01\x00\x0b", 6)},
  };
  for (const Case& c : cases) {
    machine().clear_console();
    Run([&] {
      PrintBuffer(reinterpret_cast<const byte*>(c.bytes.data()), static_cast<int16_t>(c.bytes.size()),
                  c.par);
    });
    EXPECT_EQ(Console(), c.shown) << c.name;
  }
}

TEST_F(CoreTest, DelayWaitEndsAtTheFirstReadingPastItsTickCount) {
  struct Case {
    byte tot1, tot2;
    int32_t ticks;  // the first count whose ticks * tot1 / 18.2 reaches tot2
  };
  const Case cases[] = {{4, 1, 5}, {2, 1, 10}, {1, 1, 19}, {1, 2, 37},
                        {1, 5, 91}};  // 91 / 18.2 is exactly 5: reaching it is enough
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DelayWait(" << int(c.tot1) << ", " << int(c.tot2) << ")");
    int32_t start = 0;
    Run([&] {
      start = ClockTicks();
      DelayWait(c.tot1, c.tot2);
    });
    // The start reading is one operation after ours, within the same tick.
    EXPECT_EQ(TicksAt(Now()), start + c.ticks);
    EXPECT_GE(Now(), TickTime(start + c.ticks));
  }
}

// Beep timings are asserted exactly: platform operations cost no time here.
class BeepTest : public CoreTest {
 protected:
  static machine::MachineConfig NoOperationCost() {
    machine::MachineConfig config;
    config.operation_cost = 0;
    return config;
  }
  BeepTest() : CoreTest(NoOperationCost()) {}
};

TEST_F(BeepTest, TonesAt733HzWithTheirLengthsAndSilences) {
  struct Span {
    Nanos from, length;  // ms from the call
  };
  struct Case {
    const char* name;
    void (*routine)(void);
    std::vector<Span> tones;
    Nanos total;  // ms until the routine returns
  };
  const Case cases[] = {
      {"Beep", Beep, {{0, 500}}, 500},
      {"DoubleBeep", DoubleBeep, {{0, 300}, {600, 300}}, 900},
      {"TripleBeep", TripleBeep, {{0, 100}, {200, 100}, {400, 100}}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t first = machine().speaker().size();
    Nanos start = Now();
    Run(c.routine);
    EXPECT_EQ(Now() - start, c.total * kMillisecond);
    const std::vector<machine::Tone>& log = machine().speaker();
    ASSERT_EQ(log.size() - first, c.tones.size());
    for (size_t i = 0; i < c.tones.size(); ++i) {
      const machine::Tone& tone = log[first + i];
      EXPECT_EQ(tone.hz, 733) << i;
      EXPECT_EQ(tone.start - start, c.tones[i].from * kMillisecond) << i;
      EXPECT_EQ(tone.end - tone.start, c.tones[i].length * kMillisecond) << i;
    }
  }
}

}  // namespace
}  // namespace vantor::testing
