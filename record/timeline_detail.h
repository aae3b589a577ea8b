// The detail of a span of a session alone (the sequence diagram without the
// summary box and the overview), as a page shows it below its overview.
#ifndef VANTOR_RECORD_TIMELINE_DETAIL_H
#define VANTOR_RECORD_TIMELINE_DETAIL_H

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/session_stats.h"
#include "record/timeline.h"

namespace vantor::record {

// An <svg> element without the XML declaration, for a page.
std::string RenderDetail(const WireLog& log, const SessionStats& stats, const TimelineOptions& options);

// The detail of windows of a session read as a stream (in time order, apart
// from each other): each window's events, the messages that start in it
// and the lines' states, as a log and figures of their own that
// RenderDetail draws, given to `drawn` once the window is complete. It
// holds one window at a time.
class DetailSpans : public SessionSink {
 public:
  using Drawn = std::function<void(size_t window, WireLog part, SessionStats stats)>;
  DetailSpans(const WireLog& summary, PlayerKind player, std::vector<std::pair<Micros, Micros>> windows, Drawn drawn);
  void OnEvent(const Event& e, size_t index, bool red, bool resend) override;
  void OnExchange(const Exchange& x) override;
  void Finish();

 private:
  struct Held {
    Event event;
    size_t index;
    bool red, resend;
  };
  void Draw();
  void Closed(std::deque<Span>* spans, Span span);

  const WireLog& summary_;
  PlayerKind player_;
  std::vector<std::pair<Micros, Micros>> windows_;
  Drawn drawn_;
  size_t w_ = 0;  // the window under way
  std::vector<Held> held_;
  std::optional<Held> before_;
  std::deque<Exchange> exchanges_;
  std::deque<Span> cts_up_, dtr_low_;
  Micros cts_on_at_ = -1, dtr_off_at_ = -1;
};

}  // namespace vantor::record

#endif  // VANTOR_RECORD_TIMELINE_DETAIL_H
