/*
 * Turns a session into the body of one SVG drawing on a shared time axis, reducing what it is fed
 * to pixel columns so that the output grows with the width and not with the session's length. The
 * reply-time scale is fixed when the builder is constructed, so the waits must be complete and
 * ascending by then; for a window, OverviewWaits collects them from exchanges fed to it beforehand
 * and sorts them in Of. The builder then takes events, exchanges, marks and spans in time order,
 * and Finish, called once at the end, writes the elements.
 */
#include "record/overview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "record/append_format.h"
#include "record/disc_frames.h"
#include "record/svg.h"

namespace vantor::record {

namespace {


// Each part's column 0 lies here. With a width of 1000 the axis runs from 190 to 960, which makes
// 771 columns, both ends included.
constexpr int kLeft = 190;       // the time axis starts here
constexpr int kRightMargin = 40;
constexpr int kWaveTop = 58;     // CTS, then DTR
constexpr int kWaveHeight = 16;
constexpr int kRowsTop = 120;    // the four directions, then the marks
constexpr int kRowHeight = 24;
constexpr int kDiscTop = 280;    // the frame on the disc
constexpr int kDiscHeight = 120;
constexpr int kChartTop = kDiscTop + kDiscHeight + 40;
constexpr int kChartHeight = 160;

// The index into this array also selects the row's name, colour, seen_ columns and bursts_ count,
// so a change of order must be made in all of them.
const Direction kRows[] = {Direction::kBoardToBridge, Direction::kBridgeToPlayer, Direction::kPlayerToBridge,
                           Direction::kBridgeToBoard};
const char* const kRowNames[] = {"board \xE2\x86\x92 bridge", "bridge \xE2\x86\x92 player",
                                 "player \xE2\x86\x92 bridge", "bridge \xE2\x86\x92 board"};
const char* const kRowColours[] = {"#1a5fb4", "#2e7d32", "#6a1b9a", "#ef6c00"};

// The window of an overview: the session, or --from to --to.
void Window(const TimelineOptions& options, Micros length, Micros* t0, Micros* t1) {
  *t0 = options.from.value_or(0);
  *t1 = options.to.value_or(std::max<Micros>(length, 1));
  // Keeps the window longer than zero, which X relies on when it divides by t1 - t0. With a start
  // of 5 s in a session of 3 s and no end given, the window becomes 5 s to 6 s.
  if (*t1 <= *t0) *t1 = *t0 + 1000000;
}

}  // namespace

// What the overview draws, gathered per pixel column as the session goes
// by, then drawn.
class OverviewBuilder::Impl {
 public:
  // Keeps references to the statistics and the waits, so both must outlive the builder. The
  // callback handed to the disc tracker captures this, so an Impl must stay at its address.
  Impl(const SessionStats& s, const TimelineOptions& options, int width, const std::vector<Micros>& waits)
      : s_(s), width_(width), x1_(width - kRightMargin), columns_(x1_ - kLeft + 1), waits_(waits),
        disc_(s.player, s.disc_fps), disc_moved_([this](const DiscMove& m) { DiscMoved(m); }) {
    Window(options, s.length, &d_.t0, &d_.t1);
    for (auto& row : seen_) row.assign(static_cast<size_t>(columns_), 0);
    marks_seen_.assign(static_cast<size_t>(columns_), 0);
    // The floor of 0.1 s keeps the scale above zero when there are no waits or only tiny ones. The
    // last wait is taken as the longest, hence the need for ascending order. The top is rounded up
    // to a whole step: 0.73 s with a step of 0.2 gives 0.8.
    double max_wait = 0.1;
    if (!waits_.empty()) max_wait = std::max(max_wait, static_cast<double>(waits_.back()) / 1e6);
    step_ = svg::NiceStep(max_wait);
    ymax_ = std::ceil(max_wait / step_) * step_;
    dots_seen_.assign(static_cast<size_t>(columns_ * (kChartHeight + 1)), 0);
  }

  void Event(const Event& e) {
    // Comes before the window check because the frame inside the window depends on the commands
    // sent before it.
    disc_.Add(e, disc_moved_);
    if (e.kind != Event::Kind::kBytes || !Visible(e.time)) return;
    for (int r = 0; r < 4; ++r) {
      if (e.direction != kRows[r]) continue;
      ++bursts_[r];
      // X clamps to the axis, so the rounded column stays between 0 and columns_ - 1. Several
      // bursts in a column set the same flag, while bursts_ counts each of them.
      seen_[r][static_cast<size_t>(std::lround(X(e.time)) - kLeft)] = 1;
    }
  }
  void Mark(const struct Mark& m) {
    if (!Visible(m.time)) return;
    ++marks_;
    marks_seen_[static_cast<size_t>(std::lround(X(m.time)) - kLeft)] = 1;
  }
  // One dot per pixel: an hour's thousands of replies stay a few hundred.
  void Exchange(const struct Exchange& x) {
    // The window test is the same as in OverviewWaits::OnExchange, so the replies drawn here are
    // those the scale was made for.
    if (!x.answered || !Visible(x.sent)) return;
    long cx = std::lround(X(x.sent)), cy = std::lround(Py(static_cast<double>(x.Wait()) / 1e6));
    // Cells run column by column, 161 to a column, one for each pixel row from the chart's top to
    // its bottom. The pixel at x 200, y 500 is cell 10 * 161 + 60 = 1670.
    size_t cell = static_cast<size_t>((cx - kLeft) * (kChartHeight + 1) + (cy - kChartTop));
    if (cell >= dots_seen_.size() || dots_seen_[cell]) return;
    dots_seen_[cell] = 1;
    bool an = x.reply.find("AN") != std::string::npos;
    // Each dot is a line of almost no length that the stroke width makes visible, so all dots of
    // one colour share a single path element.
    AppendFormat(an ? &red_dots_ : &dots_, "M%ld,%ldh0.01", cx, cy);
  }
  // Spans closer than a pixel merge, so an hour stays a few hundred points.
  void Span(bool cts, const struct Span& sp) {
    std::vector<std::pair<double, double>>& merged = merged_[cts ? 0 : 1];
    if (sp.to < d_.t0 || sp.from > d_.t1) return;
    double a = X(sp.from), b = X(std::min(sp.to, d_.t1));
    // Looks only at the last merged span, so the spans of one line must come in order of their
    // start. Pixels 200.0 to 200.4 and 201.2 to 203.0 become 200.0 to 203.0; the max below keeps a
    // span lying inside the earlier one from shortening it.
    if (!merged.empty() && a <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, b);
    } else {
      merged.push_back({a, b});
    }
  }

  // The disc's frame from the last move to the window's end.
  OverviewDrawing Draw() {
    if (disc_.known()) {
      // Never earlier than the last move, so the closing segment cannot run backwards when that
      // move lies past the window or the session's end.
      Micros end = std::max(last_move_.time, std::min(d_.t1, s_.length));
      // Settle gets the same callback and may report more moves through DiscMoved, so last_move_
      // is read only after it.
      disc_.Settle(end, disc_moved_);
      DiscSegment(last_move_.time, last_move_.frame, end, disc_.FrameAt(end));
    }
    d_.width = width_;
    d_.x0 = kLeft;
    d_.x1 = x1_;
    // SVG paints in document order, so the shading has to be written before the parts that lie
    // over it.
    DrawPhases();
    DrawWaves();
    DrawRows();
    DrawDisc();
    DrawChart();
    DrawAxis();
    // Moves the drawing out of the member, so a second call would not give it again.
    return std::move(d_);
  }

 private:
  // Times outside the window land on its nearest edge, which is how spans and phases get cut. In a
  // window of 0 to 10 s at a width of 1000, 5 s gives 190 + 0.5 * 770 = 575.
  double X(Micros t) const {
    double f = static_cast<double>(t - d_.t0) / static_cast<double>(d_.t1 - d_.t0);
    return kLeft + std::clamp(f, 0.0, 1.0) * (x1_ - kLeft);
  }
  // Takes seconds. SVG's y grows downwards, so a wait of 0 is at 600 and one of ymax_ at 440; 0.2
  // s on a scale of 0.8 s is at 560.
  double Py(double wait) const { return kChartTop + kChartHeight - wait / ymax_ * kChartHeight; }
  bool Visible(Micros t) const { return t >= d_.t0 && t <= d_.t1; }
  // A path of any length (Add's buffer is for short elements).
  void Path(const char* cls, const char* stroke, const char* more, const std::string& d) {
    // No data means no element. A null stroke leaves the colour to the class's style.
    if (d.empty()) return;
    d_.body += std::string("<path class=\"") + cls + "\"" + (stroke ? std::string(" stroke=\"") + stroke + "\"" : "") +
               more + " d=\"" + d + "\"/>\n";
  }
  void DrawPhases();
  void DrawWaves();
  void Wave(const std::vector<std::pair<double, double>>& merged, bool high_is_span, int top, const char* name,
            const char* colour);
  void DrawRows();
  void DiscMoved(const DiscMove& m);
  void DiscSegment(Micros a, double fa, Micros b, double fb);
  void DiscPoint(Micros t, double frame);
  void DrawDisc();
  void DrawChart();
  void DrawAxis();

  const SessionStats& s_;
  // Members are initialised in the order they are declared, and columns_ is computed from x1_, so
  // x1_ must stay before it.
  int width_, x1_, columns_;
  const std::vector<Micros>& waits_;
  double step_ = 0, ymax_ = 0;
  std::vector<char> seen_[4];
  size_t bursts_[4] = {0, 0, 0, 0};
  std::vector<char> marks_seen_;
  size_t marks_ = 0;
  std::vector<char> dots_seen_;
  std::string dots_, red_dots_;
  std::vector<std::pair<double, double>> merged_[2];  // CTS up, DTR low
  // The disc's frame as a line through the pixel columns it has points in:
  // the first and last frame in each, and the lowest and highest between.
  struct DiscColumn {
    int column;
    double first, lo, hi, last;
    double searched;  // the target of its last search; -1: none
  };
  DiscFrames disc_;
  DiscFrames::Moved disc_moved_;
  // Updated for moves outside the window too, since the next segment starts from here.
  DiscMove last_move_ = {};
  std::vector<DiscColumn> disc_columns_;
  size_t searches_ = 0;
  OverviewDrawing d_;
};

void OverviewBuilder::Impl::DiscMoved(const DiscMove& m) {
  // Draws the stretch since the last move up to the frame the disc had reached; a negative from
  // means there is none to draw. For a search from 1000 to 5000 the segment ends at 1000 and the
  // point below adds 5000 in the same column, which makes the step.
  if (m.from >= 0) DiscSegment(last_move_.time, last_move_.frame, m.time, m.from);
  if (Visible(m.time)) {
    DiscPoint(m.time, m.frame);
    if (m.kind == DiscMove::Kind::kSearch) {
      ++searches_;
      // DiscPoint has just made or extended this move's column, so back() is the right one. A
      // second search in the same column replaces the dot's frame but still counts in searches_.
      disc_columns_.back().searched = m.frame;
    }
  }
  last_move_ = m;
}

// The frame going from fa at a to fb at b, the part in the window.
void OverviewBuilder::Impl::DiscSegment(Micros a, double fa, Micros b, double fb) {
  if (b < d_.t0 || a > d_.t1) return;
  auto at = [&](Micros t) {
    // Linear between the ends; a segment of no duration takes fb instead of dividing by zero. From
    // 1000 at 10 s to 1250 at 20 s, a window starting at 14 s enters at 1100.
    return b == a ? fb : fa + (fb - fa) * static_cast<double>(t - a) / static_cast<double>(b - a);
  };
  Micros from = std::max(a, d_.t0), to = std::min(b, d_.t1);
  DiscPoint(from, at(from));
  DiscPoint(to, at(to));
}

void OverviewBuilder::Impl::DiscPoint(Micros t, double frame) {
  int column = static_cast<int>(std::lround(X(t))) - kLeft;
  // Compares with the last column only, so points must arrive in time order. Frames 1000, 5000 and
  // 3000 in one column leave first 1000, lo 1000, hi 5000 and last 3000.
  if (disc_columns_.empty() || disc_columns_.back().column != column) {
    disc_columns_.push_back({column, frame, frame, frame, frame, -1});
    return;
  }
  DiscColumn& c = disc_columns_.back();
  c.lo = std::min(c.lo, frame);
  c.hi = std::max(c.hi, frame);
  c.last = frame;
}

// The start-up and the shut-down, shaded behind everything and named.
void OverviewBuilder::Impl::DrawPhases() {
  int bottom = kChartTop + kChartHeight;
  AppendFormat(&d_.body, "<text class=\"h\" x=\"%d\" y=\"20\">overview: %s s to %s s</text>\n", width_ / 2,
      svg::Seconds(d_.t0, 1).c_str(), svg::Seconds(d_.t1, 1).c_str());
  double label_end = 0;
  for (const Phase& p : s_.phases) {
    if (p.to < d_.t0 || p.from > d_.t1) continue;
    // At least 2 pixels wide, so a very short phase still shows.
    double a = X(p.from), b = std::max(X(p.to), a + 2);
    AppendFormat(&d_.body, "<rect class=\"phase\" x=\"%.1f\" y=\"30\" width=\"%.1f\" height=\"%d\"><title>", a, b - a,
        bottom - 30);
    svg::AppendEscaped(&d_.body, p.name + ": " + svg::Seconds(p.from, 3) + " s to " + svg::Seconds(p.to, 3) + " s");
    d_.body += "</title></rect>\n";
    // An estimate of 6.6 pixels per byte of the name, used to keep labels apart: an 8-letter name
    // at x 192 ends at 244.8, so the next starts at 250.8 or later. The limit at the right edge is
    // applied last.
    double width = 6.6 * static_cast<double>(p.name.size());
    double x = std::min(std::max(a + 2, label_end + 6), width_ - width - 4);
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%.1f\" y=\"44\">", x);
    svg::AppendEscaped(&d_.body, p.name);
    d_.body += "</text>\n";
    label_end = x + width;
  }
}

// A line's state as a waveform: high while on.
void OverviewBuilder::Impl::Wave(const std::vector<std::pair<double, double>>& merged, bool spans_are_high, int top,
                                 const char* name, const char* colour) {
  int hi = top, lo = top + kWaveHeight;
  AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", kLeft - 10, lo - 3, name);
  // The line rests at base and goes to level for each span, so the DTR spans, which are its low
  // times, are drawn as dips.
  int base = spans_are_high ? lo : hi, level = spans_are_high ? hi : lo;
  std::string path;
  AppendFormat(&path, "M%d,%d", kLeft, base);
  // A CTS span from 300 to 310 adds H300.0V58H310.0V74 to a line resting at 74. The minimum of 0.8
  // pixels keeps a brief change visible.
  for (const auto& [a, b] : merged) AppendFormat(&path, "H%.1fV%dH%.1fV%d", a, level, std::max(b, a + 0.8), base);
  AppendFormat(&path, "H%d", x1_);
  Path("wave", colour, "", path);
}

void OverviewBuilder::Impl::DrawWaves() {
  Wave(merged_[0], true, kWaveTop, "board CTS", "#2e7d32");
  Wave(merged_[1], false, kWaveTop + kWaveHeight + 14, "DTR to board", "#ef6c00");
}

// A tick per burst in its direction's row, one per pixel column; the red
// marks in a row of their own.
void OverviewBuilder::Impl::DrawRows() {
  for (int r = 0; r < 4; ++r) {
    int top = kRowsTop + r * kRowHeight;
    std::string path;
    for (int c = 0; c < columns_; ++c) {
      if (seen_[r][static_cast<size_t>(c)]) AppendFormat(&path, "M%d,%dv%d", kLeft + c, top + 3, kRowHeight - 8);
    }
    // The number in brackets is that of the bursts in the window, which can be more than the
    // ticks.
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"end\">%s (%zu)</text>\n", kLeft - 10,
        top + kRowHeight / 2 + 4, kRowNames[r], bursts_[r]);
    AppendFormat(&d_.body, "<line class=\"grid\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, top + kRowHeight - 2,
        x1_, top + kRowHeight - 2);
    Path("tick", kRowColours[r], "", path);
  }
  int top = kRowsTop + 4 * kRowHeight;
  std::string path;
  for (int c = 0; c < columns_; ++c) {
    if (marks_seen_[static_cast<size_t>(c)]) AppendFormat(&path, "M%d,%dv%d", kLeft + c, top + 2, kRowHeight - 6);
  }
  AppendFormat(&d_.body, "<text class=\"n red\" x=\"%d\" y=\"%d\" text-anchor=\"end\">red marks (%zu)</text>\n",
      kLeft - 10, top + kRowHeight / 2 + 4, marks_);
  Path("mk", nullptr, "", path);
}

// The frame on the disc over the session, scaled to the frames it was at:
// a search is a step to its frame, with a dot there; play a slope; still
// and stop flat.
void OverviewBuilder::Impl::DrawDisc() {
  int top = kDiscTop, bottom = kDiscTop + kDiscHeight;
  AppendFormat(&d_.body,
      "<text class=\"n\" x=\"%d\" y=\"%d\">frame on the disc, from the bridge's commands (%zu %s; play at %g "
      "frames/s)</text>\n",
      kLeft, top - 8, searches_, searches_ == 1 ? "search" : "searches", s_.disc_fps);
  AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, top, kLeft, bottom);
  if (disc_columns_.empty()) {
    const char* why = s_.player == PlayerKind::kUnknown ? "no player kind among the log's keywords"
                                                         : "no search of the disc in the log";
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", (kLeft + x1_) / 2,
        top + kDiscHeight / 2, why);
    return;
  }
  double lo = disc_columns_.front().lo, hi = disc_columns_.front().hi;
  for (const DiscColumn& c : disc_columns_) {
    lo = std::min(lo, c.lo);
    hi = std::max(hi, c.hi);
  }
  // The minimum range of 10 frames gives a usable step when the disc stayed on one frame.
  double step = svg::NiceStep(std::max(hi - lo, 10.0));
  // Rounds outwards to whole steps: 1230 to 4870 with a step of 1000 gives 1000 to 5000. If both
  // ends round to the same value, one step is added so that y does not divide by zero.
  double ylo = std::floor(lo / step) * step, yhi = std::max(std::ceil(hi / step) * step, ylo + step);
  auto y = [&](double frame) { return bottom - (frame - ylo) / (yhi - ylo) * kDiscHeight; };
  // The half step of slack keeps the top grid line when repeated adding leaves v slightly above
  // yhi.
  for (double v = ylo; v <= yhi + step / 2; v += step) {
    AppendFormat(&d_.body, "<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, y(v), x1_,
        y(v));
    AppendFormat(&d_.body, "<text class=\"t\" x=\"%d\" y=\"%.1f\">%s</text>\n", kLeft - 6, y(v) + 4,
        svg::TickText(v, step).c_str());
  }
  std::string line, dots;
  for (const DiscColumn& c : disc_columns_) {
    int x = kLeft + c.column;
    AppendFormat(&line, line.empty() ? "M%d,%.1f" : "L%d,%.1f", x, y(c.first));
    double now = c.first;
    // Goes up and down within the column to its extremes and ends at the last frame, where the
    // line to the next column begins. Values equal to the one before add nothing.
    for (double v : {c.lo, c.hi, c.last}) {
      if (v != now) AppendFormat(&line, "V%.1f", y(v));
      now = v;
    }
    if (c.searched >= 0) AppendFormat(&dots, "M%d,%.1fh0.01", x, y(c.searched));
  }
  Path("disc", "#00796b", "", line);
  Path("dot", "#00796b", " stroke-width=\"4\"", dots);
}

// The reply time of each board message over the session, with the 90th
// percentile line.
void OverviewBuilder::Impl::DrawChart() {
  int top = kChartTop, bottom = kChartTop + kChartHeight;
  AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\">reply time of each board message</text>\n", kLeft, top - 8);
  for (double v = 0; v <= ymax_ + step_ / 2; v += step_) {
    AppendFormat(&d_.body, "<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, Py(v), x1_, Py(v));
    AppendFormat(&d_.body, "<text class=\"t\" x=\"%d\" y=\"%.1f\">%s s</text>\n", kLeft - 6, Py(v) + 4,
        svg::TickText(v, step_).c_str());
  }
  Path("dot", "#1a5fb4", " stroke-width=\"4\"", dots_);
  Path("dot", "#c62828", " stroke-width=\"5\"", red_dots_);
  if (waits_.empty()) {
    AppendFormat(&d_.body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">no board message was answered</text>\n",
        (kLeft + x1_) / 2, top + kChartHeight / 2);
  } else {
    // Taken from all the waits, not from the thinned dots. Of 10 waits it is the ninth smallest.
    Micros p90 = NearestRankOfSorted(waits_, 0.9);
    double y = Py(static_cast<double>(p90) / 1e6);
    AppendFormat(&d_.body, "<line class=\"p90\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, y, x1_, y);
    AppendFormat(&d_.body, "<text class=\"w red\" x=\"%d\" y=\"%.1f\">p90 %s</text>\n", x1_, y - 4, FormatWait(p90).c_str());
  }
  AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, top, kLeft, bottom);
}

void OverviewBuilder::Impl::DrawAxis() {
  int y = kChartTop + kChartHeight;
  double start = static_cast<double>(d_.t0) / 1e6, end = static_cast<double>(d_.t1) / 1e6;
  double step = svg::NiceStep(end - start);
  AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", kLeft, y, x1_, y);
  // Starts at the first whole step in the window, such as 15 for a start of 12.3 and a step of 5.
  // The slack is far smaller than in the charts' grids because X would clamp a tick past the end
  // onto the edge, under a wrong label.
  for (double v = std::ceil(start / step) * step; v <= end + step / 1000; v += step) {
    double x = X(static_cast<Micros>(std::llround(v * 1e6)));
    AppendFormat(&d_.body, "<line class=\"axis\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", x, y, x, y + 4);
    AppendFormat(&d_.body, "<text class=\"lbl n\" x=\"%.1f\" y=\"%d\">%s</text>\n", x, y + 17, svg::TickText(v, step).c_str());
  }
  AppendFormat(&d_.body, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">session time (s)</text>\n", (kLeft + x1_) / 2, y + 34);
  d_.height = y + 46;
}

OverviewWaits::OverviewWaits(const TimelineOptions& options, Micros length)
    : windowed_(options.from || options.to) {
  Window(options, length, &t0_, &t1_);
}

// Without a window the session's own list serves, and nothing is collected. Otherwise call this
// after the last exchange; the result refers to a member, so this object must outlive the builder
// that uses it.
const std::vector<Micros>& OverviewWaits::Of(const SessionStats& stats) {
  if (!windowed_) return stats.waits;
  std::sort(waits_.begin(), waits_.end());
  return waits_;
}

void OverviewWaits::OnExchange(const Exchange& x) {
  if (windowed_ && x.answered && x.sent >= t0_ && x.sent <= t1_) waits_.push_back(x.Wait());
}

OverviewBuilder::OverviewBuilder(const SessionStats& stats, const TimelineOptions& options, int width,
                                 const std::vector<Micros>& waits)
    : impl_(new Impl(stats, options, width, waits)) {}
OverviewBuilder::~OverviewBuilder() = default;
void OverviewBuilder::OnEvent(const Event& e, size_t, bool, bool) { impl_->Event(e); }
void OverviewBuilder::OnExchange(const Exchange& x) { impl_->Exchange(x); }
void OverviewBuilder::OnMark(const Mark& m) { impl_->Mark(m); }
void OverviewBuilder::OnSpan(bool cts, const Span& span) { impl_->Span(cts, span); }
OverviewDrawing OverviewBuilder::Finish() { return impl_->Draw(); }

}  // namespace vantor::record
