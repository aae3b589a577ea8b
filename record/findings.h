// What went wrong in a session and what to try: the diagnoses a cabinet
// expert gives from a wire log, each with its evidence (times, counts) and
// the likely fix, most telling first.
#ifndef VANTOR_RECORD_FINDINGS_H
#define VANTOR_RECORD_FINDINGS_H

#include <string>
#include <vector>

#include "record/session_stats.h"
#include "record/wire_log.h"

namespace vantor::record {

struct Finding {
  enum class Kind : uint8_t {
    kPortsSwapped,        // the board's messages on COM1, or the player's answers on COM2
    kBoardNotReady,       // the board's CTS never came on
    kDeviceGone,          // a port's device went away
    kPlayerLineSettings,  // framing or parity errors, or nothing but noise, from the player
    kPlayerSilent,        // the player never answered
    kPlayerStopped,       // the player answered, then no more
    kBoardCtsDropped,     // CTS dropped while the bridge ran
    kLineNoise,           // answers cut or changed, answers missing
    kSearchFailures,      // the bridge gave up on a command: AN
    kResends,             // failures the resends recovered, late replies
    kBoardPadding,        // bytes after the board's messages
  };
  Kind kind;
  std::string title;     // "the player's line runs at another rate or format"
  std::string evidence;  // "36 framing errors on COM1 from 2.922 s on"
  std::string fix;       // "try LDP_BR_4800"
};

std::vector<Finding> FindProblems(const WireLog& log, const SessionStats& stats);

// The bit rate the player seems to send at, from the spacing of the bytes
// the bridge received with errors; 0 when it cannot be told. In a log of
// the player's end of the line (SessionStats::peer_side), the bridge's rate.
uint32_t GuessPlayerRate(const WireLog& log);
// The same from the session's figures (the spacing of the player's bytes).
uint32_t GuessPlayerRate(const SessionStats& stats);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_FINDINGS_H
