#include "platform/host/exit_status.h"

#include <optional>

#include "bridge/globals.h"
#include "platform/host/host_log.h"

namespace vantor::host {

namespace {
std::optional<std::string> g_refusal;
}  // namespace

void SetCommandLineRefusal(const std::string& reason) { g_refusal = reason; }

int HostExitStatus(int status, bool stopped) {
  if (status == 1 && g_refusal) {
    HostMessage(Level::kError, "%s", g_refusal->c_str());
    return kExitUsage;
  }
  // Status 0 comes only from the end of a run, after both start-up waits
  // had their turn; a wait that a key or a signal ended is a normal stop.
  if (status != 0 || stopped) return status;
  if (PCBReadyFlag != 1) {
    HostMessage(Level::kError, "the board did not signal ready (CTS on COM2) within 180 s");
    return kExitBoardNotReady;
  }
  if (LDPReadyFlag != 1) {
    HostMessage(Level::kError, "the player on COM1 did not answer its power-up");
    return kExitPlayerNotReady;
  }
  return 0;
}

}  // namespace vantor::host
