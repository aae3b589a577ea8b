/*
 * Answers a request held as plain values with a response held the same way. Routing checks the
 * Host, then the method, then the exact path; the headers common to all answers are added
 * afterwards. Metrics text is read anew for each answer that needs it, while the wire log is kept
 * in a tail that is refreshed and then drawn or summarised under one lock. A second lock guards
 * the counts by status.
 */
#include "web/site.h"

#include <cstdio>

#include "record/timeline.h"
#include "web/host_check.h"
#include "web/status.h"

namespace vantor::web {

namespace {

constexpr size_t kMetricsLimit = 1 << 20;      // a metrics file is a few KiB
constexpr size_t kPictureEvents = 4000;        // at most: a picture of about 1 MB however dense the log

// The page and its own files may use only what this program serves.
const char kPageCsp[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// A picture opened by itself: its own style element, nothing else.
const char kPictureCsp[] = "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";

Response Text(int status, const std::string& body) {
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = body;
  return r;
}

// The body is copied up to its first zero byte, and the status stays at the default 200.
Response Asset(const char* type, const char* body) {
  Response r;
  r.content_type = type;
  r.body = body;
  r.headers.push_back({"Content-Security-Policy", kPageCsp});
  return r;
}

}  // namespace

Site::Site(SiteConfig config, FileReader reader, std::function<double()> clock)
    : config_(std::move(config)), reader_(std::move(reader)), clock_(std::move(clock)) {}

Response Site::Handle(const Request& request) {
  Response r = Make(request);
  // Counted once the answer is made, so /metrics lists the responses before it and not itself.
  Count(r.status);
  return r;
}

Response Site::Make(const Request& request) {
  Response r = Route(request);
  // Added after routing, so refusals such as 404 and 421 carry these headers too.
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  r.headers.push_back({"Cache-Control", "no-store"});
  r.headers.push_back({"Referrer-Policy", "no-referrer"});
  return r;
}

void Site::Count(int status) {
  std::lock_guard<std::mutex> lock(answered_mutex_);
  ++answered_[status];
}

bool Site::HostAllowed(const Request& request) const {
  // A request that sent no Host passes even on loopback.
  return !config_.loopback_only || !request.host || IsLoopbackHost(*request.host);
}

bool Site::Rendered(const std::string& path) {
  // The paths whose handlers take log_mutex_. Another such path must be added here too, or the
  // server would make its answer on the polling thread and hold up the other connections.
  return path == "/status.json" || path == "/timeline" || path == "/overview.svg";
}

Response Site::Route(const Request& request) {
  // Comes before method and path, so a refused Host gets the same 421 whatever it asks for.
  if (!HostAllowed(request)) {
    return Text(421, "this server answers only to localhost, 127.0.0.1 and [::1]\n");
  }
  if (request.method != "GET" && request.method != "HEAD") {
    Response r = Text(405, "only GET and HEAD\n");
    r.headers.push_back({"Allow", "GET, HEAD"});
    return r;
  }
  const std::string& p = request.path;
  if (p == "/") return Asset("text/html; charset=utf-8", kStatusHtml);
  if (p == "/status.css") return Asset("text/css; charset=utf-8", kStatusCss);
  if (p == "/status.js") return Asset("text/javascript; charset=utf-8", kStatusJs);
  if (p == "/status.json") return StatusJson();
  if (p == "/metrics") return Metrics();
  if (p == "/timeline") return Picture(false);
  if (p == "/overview.svg") return Picture(true);
  if (p == "/log") {
    Response r;
    r.content_type = "text/plain; charset=utf-8";
    // Only the name is passed on: the server opens the file, and the log is never held in body.
    r.file = config_.wire_log;
    return r;
  }
  return Text(404, "not found\n");
}

// The bridge's file as it is, then this program's own samples.
Response Site::Metrics() {
  FileText file;
  std::string error;
  // A cut file counts as unreadable, since its last line could be half a number that passes for a
  // sample.
  bool read = reader_(config_.metrics_file, 0, kMetricsLimit, 0, &file, &error) && !file.cut;
  Response r;
  r.content_type = "text/plain; version=0.0.4; charset=utf-8";
  if (read) {
    r.body = file.text;
    // Without this newline the HELP line below would run on from the bridge's last sample.
    if (!r.body.empty() && r.body.back() != '\n') r.body += '\n';
  }
  char line[160];
  r.body +=
      "# HELP vantor_web_metrics_file_readable 1 when vantor-web could read the bridge's metrics file.\n"
      "# TYPE vantor_web_metrics_file_readable gauge\n";
  std::snprintf(line, sizeof line, "vantor_web_metrics_file_readable %d\n", read ? 1 : 0);
  r.body += line;
  r.body +=
      "# HELP vantor_web_metrics_file_age_seconds Seconds since the bridge last replaced its metrics file.\n"
      "# TYPE vantor_web_metrics_file_age_seconds gauge\n";
  // An unreadable file has the age -1.000; the answer itself is still a 200.
  std::snprintf(line, sizeof line, "vantor_web_metrics_file_age_seconds %.3f\n", read ? clock_() - file.modified : -1);
  r.body += line;
  r.body +=
      "# HELP vantor_web_responses_total Responses vantor-web gave, by status code.\n"
      "# TYPE vantor_web_responses_total counter\n";
  // Held until the return. Handle takes the same mutex through Count, but only after Make is done.
  std::lock_guard<std::mutex> lock(answered_mutex_);
  for (const auto& [status, count] : answered_) {
    std::snprintf(line, sizeof line, "vantor_web_responses_total{code=\"%d\"} %llu\n", status,
                  static_cast<unsigned long long>(count));
    r.body += line;
  }
  return r;
}

// The caller holds log_mutex_ while it uses the log.
const record::WireLog* Site::ReadLog(std::string* error) {
  // The pointer leads into log_, which the next Refresh may change, hence the lock around its use.
  return log_.Refresh(reader_, config_.wire_log, error) ? &log_.log() : nullptr;
}

Response Site::StatusJson() {
  StatusInput in;
  FileText metrics;
  std::string error;
  if (reader_(config_.metrics_file, 0, kMetricsLimit, 0, &metrics, &error) && !metrics.cut) {
    in.metrics = metrics.text;
    in.metrics_age = clock_() - metrics.modified;
  }
  // Taken after the metrics are read, and held while the JSON is built because in.log points into
  // log_.
  std::lock_guard<std::mutex> lock(log_mutex_);
  // A null log is no failure here: the reply times then come from the metrics, where Picture
  // answers 503.
  in.log = ReadLog(&error);
  Response r;
  r.content_type = "application/json";
  r.body = web::StatusJson(in);
  return r;
}

// The last minutes of the wire log: the picture vantor-timeline draws, or
// the overview alone.
Response Site::Picture(bool overview) {
  std::string error;
  std::lock_guard<std::mutex> lock(log_mutex_);
  const record::WireLog* read = ReadLog(&error);
  if (!read) return Text(503, "the wire log: " + error + "\n");
  const record::WireLog& log = *read;
  record::TimelineOptions options;
  // A session younger than the window is drawn from its start; a window
  // denser than the picture's bound, from its last lines (the overview's
  // size is bounded by its pixels).
  if (record::Micros from = RecentFrom(log)) options.from = from;
  if (!overview && log.events.size() > kPictureEvents) {
    // With 10000 events this is the time of event 6000, the first of the last 4000. The later of
    // the two starts wins.
    record::Micros last_lines = log.events[log.events.size() - kPictureEvents].time;
    if (!options.from || *options.from < last_lines) options.from = last_lines;
  }
  Response r;
  r.content_type = "image/svg+xml";
  r.body = overview ? record::RenderOverview(log, options) : record::RenderTimeline(log, options);
  r.headers.push_back({"Content-Security-Policy", kPictureCsp});
  return r;
}

}  // namespace vantor::web
