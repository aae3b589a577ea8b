#include "record/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "record/append_format.h"
#include "record/findings.h"
#include "record/language.h"
#include "record/overview.h"
#include "record/svg.h"
#include "record/timeline_detail.h"
#include "record/timeline_stream.h"

namespace vantor::record {

namespace {

using svg::AppendEscaped;
using svg::Escaped;
using svg::Seconds;

// The page, in pixels.
constexpr int kWidth = 1240;
constexpr int kTimeX = 84;      // right edge of the time column
constexpr int kBoardX = 280;
constexpr int kBridgeX = 680;
constexpr int kPlayerX = 1080;
constexpr int kRow = 34;        // one burst (its bytes above the arrow, its meaning below) or note
constexpr double kPixelsPerSecond = 40;  // extra room for the time between rows...
constexpr double kMaxStretch = 120;      // ...up to this much
constexpr int kGapBand = 36;    // a collapsed quiet stretch
constexpr size_t kLabelChars = 50;
constexpr size_t kBoxChars = 165;  // a line of the summary box

int LaneX(Direction d, bool to) {
  // The board's cable runs between the board and the bridge, the player's
  // between the bridge and the player; `to` picks the receiving end.
  switch (d) {
    case Direction::kBoardToBridge: return to ? kBridgeX : kBoardX;
    case Direction::kBridgeToBoard: return to ? kBoardX : kBridgeX;
    case Direction::kBridgeToPlayer: return to ? kPlayerX : kBridgeX;
    case Direction::kPlayerToBridge: return to ? kBridgeX : kPlayerX;
  }
  return kBridgeX;
}

// One line of the picture: a burst's arrow or a note beside a lane.
struct Row {
  Micros time;
  size_t event;      // in WireLog::events, or SIZE_MAX for the key
  std::string note;  // empty for a burst
  int x = kBridgeX;  // a note's anchor
  bool left = false; // the note ends at x (else starts there)
  bool red = false;
};

struct Gap {
  int top;
  Micros length;
};

struct Anchor {
  Micros time;
  double y;
};

// The page position of a time, between the anchors around it.
double YOf(const std::vector<Anchor>& anchors, Micros t) {
  auto it = std::upper_bound(anchors.begin(), anchors.end(), t,
                             [](Micros time, const Anchor& a) { return time < a.time; });
  if (it == anchors.begin()) return anchors.front().y;
  if (it == anchors.end()) return anchors.back().y;
  const Anchor& a = *(it - 1);
  const Anchor& b = *it;
  if (b.time == a.time) return a.y;
  return a.y + (b.y - a.y) * static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time);
}

// Words of `text` in lines of at most `width` characters.
std::vector<std::string> Wrapped(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line = "    " + word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The title, the summary box with the findings, and the overview.
std::string PictureHead(const WireLog& log, const SessionStats& s, const OverviewDrawing& o,
                        const TimelineOptions& options, const TimelineOptions& detail, size_t detail_bursts, int* bottom) {
  std::string head_;
  const Header& h = log.header;
  std::string title = h.program.empty() ? "wire log" : h.program + " " + h.version;
  if (!s.keywords.empty()) title += ": " + s.keywords;
  if (!h.start.empty()) title += ", started " + h.start;
  AppendFormat(&head_, "<text class=\"h\" x=\"%d\" y=\"24\">%s</text>\n", kWidth / 2, Escaped(title).c_str());
  int y = 40;
  if (detail.from || detail.to) {
    std::string window = "from " + (detail.from ? Seconds(*detail.from, 3) + " s" : std::string("the start")) +
                         " to " + (detail.to ? Seconds(*detail.to, 3) + " s" : std::string("the end"));
    if (detail.from != options.from) {
      window = "the detail " + window + ": its last " + std::to_string(detail_bursts) +
               " bursts (--from and --to show another span)";
    }
    AppendFormat(&head_, "<text class=\"lbl n\" x=\"%d\" y=\"42\">%s</text>\n", kWidth / 2, window.c_str());
    y = 52;
  }
  struct Line {
    std::string text;
    const char* cls;
  };
  std::vector<Line> lines;
  for (const std::string& l : SummaryLines(s)) lines.push_back({l, "s"});
  std::vector<Finding> findings = FindProblems(log, s);
  if (findings.empty()) lines.push_back({"findings: none", "s"});
  for (const Finding& f : findings) {
    for (const std::string& l : Wrapped("finding: " + f.title + ": " + f.evidence, kBoxChars)) lines.push_back({l, "f"});
    for (const std::string& l : Wrapped("    try: " + f.fix, kBoxChars)) lines.push_back({l, "fx"});
  }
  int height = static_cast<int>(lines.size()) * 16 + 14;
  AppendFormat(&head_, "<rect class=\"box\" x=\"20\" y=\"%d\" width=\"%d\" height=\"%d\" rx=\"4\"/>\n", y, kWidth - 40, height);
  for (size_t i = 0; i < lines.size(); ++i) {
    AppendFormat(&head_, "<text class=\"%s summary\" x=\"32\" y=\"%d\">", lines[i].cls, y + 20 + static_cast<int>(i) * 16);
    AppendEscaped(&head_, lines[i].text);
    head_ += "</text>\n";
  }
  y += height + 10;
  // The whole session, the span of the detail below marked on it.
  AppendFormat(&head_, "<g class=\"overview\" transform=\"translate(0,%d)\">\n", y);
  head_ += o.body;
  if (detail.from || detail.to) {
    auto x = [&](Micros t) {
      double f = static_cast<double>(std::clamp(t, o.t0, o.t1) - o.t0) / static_cast<double>(o.t1 - o.t0);
      return o.x0 + f * (o.x1 - o.x0);
    };
    double a = x(detail.from.value_or(o.t0)), b = x(detail.to.value_or(o.t1));
    AppendFormat(&head_, "<rect class=\"sel\" x=\"%.1f\" y=\"30\" width=\"%.1f\" height=\"%d\"/>\n", a,
        std::max(b - a, 2.0), o.height - 76);
  }
  head_ += "</g>\n";
  y += o.height;
  head_ +=
      "<rect class=\"cts\" x=\"40\" y=\"" + std::to_string(y + 6) + "\" width=\"7\" height=\"14\"/>"
      "<text class=\"n\" x=\"54\" y=\"" + std::to_string(y + 17) + "\">board CTS on (ready)</text>\n"
      "<rect class=\"dtr\" x=\"230\" y=\"" + std::to_string(y + 6) + "\" width=\"14\" height=\"14\"/>"
      "<text class=\"n\" x=\"250\" y=\"" + std::to_string(y + 17) + "\">bridge DTR to the board low (busy)</text>\n"
      "<text class=\"n red\" x=\"500\" y=\"" + std::to_string(y + 17) + "\">red</text>"
      "<text class=\"n\" x=\"528\" y=\"" + std::to_string(y + 17) + "\">errors, garbled and failure answers, resends, AN</text>\n"
      "<text class=\"n\" x=\"860\" y=\"" + std::to_string(y + 17) + "\"><tspan class=\"b\">\xE2\x9F\xA8" "0A\xE2\x9F\xA9</tspan> a byte that is not text</text>\n";
  *bottom = y + 30;
  return head_;
}

// The drawing of one log: first what each event means (rows, red marks,
// shaded spans), then where each row goes, then the SVG: the summary box
// and the overview above the detail, or the detail alone for a page.
class Picture {
 public:
  // With a head (the title, summary box and overview, and where they end),
  // the whole picture; without, the detail alone for a page.
  Picture(const WireLog& log, const SessionStats& stats, const TimelineOptions& options, const std::string* head,
          int head_bottom)
      : log_(log),
        events_(log.events),
        s_(stats),
        options_(options),
        detail_only_(head == nullptr),
        from_(options.from.value_or(INT64_MIN)),
        to_(options.to.value_or(INT64_MAX)) {
    if (head) head_ = *head, head_bottom_ = head_bottom;
  }

  std::string Svg() {
    y_ = top_ = head_bottom_ + 70;
    Read();
    Place();
    Shade(s_.cts_up, kBoardX - 18, 7, "cts");
    Shade(s_.dtr_low, kBoardX - 7, 14, "dtr");
    DrawLifelines();
    DrawRows();
    DrawBrackets();
    return Page();
  }

 private:
  bool InWindow(Micros t) const { return t >= from_ && t <= to_; }
  void Read();
  void AddNote(size_t i);
  void Place();
  void PlaceAt(Micros t, bool row);
  void Shade(const std::vector<Span>& spans, int x, int width, const char* cls);
  void DrawLifelines();
  void DrawRows();
  void DrawBrackets();
  std::string Page() const;

  const WireLog& log_;
  const std::vector<Event>& events_;
  const SessionStats& s_;
  const TimelineOptions& options_;
  bool detail_only_;
  Micros from_, to_;

  std::string head_;      // the title, summary box and overview
  int head_bottom_ = 20;  // where the lanes' heads may start
  std::vector<Row> rows_;
  std::vector<size_t> row_of_;  // per event: its row, or SIZE_MAX

  // Where they go.
  double y_ = 0;
  int top_ = 0;
  std::optional<Micros> last_time_;
  std::vector<Anchor> anchors_;
  std::vector<Gap> gaps_;
  std::vector<double> row_y_;
  int bottom_ = 0;

  std::string body_;
};

void Picture::Read() {
  row_of_.assign(events_.size(), SIZE_MAX);
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    if (!InWindow(e.time)) continue;
    if (e.kind == Event::Kind::kBytes) {
      rows_.push_back({e.time, i, "", 0, false, s_.red[i] != 0});
    } else if (e.kind == Event::Kind::kLine && e.direction == Direction::kBridgeToBoard && e.name == "DTR") {
      // shaded
    } else if (e.kind == Event::Kind::kLine && e.direction == Direction::kBoardToBridge && e.name == "CTS") {
      // shaded
    } else {
      AddNote(i);
    }
  }
  if (log_.key && InWindow(*log_.key)) {
    Row key{*log_.key, SIZE_MAX, "key: the bridge is told to end", kBridgeX + 8, false, false};
    auto at = std::upper_bound(rows_.begin(), rows_.end(), key.time,
                               [](Micros t, const Row& r) { return t < r.time; });
    rows_.insert(at, key);
  }
}

// A note beside a lane: a line change that is not shaded, an error, a
// device gone or back, new line settings.
void Picture::AddNote(size_t i) {
  const Event& e = events_[i];
  bool board_side = IsBoardSide(e.direction);
  Row note{e.time, i, "", kBridgeX, false, false};
  // A line from the bridge, a device or settings beside the bridge, facing
  // that cable; a line from the far end beside the far end; an error at the
  // end that received the bad byte.
  int lane = e.kind == Event::Kind::kError ? LaneX(e.direction, true)
             : e.kind == Event::Kind::kLine && !FromBridge(e.direction) ? LaneX(e.direction, false)
                                                                          : kBridgeX;
  switch (e.kind) {
    case Event::Kind::kLine:
      note.note = e.name + (e.on ? " on" : " off");
      note.red = e.name == "BREAK" && e.on;
      break;
    case Event::Kind::kError:
      note.note = e.name + " error";
      note.red = true;
      break;
    case Event::Kind::kDevice:
      note.note = std::string("COM") + (board_side ? "2" : "1") + " device " + e.name +
                  (e.detail.empty() ? "" : " (" + e.detail + ")");
      note.red = e.name == "gone";
      break;
    case Event::Kind::kSettings:
      note.note = "COM" + std::to_string(e.com) + " " + FormatSettings(e.settings);
      board_side = e.com == 2;
      break;
    case Event::Kind::kBytes:
      return;
  }
  // Beside the bridge on the side of its cable; beside the board or the
  // player on the side of the bridge.
  note.left = lane == kBridgeX ? board_side : lane == kPlayerX;
  note.x = lane + (note.left ? -8 : 8);
  // Notes at the same place within a millisecond share a row.
  if (!rows_.empty() && !rows_.back().note.empty() && rows_.back().x == note.x &&
      e.time - rows_.back().time < 1000 && rows_.back().red == note.red) {
    rows_.back().note += ", " + note.note;
    return;
  }
  rows_.push_back(note);
}

// Every event in the window places the page: rows take room, line changes
// none; the time between them adds room in proportion, up to a cap, and a
// quiet stretch longer than the gap becomes a gap band.
void Picture::PlaceAt(Micros t, bool row) {
  if (last_time_) {
    Micros dt = t - *last_time_;
    if (dt > options_.gap) {
      gaps_.push_back({static_cast<int>(y_ + kRow / 2), dt});
      y_ += kGapBand;
    } else {
      y_ += std::min(static_cast<double>(dt) / 1e6 * kPixelsPerSecond, kMaxStretch);
    }
  }
  if (row) y_ += kRow;
  anchors_.push_back({t, y_});
  last_time_ = t;
}

void Picture::Place() {
  size_t key_row = SIZE_MAX;
  for (size_t r = 0; r < rows_.size(); ++r) {
    (rows_[r].event == SIZE_MAX ? key_row : row_of_[rows_[r].event]) = r;
  }
  row_y_.assign(rows_.size(), 0);
  auto place_row = [&](size_t r) {
    PlaceAt(rows_[r].time, true);
    row_y_[r] = y_;
  };
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    if (!InWindow(e.time)) continue;
    if (key_row != SIZE_MAX && rows_[key_row].time < e.time) place_row(key_row), key_row = SIZE_MAX;
    if (row_of_[i] != SIZE_MAX) {
      place_row(row_of_[i]);
    } else {
      PlaceAt(e.time, false);  // a shaded line change, or a note that joined the row above
    }
  }
  if (key_row != SIZE_MAX) place_row(key_row);
  bottom_ = static_cast<int>(y_) + kRow;
  if (anchors_.empty()) anchors_.push_back({from_ == INT64_MIN ? 0 : from_, static_cast<double>(top_)});
}

// The board lane's shading, under everything else.
void Picture::Shade(const std::vector<Span>& spans, int x, int width, const char* cls) {
  for (const Span& s : spans) {
    if (s.to < from_ || s.from > to_) continue;
    double y0 = s.from < anchors_.front().time ? top_ : YOf(anchors_, s.from);
    double y1 = s.to > anchors_.back().time ? bottom_ : YOf(anchors_, s.to);
    AppendFormat(&body_, "<rect class=\"%s\" x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\"/>\n", cls, x, y0, width,
        std::max(y1 - y0, 2.0));
  }
}

// The lanes' lifelines, broken by the gaps, and the gaps' marks.
void Picture::DrawLifelines() {
  for (int x : {kBoardX, kBridgeX, kPlayerX}) {
    int y0 = top_ - 10;
    for (const Gap& g : gaps_) {
      AppendFormat(&body_, "<line class=\"life\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, y0, x, g.top);
      AppendFormat(&body_, "<line class=\"life\" stroke-dasharray=\"2 4\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, g.top,
          x, g.top + kGapBand);
      y0 = g.top + kGapBand;
    }
    AppendFormat(&body_, "<line class=\"life\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, y0, x, bottom_);
  }
  for (const Gap& g : gaps_) {
    AppendFormat(&body_, "<rect x=\"20\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f2f2f2\" fill-opacity=\".7\"/>\n",
        g.top + 6, kWidth - 40, kGapBand - 12);
    AppendFormat(&body_, "<text class=\"gap\" x=\"%d\" y=\"%d\">... %s s ...</text>\n", (kBoardX + kBridgeX) / 2,
        g.top + kGapBand / 2 + 4, Seconds(g.length, 1).c_str());
  }
}

// Arrows with their bytes above and their meanings below, and notes, each
// with its time.
void Picture::DrawRows() {
  for (size_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    int ry = static_cast<int>(row_y_[r]);
    AppendFormat(&body_, "<text class=\"t\" x=\"%d\" y=\"%d\">%s</text>\n", kTimeX, ry + 4, Seconds(row.time, 3).c_str());
    if (!row.note.empty()) {
      AppendFormat(&body_, "<text class=\"n%s\" x=\"%d\" y=\"%d\"%s>", row.red ? " red" : "", row.x, ry + 4,
          row.left ? " text-anchor=\"end\"" : "");
      AppendEscaped(&body_, row.note);
      body_ += "</text>\n";
      continue;
    }
    const Event& e = events_[row.event];
    int x1 = LaneX(e.direction, false), x2 = LaneX(e.direction, true);
    int head = x2 > x1 ? -2 : 2;
    AppendFormat(&body_, "<line class=\"%s\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" marker-end=\"url(#%s)\"/>\n",
        row.red ? "ar" : "a", x1, ry, x2 + head, ry, row.red ? "hr" : "h");
    AppendFormat(&body_, "<text class=\"lbl%s\" x=\"%d\" y=\"%d\">", row.red ? " red" : "", (x1 + x2) / 2, ry - 4);
    if (PlainLabel(e.bytes).size() > kLabelChars) {
      // Cut to fit between the lanes; the whole text as a tooltip.
      body_ += "<title>";
      AppendEscaped(&body_, PlainLabel(e.bytes));
      body_ += "</title>";
    }
    body_ += svg::LabelTspans(e.bytes, kLabelChars);
    body_ += "</text>\n";
    std::string meaning = DescribeBurst(e.direction, s_.player, e.bytes);
    if (s_.resend[row.event]) meaning = meaning.empty() ? "resent" : "resent: " + meaning;
    if (!meaning.empty()) {
      if (meaning.size() > kLabelChars + 6) meaning = meaning.substr(0, kLabelChars + 5) + "\xE2\x80\xA6";
      AppendFormat(&body_, "<text class=\"m\" x=\"%d\" y=\"%d\">", (x1 + x2) / 2, ry + 13);
      AppendEscaped(&body_, meaning);
      body_ += "</text>\n";
    }
  }
  if (rows_.empty()) {
    AppendFormat(&body_, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">nothing crossed the cables here</text>\n",
        kBridgeX, top_ + kRow);
  }
  if (log_.exit_status && to_ == INT64_MAX) {
    AppendFormat(&body_, "<text class=\"n\" x=\"%d\" y=\"%d\">the bridge ended with status %d</text>\n", kBridgeX + 8,
        bottom_ + 4, *log_.exit_status);
    bottom_ += kRow;
  }
}

// Each board message joined to its reply by a bracket left of the board
// lane, labelled with how long the board waited.
void Picture::DrawBrackets() {
  size_t e = 0;  // the burst that holds the message's first byte
  for (const Exchange& x : s_.exchanges) {
    if (!x.answered || !InWindow(x.sent) || !InWindow(x.replied)) continue;
    while (e + 1 < events_.size() && events_[e + 1].time <= x.sent) ++e;
    size_t m = e;
    while (m > 0 && !(events_[m].kind == Event::Kind::kBytes && events_[m].direction == Direction::kBoardToBridge)) --m;
    size_t mr = row_of_[m], rr = row_of_[x.reply_event];
    if (mr == SIZE_MAX || rr == SIZE_MAX) continue;
    double y1 = row_y_[mr], y2 = row_y_[rr];
    const int bx = kBoardX - 26;
    bool red = s_.red[x.reply_event] != 0;
    AppendFormat(&body_, "<path class=\"br\" d=\"M%d,%.1fh-5V%.1fh5\"/>\n", bx, y1, y2);
    AppendFormat(&body_, "<text class=\"w%s\" x=\"%d\" y=\"%.1f\">%s</text>\n", red ? " red" : "", bx - 8, (y1 + y2) / 2 + 4,
        FormatWait(x.Wait()).c_str());
  }
}

// The page: the head, the lane heads, then the body.
std::string Picture::Page() const {
  std::string svg;
  svg.reserve(head_.size() + body_.size() + 4096);
  if (!detail_only_) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  AppendFormat(&svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", kWidth,
      bottom_, kWidth, bottom_);
  svg += "<style>";
  svg += svg::kStyle;
  svg += "</style>\n<defs>\n";
  for (const char* id : {"h", "hr"}) {
    AppendFormat(&svg,
        "<marker id=\"%s\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
        "orient=\"auto-start-reverse\"><path d=\"M0,0L10,5L0,10z\" fill=\"%s\"/></marker>\n",
        id, id[1] ? "#c62828" : "#333");
  }
  svg += "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  svg += head_;
  const Header& h = log_.header;
  struct Lane {
    int x;
    const char* name;
    std::string device;
  } lanes[] = {{kBoardX, "board", h.com2.empty() ? "COM2" : h.com2},
               {kBridgeX, "bridge", ""},
               {kPlayerX, "player", h.com1.empty() ? "COM1" : h.com1}};
  for (const Lane& lane : lanes) {
    AppendFormat(&svg, "<rect x=\"%d\" y=\"%d\" width=\"120\" height=\"26\" rx=\"4\" fill=\"#eef3fb\" stroke=\"#1a5fb4\"/>\n",
        lane.x - 60, top_ - 62);
    AppendFormat(&svg, "<text class=\"h lane\" x=\"%d\" y=\"%d\">%s</text>\n", lane.x, top_ - 44, lane.name);
    std::string device = lane.device.size() > 40 ? lane.device.substr(0, 39) + "\xE2\x80\xA6" : lane.device;
    if (!device.empty()) {
      AppendFormat(&svg, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">%s</text>\n", lane.x, top_ - 24, Escaped(device).c_str());
    }
  }
  svg += body_;
  svg += "</svg>\n";
  return svg;
}

}  // namespace

std::string RenderDetail(const WireLog& log, const SessionStats& stats, const TimelineOptions& options) {
  return Picture(log, stats, options, nullptr, 20).Svg();
}

DetailSpans::DetailSpans(const WireLog& summary, PlayerKind player, std::vector<std::pair<Micros, Micros>> windows,
                         Drawn drawn)
    : summary_(summary), player_(player), windows_(std::move(windows)), drawn_(std::move(drawn)) {}

void DetailSpans::OnEvent(const Event& e, size_t index, bool red, bool resend) {
  while (w_ < windows_.size() && e.time > windows_[w_].second) Draw();
  if (w_ < windows_.size() && e.time >= windows_[w_].first) {
    // The message burst before the window, for a message that starts in
    // it and began in that burst.
    if (held_.empty() && before_ && before_->event.time < windows_[w_].first) held_.push_back(std::move(*before_));
    before_.reset();
    held_.push_back({e, index, red, resend});
  } else if (e.kind == Event::Kind::kBytes && e.direction == Direction::kBoardToBridge) {
    before_ = Held{e, index, red, resend};
  }
  // The lines' states as the picture shades them.
  if (e.kind == Event::Kind::kLine && e.direction == Direction::kBridgeToBoard && e.name == "DTR") {
    if (!e.on && dtr_off_at_ < 0) dtr_off_at_ = e.time;
    if (e.on && dtr_off_at_ >= 0) Closed(&dtr_low_, {dtr_off_at_, e.time}), dtr_off_at_ = -1;
  } else if (e.kind == Event::Kind::kLine && e.direction == Direction::kBoardToBridge && e.name == "CTS") {
    if (e.on && cts_on_at_ < 0) cts_on_at_ = e.time;
    if (!e.on && cts_on_at_ >= 0) Closed(&cts_up_, {cts_on_at_, e.time}), cts_on_at_ = -1;
  }
}

// A span that ended before the window under way is of no window's.
void DetailSpans::Closed(std::deque<Span>* spans, Span span) {
  if (w_ < windows_.size() && span.to >= windows_[w_].first) spans->push_back(span);
}

void DetailSpans::OnExchange(const Exchange& x) {
  if (w_ < windows_.size() && x.sent >= windows_[w_].first && x.sent <= windows_.back().second) exchanges_.push_back(x);
}

void DetailSpans::Finish() {
  while (w_ < windows_.size()) Draw();
}

void DetailSpans::Draw() {
  Micros from = windows_[w_].first, to = windows_[w_].second;
  WireLog log = summary_;
  SessionStats stats;
  stats.player = player_;
  std::vector<size_t> indices;
  for (Held& h : held_) {
    indices.push_back(h.index);
    stats.red.push_back(h.red);
    stats.resend.push_back(h.resend);
    log.events.push_back(std::move(h.event));
  }
  held_.clear();
  while (!exchanges_.empty() && exchanges_.front().sent <= to) {
    Exchange x = std::move(exchanges_.front());
    exchanges_.pop_front();
    if (x.sent < from) continue;
    auto at = std::lower_bound(indices.begin(), indices.end(), x.reply_event);
    if (x.answered && at != indices.end() && *at == x.reply_event) {
      x.reply_event = static_cast<size_t>(at - indices.begin());
    } else {
      x.answered = false;  // its reply is not in the window
    }
    stats.exchanges.push_back(std::move(x));
  }
  auto spans = [from, to](std::deque<Span>* closed, Micros open, std::vector<Span>* out) {
    for (const Span& sp : *closed) {
      if (sp.to >= from && sp.from <= to) out->push_back(sp);
    }
    while (!closed->empty() && closed->front().to < to) closed->pop_front();
    if (open >= 0) out->push_back({open, INT64_MAX});
  };
  spans(&cts_up_, cts_on_at_, &stats.cts_up);
  spans(&dtr_low_, dtr_off_at_, &stats.dtr_low);
  drawn_(w_++, std::move(log), std::move(stats));
}

namespace {

// The bursts in a window, and the times of its last `keep`.
class BurstTimes : public SessionSink {
 public:
  BurstTimes(Micros from, Micros to, size_t keep) : from_(from), to_(to), keep_(keep) {}
  void OnEvent(const Event& e, size_t, bool, bool) override {
    if (e.kind != Event::Kind::kBytes || e.time < from_ || e.time > to_) return;
    if (last_.size() == keep_) last_.pop_front();
    last_.push_back(e.time);
    ++count;
  }
  size_t count = 0;
  Micros FirstKept() const { return last_.front(); }

 private:
  Micros from_, to_;
  size_t keep_;
  std::deque<Micros> last_;
};

// The detail of a picture holds at most this many bursts: a longer window
// shows its last ones, below the overview of the whole session.
constexpr size_t kDetailBursts = 2400;

}  // namespace

bool WritePicture(const LogStream& log, const TimelineOptions& options, const TextSink& write, std::string* error) {
  TimelineOptions whole;
  whole.gap = options.gap;
  Micros from = options.from.value_or(INT64_MIN), to = options.to.value_or(INT64_MAX);
  SessionStats stats;
  OverviewWaits waits(whole, LengthOf(log));
  BurstTimes bursts(from, to, kDetailBursts);
  SinkPair first(&waits, &bursts);
  if (!ReadStats(log, &stats, &first, error)) return false;
  TimelineOptions detail = options;
  if (bursts.count > kDetailBursts) detail.from = bursts.FirstKept();
  OverviewBuilder overview(stats, whole, kWidth, waits.Of(stats));
  WireLog part;
  SessionStats part_stats;
  DetailSpans spans(log.summary, stats.player, {{detail.from.value_or(INT64_MIN), to}},
                    [&](size_t, WireLog events, SessionStats figures) {
                      part = std::move(events);
                      part_stats = std::move(figures);
                    });
  SinkPair second(&overview, &spans);
  if (!Replay(log, &second, error)) return false;
  spans.Finish();
  // The overview is complete only at the end: the head is drawn then.
  OverviewDrawing o = overview.Finish();
  int bottom = 0;
  std::string head = PictureHead(log.summary, stats, o, options, detail, kDetailBursts, &bottom);
  write(Picture(part, part_stats, detail, &head, bottom).Svg());
  return true;
}

}  // namespace vantor::record
