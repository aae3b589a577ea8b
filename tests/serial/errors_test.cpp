// The line-error report: order, texts and clearing.
#include <array>
#include <string>

#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

// Sets the error flags of the four ports as raw bytes, runs CheckCommErrors and compares the
// console text and the bytes left behind. This accessor maps port numbers 1 to 4 to the flag
// structures and views each as one byte, so a test can set and check bits beyond the five reported
// errors. Other numbers would index outside the table.
volatile byte& Flags(int com) {
  static volatile T_SerialErrors* const flags[4] = {&SerialCOM1, &SerialCOM2, &SerialCOM3, &SerialCOM4};
  return *reinterpret_cast<volatile byte*>(flags[com - 1]);
}

TEST_F(CoreTest, CheckCommErrorsReportsInOrderAndClears) {
  struct Case {
    const char* name;
    byte debug;
    std::array<byte, 4> before;  // SerialCOM1 to SerialCOM4
    std::string shown;
    std::array<byte, 4> after;
  };
  // The report order is not the bit order: break (0x08), framing (0x04), overrun (0x01), parity
  // (0x02), FIFO (0x10). Clearing takes just these five bits, so 0xE4 becomes 0xE0.
  const Case cases[] = {
      {"overrun and break on COM2", 1, {0, 0x09, 0, 0},
       "Break interrupt on COM2 !\nOverrun error on COM2 !\n", {0, 0, 0, 0}},
      {"every field, COM1 before COM2", 1, {0x1F, 0x02, 0, 0},
       "Break interrupt on COM1 !\n"
       "Framing error on COM1 !\n"
       "Overrun error on COM1 !\n"
       "Parity error on COM1 !\n"
       "Receiver FIFO error on COM1 !\n"
       "Parity error on COM2 !\n",
       {0, 0, 0, 0}},
      {"COM3 and COM4 too; bits 5 to 7 untouched", 1, {0, 0, 0xE4, 0x10},
       "Framing error on COM3 !\nReceiver FIFO error on COM4 !\n", {0, 0, 0xE0, 0}},
      {"no debug: cleared silently", 0, {0x1F, 0x1F, 0x1F, 0x1F}, "", {0, 0, 0, 0}},
      {"nothing recorded", 1, {0, 0, 0, 0}, "", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine().clear_console();
    // Set for each case, because the flag decides only whether text appears, not whether the
    // errors are cleared.
    DebugFlag = c.debug;
    for (int com = 1; com <= 4; ++com) Flags(com) = c.before[com - 1];
    Run([] { CheckCommErrors(); });
    EXPECT_EQ(Console(), c.shown);
    for (int com = 1; com <= 4; ++com) EXPECT_EQ(Flags(com), c.after[com - 1]) << "COM" << com;
  }
}

TEST_F(CoreTest, CheckCommErrorsReportsEachFlagOnceUntilSetAgain) {
  DebugFlag = 1;
  SerialCOM1.framing_error = 1;
  Run([] {
    CheckCommErrors();
    CheckCommErrors();
  });
  EXPECT_EQ(Console(), "Framing error on COM1 !\n");
}

}  // namespace
}  // namespace vantor::testing
