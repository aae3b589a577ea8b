// The emulated PC: I/O bus, four UART sockets, the master 8259, the
// interrupt vector table, the BIOS data area, the CPU interrupt flag, the
// keyboard buffer, the speaker and the console, on one virtual clock.
//
// Interrupts are delivered at platform-operation boundaries: every platform
// operation calls Boundary(), which costs a little virtual time, runs the
// events that have come due and, when the interrupt flag is set and the PIC
// has a request, calls the vector's handler with the flag clear. Handlers do
// not nest. A program that only polls is fast-forwarded to the next event or
// clock tick (the tick only when it reads the clock), so long waits cost
// little wall time and change nothing else.
#ifndef VANTOR_PLATFORM_MACHINE_MACHINE_H
#define VANTOR_PLATFORM_MACHINE_MACHINE_H

#include <array>
#include <cstdint>
#include <cstdio>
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

// How far an idle program that does not read the clock sleeps when no event
// is due: it can only be woken by something from outside.
constexpr Nanos kIdleWithoutClock = 1 * kSecond;

struct MachineConfig {
  // The chip in each COM socket; kAbsent leaves the address empty.
  std::array<UartVariant, 4> uarts = {UartVariant::k16550A, UartVariant::k16550A,
                                      UartVariant::kAbsent, UartVariant::kAbsent};
  // Whether the BIOS lists the port in its data area (0x40:0..6). A port
  // listed with an absent chip reads 0xFF everywhere.
  std::array<bool, 4> bios_lists = {true, true, false, false};
  // The IRQ line of each socket (default kComIrq; cards jumpered to IRQ 7
  // and 5 for COM3/COM4 are common too).
  std::array<int, 4> irqs = {kComIrq[0], kComIrq[1], kComIrq[2], kComIrq[3]};
  // The 8259's mask register as the BIOS leaves it: timer, keyboard,
  // cascade and floppy unmasked, the serial lines (IRQ 3, 4) masked.
  uint8_t pic_mask = 0xB8;
  Nanos operation_cost = 1 * kMicrosecond;  // virtual time of one platform operation
  // How many platform operations in a row without any change count as idle
  // polling, after which time jumps to the next event or clock tick (the
  // tick only when the program has read the clock since the last change).
  int idle_threshold = 8;
  bool fast_forward = true;
};

struct Tone {
  Nanos start;
  Nanos end;  // -1 while sounding
  uint16_t hz;
  bool operator==(const Tone& other) const {
    return start == other.start && end == other.end && hz == other.hz;
  }
};

class Machine {
 public:
  explicit Machine(const MachineConfig& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  EventQueue& events() { return events_; }
  Nanos Now() const { return events_.Now(); }
  Uart16550& uart(int com);  // com 1-4
  Cable& cable(int com);     // the line side of COMn
  Pic8259& pic() { return pic_; }
  const MachineConfig& config() const { return config_; }

  // The platform operations, as platform.h describes them. They do their
  // work only; the platform calls Boundary() after each.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  InterruptHandler GetVector(uint8_t vector);
  void SetVector(uint8_t vector, InterruptHandler handler);
  void SetInterruptFlag(bool on);
  bool interrupt_flag() const { return interrupt_flag_; }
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
  void ClearKeys();                 // empties the buffer; presses scheduled later still come
  const std::string& console() const { return console_; }  // a form feed for each ClearScreen
  void clear_console() { console_.clear(); }
  // Also writes the console to `to` (stdout, or stderr when stdout carries a wire log).
  void set_console_echo(bool on, std::FILE* to = stdout) {
    console_echo_ = on;
    echo_to_ = to;
  }
  const std::vector<Tone>& speaker() const { return speaker_; }
  uint64_t spurious_interrupts() const { return spurious_interrupts_; }  // default handler
  uint64_t interrupts_delivered() const { return interrupts_delivered_; }
  int interrupt_depth() const { return interrupt_depth_; }  // 1 while a handler runs
  // The handler every vector holds at power-on: sends a non-specific EOI and
  // counts the interrupt as spurious.
  static InterruptHandler DefaultHandler();

  // Called by every platform operation (the emu platform does this).
  void Boundary();
  // Harness side: called at the end of every Boundary(), that is after every
  // platform operation, including those of a receive handler (the fuzz
  // harness checks its invariants there). An empty function removes it.
  void SetOperationObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  // Runs the events due now and delivers what interrupts may be taken,
  // without costing time (the harness uses it between programs).
  void Settle();

  // Host mode (the Linux build). The line side of COMn becomes `line`
  // instead of the cable (nullptr: the cable again), and virtual time follows
  // `now` (nanoseconds of a monotonic clock since start) instead of
  // operation costs. Where the emulated PC would fast-forward an idle
  // program, it calls `idle` with the time of the next event or clock tick
  // (of the next event, or kIdleWithoutClock on, for a program that has not
  // read the clock since the last change); the host blocks there until that
  // time or until something arrives, then returns.
  void BindLine(int com, SerialLine* line);
  struct RealTime {
    std::function<Nanos()> now;
    std::function<void(Nanos deadline)> idle;
  };
  void SetRealTime(RealTime real_time);  // an empty `now`: back to virtual time
  bool real_time() const { return real_time_mode_; }
  // Host mode: called with the port before every In() and Out() while set
  // (the host opens a device on the first access to its UART).
  void SetPortHook(std::function<void(uint16_t port)> hook);

 private:
  static void DefaultInterruptEntry();
  void UpdateIrqLine(int irq);
  void DeliverInterrupts();
  void AdvanceOperation();  // Boundary() without the observer
  void Advance(Nanos to);  // runs events to `to`, delivering interrupts after each
  Nanos IdleTarget() const;
  uint64_t Signature() const;
  uint8_t BiosByte(uint16_t offset);
  void Changed() { ++changes_; }

  MachineConfig config_;
  EventQueue events_;
  Pic8259 pic_;
  std::array<std::unique_ptr<Uart16550>, 4> uarts_;
  std::array<std::unique_ptr<Cable>, 4> cables_;
  std::array<InterruptHandler, 256> vectors_;
  bool interrupt_flag_ = true;
  int interrupt_depth_ = 0;
  uint64_t spurious_interrupts_ = 0;
  uint64_t interrupts_delivered_ = 0;
  int keys_waiting_ = 0;
  std::string console_;
  bool console_echo_ = false;
  std::FILE* echo_to_ = stdout;
  std::vector<Tone> speaker_;
  bool real_time_mode_ = false;
  RealTime real_time_;
  std::function<void(uint16_t)> port_hook_;
  std::function<void()> observer_;
  uint64_t changes_ = 0;
  uint64_t last_signature_ = 0;
  int quiet_operations_ = 0;
  bool clock_read_ = false;  // by the operation under way
  bool clock_seen_ = false;  // read since the signature last changed
};

// The tick count at a virtual time: floor(t * 1193182 / 65536 / 1e9).
int32_t TicksAt(Nanos t);
// The first virtual time at which the tick count reaches `ticks`.
Nanos TickTime(int32_t ticks);

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_MACHINE_H
