// `vantor --check KEYWORD...`: what a run does before its first byte (the
// keywords; each port's name, identity, lock, permissions, opening and line
// settings), then the board's CTS, one line per item; nothing is sent. An
// item that passes starts with "✓" and one that fails with "✗" on a UTF-8
// terminal, elsewhere with "OK" and "FAIL".
#ifndef VANTOR_PROGRAMS_VANTOR_PORT_CHECK_H
#define VANTOR_PROGRAMS_VANTOR_PORT_CHECK_H

#include <stdio.h>

#include <string>
#include <vector>

#include "platform/host/port_devices.h"

namespace vantor::host::cli {

// Writes the items to `out`; returns 0 when a run could start, 1 when an
// item failed (the last line names the failed items).
int CheckPorts(const std::vector<std::string>& keywords, const PortDevices& devices, FILE* out);

}  // namespace vantor::host::cli

#endif  // VANTOR_PROGRAMS_VANTOR_PORT_CHECK_H
