// The emulated PC: I/O bus, four UART sockets, the master 8259, the
// interrupt vector table, the BIOS data area, the CPU interrupt flag, the
// keyboard buffer, the speaker and the console, on one virtual clock.
//
// Interrupts are delivered at platform-operation boundaries: every platform
// operation calls Boundary(), which costs a little virtual time, runs the
// events that have come due and, when the interrupt flag is set and the PIC
// has a request, calls the vector's handler with the flag clear. Handlers do
// not nest. A program that only polls is fast-forwarded to the next event or
// clock tick, so long waits cost little wall time and change nothing else.
#ifndef VANTOR_PLATFORM_MACHINE_MACHINE_H
#define VANTOR_PLATFORM_MACHINE_MACHINE_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/cable.h"
#include "platform/machine/event_queue.h"
#include "platform/machine/pic8259.h"
#include "platform/machine/uart16550.h"
#include "platform/platform.h"

namespace vantor::machine {

constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kComIrq[4] = {4, 3, 4, 3};  // COM3/COM4 share the lines on a stock PC

struct MachineConfig {
  // The chip in each COM socket; kAbsent leaves the address empty.
  std::array<UartVariant, 4> uarts = {UartVariant::k16550A, UartVariant::k16550A,
                                      UartVariant::kAbsent, UartVariant::kAbsent};
  // Whether the BIOS lists the port in its data area (0x40:0..6). A port
  // listed with an absent chip reads 0xFF everywhere.
  std::array<bool, 4> bios_lists = {true, true, false, false};
  Nanos operation_cost = 1 * kMicrosecond;  // virtual time of one platform operation
};

struct Tone {
  Nanos start;
  Nanos end;  // -1 while sounding
  uint16_t hz;
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();

  EventQueue& events();
  Nanos Now() const;
  Uart16550& uart(int com);  // com 1-4
  Cable& cable(int com);     // the line side of COMn
  Pic8259& pic();

  // The platform operations, as platform.h describes them.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  InterruptHandler GetVector(uint8_t vector);
  void SetVector(uint8_t vector, InterruptHandler handler);
  void SetInterruptFlag(bool on);
  bool interrupt_flag() const;
  uint16_t PeekBIOSWord(uint16_t offset);
  int32_t ClockTicks();  // ticks since power-on at 1193182/65536 Hz
  bool KeyWaiting();
  void Delay(Nanos duration);  // busy delay: events and interrupts go on
  void SoundOn(uint16_t hz);
  void SoundOff();
  void ClearScreen();
  void ConsoleWrite(const char* data, size_t size);

  // Harness side.
  void PressKey();                  // a key press waits in the buffer from now on
  void PressKeyAt(Nanos at);
  void ClearKeys();
  const std::string& console() const;  // everything printed, a form feed for each ClearScreen
  void set_console_echo(bool on);      // also write the console to stdout as it is printed
  const std::vector<Tone>& speaker() const;
  uint64_t spurious_interrupts() const;  // taken by the machine's default handler
  int interrupt_depth() const;           // 1 while a handler runs

  // Called by every platform operation (the emu platform does this).
  void Boundary();

  // Host mode (the Linux build). The line side of COMn becomes `line`
  // instead of the cable, and virtual time follows `now` (nanoseconds of a
  // monotonic clock since start) instead of operation costs. Where the
  // emulated PC would fast-forward an idle program, it calls `idle` with the
  // time of the next event or clock tick; the host blocks there until that
  // time or until something arrives, then returns.
  void BindLine(int com, SerialLine* line);
  struct RealTime {
    std::function<Nanos()> now;
    std::function<void(Nanos deadline)> idle;
  };
  void SetRealTime(RealTime real_time);
};

// The tick count at a virtual time: floor(t * 1193182 / 65536 / 1e9).
int32_t TicksAt(Nanos t);
// The first virtual time at which the tick count reaches `ticks`.
Nanos TickTime(int32_t ticks);

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_MACHINE_H
