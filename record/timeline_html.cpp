// The page: one self-contained HTML file (no network, no external script)
// with the summary and the findings, the overview, and below it the detail
// of the span clicked or dragged on the overview. The detail is drawn ahead,
// in pieces of a few hundred bursts, each an inert <template> that the
// page's script shows when its span is picked; every byte of the log in it
// is escaped text.
#include <algorithm>
#include <cinttypes>

#include "record/append_format.h"
#include "record/findings.h"
#include "record/overview.h"
#include "record/svg.h"
#include "record/timeline.h"
#include "record/timeline_detail.h"
#include "record/timeline_stream.h"

namespace vantor::record {

namespace {

using svg::AppendEscaped;

constexpr size_t kBurstsPerPiece = 300;
// A page holds the detail of this many pieces at most (the last ones of a
// longer window): some 20,000 bursts, a few megabytes.
constexpr size_t kPagePieces = 64;
constexpr int kOverviewWidth = 1240;

// The script of the page: the overview's x maps to session time through
// its data attributes; a click shows the piece at that time, a drag the
// pieces it spans (at most eight).
const char kScript[] = R"JS(
(function () {
  'use strict';
  var ov = document.getElementById('ov');
  var sel = document.getElementById('sel');
  var detail = document.getElementById('detail');
  var what = document.getElementById('what');
  var x0 = +ov.dataset.x0, x1 = +ov.dataset.x1, t0 = +ov.dataset.t0, t1 = +ov.dataset.t1;
  var pieces = Array.prototype.map.call(document.querySelectorAll('template.piece'), function (t) {
    return {t: t, from: +t.dataset.from, to: +t.dataset.to};
  });
  function at(ev) {
    var p = ov.createSVGPoint();
    p.x = ev.clientX; p.y = ev.clientY;
    var q = p.matrixTransform(ov.getScreenCTM().inverse());
    var f = Math.min(1, Math.max(0, (q.x - x0) / (x1 - x0)));
    return {t: t0 + f * (t1 - t0), x: x0 + f * (x1 - x0)};
  }
  function show(a, b) {
    if (!pieces.length) return;
    if (b < a) { var c = a; a = b; b = c; }
    var picked = pieces.filter(function (p) { return p.to >= a && p.from <= b; });
    if (!picked.length) {
      var best = pieces[0];
      pieces.forEach(function (p) { if (Math.abs(p.from - a) < Math.abs(best.from - a)) best = p; });
      picked = [best];
    }
    picked = picked.slice(0, 8);
    while (detail.firstChild) detail.removeChild(detail.firstChild);
    picked.forEach(function (p) { detail.appendChild(document.importNode(p.t.content, true)); });
    var from = picked[0].from, to = picked[picked.length - 1].to;
    detail.dataset.from = from;
    detail.dataset.to = to;
    what.textContent = 'detail from ' + (from / 1e6).toFixed(3) + ' s to ' + (to / 1e6).toFixed(3) +
        ' s (click or drag on the overview for another span)';
    sel.setAttribute('x', x0 + (from - t0) / (t1 - t0) * (x1 - x0));
    sel.setAttribute('width', Math.max(2, (to - from) / (t1 - t0) * (x1 - x0)));
  }
  var down = null;
  ov.addEventListener('mousedown', function (ev) { down = at(ev); ev.preventDefault(); });
  ov.addEventListener('mousemove', function (ev) {
    if (!down) return;
    var p = at(ev);
    sel.setAttribute('x', Math.min(p.x, down.x));
    sel.setAttribute('width', Math.max(2, Math.abs(p.x - down.x)));
  });
  window.addEventListener('mouseup', function (ev) {
    if (!down) return;
    var p = at(ev), start = down;
    down = null;
    if (Math.abs(p.x - start.x) < 3) {
      show(start.t, start.t);  // a click
    } else {
      show(start.t, p.t);
    }
  });
  show(t0, t0);
})();
)JS";

const char kPageStyle[] =
    "body{font-family:sans-serif;margin:12px;background:#fff;color:#222}"
    "h1{font-size:18px;margin:4px 0}"
    "pre{font-size:12px;background:#f7f9fc;border:1px solid #1a5fb4;border-radius:4px;padding:8px;"
    "white-space:pre-wrap}"
    "pre .f{color:#b71c1c}"
    "#ov{cursor:crosshair;display:block}"
    "#what{font-size:13px;color:#555}";

}  // namespace

namespace {

// The times the detail's pieces start at: a piece a few hundred bursts, a
// time's events in one piece.
class PieceStarts : public SessionSink {
 public:
  PieceStarts(Micros from, Micros to) : from_(from), to_(to) {}
  void OnEvent(const Event& e, size_t, bool, bool) override {
    if (e.time < from_ || e.time > to_ || e.kind != Event::Kind::kBytes) return;
    if (bursts_++ % kBurstsPerPiece == 0) {
      if (!starts.empty() && starts.back() == e.time) return;
      starts.push_back(e.time);
    }
  }
  std::vector<Micros> starts;

 private:
  Micros from_, to_;
  size_t bursts_ = 0;
};

}  // namespace

bool WritePage(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error) {
  Micros from = options.from.value_or(INT64_MIN), to = options.to.value_or(INT64_MAX);
  SessionStats stats;
  OverviewWaits waits(options, LengthOf(log));
  PieceStarts pieces(from, to);
  SinkPair first(&waits, &pieces);
  if (!ReadStats(log, &stats, &first, error)) return false;

  // The detail in pieces, each from the time of its first burst to just
  // before the next piece's; of a longer window the last kPagePieces.
  std::vector<Micros>& starts = pieces.starts;
  if (starts.empty()) starts.push_back(from == INT64_MIN ? 0 : from);
  starts.front() = from == INT64_MIN ? 0 : from;
  size_t first_kept = starts.size() > kPagePieces ? starts.size() - kPagePieces : 0;
  std::vector<std::pair<Micros, Micros>> windows;
  for (size_t i = first_kept; i < starts.size(); ++i) {
    windows.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] - 1
                                  : to == INT64_MAX ? std::max(stats.length, starts[i]) : to});
  }
  std::string details;
  DetailSpans spans(log.summary, stats.player, windows, [&](size_t i, WireLog part, SessionStats figures) {
    TimelineOptions piece = options;
    piece.from = windows[i].first;
    piece.to = windows[i].second;
    AppendFormat(&details, "<template class=\"piece\" data-from=\"%" PRId64 "\" data-to=\"%" PRId64 "\">",
        *piece.from, *piece.to);
    details += RenderDetail(part, figures, piece);
    details += "</template>\n";
  });
  OverviewBuilder overview(stats, options, kOverviewWidth, waits.Of(stats));
  SinkPair second(&overview, &spans);
  if (!Replay(log, &second, error)) return false;
  spans.Finish();

  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing from outside the file, whatever it holds.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">\n";
  const Header& h = log.summary.header;
  std::string title = (h.program.empty() ? std::string("wire log") : h.program + " " + h.version) +
                      (stats.keywords.empty() ? "" : ": " + stats.keywords) +
                      (h.start.empty() ? "" : ", started " + h.start);
  page += "<title>";
  AppendEscaped(&page, title);
  page += "</title>\n<style>";
  page += kPageStyle;
  page += "</style>\n</head>\n<body>\n<h1>";
  AppendEscaped(&page, title);
  page += "</h1>\n<pre id=\"summary\">";
  for (const std::string& line : SummaryLines(stats)) {
    AppendEscaped(&page, line);
    page += "\n";
  }
  std::vector<Finding> findings = FindProblems(log.summary, stats);
  if (findings.empty()) page += "findings: none\n";
  for (const Finding& f : findings) {
    page += "<span class=\"f\">finding: ";
    AppendEscaped(&page, f.title + ": " + f.evidence);
    page += "</span>\n    try: ";
    AppendEscaped(&page, f.fix);
    page += "\n";
  }
  page += "</pre>\n";

  OverviewDrawing o = overview.Finish();
  AppendFormat(&page,
      "<svg id=\"ov\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "data-x0=\"%d\" data-x1=\"%d\" data-t0=\"%" PRId64 "\" data-t1=\"%" PRId64 "\">\n<style>",
      o.width, o.height, o.width, o.height, o.x0, o.x1, o.t0, o.t1);
  page += svg::kStyle;
  page += "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  page += o.body;
  AppendFormat(&page, "<rect id=\"sel\" class=\"sel\" x=\"%d\" y=\"30\" width=\"2\" height=\"%d\"/>\n</svg>\n", o.x0,
      o.height - 76);
  page += "<p id=\"what\">click or drag on the overview to see that span below</p>\n";
  if (first_kept) {
    AppendFormat(&page,
        "<p id=\"held\">this page holds the detail of the last %zu bursts, from %s s on; a span before that shows "
        "the nearest (vantor-timeline --from and --to write a page of another span)</p>\n",
        kPagePieces * kBurstsPerPiece, svg::Seconds(windows.front().first, 3).c_str());
  }
  page += "<div id=\"detail\"></div>\n";
  write(page);
  write(details);
  write(std::string("<script>") + kScript + "</script>\n</body>\n</html>\n");
  return true;
}

}  // namespace vantor::record
