// vantor-demo: runs the self-demonstration on the emulated PC against a
// scripted peer on COM1, shows the wire, and checks the echo.
#include <cstdio>
#include <string>

#include "platform/emu/demo/demo_program.h"
#include "platform/emu/emulated_pc.h"
#include "platform/machine/scripted_peer.h"

using namespace vantor;

// Everything the run needs is set up before Run, which comes back only when the demo has ended;
// the log and the checks are read from the machine afterwards.
int main() {
  emu::EmulatedPC pc;
  machine::Machine& m = pc.machine();
  machine::ScriptedPeer peer(m.events(), pc.cable(1));
  const std::string message = "Hello from the peer on COM1\r";
  // Queued ahead of the run at 250 ms of virtual time. The closing carriage return is what ends
  // the echo loop of DemoMain before its time-out.
  peer.SendAt(250 * machine::kMillisecond, message);
  // Kept to prove later that the program put back the vector of IRQ 4 that it replaces.
  InterruptHandler before = m.GetVector(0x0C);

  m.set_console_echo(true);
  std::optional<int> status = pc.Run(DemoMain);
  m.set_console_echo(false);

  std::printf("\nWire log of COM1 (virtual time):\n");
  for (const machine::WireRecord& r : pc.cable(1).log()) {
    const char* kind = "?";
    switch (r.kind) {
      case machine::WireRecord::Kind::kToPeer: kind = "PC -> peer"; break;
      case machine::WireRecord::Kind::kFromPeer: kind = "peer -> PC"; break;
      case machine::WireRecord::Kind::kBreak: kind = "PC break"; break;
      case machine::WireRecord::Kind::kDtr: kind = "PC DTR"; break;
      case machine::WireRecord::Kind::kRts: kind = "PC RTS"; break;
      case machine::WireRecord::Kind::kCts: kind = "peer CTS"; break;
      case machine::WireRecord::Kind::kDsr: kind = "peer DSR"; break;
      case machine::WireRecord::Kind::kDcd: kind = "peer DCD"; break;
      case machine::WireRecord::Kind::kRi: kind = "peer RI"; break;
      case machine::WireRecord::Kind::kPeerBreak: kind = "peer break"; break;
    }
    std::printf("  %10.6f s  %-10s  %02X\n", static_cast<double>(r.time) / machine::kSecond, kind, r.value);
  }
  // Compares the whole text, so a lost, extra or altered byte fails the check.
  bool echo_ok = peer.received_text() == message;
  bool vector_ok = m.GetVector(0x0C) == before;
  std::printf("Peer received %zu bytes back: %s\n", peer.received().size(), echo_ok ? "the same bytes" : "DIFFERENT");
  std::printf("Vector 0Ch %s; %llu spurious interrupts; virtual time %.6f s\n",
              vector_ok ? "restored" : "NOT restored",
              static_cast<unsigned long long>(m.spurious_interrupts()),
              static_cast<double>(m.Now()) / machine::kSecond);
  // A non-zero status given to ExitProgram wins. When DemoMain simply returned, status is empty
  // and the two checks decide the result.
  if (status && *status != 0) return *status;
  return echo_ok && vector_ok ? 0 : 1;
}
