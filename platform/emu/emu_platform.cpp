// The platform layer on the emulated PC: the operations of its own (speaker,
// console, exit) on the current EmulatedPC's machine; the hardware ones are in
// platform/machine/machine_platform.cpp. Each ends at an operation boundary,
// where time moves on and interrupts are taken.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/emu/emulated_pc.h"
#include "platform/emu/exit_signal.h"
#include "platform/machine/machine_platform.h"
#include "platform/platform.h"

using vantor::machine::Machine;

namespace {

Machine& M() { return vantor::machine::PlatformMachine(); }

}  // namespace

Machine& vantor::machine::PlatformMachine() {
  Machine* m = vantor::emu::CurrentMachine();
  if (!m) {
    std::fprintf(stderr, "platform operation without an EmulatedPC\n");
    std::abort();
  }
  return *m;
}

void SoundOn(uint16_t hz) {
  Machine& m = M();
  m.SoundOn(hz);
  m.Boundary();
}

void SoundOff(void) {
  Machine& m = M();
  m.SoundOff();
  m.Boundary();
}

void ClearScreen(void) {
  Machine& m = M();
  m.ClearScreen();
  m.Boundary();
}

void ConsolePrintf(const char* fmt, ...) {
  Machine& m = M();
  va_list args;
  va_start(args, fmt);
  vantor::machine::FormatText(fmt, args, [&](const char* text, size_t size) { m.ConsoleWrite(text, size); });
  va_end(args);
  m.Boundary();
}

void ConsolePutByte(uint8_t byte) {
  Machine& m = M();
  char c = static_cast<char>(byte);
  m.ConsoleWrite(&c, 1);
  m.Boundary();
}

void ExitProgram(int status) {
  if (!vantor::emu::internal::Running()) {
    std::fflush(stdout);
    std::exit(status);
  }
  throw vantor::emu::internal::ExitSignal{status};
}
