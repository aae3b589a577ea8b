#include "programs/vantor/exit_status.h"

#include <optional>

#include "bridge/globals.h"
#include "platform/host/host_log.h"
#include "tty/printable_name.h"

namespace vantor::host {

namespace {
std::optional<std::string> g_refusal;

// The keyword of the player the bridge was started for.
const char* PlayerKeyword() {
  switch (LDPType) {
    case 1:
      return OldPhilipsLDP == 1 ? "PHILIPS_OLD" : "PHILIPS";
    case 2:
      return "PIONEER";
    default:
      return "SONY";
  }
}

// Where to read what crossed the lines: the wire log of this run, or how
// to have one.
std::string TimelineHint(const std::string& wire_log) {
  if (wire_log.empty()) return "with VANTOR_WIRE_LOG=FILE, 'vantor-timeline --text FILE' shows what crossed the lines";
  return "'vantor-timeline --text " + tty::PrintableName(wire_log) + "' shows what crossed the lines";
}

}  // namespace

void SetCommandLineRefusal(const std::string& reason) { g_refusal = reason; }

int HostExitStatus(int status, bool stopped, const std::string& wire_log) {
  if (status == 1 && g_refusal) {
    HostMessage(Level::kError, "%s", g_refusal->c_str());
    return kExitUsage;
  }
  // Status 0 comes only from the end of a run, after both start-up waits
  // had their turn; a wait that a key or a signal ended is a normal stop.
  if (status != 0 || stopped) return status;
  if (PCBReadyFlag != 1) {
    HostMessage(Level::kError, "the board did not signal ready (CTS on COM2) within 180 s");
    HostMessage(Level::kNotice,
                "what to try: the board's power; its cable on COM2, with CTS wired through; COM1 and COM2 "
                "swapped; 'vantor --check' reads the board's CTS; %s",
                TimelineHint(wire_log).c_str());
    return kExitBoardNotReady;
  }
  if (LDPReadyFlag != 1) {
    HostMessage(Level::kError, "the player on COM1 did not answer its power-up");
    HostMessage(Level::kNotice,
                "what to try: the player's power; its cable on COM1; whether %s and the bit rate given fit "
                "this player; COM1 and COM2 swapped; %s",
                PlayerKeyword(), TimelineHint(wire_log).c_str());
    return kExitPlayerNotReady;
  }
  return 0;
}

}  // namespace vantor::host
