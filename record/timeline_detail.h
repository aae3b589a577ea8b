// The detail of a span of a session alone (the sequence diagram without the
// summary box and the overview), as a page shows it below its overview.
#ifndef VANTOR_RECORD_TIMELINE_DETAIL_H
#define VANTOR_RECORD_TIMELINE_DETAIL_H

#include <string>

#include "record/session_stats.h"
#include "record/timeline.h"

namespace vantor::record {

// An <svg> element without the XML declaration, for a page.
std::string RenderDetail(const WireLog& log, const SessionStats& stats, const TimelineOptions& options);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_TIMELINE_DETAIL_H
