// Port discovery from the BIOS data area and the UART identification probe.
#include <array>
#include <ostream>

#include "platform/uart_regs.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

using machine::MachineConfig;
using machine::UartVariant;

// Builds a machine for each table row, runs the port lookup or the chip probe on it and compares
// the results with values held in the row. The fixture's constructor turns the row into a
// MachineConfig, so the hardware is settled before the test body starts. The body calls the code
// under test inside Run() and checks the locals it filled afterwards. The last test drives
// PrintUARTType alone.
struct BiosCase {
  const char* name;
  std::array<bool, 4> listed;
  std::array<int16_t, 4> addresses;
};
std::ostream& operator<<(std::ostream& os, const BiosCase& c) { return os << c.name; }

class PortDiscovery : public CoreTest, public ::testing::WithParamInterface<BiosCase> {
 protected:
  // Static because it runs while the CoreTest base is still waiting for its result, before any
  // member exists.
  static MachineConfig Listing(const std::array<bool, 4>& listed) {
    MachineConfig config;
    config.bios_lists = listed;
    return config;
  }
  PortDiscovery() : CoreTest(Listing(GetParam().listed)) {}
};

TEST_P(PortDiscovery, CopiesTheBiosPortTable) {
  // No row expects -1, so an entry that GetCOMAddresses leaves unwritten fails, even where the
  // expected value is 0.
  int16_t com[4] = {-1, -1, -1, -1};
  Run([&] { GetCOMAddresses(com); });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(com[i], GetParam().addresses[i]) << "COM" << i + 1;
}

// Addresses keep their slots: with only the second port listed, no_com1 expects 0 in com[0] and
// 0x2F8 in com[1], not 0x2F8 moved down.
INSTANTIATE_TEST_SUITE_P(
    Bios, PortDiscovery,
    ::testing::Values(BiosCase{"two_ports", {true, true, false, false}, {0x3F8, 0x2F8, 0, 0}},
                      BiosCase{"four_ports", {true, true, true, true}, {0x3F8, 0x2F8, 0x3E8, 0x2E8}},
                      BiosCase{"no_com1", {false, true, false, false}, {0, 0x2F8, 0, 0}},
                      BiosCase{"none", {false, false, false, false}, {0, 0, 0, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct ProbeCase {
  const char* name;
  UartVariant chip;
  int16_t code;
  const char* line;  // PrintUARTType's line under the debug switch
};
std::ostream& operator<<(std::ostream& os, const ProbeCase& c) { return os << c.name; }

class UartProbe : public CoreTest, public ::testing::WithParamInterface<ProbeCase> {
 protected:
  static MachineConfig Chip(UartVariant chip) {
    MachineConfig config;
    config.uarts[0] = chip;  // listed by the BIOS even when absent: reads 0xFF
    return config;
  }
  UartProbe() : CoreTest(Chip(GetParam().chip)) {}
};

TEST_P(UartProbe, ClassifiesTheChipAndLeavesLineControlAndScratch) {
  const ProbeCase& c = GetParam();
  const uint16_t base = 0x3F8;
  int16_t code = 99;
  uint8_t lcr = 0, scr = 0, scr_before = 0;
  DebugFlag = 1;
  Run([&] {
    // Known values go in before the probe, so a register it changes and does not put back shows in
    // the reads after it.
    OutPortB(base + UART_LCR, 0x1A);
    OutPortB(base + UART_SCR, 0x5A);
    scr_before = InPortB(base + UART_SCR);  // 0xFF where there is no scratch register
    code = UARTTypeDetection(base);
    lcr = InPortB(base + UART_LCR);
    scr = InPortB(base + UART_SCR);
    PrintUARTType(code);
  });
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(Console(), c.line);
  if (c.chip != UartVariant::kAbsent) {
    EXPECT_EQ(lcr, 0x1A);
  }
  // Compared with the read taken before the probe, not with 0x5A, since a chip without a scratch
  // register does not return what was written.
  EXPECT_EQ(scr, scr_before);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, UartProbe,
    ::testing::Values(
        ProbeCase{"absent", UartVariant::kAbsent, 0, "\n UART not present !\n"},
        ProbeCase{"i8250", UartVariant::k8250, 1, "\n UART type = 8250\n"},
        ProbeCase{"i16450", UartVariant::k16450, 2, "\n UART type = 16450\n"},
        // The first 16550 shows only bit 7 of the FIFO pattern and is taken
        // for what its registers otherwise are, a 16450.
        ProbeCase{"i16550", UartVariant::k16550, 2, "\n UART type = 16450\n"},
        ProbeCase{"i16550A", UartVariant::k16550A, 3, "\n UART type = 16550A\n"},
        ProbeCase{"i16650", UartVariant::k16650, 4, "\n UART type = 16650\n"},
        ProbeCase{"i16750", UartVariant::k16750, 5, "\n UART type = 16750\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(CoreTest, PrintUARTTypeOnlyUnderDebugAndForAnyOtherCode) {
  struct Case {
    byte debug;
    int16_t code;
    const char* line;
  };
  const Case cases[] = {
      {1, -1, "\n UART type not detected !\n"}, {1, 7, "\n UART type not detected !\n"},
      {0, 0, ""}, {0, 3, ""}, {0, 7, ""},
  };
  for (const Case& c : cases) {
    // One machine serves all the rows, so text left from the row before would break the exact
    // comparison below.
    machine().clear_console();
    DebugFlag = c.debug;
    Run([&] { PrintUARTType(c.code); });
    EXPECT_EQ(Console(), c.line) << "debug " << int(c.debug) << " code " << c.code;
  }
}

}  // namespace
}  // namespace vantor::testing
