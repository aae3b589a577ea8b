// How fast the emulated PC runs: virtual seconds per wall second for an idle
// poll loop (the bridge's start-up waits) and for bytes streamed at
// 115200 bit/s into the UART and received by interrupt.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/emu/emulated_pc.h"
#include "platform/machine/scripted_peer.h"
#include "platform/platform.h"
#include "platform/uart_regs.h"

namespace {

using vantor::emu::EmulatedPC;
using vantor::machine::kSecond;
using vantor::machine::Nanos;
using vantor::machine::ScriptedPeer;

// A 180-second wait as the bridge writes it: ticks elapsed / 18.2 against the limit.
void BM_IdlePollLoop180s(benchmark::State& state) {
  double virtual_seconds = 0;
  for (auto _ : state) {
    EmulatedPC pc;
    pc.Run([] {
      int32_t start = ClockTicks();
      while ((ClockTicks() - start) / 18.2 < 180.0) {
        if (KeyWaiting()) break;
      }
    });
    virtual_seconds += static_cast<double>(pc.machine().Now()) / kSecond;
  }
  state.counters["virtual_s_per_wall_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdlePollLoop180s)->Unit(benchmark::kMillisecond);

volatile uint16_t g_received;

void Com1Receive() {
  while (InPortB(0x3F8 + UART_LSR) & UART_LSR_DR) {
    (void)InPortB(0x3F8 + UART_RX);
    g_received = static_cast<uint16_t>(g_received + 1);
  }
  OutPortB(PIC_COMMAND, PIC_EOI);
}

// The peer streams one virtual second of bytes at 115200 8N1 (11520 bytes);
// the program receives them by interrupt at trigger level 1 while it polls
// the clock and the keyboard, as the bridge's main loop does.
void BM_Stream115200ByInterrupt(benchmark::State& state) {
  const uint16_t count = 11520;
  const std::string data(count, 'U');
  double virtual_seconds = 0;
  for (auto _ : state) {
    EmulatedPC pc;
    ScriptedPeer peer(pc.machine().events(), pc.cable(1));
    vantor::machine::FrameFormat format;
    format.bit_rate = 115200;
    peer.SetFormat(format);
    g_received = 0;
    Nanos start = 0;
    pc.Run([&] {
      SetVect(0x0C, Com1Receive);
      OutPortB(0x3F8 + UART_LCR, UART_LCR_DLAB);
      OutPortB(0x3F8 + UART_DLL, 1);
      OutPortB(0x3F8 + UART_DLM, 0);
      OutPortB(0x3F8 + UART_LCR, UART_LCR_WLEN8);
      OutPortB(0x3F8 + UART_FCR, UART_FCR_ENABLE_FIFO | UART_FCR_TRIGGER_1);
      OutPortB(0x3F8 + UART_MCR, UART_MCR_OUT2 | UART_MCR_DTR | UART_MCR_RTS);
      OutPortB(0x3F8 + UART_IER, UART_IER_RDI);
      OutPortB(PIC_MASK, static_cast<uint8_t>(InPortB(PIC_MASK) & ~0x10));
      start = pc.machine().Now();
      peer.Send(data);
      while (g_received < count) {
        (void)ClockTicks();
        if (KeyWaiting()) break;
      }
    });
    if (g_received != count) state.SkipWithError("bytes lost");
    virtual_seconds += static_cast<double>(pc.machine().Now() - start) / kSecond;
  }
  state.counters["virtual_s_per_wall_s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
  state.counters["bytes_per_wall_s"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stream115200ByInterrupt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
