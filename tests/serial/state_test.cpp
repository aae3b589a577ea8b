// The interface state: the line-error record's layout and the reset of every
// variable to its initial value.
#include "tests/support/core_fixture.h"

namespace vantor::testing {
namespace {

// Pins down two things about the serial interface's globals: which bit of its byte each
// T_SerialErrors field occupies, and what ResetInterfaceState leaves behind. The layout test sets
// one field at a time and reads the raw byte. The reset test first gives the variables values that
// differ from their initial ones, then resets and compares, so a variable the reset skips is
// caught.
TEST(SerialErrorsLayout, FieldsFromTheLeastSignificantBit) {
  struct Field {
    const char* name;
    void (*set)(T_SerialErrors&);
    uint8_t bit;
  };
  // A bit-field has no address and no member pointer, so each row carries a captureless lambda
  // that sets its field.
  const Field fields[] = {
      {"overrun_error", [](T_SerialErrors& f) { f.overrun_error = 1; }, 0x01},
      {"parity_error", [](T_SerialErrors& f) { f.parity_error = 1; }, 0x02},
      {"framing_error", [](T_SerialErrors& f) { f.framing_error = 1; }, 0x04},
      {"break_interrupt", [](T_SerialErrors& f) { f.break_interrupt = 1; }, 0x08},
      {"RCVR_FIFO_error", [](T_SerialErrors& f) { f.RCVR_FIFO_error = 1; }, 0x10},
      {"unused_1", [](T_SerialErrors& f) { f.unused_1 = 1; }, 0x20},
      {"unused_2", [](T_SerialErrors& f) { f.unused_2 = 1; }, 0x40},
      {"unused_3", [](T_SerialErrors& f) { f.unused_3 = 1; }, 0x80},
  };
  for (const Field& field : fields) {
    // Starts from zero so the byte shows just the one field: framing_error alone must read 0x04.
    T_SerialErrors flags{};
    field.set(flags);
    uint8_t raw;
    __builtin_memcpy(&raw, &flags, 1);
    EXPECT_EQ(raw, field.bit) << field.name;
  }
}

// Writes element by element because memset does not accept a volatile buffer.
void Scramble(volatile byte* buffer, byte value) {
  for (int i = 0; i < RX_BUFFER_SIZE; ++i) buffer[i] = value;
}

bool AllZero(const volatile byte* buffer, int size) {
  for (int i = 0; i < size; ++i) {
    if (buffer[i] != 0) return false;
  }
  return true;
}

// Only its non-null address matters; the test stores it and does not call it.
void DefaultHandlerStub() {}

TEST(InterfaceState, ResetRestoresEveryInitialValue) {
  for (int i = 0; i < 4; ++i) COMAddr[i] = 0x123;
  oldisr1 = oldisr2 = oldisr3 = oldisr4 = DefaultHandlerStub;
  Scramble(COM1RXBuf, 1);
  Scramble(COM2RXBuf, 2);
  Scramble(COM3RXBuf, 3);
  Scramble(COM4RXBuf, 4);
  IndexRXCOM1 = IndexRXCOM2 = IndexRXCOM3 = IndexRXCOM4 = 77;
  __builtin_memset(COM1TXBuf, 5, sizeof COM1TXBuf);
  __builtin_memset(COM2TXBuf, 6, sizeof COM2TXBuf);
  __builtin_memset(LDPTXBufBackup, 7, sizeof LDPTXBufBackup);
  IndexTXCOM1 = IndexTXCOM2 = IndexLDPTXBak = 9;
  LDPType = OldPhilipsLDP = LaserdiscType = NTSCSADisc = DebugFlag = CommandLineError = 1;
  PCBReadyFlag = LDPReadyFlag = DLHackedROM = AudioDisabled = LastCommand = NumErrorsRetries = 1;
  // GameType and DisableAttractFix reset to 3 and 1, not 0, so they are set to 1 and 0 here to
  // make the change visible.
  GameType = 1;
  AttractFix = 2;
  DisableAttractFix = 0;
  GetAttrFixTime = 1;
  SerialCOM1.overrun_error = 1;
  SerialCOM2.parity_error = 1;
  SerialCOM3.unused_3 = 1;
  SerialCOM4.RCVR_FIFO_error = 1;

  ResetInterfaceState();

  for (int i = 0; i < 4; ++i) EXPECT_EQ(COMAddr[i], 0) << i;
  EXPECT_EQ(oldisr1, nullptr);
  EXPECT_EQ(oldisr2, nullptr);
  EXPECT_EQ(oldisr3, nullptr);
  EXPECT_EQ(oldisr4, nullptr);
  EXPECT_TRUE(AllZero(COM1RXBuf, RX_BUFFER_SIZE));
  EXPECT_TRUE(AllZero(COM2RXBuf, RX_BUFFER_SIZE));
  EXPECT_TRUE(AllZero(COM3RXBuf, RX_BUFFER_SIZE));
  EXPECT_TRUE(AllZero(COM4RXBuf, RX_BUFFER_SIZE));
  // The OR is 0 only when all four indexes are 0; unlike a sum, values of opposite sign cannot
  // cancel out.
  EXPECT_EQ(IndexRXCOM1 | IndexRXCOM2 | IndexRXCOM3 | IndexRXCOM4, 0);
  EXPECT_TRUE(AllZero(COM1TXBuf, TX_BUFFER_SIZE));
  EXPECT_TRUE(AllZero(COM2TXBuf, TX_BUFFER_SIZE));
  EXPECT_TRUE(AllZero(LDPTXBufBackup, TX_BUFFER_SIZE));
  EXPECT_EQ(IndexTXCOM1 | IndexTXCOM2 | IndexLDPTXBak, 0);
  EXPECT_EQ(LDPType | OldPhilipsLDP | LaserdiscType | NTSCSADisc | DebugFlag | CommandLineError, 0);
  EXPECT_EQ(PCBReadyFlag | LDPReadyFlag | DLHackedROM | AudioDisabled | LastCommand | NumErrorsRetries, 0);
  EXPECT_EQ(GameType, 3);
  EXPECT_EQ(AttractFix, 0);
  EXPECT_EQ(DisableAttractFix, 1);
  EXPECT_EQ(GetAttrFixTime, 0);
  // Reads each record as a whole byte, so the unused bits, such as unused_3 set above, must be
  // cleared too.
  const volatile T_SerialErrors* flags[4] = {&SerialCOM1, &SerialCOM2, &SerialCOM3, &SerialCOM4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*reinterpret_cast<const volatile byte*>(flags[i]), 0) << i;
}

}  // namespace
}  // namespace vantor::testing
