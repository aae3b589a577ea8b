// The report of the line errors that the receive handlers recorded.
#include "serial/serial.h"

namespace {

// The flags in the order they are reported, by their bit in T_SerialErrors.
struct ErrorReport {
  byte mask;
  const char* text;
};

const ErrorReport kReports[5] = {
    {0x08, "Break interrupt"},      // break_interrupt
    {0x04, "Framing error"},        // framing_error
    {0x01, "Overrun error"},        // overrun_error
    {0x02, "Parity error"},         // parity_error
    {0x10, "Receiver FIFO error"},  // RCVR_FIFO_error
};

volatile T_SerialErrors* const kFlags[4] = {&SerialCOM1, &SerialCOM2, &SerialCOM3, &SerialCOM4};

}  // namespace

// Reports every recorded line error of COM1 to COM4 under the debug switch
// and clears it in any case. Each clear is one indivisible read-modify-write
// of the flag byte that touches only that flag, so a flag that a handler
// sets meanwhile in another field survives.
void CheckCommErrors(void) {
  for (int16_t port = 0; port < 4; port++) {
    volatile byte* flags = reinterpret_cast<volatile byte*>(kFlags[port]);
    for (const ErrorReport& report : kReports) {
      if ((*flags & report.mask) == 0) continue;
      if (DebugFlag) ConsolePrintf("%s on COM%d !\n", report.text, port + 1);
      __atomic_fetch_and(flags, static_cast<byte>(~report.mask), __ATOMIC_RELAXED);
    }
  }
}
