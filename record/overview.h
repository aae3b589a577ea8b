// The overview of a whole session, drawn into a picture or a page: its
// elements and where its time axis lies, so that a page can map a click to
// a time.
#ifndef VANTOR_RECORD_OVERVIEW_H
#define VANTOR_RECORD_OVERVIEW_H

#include <string>

#include "record/session_stats.h"
#include "record/timeline.h"

namespace vantor::record {

struct OverviewDrawing {
  std::string body;  // SVG elements, from (0, 0)
  int width = 0, height = 0;
  int x0 = 0, x1 = 0;  // the time axis runs from x0 (t0) to x1 (t1)
  Micros t0 = 0, t1 = 0;
};

// At `width` pixels (the height follows, well under 1000 px).
OverviewDrawing DrawOverview(const WireLog& log, const SessionStats& stats, const TimelineOptions& options, int width);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_OVERVIEW_H
