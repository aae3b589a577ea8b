// The views of a log read as a stream: each reads the session's events
// twice, first for its figures (and what the drawing scales to), then to
// draw or write, holding no more than a view's bounded parts (a pixel
// column's marks, a span's events, the waits of the replies), so that a log
// of months takes the memory of an hour. The same code draws a log held in
// memory.
#ifndef VANTOR_RECORD_TIMELINE_STREAM_H
#define VANTOR_RECORD_TIMELINE_STREAM_H

#include <functional>
#include <string>
#include <string_view>

#include "record/session_stats.h"
#include "record/timeline.h"
#include "record/wire_log.h"

namespace vantor::record {

// Gives every event of the session, in order, to `each`, as often as it is
// called; false with *error when they cannot be read.
using EventSource = std::function<bool(const std::function<void(const Event&)>& each, std::string* error)>;
// Where a view's text goes, a piece at a time.
using TextSink = std::function<void(std::string_view text)>;

struct LogStream {
  WireLog summary;       // the header, key, exit status and dropped lines; no events
  Micros last_time = 0;  // the time of the session's last event
  EventSource events;
};
LogStream StreamOf(const WireLog& log);  // `log` must outlive it
LogStream StreamOf(WireLogFile* file);   // after a Scan() that succeeded
WireLog SummaryOf(const WireLog& log);

// The session's length, as SessionStats::length will be.
inline Micros LengthOf(const LogStream& log) {
  return log.summary.key ? std::max(log.last_time, *log.summary.key) : log.last_time;
}

// One reading through a SessionReader that keeps no lists: the figures in
// *stats, the rest told to `sink` (may be null).
bool ReadStats(const LogStream& log, SessionStats* stats, SessionSink* sink, std::string* error);
// Another reading, for a view, the figures thrown away.
bool Replay(const LogStream& log, SessionSink* sink, std::string* error);

// Tells two sinks what one is told.
class SinkPair : public SessionSink {
 public:
  SinkPair(SessionSink* a, SessionSink* b) : a_(a), b_(b) {}
  void OnEvent(const Event& e, size_t index, bool red, bool resend) override {
    a_->OnEvent(e, index, red, resend);
    b_->OnEvent(e, index, red, resend);
  }
  void OnExchange(const Exchange& x) override {
    a_->OnExchange(x);
    b_->OnExchange(x);
  }
  void OnMark(const Mark& m) override {
    a_->OnMark(m);
    b_->OnMark(m);
  }
  void OnSpan(bool cts, const Span& span) override {
    a_->OnSpan(cts, span);
    b_->OnSpan(cts, span);
  }

 private:
  SessionSink* a_;
  SessionSink* b_;
};

// The views, written as they are made.
bool WriteTranscript(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error);
bool WriteOverview(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error);
bool WritePicture(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error);
bool WritePage(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_TIMELINE_STREAM_H
