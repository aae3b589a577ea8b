// The platform layer on the emulated PC: each operation acts on the current
// EmulatedPC's machine and ends at an operation boundary, where time moves
// on and interrupts are taken.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/emu/emulated_pc.h"
#include "platform/emu/exit_signal.h"
#include "platform/platform.h"

using vantor::machine::Machine;

namespace {

Machine& M() {
  Machine* m = vantor::emu::CurrentMachine();
  if (!m) {
    std::fprintf(stderr, "platform operation without an EmulatedPC\n");
    std::abort();
  }
  return *m;
}

}  // namespace

uint8_t InPortB(uint16_t port) {
  Machine& m = M();
  uint8_t value = m.In(port);
  m.Boundary();
  return value;
}

void OutPortB(uint16_t port, uint8_t value) {
  Machine& m = M();
  m.Out(port, value);
  m.Boundary();
}

InterruptHandler GetVect(uint8_t vector) {
  Machine& m = M();
  InterruptHandler handler = m.GetVector(vector);
  m.Boundary();
  return handler;
}

void SetVect(uint8_t vector, InterruptHandler handler) {
  Machine& m = M();
  m.SetVector(vector, handler);
  m.Boundary();
}

void DisableInterrupts(void) {
  Machine& m = M();
  m.SetInterruptFlag(false);
  m.Boundary();
}

void EnableInterrupts(void) {
  Machine& m = M();
  m.SetInterruptFlag(true);
  m.Boundary();
}

uint16_t PeekBIOSWord(uint16_t offset) {
  Machine& m = M();
  uint16_t word = m.PeekBIOSWord(offset);
  m.Boundary();
  return word;
}

int32_t ClockTicks(void) {
  Machine& m = M();
  int32_t ticks = m.ClockTicks();
  m.Boundary();
  return ticks;
}

bool KeyWaiting(void) {
  Machine& m = M();
  bool waiting = m.KeyWaiting();
  m.Boundary();
  return waiting;
}

void DelayMs(uint16_t ms) {
  Machine& m = M();
  m.Delay(static_cast<vantor::machine::Nanos>(ms) * vantor::machine::kMillisecond);
  m.Boundary();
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
  char small[512];
  va_list args;
  va_start(args, fmt);
  int length = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) < sizeof small) {
    m.ConsoleWrite(small, static_cast<size_t>(length));
  } else {
    std::vector<char> big(static_cast<size_t>(length) + 1);
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    m.ConsoleWrite(big.data(), static_cast<size_t>(length));
  }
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
