// The overview of a whole session, drawn into a picture or a page: its
// elements and where its time axis lies, so that a page can map a click to
// a time.
#ifndef VANTOR_RECORD_OVERVIEW_H
#define VANTOR_RECORD_OVERVIEW_H

#include <memory>
#include <string>
#include <vector>

#include "record/session_stats.h"
#include "record/timeline.h"

namespace vantor::record {

struct OverviewDrawing {
  std::string body;  // SVG elements, from (0, 0)
  int width = 0, height = 0;
  int x0 = 0, x1 = 0;  // the time axis runs from x0 (t0) to x1 (t1)
  Micros t0 = 0, t1 = 0;
};

// The overview of a session read as a stream, in two readings: the first
// gathers the waits the reply chart scales to, the second draws (at
// `width` pixels; the height follows, well under 1000 px). Memory stays a
// few bytes a pixel and 8 a reply, for any length.
class OverviewWaits : public SessionSink {
 public:
  // `length`: the session's, as SessionStats::length will be.
  OverviewWaits(const TimelineOptions& options, Micros length);
  void OnExchange(const Exchange& x) override;
  // Shortest first; those of the whole session are SessionStats::waits, kept once.
  const std::vector<Micros>& Of(const SessionStats& stats);

 private:
  bool windowed_;
  Micros t0_, t1_;
  std::vector<Micros> waits_;  // of the answered messages in the window
};

class OverviewBuilder : public SessionSink {
 public:
  // `waits` (OverviewWaits::Of, shortest first) must outlive it.
  OverviewBuilder(const SessionStats& stats, const TimelineOptions& options, int width, const std::vector<Micros>& waits);
  ~OverviewBuilder() override;
  void OnEvent(const Event& e, size_t index, bool red, bool resend) override;
  void OnExchange(const Exchange& x) override;
  void OnMark(const Mark& m) override;
  void OnSpan(bool cts, const Span& span) override;
  OverviewDrawing Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantor::record

#endif  // VANTOR_RECORD_OVERVIEW_H
