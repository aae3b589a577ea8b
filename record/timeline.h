// The views of a wire log, for a cabinet owner chasing a fault:
//
// - the picture (RenderTimeline): one self-contained SVG file (no scripts,
//   no external fonts or files) for any browser or document. It leads with a
//   summary box (the session's figures and the findings) and the overview,
//   then the detail: a sequence diagram with the lanes board, bridge and
//   player, time running down. Each burst is an arrow between two lanes
//   with its bytes (printable text as it is, other bytes apart, as ⟨0A⟩) and
//   its meaning. The board lane shows, shaded, when the board held CTS up and
//   when the bridge held DTR low, and a bracket from each board message to
//   its reply labelled with the wait. Line errors, devices gone, player
//   failure answers, resends and "AN" are red. Time between rows is
//   proportional up to a cap; a quiet stretch longer than
//   `TimelineOptions::gap` collapses into a marked gap ("... 41.2 s ...").
// - the overview (RenderOverview): the whole session on one screen, at most
//   1600 x 1000 px for any length: time left to right in proportion, the
//   board's CTS and the bridge's DTR as waveforms, a row of ticks per
//   direction, red marks, the frame on the disc as the bridge's commands
//   set it (record/disc_frames.h), the reply times as a strip chart with
//   its 90th percentile, the start-up and the shut-down shaded and named.
// - the page (RenderTimelineHtml): one self-contained HTML file, the
//   overview on top; clicking or dragging on it shows that span's detail.
// - the transcript (RenderTranscript): a line of text per board message
//   (a search with the frame the disc left), then the summary and the
//   findings.
//
// Every byte from a log reaches them as data: escaped text, never markup.
#ifndef VANTOR_RECORD_TIMELINE_H
#define VANTOR_RECORD_TIMELINE_H

#include <optional>
#include <string>
#include <vector>

#include "record/session_stats.h"
#include "record/wire_log.h"

namespace vantor::record {

struct TimelineOptions {
  std::optional<Micros> from;  // events before it are left out
  std::optional<Micros> to;    // events after it are left out
  Micros gap = 3000000;        // quiet stretches longer than this collapse
};

std::string RenderTimeline(const WireLog& log, const TimelineOptions& options = {});
// The overview alone, one self-contained SVG.
std::string RenderOverview(const WireLog& log, const TimelineOptions& options = {});
std::string RenderTimelineHtml(const WireLog& log, const TimelineOptions& options = {});
std::string RenderTranscript(const WireLog& log, const TimelineOptions& options = {});

}  // namespace vantor::record

#endif  // VANTOR_RECORD_TIMELINE_H
