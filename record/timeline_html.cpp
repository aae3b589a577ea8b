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

namespace vantor::record {

namespace {

using svg::AppendEscaped;

constexpr size_t kBurstsPerPiece = 300;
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

std::string RenderTimelineHtml(const WireLog& log, const TimelineOptions& options) {
  SessionStats stats = ReadSession(log);
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing from outside the file, whatever it holds.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">\n";
  const Header& h = log.header;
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
  std::vector<Finding> findings = FindProblems(log, stats);
  if (findings.empty()) page += "findings: none\n";
  for (const Finding& f : findings) {
    page += "<span class=\"f\">finding: ";
    AppendEscaped(&page, f.title + ": " + f.evidence);
    page += "</span>\n    try: ";
    AppendEscaped(&page, f.fix);
    page += "\n";
  }
  page += "</pre>\n";

  OverviewDrawing o = DrawOverview(log, stats, options, kOverviewWidth);
  AppendFormat(&page,
      "<svg id=\"ov\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "data-x0=\"%d\" data-x1=\"%d\" data-t0=\"%" PRId64 "\" data-t1=\"%" PRId64 "\">\n<style>",
      o.width, o.height, o.width, o.height, o.x0, o.x1, o.t0, o.t1);
  page += svg::kStyle;
  page += "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  page += o.body;
  AppendFormat(&page, "<rect id=\"sel\" class=\"sel\" x=\"%d\" y=\"30\" width=\"2\" height=\"%d\"/>\n</svg>\n", o.x0,
      o.height - 76);
  page += "<p id=\"what\">click or drag on the overview to see that span below</p>\n<div id=\"detail\"></div>\n";

  // The detail in pieces, each from the time of its first burst to just
  // before the next piece's.
  Micros from = options.from.value_or(INT64_MIN), to = options.to.value_or(INT64_MAX);
  std::vector<Micros> starts;
  size_t bursts = 0;
  for (const Event& e : log.events) {
    if (e.time < from || e.time > to || e.kind != Event::Kind::kBytes) continue;
    if (bursts++ % kBurstsPerPiece == 0) {
      // Events at one time stay in one piece.
      if (!starts.empty() && starts.back() == e.time) continue;
      starts.push_back(e.time);
    }
  }
  if (starts.empty()) starts.push_back(from == INT64_MIN ? 0 : from);
  starts.front() = from == INT64_MIN ? 0 : from;
  for (size_t i = 0; i < starts.size(); ++i) {
    TimelineOptions piece = options;
    piece.from = starts[i];
    piece.to = i + 1 < starts.size() ? starts[i + 1] - 1 : to == INT64_MAX ? std::max(stats.length, starts[i]) : to;
    AppendFormat(&page, "<template class=\"piece\" data-from=\"%" PRId64 "\" data-to=\"%" PRId64 "\">", *piece.from,
        *piece.to);
    page += RenderDetail(log, stats, piece);
    page += "</template>\n";
  }
  page += "<script>";
  page += kScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace vantor::record
