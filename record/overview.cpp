/*
 * Draws a session as SVG elements on one time axis: phases, the CTS and DTR waveforms, a row of
 * ticks per direction, the marks and the reply times. DrawOverview builds an Overview, whose
 * constructor settles the time window, and Draw() then runs the drawing steps. They share X() for
 * placing a time and append to one body, so what is drawn later lies on top. RenderOverview reads
 * the statistics itself and wraps the elements into a picture that stands alone.
 */
#include "record/overview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "record/append_format.h"
#include "record/svg.h"

namespace vantor::record {

namespace {


// The bands must not overlap: the second waveform ends at 58 + 16 + 14 + 16 = 104, the five rows
// run from 120 to 240, and the chart from 280 to 440 leaves room above it for its title.
constexpr int kLeft = 190;       // the time axis starts here
constexpr int kRightMargin = 40;
constexpr int kWaveTop = 58;     // CTS, then DTR
constexpr int kWaveHeight = 16;
constexpr int kRowsTop = 120;    // the four directions, then the marks
constexpr int kRowHeight = 24;
constexpr int kChartTop = 280;
constexpr int kChartHeight = 160;

// The three arrays are read with the same index, so a row's direction, name and colour must keep
// the same place in each.
const Direction kRows[] = {Direction::kBoardToBridge, Direction::kBridgeToPlayer, Direction::kPlayerToBridge,
                           Direction::kBridgeToBoard};
const char* const kRowNames[] = {"board \xE2\x86\x92 bridge", "bridge \xE2\x86\x92 player",
                                 "player \xE2\x86\x92 bridge", "bridge \xE2\x86\x92 board"};
const char* const kRowColours[] = {"#1a5fb4", "#2e7d32", "#6a1b9a", "#ef6c00"};

// Good for one drawing: it keeps references to the log and the statistics, which must outlive it,
// and Draw() moves the result out.
class Overview {
 public:
  Overview(const WireLog& log, const SessionStats& s, const TimelineOptions& options, int width)
      : log_(log), s_(s), width_(width), x1_(width - kRightMargin) {
    // Without options the window is the whole session, at least 1 µs long. An empty or reversed
    // window becomes one second, since X() divides by its length: from 5 s in a session of 3 s
    // gives 5 s to 6 s.
    d_.t0 = options.from.value_or(0);
    d_.t1 = options.to.value_or(std::max<Micros>(s.length, 1));
    if (d_.t1 <= d_.t0) d_.t1 = d_.t0 + 1000000;
  }

  OverviewDrawing Draw() {
    d_.width = width_;
    d_.x0 = kLeft;
    d_.x1 = x1_;
    // The phases come first because SVG paints in document order and their shading must lie behind
    // the rest. DrawAxis() sets the height, so the drawing is complete only after it.
    DrawPhases();
    DrawWaves();
    DrawRows();
    DrawChart();
    DrawAxis();
    return std::move(d_);
  }

 private:
  // Times outside the window land on its edge, which suits spans that begin or end outside it;
  // single points are tested with Visible() first, or they would pile up there. At width 1600 the
  // axis runs from 190 to 1560, so the middle of the window is at 875.
  double X(Micros t) const {
    double f = static_cast<double>(t - d_.t0) / static_cast<double>(d_.t1 - d_.t0);
    return kLeft + std::clamp(f, 0.0, 1.0) * (x1_ - kLeft);
  }
  bool Visible(Micros t) const { return t >= d_.t0 && t <= d_.t1; }
  // A path of any length (Add's buffer is for short elements).
  void Path(const char* cls, const char* stroke, const char* more, const std::string& d) {
    if (d.empty()) return;
    // A null stroke writes no attribute and leaves the colour to the class's style.
    d_.body += std::string("<path class=\"") + cls + "\"" + (stroke ? std::string(" stroke=\"") + stroke + "\"" : "") +
               more + " d=\"" + d + "\"/>\n";
  }
  void DrawPhases();
  void DrawWaves();
  void Wave(const std::vector<Span>& high, bool high_is_span, int top, const char* name, const char* colour);
  void DrawRows();
  void DrawChart();
  void DrawAxis();

  const WireLog& log_;
  const SessionStats& s_;
  int width_, x1_;
  OverviewDrawing d_;
};

// The start-up and the shut-down, shaded behind everything and named.
void Overview::DrawPhases() {
  int bottom = kChartTop + kChartHeight;
  AppendFormat(&d_.body, "<text class=\"h\" x=\"%d\" y=\"20\">overview: %s s to %s s</text>\n", width_ / 2,
      svg::Seconds(d_.t0, 1).c_str(), svg::Seconds(d_.t1, 1).c_str());
  double label_end = 0;
  for (const Phase& p : s_.phases) {
    if (p.to < d_.t0 || p.from > d_.t1) continue;
    // At least 2 px wide, so that a very short phase still shows.
    double a = X(p.from), b = std::max(X(p.to), a + 2);
    AppendFormat(&d_.body, "<rect class=\"phase\" x=\"%.1f\" y=\"30\" width=\"%.1f\" height=\"%d\"><title>", a, b - a,
        bottom - 30);
    svg::AppendEscaped(&d_.body, p.name + ": " + svg::Seconds(p.from, 3) + " s to " + svg::Seconds(p.to, 3) + " s");
    d_.body += "</title></rect>\n";
    double width = 6.6 * static_cast<double>(p.name.size());
    // The width is estimated at 6.6 px a byte. A label starts inside its rectangle but at least 6
    // px after the label before, so short phases don't print over each other; the limit at the
    // right edge comes last and wins. "power-up" takes 52.8 px, so at width 1600 it starts at
    // 1543.2 at the latest.
    double x = std::min(std::max(a + 2, label_end + 6), width_ - width - 4);
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%.1f\" y=\"44\">", x);
    svg::AppendEscaped(&d_.body, p.name);
    d_.body += "</text>\n";
    label_end = x + width;
  }
}

// A line's state as a waveform: high while on.
void Overview::Wave(const std::vector<Span>& spans, bool spans_are_high, int top, const char* name,
                    const char* colour) {
  int hi = top, lo = top + kWaveHeight;
  AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", kLeft - 10, lo - 3, name);
  // Spans closer than a pixel merge, so an hour stays a few hundred points.
  std::vector<std::pair<double, double>> merged;
  for (const Span& sp : spans) {
    if (sp.to < d_.t0 || sp.from > d_.t1) continue;
    // A span still open at the end of the log has INT64_MAX as its end, so it is cut to the window
    // here.
    double a = X(sp.from), b = X(std::min(sp.to, d_.t1));
    // Only the last merged span is compared, so the spans must come in order of time.
    if (!merged.empty() && a <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, b);
    } else {
      merged.push_back({a, b});
    }
  }
  // The line rests at base and goes to level for each span. CTS is given as its high spans and DTR
  // as its low ones, so without spans CTS is drawn low throughout and DTR high.
  int base = spans_are_high ? lo : hi, level = spans_are_high ? hi : lo;
  std::string path;
  AppendFormat(&path, "M%d,%d", kLeft, base);
  // With base 74 and level 58, a span from 300 to 400 becomes H300.0V58H400.0V74. The 0.8 px
  // minimum keeps a brief pulse visible.
  for (const auto& [a, b] : merged) AppendFormat(&path, "H%.1fV%dH%.1fV%d", a, level, std::max(b, a + 0.8), base);
  AppendFormat(&path, "H%d", x1_);
  Path("wave", colour, "", path);
}

void Overview::DrawWaves() {
  Wave(s_.cts_up, true, kWaveTop, "board CTS", "#2e7d32");
  Wave(s_.dtr_low, false, kWaveTop + kWaveHeight + 14, "DTR to board", "#ef6c00");
}

// A tick per burst in its direction's row, one per pixel column; the red
// marks in a row of their own.
void Overview::DrawRows() {
  // Both ends of the axis have a column, since Visible() lets in a burst exactly at t1: 1371
  // columns at width 1600, the last at index 1370.
  int columns = x1_ - kLeft + 1;
  for (int r = 0; r < 4; ++r) {
    int top = kRowsTop + r * kRowHeight;
    std::vector<char> seen(static_cast<size_t>(columns), 0);
    size_t bursts = 0;
    for (const Event& e : log_.events) {
      if (e.kind != Event::Kind::kBytes || e.direction != kRows[r] || !Visible(e.time)) continue;
      // Counted before bursts share a column, so the number in the label can be higher than the
      // ticks to be seen.
      ++bursts;
      seen[static_cast<size_t>(std::lround(X(e.time)) - kLeft)] = 1;
    }
    std::string path;
    for (int c = 0; c < columns; ++c) {
      if (seen[static_cast<size_t>(c)]) AppendFormat(&path, "M%d,%dv%d", kLeft + c, top + 3, kRowHeight - 8);
    }
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"end\">%s (%zu)</text>\n", kLeft - 10,
        top + kRowHeight / 2 + 4, kRowNames[r], bursts);
    AppendFormat(&d_.body, "<line class=\"grid\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, top + kRowHeight - 2,
        x1_, top + kRowHeight - 2);
    Path("tick", kRowColours[r], "", path);
  }
  int top = kRowsTop + 4 * kRowHeight;
  std::vector<char> seen(static_cast<size_t>(columns), 0);
  size_t shown = 0;
  std::string path;
  for (const Mark& m : s_.marks) {
    if (!Visible(m.time)) continue;
    ++shown;
    size_t c = static_cast<size_t>(std::lround(X(m.time)) - kLeft);
    if (seen[c]) continue;
    seen[c] = 1;
    AppendFormat(&path, "M%zu,%dv%d", kLeft + c, top + 2, kRowHeight - 6);
  }
  AppendFormat(&d_.body, "<text class=\"n red\" x=\"%d\" y=\"%d\" text-anchor=\"end\">red marks (%zu)</text>\n",
      kLeft - 10, top + kRowHeight / 2 + 4, shown);
  Path("mk", nullptr, "", path);
}

// The reply time of each board message over the session, with the 90th
// percentile line.
void Overview::DrawChart() {
  int top = kChartTop, bottom = kChartTop + kChartHeight;
  std::vector<const Exchange*> answered;
  for (const Exchange& x : s_.exchanges) {
    // The time of sending decides, so a reply that came after the window still counts.
    if (x.answered && Visible(x.sent)) answered.push_back(&x);
  }
  // The floor of 0.1 s keeps the scale above zero, also when nothing was answered.
  double max_wait = 0.1;
  for (const Exchange* x : answered) max_wait = std::max(max_wait, static_cast<double>(x->Wait()) / 1e6);
  double step = svg::NiceStep(max_wait);
  // Rounded up to a whole step so that the top grid line is at or above the longest wait: with a
  // step of 0.5, 1.2 s gives 1.5 s.
  double ymax = std::ceil(max_wait / step) * step;
  auto py = [&](double wait) { return bottom - wait / ymax * kChartHeight; };
  AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\">reply time of each board message</text>\n", kLeft, top - 8);
  // Half a step of slack, because repeated adding of a fraction can drift past ymax and lose the
  // top line.
  for (double v = 0; v <= ymax + step / 2; v += step) {
    AppendFormat(&d_.body, "<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, py(v), x1_, py(v));
    AppendFormat(&d_.body, "<text class=\"t\" x=\"%d\" y=\"%.1f\">%s s</text>\n", kLeft - 6, py(v) + 4,
        svg::TickText(v, step).c_str());
  }
  // One dot per pixel: an hour's thousands of replies stay a few hundred.
  std::vector<char> seen(static_cast<size_t>((x1_ - kLeft + 1) * (kChartHeight + 1)), 0);
  std::string dots, red;
  for (const Exchange* x : answered) {
    long cx = std::lround(X(x->sent)), cy = std::lround(py(static_cast<double>(x->Wait()) / 1e6));
    // One cell per pixel, column by column with 161 rows each: x 200, y 300 is 10 * 161 + 20 =
    // 1630.
    size_t cell = static_cast<size_t>((cx - kLeft) * (kChartHeight + 1) + (cy - top));
    if (cell >= seen.size() || seen[cell]) continue;
    seen[cell] = 1;
    bool an = x->reply.find("AN") != std::string::npos;
    // A stroke only 0.01 long, so the stroke width makes the dot. Replies with AN go to their own
    // path, drawn after the others to stay on top.
    AppendFormat(an ? &red : &dots, "M%ld,%ldh0.01", cx, cy);
  }
  Path("dot", "#1a5fb4", " stroke-width=\"4\"", dots);
  Path("dot", "#c62828", " stroke-width=\"5\"", red);
  if (answered.empty()) {
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">no board message was answered</text>\n",
        (kLeft + x1_) / 2, top + kChartHeight / 2);
  } else {
    std::vector<Micros> waits;
    for (const Exchange* x : answered) waits.push_back(x->Wait());
    // Taken over the replies in the window only, so in a part of a session it can differ from the
    // p90 of the statistics.
    Micros p90 = NearestRank(waits, 0.9);
    double y = py(static_cast<double>(p90) / 1e6);
    AppendFormat(&d_.body, "<line class=\"p90\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, y, x1_, y);
    AppendFormat(&d_.body, "<text class=\"w red\" x=\"%d\" y=\"%.1f\">p90 %s</text>\n", x1_, y - 4, FormatWait(p90).c_str());
  }
  AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, top, kLeft, bottom);
}

void Overview::DrawAxis() {
  int y = kChartTop + kChartHeight;
  double start = static_cast<double>(d_.t0) / 1e6, end = static_cast<double>(d_.t1) / 1e6;
  double step = svg::NiceStep(end - start);
  AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, y, x1_, y);
  // Starts at the first whole multiple of the step in the window: from 12 s with a step of 5, at
  // 15 s. The small slack keeps a last tick that rounding put just past the end.
  for (double v = std::ceil(start / step) * step; v <= end + step / 1000; v += step) {
    double x = X(static_cast<Micros>(std::llround(v * 1e6)));
    AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", x, y, x, y + 4);
    AppendFormat(&d_.body, "<text class=\"lbl n\" x=\"%.1f\" y=\"%d\">%s</text>\n", x, y + 17, svg::TickText(v, step).c_str());
  }
  AppendFormat(&d_.body, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">session time (s)</text>\n", (kLeft + x1_) / 2, y + 34);
  d_.height = y + 46;
}

}  // namespace

OverviewDrawing DrawOverview(const WireLog& log, const SessionStats& stats, const TimelineOptions& options,
                             int width) {
  return Overview(log, stats, options, width).Draw();
}

// The body only names its classes, so the style is written here; a page that takes DrawOverview's
// body has to bring svg::kStyle itself.
std::string RenderOverview(const WireLog& log, const TimelineOptions& options) {
  SessionStats stats = ReadSession(log);
  OverviewDrawing d = DrawOverview(log, stats, options, 1600);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  AppendFormat(&out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", d.width,
      d.height, d.width, d.height);
  out += "<style>";
  out += svg::kStyle;
  out += "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out += d.body;
  out += "</svg>\n";
  return out;
}

}  // namespace vantor::record
