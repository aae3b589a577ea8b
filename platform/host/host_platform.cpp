// The platform layer on the Linux host. The emulated PC's UARTs, 8259,
// vector table and BIOS data area run here too, in real time, with ttys as
// the UARTs' line sides; so the bridge's serial-port code runs unchanged.
// Each operation first takes in what the outside has delivered (HostIo),
// then acts on the machine and ends at an operation boundary, where
// interrupts are taken. Where the machine finds the program only polling it
// calls back into HostIo::Idle, which sleeps until something happens.
//
// COM1-COM4 are the devices the front resolved (port_devices.h). COM1 and COM2, which the bridge uses, are
// opened when the program first reaches for the hardware; one that can't be
// opened is missing from the BIOS data area, and standard error says why.
// COM3 and COM4 are listed when their device exists and opened only if the
// program touches their registers, so devices the bridge never uses are not
// taken from other programs.
//
// VANTOR_WIRE_LOG=FILE appends the wire log of COM1 and COM2 to FILE;
// VANTOR_METRICS_FILE=FILE keeps the bridge's metrics in FILE.
//
// A stop that comes while the player is being powered up ends the bridge's
// attempt as it stands, without the player's stop sequence (DOS keeps it
// so). As a service the program may be stopped at any moment, so here the
// player gets its stop sequence all the same once anything was sent to it.
//
// Without DEBUG the console shows only the banner, so two notices on
// standard error say how far the start-up got: the player's power-up begun,
// the bridge translating. They are read from the bridge's shared state, the
// player's line and the ports the bridge reads; the bridge is unchanged.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/globals.h"
#include "platform/host/host_console.h"
#include "platform/host/host_io.h"
#include "platform/host/host_log.h"
#include "platform/host/host_wire_log.h"
#include "platform/host/port_devices.h"
#include "platform/host/tty_line.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_platform.h"
#include "platform/platform.h"
#include "platform/uart_regs.h"
#include "player/player.h"
#include "tty/device_identity.h"
#include "tty/printable_name.h"
#include "vantor_version.h"

namespace vantor::host {
namespace {

using machine::Machine;
using machine::MachineConfig;
using machine::UartVariant;

// How long output to a device may take to leave at exit (the player's stop
// sequence is usually the last thing sent).
constexpr Nanos kExitDrain = 500 * machine::kMillisecond;

struct Host {
  HostConsole console;
  HostIo io{console};
  std::unique_ptr<Machine> machine;
  std::unique_ptr<TtyLine> lines[4];
  bool deferred[4] = {false, false, false, false};  // listed, opened on first use
  std::unique_ptr<HostMetrics> metrics;  // before the wire log, which feeds it
  std::unique_ptr<HostWireLog> wire_log;
  bool said_power_up = false;
  bool said_translating = false;
};

Host* g_host = nullptr;

// The front's setup; without one, the devices of the environment.
HostSetup& Setup() {
  static HostSetup* setup = [] {
    auto* fresh = new HostSetup;
    std::string ignored;
    ResolvePortDevices(nullptr, &fresh->devices, &ignored);
    return fresh;
  }();
  return *setup;
}

const std::string& DevicePath(int com) { return Setup().devices.path[com - 1]; }

// Opens the wire log when VANTOR_WIRE_LOG names a file, then starts the
// metrics file, which must never replace the log; a file that cannot be
// opened or written ends the program before it touches a port. A FIFO that
// no program reads is said and left out: the bridge runs without its log.
void OpenWireLog(Host& h) {
  const char* path = getenv("VANTOR_WIRE_LOG");
  const char* metrics_path = getenv("VANTOR_METRICS_FILE");
  bool logging = path && *path, metering = metrics_path && *metrics_path;
  if (!logging && !metering) return;
  if (logging && metering && record::SameFileName(path, metrics_path)) {
    HostMessage(Level::kError, "the metrics file '%s': the same file as the wire log", tty::PrintableName(metrics_path).c_str());
    h.console.Restore();
    exit(1);
  }
  record::Header header;
  header.program = "vantor";
  header.version = kVantorVersion;
  header.keywords = Setup().keywords;
  header.com1 = DevicePath(1);
  header.com2 = DevicePath(2);
  header.start = record::IsoTimeNow();
  auto log = std::make_unique<HostWireLog>();
  std::string why;
  bool log_opened = false;
  if (logging) {
    switch (log->Open(path, header, &why)) {
      case HostWireLog::OpenResult::kOpened:
        log_opened = true;
        break;
      case HostWireLog::OpenResult::kNoReader:
        HostMessage(Level::kWarning, "the wire log '%s': a FIFO that no program reads; going on without the log",
                    tty::PrintableName(path).c_str());
        break;
      case HostWireLog::OpenResult::kFailed:
        HostMessage(Level::kError, "the wire log '%s': %s", tty::PrintableName(path).c_str(), why.c_str());
        h.console.Restore();
        exit(1);
    }
  }
  h.metrics = HostMetrics::FromEnvironment(&why, log->has_file() ? &log->file() : nullptr);
  if (!why.empty()) {
    HostMessage(Level::kError, "the metrics file %s", why.c_str());
    h.console.Restore();
    exit(1);
  }
  if (!log_opened && !h.metrics) return;
  log->SetMetrics(h.metrics.get());
  h.wire_log = std::move(log);
}

Host& TheHost() {
  if (!g_host) {
    HostNow();  // the clock starts with the program
    // Wake-ups at the deadlines the UART model sets (a frame time is 87 us
    // at 115200 bit/s), not up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    g_host = new Host;
    SetBeforeMessage([] { g_host->console.Flush(); });
    OpenWireLog(*g_host);
  }
  return *g_host;
}

void Connect(Host& h, int com) {
  TtyLine* line = h.lines[com - 1].get();
  h.machine->BindLine(com, line);
  line->Connect(&h.machine->uart(com), HostNow());
  h.io.AddLine(line);
}

void OpenDeferred(Host& h, int com) {
  h.deferred[com - 1] = false;
  std::string why;
  if (h.lines[com - 1]->Open(&why)) {
    Connect(h, com);
  } else {
    HostMessage(Level::kError, "COM%d (%s): %s; %s", com, h.lines[com - 1]->name().c_str(),
                tty::PrintableName(why).c_str(), PortSettingHint(com).c_str());
  }
}

// The start-up's progress, each stage said once: the board ready and the
// first byte sent to the player; then, the player ready too, the main
// loop's first look at the board's modem lines (a board message that came
// before it is cleared unread).
void NoteStartupProgress(Host& h, uint16_t port) {
  if (PCBReadyFlag != 1) return;
  if (!h.said_power_up && h.lines[0] && h.lines[0]->sent_any()) {
    h.said_power_up = true;
    HostMessage(Level::kNotice, "the board is ready (CTS on COM2); powering up the player on COM1");
  }
  if (LDPReadyFlag == 1 && port == machine::kComBase[1] + UART_MSR) {
    h.said_translating = true;
    HostMessage(Level::kNotice, "the player on COM1 answered its power-up; the bridge is translating");
  }
}

// Before each access to a port, until nothing is left to watch: opens
// COM3 or COM4 at the program's first access to its UART, and follows the
// start-up.
void TouchPort(uint16_t port) {
  Host& h = *g_host;
  for (int com = 3; com <= 4; ++com) {
    uint16_t base = machine::kComBase[com - 1];
    if (h.deferred[com - 1] && port >= base && port < base + 8) OpenDeferred(h, com);
  }
  if (!h.said_translating) NoteStartupProgress(h, port);
  if (!h.deferred[2] && !h.deferred[3] && h.said_translating) h.machine->SetPortHook(nullptr);
}

// With DEBUG, one notice for the ports whose device a device of the same
// kind could pass for after a replug (built-in ports, pseudo-terminals,
// adapters without a serial number).
void NoteAmbiguousDevices(const Host& h) {
  if (!DebugFlag) return;
  std::string which;
  for (int com = 1; com <= 2; ++com) {
    const TtyLine* line = h.lines[com - 1].get();
    if (!line || line->fd() < 0 || !line->identity().Ambiguous()) continue;
    if (!which.empty()) which += ", ";
    which += "COM" + std::to_string(com) + " (" + line->path() + ") is " + line->identity().Describe();
  }
  if (which.empty()) return;
  HostMessage(Level::kNotice,
              "%s: a device of that kind that takes its name after it goes away can't be told apart from it",
              which.c_str());
}

// The wire log starts writing once the ports are open: a log that is one of
// them (another name of the player's device) would send its text down that
// line, and ends the program before anything is written.
void StartWireLog(Host& h) {
  if (!h.wire_log) return;
  for (int com = 1; com <= 2; ++com) {
    struct stat port;
    const TtyLine& line = *h.lines[com - 1];
    if (h.wire_log->has_file() && line.fd() >= 0 && fstat(line.fd(), &port) == 0 &&
        tty::SameFile(h.wire_log->file(), port)) {
      HostMessage(Level::kError, "the wire log '%s': the same device as COM%d (%s)",
                  tty::PrintableName(h.wire_log->path()).c_str(), com, line.name().c_str());
      for (auto& other : h.lines) other->SetRecorder(nullptr);
      h.wire_log.reset();  // closed unwritten
      ExitProgram(1);
    }
  }
  h.wire_log->Start();
}

void StartMachine(Host& h) {
  MachineConfig config;
  bool opened[4] = {false, false, false, false};
  for (int com = 1; com <= 4; ++com) {
    h.lines[com - 1] = std::make_unique<TtyLine>(com, DevicePath(com));
    TtyLine& line = *h.lines[com - 1];
    line.SetRecorder(h.wire_log.get());
    bool present;
    bool is_device = false;
    if (int earlier = EarlierPortOfSameFile(Setup().devices, com, &is_device)) {
      HostMessage(Level::kError, "COM%d (%s): the same %s as COM%d; %s", com, line.name().c_str(),
                  is_device ? "device" : "file", earlier, PortSettingHint(com).c_str());
      present = false;
    } else if (com <= 2) {
      std::string why;
      present = opened[com - 1] = line.Open(&why);
      if (!present) {
        HostMessage(Level::kError, "COM%d (%s): %s; %s", com, line.name().c_str(), tty::PrintableName(why).c_str(),
                    PortSettingHint(com).c_str());
      }
    } else {
      struct stat st;
      present = stat(line.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode);
      h.deferred[com - 1] = present;
    }
    config.uarts[com - 1] = present ? UartVariant::k16550A : UartVariant::kAbsent;
    config.bios_lists[com - 1] = present;
  }
  NoteAmbiguousDevices(h);
  StartWireLog(h);
  h.machine = std::make_unique<Machine>(config);
  h.machine->SetRealTime({[] { return HostNow(); }, [](Nanos deadline) { g_host->io.Idle(deadline); }});
  h.machine->SetPortHook(TouchPort);
  for (int com = 1; com <= 2; ++com) {
    if (opened[com - 1]) Connect(h, com);
  }
  h.io.OnStop([] {
    if (g_host->wire_log) g_host->wire_log->writer().Key(HostNow());
    g_host->machine->PressKey();
  });
}

}  // namespace

void SetHostSetup(const HostSetup& setup) { Setup() = setup; }

}  // namespace vantor::host

// The machine, after taking in what the outside has delivered.
vantor::machine::Machine& vantor::machine::PlatformMachine() {
  host::Host& h = host::TheHost();
  if (!h.machine) host::StartMachine(h);
  h.io.Pump(host::HostNow());
  return *h.machine;
}

using vantor::host::TheHost;
using vantor::machine::Machine;

void SoundOn(uint16_t hz) { TheHost().console.SoundOn(hz); }

void SoundOff(void) { TheHost().console.SoundOff(); }

void ClearScreen(void) { TheHost().console.ClearScreen(); }

void ConsolePrintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vantor::machine::FormatText(fmt, args,
                              [](const char* text, size_t size) { TheHost().console.Write(text, size); });
  va_end(args);
}

void ConsolePutByte(uint8_t value) {
  char c = static_cast<char>(value);
  TheHost().console.Write(&c, 1);
}

void ExitProgram(int status) {
  vantor::host::Host& h = TheHost();
  if (status == 0 && h.console.stop_requested() && LDPReadyFlag != 1 && h.lines[0] && h.lines[0]->sent_any()) {
    LDPShutdown();  // a stop during the player's power-up
  }
  h.console.EndLastLine();
  h.console.Flush();
  vantor::machine::Nanos limit = vantor::host::HostNow() + vantor::host::kExitDrain;
  for (auto& line : h.lines) {
    if (line) line->Shutdown(limit);
  }
  // The log ends with the status the program ends with, not the bridge's.
  bool logged = h.wire_log && h.wire_log->has_file();
  auto program_status = vantor::host::Setup().exit_status;
  int exit_status = program_status ? program_status(status, h.console.stop_requested(),
                                                    logged ? h.wire_log->path() : std::string())
                                   : status;
  if (h.wire_log) {
    h.wire_log->writer().Exit(vantor::host::HostNow(), exit_status);
    h.wire_log->Close(vantor::host::HostNow() + vantor::host::kExitDrain);
  }
  if (h.metrics) h.metrics->Stop();
  h.console.Restore();
  exit(exit_status);
}
