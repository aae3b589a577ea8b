/*
 * Turns a log, held in memory or in a file, into a LogStream and runs the readings that the views
 * are made of. Read() feeds the stream's events to a SessionReader, which fills the figures and
 * tells a sink the rest. WriteOverview() makes two such passes, since its builder needs the
 * finished figures before it sees the first event. The Render functions run the same views on a
 * log in memory and gather the text into a string.
 */
#include "record/timeline_stream.h"

#include <algorithm>

#include "record/overview.h"
#include "record/svg.h"
#include "record/append_format.h"

namespace vantor::record {

WireLog SummaryOf(const WireLog& log) {
  WireLog summary;
  summary.header = log.header;
  std::copy(std::begin(log.header_line), std::end(log.header_line), std::begin(summary.header_line));
  summary.key = log.key;
  summary.exit_status = log.exit_status;
  summary.dropped = log.dropped;
  return summary;
}

LogStream StreamOf(const WireLog& log) {
  LogStream stream;
  stream.summary = SummaryOf(log);
  stream.last_time = log.events.empty() ? 0 : log.events.back().time;
  // Cannot fail, so the error parameter stays unnamed. The events are read through the reference
  // at each call, not copied.
  stream.events = [&log](const std::function<void(const Event&)>& each, std::string*) {
    for (const Event& e : log.events) each(e);
    return true;
  };
  return stream;
}

LogStream StreamOf(WireLogFile* file) {
  LogStream stream;
  stream.summary = file->summary();
  stream.last_time = file->last_time();
  // Holds the bare pointer, so the file must stay alive and open as long as the stream is read.
  stream.events = [file](const std::function<void(const Event&)>& each, std::string* error) {
    return file->ForEach(each, error);
  };
  return stream;
}

namespace {

bool Read(const LogStream& log, SessionStats* stats, SessionReader::Keep keep, SessionSink* sink, std::string* error) {
  *stats = SessionStats();
  SessionReader reader(log.summary.header, log.summary.key, stats, keep, sink);
  // A failed reading returns before Finish(), leaving *stats partly filled; callers must not use
  // it then.
  if (!log.events([&reader](const Event& e) { reader.Add(e); }, error)) return false;
  reader.Finish();
  return true;
}

}  // namespace

bool ReadStats(const LogStream& log, SessionStats* stats, SessionSink* sink, std::string* error) {
  return Read(log, stats, SessionReader::Keep::kFigures, sink, error);
}

bool Replay(const LogStream& log, SessionSink* sink, std::string* error) {
  SessionStats scratch;
  return Read(log, &scratch, SessionReader::Keep::kNone, sink, error);
}

bool WriteOverview(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error) {
  SessionStats stats;
  // stats.length is not known before the first pass, so the length comes from the stream: a last
  // event at 5000000 and a key at 6000000 give 6000000.
  OverviewWaits waits(options, LengthOf(log));
  if (!ReadStats(log, &stats, &waits, error)) return false;
  OverviewBuilder builder(stats, options, 1600, waits.Of(stats));
  if (!Replay(log, &builder, error)) return false;
  OverviewDrawing d = builder.Finish();
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  AppendFormat(&out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", d.width,
      d.height, d.width, d.height);
  out += "<style>";
  out += svg::kStyle;
  out += "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out += d.body;
  out += "</svg>\n";
  // The only write, after both passes, so a failed reading sends nothing to the sink.
  write(out);
  return true;
}

namespace {

// A view of a log in memory, as one string.
std::string Whole(bool (*view)(const LogStream&, const TimelineOptions&, const TextSink&, std::string*),
                  const WireLog& log, const TimelineOptions& options) {
  std::string out, error;
  view(StreamOf(log), options, [&out](std::string_view text) { out += text; }, &error);
  return out;
}

}  // namespace

std::string RenderTimeline(const WireLog& log, const TimelineOptions& options) {
  return Whole(WritePicture, log, options);
}
std::string RenderOverview(const WireLog& log, const TimelineOptions& options) {
  return Whole(WriteOverview, log, options);
}
std::string RenderTimelineHtml(const WireLog& log, const TimelineOptions& options) {
  return Whole(WritePage, log, options);
}
std::string RenderTranscript(const WireLog& log, const TimelineOptions& options) {
  return Whole(WriteTranscript, log, options);
}

}  // namespace vantor::record
