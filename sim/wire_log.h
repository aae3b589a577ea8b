// The wire log: what crossed both cables, one line per burst of bytes.
//
//   SECONDS DIRECTION HEX... |ASCII|
//
// SECONDS is the virtual time at which the burst's first frame started, with
// six decimals; DIRECTION is board>bridge, bridge>board, bridge>player or
// player>bridge; ASCII shows '.' for bytes that are not printable. A burst
// is a run of bytes one way, each starting within one and a half frame times
// of the one before. A change of a line (DTR, RTS or break from the bridge;
// CTS, DSR, DCD, RI or break from the peer) has a line of its own:
//
//   SECONDS DIRECTION NAME on|off
#ifndef VANTOR_SIM_WIRE_LOG_H
#define VANTOR_SIM_WIRE_LOG_H

#include <string>
#include <vector>

#include "sim/peer_link.h"

namespace vantor::sim {

struct CableTraffic {
  const std::vector<WireRecord>* log;
  const char* to_peer;    // "bridge>board"
  const char* from_peer;  // "board>bridge"
  FrameFormat pc_format;
  FrameFormat peer_format;
};

std::string FormatWireLog(const std::vector<CableTraffic>& cables);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_WIRE_LOG_H
