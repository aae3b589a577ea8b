#include "web/site.h"

#include <cstdio>

#include "record/timeline.h"
#include "web/host_check.h"
#include "web/status.h"

namespace vantor::web {

namespace {

constexpr size_t kMetricsLimit = 1 << 20;      // a metrics file is a few KiB
constexpr size_t kLogHead = 4096;              // the wire log's header
constexpr size_t kLogTail = 2 << 20;           // its last lines, for the picture and the page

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
  Response r = Route(request);
  r.headers.push_back({"X-Content-Type-Options", "nosniff"});
  r.headers.push_back({"Cache-Control", "no-store"});
  r.headers.push_back({"Referrer-Policy", "no-referrer"});
  ++answered_[r.status];
  return r;
}

Response Site::Route(const Request& request) {
  if (config_.loopback_only && request.host && !IsLoopbackHost(*request.host)) {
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
    r.file = config_.wire_log;
    return r;
  }
  return Text(404, "not found\n");
}

// The bridge's file as it is, then this program's own samples.
Response Site::Metrics() {
  FileText file;
  std::string error;
  bool read = reader_(config_.metrics_file, kMetricsLimit, 0, &file, &error) && !file.cut;
  Response r;
  r.content_type = "text/plain; version=0.0.4; charset=utf-8";
  if (read) {
    r.body = file.text;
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
  std::snprintf(line, sizeof line, "vantor_web_metrics_file_age_seconds %.3f\n", read ? clock_() - file.modified : -1);
  r.body += line;
  r.body +=
      "# HELP vantor_web_responses_total Responses vantor-web gave, by status code.\n"
      "# TYPE vantor_web_responses_total counter\n";
  for (const auto& [status, count] : answered_) {
    std::snprintf(line, sizeof line, "vantor_web_responses_total{code=\"%d\"} %llu\n", status,
                  static_cast<unsigned long long>(count));
    r.body += line;
  }
  return r;
}

bool Site::ReadLog(record::WireLog* log, std::string* error) {
  FileText file;
  if (!reader_(config_.wire_log, kLogHead, kLogTail, &file, error)) return false;
  std::string text = file.text;
  if (file.cut) {
    // The head up to its last whole header line, the tail from its first whole line.
    size_t head_end = text.find('\n', 0);
    std::string head;
    size_t at = 0;
    while (head_end != std::string::npos && head_end < kLogHead && text[at] == '#') {
      head += text.substr(at, head_end + 1 - at);
      at = head_end + 1;
      head_end = text.find('\n', at);
    }
    size_t tail_start = text.size() > kLogTail ? text.size() - kLogTail : 0;
    size_t first = text.find('\n', tail_start);
    text = head + (first == std::string::npos ? "" : text.substr(first + 1));
  }
  return record::ReadWireLog(text, config_.wire_log, log, error);
}

Response Site::StatusJson() {
  StatusInput in;
  FileText metrics;
  std::string error;
  if (reader_(config_.metrics_file, kMetricsLimit, 0, &metrics, &error) && !metrics.cut) {
    in.metrics = metrics.text;
    in.metrics_age = clock_() - metrics.modified;
  }
  record::WireLog log;
  if (ReadLog(&log, &error)) in.log = &log;
  Response r;
  r.content_type = "application/json";
  r.body = web::StatusJson(in);
  return r;
}

// The last minutes of the wire log: the picture vantor-timeline draws, or
// the overview alone.
Response Site::Picture(bool overview) {
  record::WireLog log;
  std::string error;
  if (!ReadLog(&log, &error)) return Text(503, "the wire log: " + error + "\n");
  record::TimelineOptions options;
  // A session younger than the window is drawn from its start.
  if (record::Micros from = RecentFrom(log)) options.from = from;
  Response r;
  r.content_type = "image/svg+xml";
  r.body = overview ? record::RenderOverview(log, options) : record::RenderTimeline(log, options);
  r.headers.push_back({"Content-Security-Policy", kPictureCsp});
  return r;
}

}  // namespace vantor::web
