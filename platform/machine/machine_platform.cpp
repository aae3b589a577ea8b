// Port I/O, vectors, the interrupt flag, BIOS words, ticks, the key test and
// the delay on a Machine: each does its work and ends at an operation
// boundary, where time moves on and interrupts are taken.
#include "platform/machine/machine_platform.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"

using vantor::machine::Machine;
using vantor::machine::PlatformMachine;

uint8_t InPortB(uint16_t port) {
  Machine& m = PlatformMachine();
  uint8_t value = m.In(port);
  m.Boundary();
  return value;
}

void OutPortB(uint16_t port, uint8_t value) {
  Machine& m = PlatformMachine();
  m.Out(port, value);
  m.Boundary();
}

InterruptHandler GetVect(uint8_t vector) {
  Machine& m = PlatformMachine();
  InterruptHandler handler = m.GetVector(vector);
  m.Boundary();
  return handler;
}

void SetVect(uint8_t vector, InterruptHandler handler) {
  Machine& m = PlatformMachine();
  m.SetVector(vector, handler);
  m.Boundary();
}

void DisableInterrupts(void) {
  Machine& m = PlatformMachine();
  m.SetInterruptFlag(false);
  m.Boundary();
}

void EnableInterrupts(void) {
  Machine& m = PlatformMachine();
  m.SetInterruptFlag(true);
  m.Boundary();
}

uint16_t PeekBIOSWord(uint16_t offset) {
  Machine& m = PlatformMachine();
  uint16_t word = m.PeekBIOSWord(offset);
  m.Boundary();
  return word;
}

int32_t ClockTicks(void) {
  Machine& m = PlatformMachine();
  int32_t ticks = m.ClockTicks();
  m.Boundary();
  return ticks;
}

bool KeyWaiting(void) {
  Machine& m = PlatformMachine();
  bool waiting = m.KeyWaiting();
  m.Boundary();
  return waiting;
}

// Busy on the emulated PC, asleep on the host; reception goes on either way.
void DelayMs(uint16_t ms) {
  Machine& m = PlatformMachine();
  m.Delay(static_cast<vantor::machine::Nanos>(ms) * vantor::machine::kMillisecond);
  m.Boundary();
}

namespace vantor::machine {

void FormatText(const char* fmt, va_list args, const std::function<void(const char*, size_t)>& write) {
  char small[512];
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof small, fmt, args);
  if (length > 0 && static_cast<size_t>(length) < sizeof small) {
    write(small, static_cast<size_t>(length));
  } else if (length > 0) {
    std::vector<char> big(static_cast<size_t>(length) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, again);
    write(big.data(), static_cast<size_t>(length));
  }
  va_end(again);
}

}  // namespace vantor::machine
