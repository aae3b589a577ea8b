// The timeline picture: a wire log drawn as a sequence diagram in one
// self-contained SVG file (no scripts, no external fonts or files), for any
// browser.
//
// Three lanes, board, bridge and player; time runs down the page. Each burst
// is an arrow between two lanes, labelled with its printable text (other
// bytes in hex; the closing CR left out). The board lane shows, shaded, when
// the board held CTS up and when the bridge held DTR low. Line errors,
// devices gone, player failure answers, the bridge's resends and "AN"
// replies are red. Beside each reply to the board stands how long the board
// waited for it. A stretch with nothing on either line longer than
// `TimelineOptions::gap` is collapsed into a marked gap ("... 41.2 s ..."),
// so an hour of attract loop stays short. Under the diagram a chart shows
// the reply time of every board message.
#ifndef VANTOR_RECORD_TIMELINE_H
#define VANTOR_RECORD_TIMELINE_H

#include <optional>
#include <string>
#include <vector>

#include "record/wire_log.h"

namespace vantor::record {

struct TimelineOptions {
  std::optional<Micros> from;  // events before it are left out
  std::optional<Micros> to;    // events after it are left out
  Micros gap = 3000000;        // quiet stretches longer than this collapse
};

// A board message (through its CR) and the bridge's reply to it: the first
// burst to the board after the message ended and no later than the next
// message's start.
struct Exchange {
  Micros sent = 0;  // the message's first byte started
  Micros end = 0;   // its last byte ended
  std::string message;
  bool answered = false;
  Micros replied = 0;  // the reply's CR ended: the board has it
  std::string reply;
  size_t reply_event = 0;  // the reply's burst in WireLog::events
  Micros Wait() const { return replied - end; }
};
std::vector<Exchange> BoardExchanges(const WireLog& log);

std::string RenderTimeline(const WireLog& log, const TimelineOptions& options = {});

}  // namespace vantor::record

#endif  // VANTOR_RECORD_TIMELINE_H
