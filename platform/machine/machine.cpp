#include "platform/machine/machine.h"

#include <cstdio>
#include <cstdlib>

#include "platform/uart_regs.h"

namespace vantor::machine {

namespace {

// The machine whose default handler runs: the one delivering an interrupt,
// else the one made last (a program may call a saved vector directly).
Machine* g_delivering = nullptr;
Machine* g_latest = nullptr;

// A tick is 65536 counts of the PIT's 1193182 Hz clock. The products below
// are split at the second (TicksAt) and at the clock rate (TickTime), so
// that every part fits 64 bits: exact on every machine, with or without a
// 128-bit integer type (32-bit ARM has none).
constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kCountsPerTick = 65536;
constexpr uint64_t kNsPerSecond = 1000000000;

}  // namespace

int32_t TicksAt(Nanos t) {
  if (t <= 0) return 0;
  // floor(t * kPitHz / (kCountsPerTick * 1e9)), with t = seconds * 1e9 + ns:
  // the whole seconds give counts = seconds * kPitHz, of which the whole
  // ticks count at once and the rest joins the nanoseconds' counts.
  const uint64_t seconds = static_cast<uint64_t>(t) / kNsPerSecond;
  const uint64_t ns = static_cast<uint64_t>(t) % kNsPerSecond;
  const uint64_t counts = seconds * kPitHz;
  const uint64_t rest = (counts % kCountsPerTick) * kNsPerSecond + ns * kPitHz;
  return static_cast<int32_t>(counts / kCountsPerTick + rest / (kCountsPerTick * kNsPerSecond));
}

Nanos TickTime(int32_t ticks) {
  if (ticks <= 0) return 0;
  // ceil(counts * 1e9 / kPitHz) with counts = ticks * kCountsPerTick: the
  // whole seconds' worth of counts first, then the rest rounded up.
  const uint64_t counts = static_cast<uint64_t>(ticks) * kCountsPerTick;
  const uint64_t rest = (counts % kPitHz) * kNsPerSecond;
  return static_cast<Nanos>(counts / kPitHz * kNsPerSecond + (rest + kPitHz - 1) / kPitHz);
}

Machine::Machine(const MachineConfig& config) : config_(config) {
  for (int i = 0; i < 4; ++i) {
    uarts_[i] = std::make_unique<Uart16550>(events_, config_.uarts[i]);
    cables_[i] = std::make_unique<Cable>(events_, *uarts_[i]);
    uarts_[i]->AttachLine(cables_[i].get());
    uarts_[i]->SetIrqCallback([this, i](bool) { UpdateIrqLine(config_.irqs[i]); });
  }
  vectors_.fill(&Machine::DefaultInterruptEntry);
  pic_.Write(PIC_MASK, config_.pic_mask);
  g_latest = this;
}

Machine::~Machine() {
  if (g_latest == this) g_latest = nullptr;
  if (g_delivering == this) g_delivering = nullptr;
}

Uart16550& Machine::uart(int com) {
  if (com < 1 || com > 4) {
    std::fprintf(stderr, "Machine::uart: no COM%d\n", com);
    std::abort();
  }
  return *uarts_[com - 1];
}

Cable& Machine::cable(int com) {
  if (com < 1 || com > 4) {
    std::fprintf(stderr, "Machine::cable: no COM%d\n", com);
    std::abort();
  }
  return *cables_[com - 1];
}

// Sockets may share an IRQ line (COM1/COM3, COM2/COM4 on a stock PC); the
// line is high while any of them drives it.
void Machine::UpdateIrqLine(int irq) {
  bool level = false;
  for (int i = 0; i < 4; ++i) {
    if (config_.irqs[i] == irq && uarts_[i]->IrqLevel()) level = true;
  }
  pic_.SetIrq(irq, level);
}

uint8_t Machine::In(uint16_t port) {
  if (port_hook_) port_hook_(port);
  if (port == PIC_COMMAND || port == PIC_MASK) return pic_.Read(port);
  for (int i = 0; i < 4; ++i) {
    if (port >= kComBase[i] && port < kComBase[i] + 8) {
      return uarts_[i]->Read(static_cast<uint8_t>(port - kComBase[i]));
    }
  }
  return 0xFF;  // nothing decodes the address: the bus floats high
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (port_hook_) port_hook_(port);
  Changed();
  if (port == PIC_COMMAND || port == PIC_MASK) {
    pic_.Write(port, value);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (port >= kComBase[i] && port < kComBase[i] + 8) {
      uarts_[i]->Write(static_cast<uint8_t>(port - kComBase[i]), value);
      return;
    }
  }
}

InterruptHandler Machine::GetVector(uint8_t vector) { return vectors_[vector]; }

void Machine::SetVector(uint8_t vector, InterruptHandler handler) {
  Changed();
  vectors_[vector] = handler ? handler : &Machine::DefaultInterruptEntry;
}

void Machine::SetInterruptFlag(bool on) {
  if (on != interrupt_flag_) Changed();
  interrupt_flag_ = on;
}

InterruptHandler Machine::DefaultHandler() { return &Machine::DefaultInterruptEntry; }

void Machine::DefaultInterruptEntry() {
  Machine* m = g_delivering ? g_delivering : g_latest;
  if (!m) return;
  m->pic_.Write(PIC_COMMAND, PIC_EOI);
  ++m->spurious_interrupts_;
}

void Machine::DeliverInterrupts() {
  while (interrupt_flag_ && interrupt_depth_ == 0 && pic_.HasPending()) {
    uint8_t vector = pic_.Acknowledge();
    InterruptHandler handler = vectors_[vector];
    ++interrupts_delivered_;
    Changed();
    // The handler runs as on the CPU: flag clear, and back to set on its
    // return (iret), also when the program ends from inside it.
    struct Frame {
      Machine* m;
      Machine* outer;
      ~Frame() {
        m->interrupt_depth_ = 0;
        m->interrupt_flag_ = true;
        g_delivering = outer;
      }
    } frame{this, g_delivering};
    interrupt_flag_ = false;
    interrupt_depth_ = 1;
    g_delivering = this;
    handler();
  }
}

uint64_t Machine::Signature() const {
  uint64_t sum = events_.executed() + changes_ + pic_.generation();
  for (const auto& uart : uarts_) sum += uart->generation();
  return sum;
}

// The next tick matters only to a program that has read the clock since
// anything last changed: one that has not goes the same way at every tick,
// so it sleeps until the next event (a second on when none is due).
Nanos Machine::IdleTarget() const {
  std::optional<Nanos> next = events_.NextEventTime();
  Nanos until = clock_seen_ ? TickTime(TicksAt(Now()) + 1) : Now() + kIdleWithoutClock;
  return next && *next < until ? *next : until;
}

void Machine::Advance(Nanos to) {
  for (;;) {
    std::optional<Nanos> next = events_.NextEventTime();
    if (!next || *next > to) break;
    events_.AdvanceTo(*next);
    DeliverInterrupts();
  }
  events_.AdvanceTo(to);
}

void Machine::Boundary() {
  AdvanceOperation();
  if (observer_) observer_();
}

void Machine::AdvanceOperation() {
  if (real_time_mode_) {
    Nanos now = real_time_.now();
    Advance(now > Now() ? now : Now());
  } else {
    Advance(Now() + config_.operation_cost);
  }
  DeliverInterrupts();

  // Idle polling: a run of operations in which nothing ran and nothing
  // changed. Nothing can change before the next event or tick, so time
  // jumps there (or, on the host, the process sleeps until then).
  // A clock read in the operation that saw the change counts as after it.
  uint64_t signature = Signature();
  bool read_clock = clock_read_;
  clock_read_ = false;
  if (signature != last_signature_) {
    last_signature_ = signature;
    quiet_operations_ = 0;
    clock_seen_ = read_clock;
    return;
  }
  clock_seen_ = clock_seen_ || read_clock;
  if (!config_.fast_forward || ++quiet_operations_ < config_.idle_threshold) return;
  quiet_operations_ = 0;
  Nanos target = IdleTarget();
  if (real_time_mode_) {
    real_time_.idle(target);
    Nanos now = real_time_.now();
    Advance(now > Now() ? now : Now());
  } else {
    Advance(target);
  }
  DeliverInterrupts();
}

void Machine::Settle() {
  Advance(Now());
  DeliverInterrupts();
}

uint8_t Machine::BiosByte(uint16_t offset) {
  if (offset < 8) {
    int i = offset / 2;
    uint16_t base = config_.bios_lists[i] ? kComBase[i] : 0;
    return static_cast<uint8_t>((offset & 1) ? base >> 8 : base & 0xFF);
  }
  if (offset == 0x10 || offset == 0x11) {
    // Equipment word: bits 9-11 give the number of serial ports.
    uint16_t count = 0;
    for (bool listed : config_.bios_lists) count = static_cast<uint16_t>(count + (listed ? 1 : 0));
    uint16_t word = static_cast<uint16_t>(count << 9);
    return static_cast<uint8_t>(offset & 1 ? word >> 8 : word & 0xFF);
  }
  if (offset >= 0x6C && offset < 0x70) {  // the BIOS tick count, a 32-bit value
    clock_read_ = true;
    uint32_t ticks = static_cast<uint32_t>(TicksAt(Now()));
    return static_cast<uint8_t>(ticks >> (8 * (offset - 0x6C)));
  }
  return 0;
}

uint16_t Machine::PeekBIOSWord(uint16_t offset) {
  return static_cast<uint16_t>(BiosByte(offset) | (BiosByte(static_cast<uint16_t>(offset + 1)) << 8));
}

int32_t Machine::ClockTicks() {
  clock_read_ = true;
  return TicksAt(Now());
}

bool Machine::KeyWaiting() { return keys_waiting_ > 0; }

void Machine::Delay(Nanos duration) {
  Changed();
  if (duration <= 0) return;
  Nanos end = Now() + duration;
  if (!real_time_mode_) {
    Advance(end);
    DeliverInterrupts();
    return;
  }
  for (;;) {
    Nanos now = real_time_.now();
    Advance(now > Now() ? now : Now());
    DeliverInterrupts();
    if (Now() >= end) return;
    std::optional<Nanos> next = events_.NextEventTime();
    real_time_.idle(next && *next < end ? *next : end);
  }
}

void Machine::SoundOn(uint16_t hz) {
  Changed();
  if (!speaker_.empty() && speaker_.back().end < 0) {
    if (speaker_.back().hz == hz) return;
    speaker_.back().end = Now();
  }
  speaker_.push_back({Now(), -1, hz});
}

void Machine::SoundOff() {
  Changed();
  if (!speaker_.empty() && speaker_.back().end < 0) speaker_.back().end = Now();
}

void Machine::ClearScreen() { ConsoleWrite("\f", 1); }

void Machine::ConsoleWrite(const char* data, size_t size) {
  Changed();
  console_.append(data, size);
  if (console_echo_) {
    std::fwrite(data, 1, size, echo_to_);
    std::fflush(echo_to_);
  }
}

void Machine::PressKey() {
  Changed();
  ++keys_waiting_;
}

void Machine::PressKeyAt(Nanos at) {
  events_.Schedule(at, [this] { ++keys_waiting_; });
}

void Machine::ClearKeys() {
  Changed();
  keys_waiting_ = 0;
}

void Machine::BindLine(int com, SerialLine* line) {
  Uart16550& u = uart(com);
  u.AttachLine(line ? line : cables_[com - 1].get());
}

void Machine::SetRealTime(RealTime real_time) {
  real_time_ = std::move(real_time);
  real_time_mode_ = static_cast<bool>(real_time_.now);
}

void Machine::SetPortHook(std::function<void(uint16_t port)> hook) { port_hook_ = std::move(hook); }

}  // namespace vantor::machine
