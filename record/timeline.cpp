#include "record/timeline.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vantor::record {

namespace {

// The page, in pixels.
constexpr int kWidth = 1000;
constexpr int kTimeX = 84;      // right edge of the time column
constexpr int kBoardX = 240;
constexpr int kBridgeX = 540;
constexpr int kPlayerX = 840;
constexpr int kRow = 22;        // one burst or note
constexpr double kPixelsPerSecond = 16;  // extra room for the time between rows, up to the gap
constexpr int kGapBand = 36;    // a collapsed quiet stretch
constexpr size_t kLabelChars = 34;

enum class PlayerKind { kUnknown, kPhilips, kPioneer, kSony };

PlayerKind PlayerOf(const Header& header) {
  for (const std::string& k : header.keywords) {
    if (k == "PHILIPS" || k == "PHILIPS_OLD") return PlayerKind::kPhilips;
    if (k == "PIONEER") return PlayerKind::kPioneer;
    if (k == "SONY") return PlayerKind::kSony;
  }
  return PlayerKind::kUnknown;
}

// A player answer that makes the bridge resend its command.
bool IsFailureAnswer(PlayerKind kind, const std::string& bytes) {
  switch (kind) {
    case PlayerKind::kPhilips: return bytes.find('N') != std::string::npos;
    case PlayerKind::kPioneer: return bytes.find('E') != std::string::npos;
    case PlayerKind::kSony: return bytes.find_first_of(std::string("\x0B\x02\x05\x06", 4)) != std::string::npos;
    default: return false;
  }
}

bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// "F00166R", "A1 0D 0D", "0A": printable runs as text, other bytes in hex,
// the closing CR left out.
std::string Label(const std::string& bytes) {
  size_t n = bytes.size();
  if (n > 1 && bytes[n - 1] == '\r') --n;
  std::string out;
  bool text = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (IsPrintable(c)) {
      if (!out.empty() && !text) out += ' ';
      out += static_cast<char>(c);
      text = true;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", c);
      if (!out.empty()) out += ' ';
      out += hex;
      text = false;
    }
  }
  return out;
}

void AppendEscaped(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += c;
    }
  }
}

std::string Escaped(const std::string& text) {
  std::string out;
  AppendEscaped(&out, text);
  return out;
}

// How long a board waited: "12 µs", "214 ms", "2.132 s".
std::string Wait(Micros t) {
  char text[32];
  if (t < 1000) {
    std::snprintf(text, sizeof text, "%" PRId64 " \xC2\xB5s", t);
  } else if (t < 1000000) {
    std::snprintf(text, sizeof text, "%.0f ms", static_cast<double>(t) / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(t) / 1e6);
  }
  return text;
}

std::string Seconds(Micros t, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(t) / 1e6);
  return text;
}

// printf into a string.
__attribute__((format(printf, 2, 3))) void Add(std::string* out, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out->append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

double FrameMicros(const LineSettings& s) {
  int bits = 1 + s.data_bits + (s.parity == 'N' ? 0 : 1) + s.stop_bits;
  return bits * 1e6 / (s.bit_rate ? s.bit_rate : 9600);
}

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

// Which lanes the board's DTR and CTS shade: spans of time.
struct Span {
  Micros from, to;
};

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

// A step of 1, 2 or 5 times a power of ten, near span / 5.
double NiceStep(double span) {
  if (span <= 0) return 1;
  double raw = span / 5;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string TickText(double v, double step) {
  char text[32];
  int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

const char* kStyle =
    "text{font-family:monospace;font-size:12px;fill:#222}"
    ".t{font-size:11px;fill:#777;text-anchor:end}"
    ".h{font-size:14px;font-weight:bold;text-anchor:middle}"
    ".lbl{text-anchor:middle}"
    ".w{font-size:11px;fill:#1a5fb4;text-anchor:end}"
    ".n{font-size:11px;fill:#666}"
    ".red{fill:#c62828;font-weight:bold}"
    ".gap{font-size:12px;fill:#555;text-anchor:middle;font-style:italic}"
    ".a{stroke:#333;stroke-width:1.2}"
    ".ar{stroke:#c62828;stroke-width:1.6}"
    ".life{stroke:#aaa;stroke-width:1}"
    ".cts{fill:#2e7d32;fill-opacity:.55}"
    ".dtr{fill:#ef6c00;fill-opacity:.45}"
    ".axis{stroke:#555;stroke-width:1}"
    ".grid{stroke:#ddd;stroke-width:1}";

}  // namespace

std::vector<Exchange> BoardExchanges(const WireLog& log) {
  std::vector<Exchange> messages;
  struct Reply {
    Micros start, time;  // its first byte started, its CR ended
    std::string bytes;
    size_t event;
  };
  std::vector<Reply> replies;
  double frame = FrameMicros(LineSettings());
  bool open = false;
  Exchange current;
  for (size_t i = 0; i < log.events.size(); ++i) {
    const Event& e = log.events[i];
    if (e.kind == Event::Kind::kSettings && e.com == 2) frame = FrameMicros(e.settings);
    if (e.kind != Event::Kind::kBytes) continue;
    if (e.direction == Direction::kBridgeToBoard) {
      // The board has the reply when its CR has arrived.
      size_t cr = e.bytes.find('\r');
      size_t length = cr == std::string::npos ? e.bytes.size() : cr + 1;
      Micros cr_end = e.time + static_cast<Micros>(std::llround(static_cast<double>(length) * frame));
      replies.push_back({e.time, cr_end, e.bytes, i});
      continue;
    }
    if (e.direction != Direction::kBoardToBridge) continue;
    for (size_t b = 0; b < e.bytes.size(); ++b) {
      if (!open) {
        current = Exchange();
        current.sent = e.time + static_cast<Micros>(std::llround(static_cast<double>(b) * frame));
        open = true;
      }
      current.message += e.bytes[b];
      if (e.bytes[b] == '\r') {
        current.end = e.time + static_cast<Micros>(std::llround(static_cast<double>(b + 1) * frame));
        messages.push_back(current);
        open = false;
      }
    }
  }
  size_t r = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    Micros next = i + 1 < messages.size() ? messages[i + 1].sent : INT64_MAX;
    while (r < replies.size() && replies[r].start < messages[i].end) ++r;
    if (r < replies.size() && replies[r].start <= next) {
      messages[i].answered = true;
      messages[i].replied = replies[r].time;
      messages[i].reply = replies[r].bytes;
      messages[i].reply_event = replies[r].event;
    }
  }
  return messages;
}

namespace {

// The drawing of one log: first what each event means (rows, red marks,
// shaded spans), then where each row goes, then the SVG.
class Picture {
 public:
  Picture(const WireLog& log, const TimelineOptions& options)
      : log_(log),
        events_(log.events),
        options_(options),
        from_(options.from.value_or(INT64_MIN)),
        to_(options.to.value_or(INT64_MAX)),
        exchanges_(BoardExchanges(log)) {}

  std::string Svg() {
    Read();
    Place();
    Shade(cts_up_, kBoardX - 18, 7, "cts");
    Shade(dtr_low_, kBoardX - 7, 14, "dtr");
    DrawLifelines();
    DrawRows();
    DrawChart();
    return Page();
  }

 private:
  static constexpr int kTop = 150;  // where the first row may start

  bool InWindow(Micros t) const { return t >= from_ && t <= to_; }
  void Read();
  void MarkRed(size_t i);
  void AddNote(size_t i);
  void Place();
  void PlaceAt(Micros t, bool row);
  void Shade(const std::vector<Span>& spans, int x, int width, const char* cls);
  void DrawLifelines();
  void DrawRows();
  void DrawChart();
  std::string Page() const;

  const WireLog& log_;
  const std::vector<Event>& events_;
  const TimelineOptions& options_;
  Micros from_, to_;
  std::vector<Exchange> exchanges_;
  PlayerKind player_ = PlayerKind::kUnknown;

  // What the events mean.
  std::vector<int> wait_of_;  // per event: the exchange a reply answers, or -1
  std::vector<char> red_;     // per event
  std::vector<Span> dtr_low_, cts_up_;
  std::vector<Row> rows_;
  std::string last_command_, sent_since_, retry_copy_;  // what a resend repeats
  size_t retry_pos_ = 0;
  bool retrying_ = false;

  // Where they go.
  double y_ = kTop;
  std::optional<Micros> last_time_;
  std::vector<Anchor> anchors_;
  std::vector<Gap> gaps_;
  std::vector<double> row_y_;
  int bottom_ = kTop;

  std::string body_;
};

void Picture::Read() {
  player_ = PlayerOf(log_.header);
  wait_of_.assign(events_.size(), -1);
  red_.assign(events_.size(), 0);
  for (size_t i = 0; i < exchanges_.size(); ++i) {
    if (exchanges_[i].answered) wait_of_[exchanges_[i].reply_event] = static_cast<int>(i);
  }
  Micros dtr_off_at = -1, cts_on_at = -1;  // -1: not under way
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    if (e.kind == Event::Kind::kBytes) {
      MarkRed(i);
      if (InWindow(e.time)) rows_.push_back({e.time, i, "", 0, false, red_[i] != 0});
    } else if (e.kind == Event::Kind::kLine && e.direction == Direction::kBridgeToBoard && e.name == "DTR") {
      if (!e.on && dtr_off_at < 0) dtr_off_at = e.time;
      if (e.on && dtr_off_at >= 0) dtr_low_.push_back({dtr_off_at, e.time}), dtr_off_at = -1;
    } else if (e.kind == Event::Kind::kLine && e.direction == Direction::kBoardToBridge && e.name == "CTS") {
      if (e.on && cts_on_at < 0) cts_on_at = e.time;
      if (!e.on && cts_on_at >= 0) cts_up_.push_back({cts_on_at, e.time}), cts_on_at = -1;
    } else if (InWindow(e.time)) {
      AddNote(i);
    }
  }
  if (dtr_off_at >= 0) dtr_low_.push_back({dtr_off_at, INT64_MAX});
  if (cts_on_at >= 0) cts_up_.push_back({cts_on_at, INT64_MAX});
  if (log_.key && InWindow(*log_.key)) {
    Row key{*log_.key, SIZE_MAX, "key: the bridge is told to end", kBridgeX + 8, false, false};
    auto at = std::upper_bound(rows_.begin(), rows_.end(), key.time,
                               [](Micros t, const Row& r) { return t < r.time; });
    rows_.insert(at, key);
  }
}

// Red: an "AN" to the board, a player's failure answer, and the resend of
// the command that failed.
void Picture::MarkRed(size_t i) {
  const Event& e = events_[i];
  if (e.direction == Direction::kBoardToBridge) sent_since_.clear();
  if (e.direction == Direction::kBridgeToBoard && e.bytes.find("AN") != std::string::npos) red_[i] = 1;
  if (e.direction == Direction::kPlayerToBridge) {
    if (IsFailureAnswer(player_, e.bytes)) {
      red_[i] = 1;
      // The bridge sends its last command again; a Sony's is the bytes sent
      // one by one since the last answer that was more than an ACK.
      retry_copy_ = player_ == PlayerKind::kSony ? sent_since_ : last_command_;
      retrying_ = !retry_copy_.empty();
      retry_pos_ = 0;
      sent_since_.clear();
    } else if (e.bytes.find_first_not_of('\x0A') != std::string::npos) {
      sent_since_.clear();
    }
  }
  if (e.direction == Direction::kBridgeToPlayer) {
    if (retrying_ && retry_copy_.compare(retry_pos_, e.bytes.size(), e.bytes) == 0) {
      red_[i] = 1;
      retry_pos_ += e.bytes.size();
      if (retry_pos_ >= retry_copy_.size()) retrying_ = false;
    } else {
      retrying_ = false;
    }
    last_command_ = e.bytes;
    sent_since_ += e.bytes;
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
// none; the time between them adds a little, up to the gap, and a longer
// quiet stretch becomes a gap band.
void Picture::PlaceAt(Micros t, bool row) {
  if (last_time_) {
    Micros dt = t - *last_time_;
    if (dt > options_.gap) {
      gaps_.push_back({static_cast<int>(y_ + kRow / 2), dt});
      y_ += kGapBand;
    } else {
      y_ += static_cast<double>(dt) / 1e6 * kPixelsPerSecond;
    }
  }
  if (row) y_ += kRow;
  anchors_.push_back({t, y_});
  last_time_ = t;
}

void Picture::Place() {
  std::vector<size_t> row_of(events_.size(), SIZE_MAX);
  size_t key_row = SIZE_MAX;
  for (size_t r = 0; r < rows_.size(); ++r) {
    (rows_[r].event == SIZE_MAX ? key_row : row_of[rows_[r].event]) = r;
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
    if (row_of[i] != SIZE_MAX) {
      place_row(row_of[i]);
    } else {
      PlaceAt(e.time, false);  // a shaded line change, or a note that joined the row above
    }
  }
  if (key_row != SIZE_MAX) place_row(key_row);
  bottom_ = static_cast<int>(y_) + kRow;
  if (anchors_.empty()) anchors_.push_back({from_ == INT64_MIN ? 0 : from_, static_cast<double>(kTop)});
}

// The board lane's shading, under everything else.
void Picture::Shade(const std::vector<Span>& spans, int x, int width, const char* cls) {
  for (const Span& s : spans) {
    if (s.to < from_ || s.from > to_) continue;
    double y0 = s.from < anchors_.front().time ? kTop : YOf(anchors_, s.from);
    double y1 = s.to > anchors_.back().time ? bottom_ : YOf(anchors_, s.to);
    Add(&body_, "<rect class=\"%s\" x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\"/>\n", cls, x, y0, width,
        std::max(y1 - y0, 2.0));
  }
}

// The lanes' lifelines, broken by the gaps, and the gaps' marks.
void Picture::DrawLifelines() {
  for (int x : {kBoardX, kBridgeX, kPlayerX}) {
    int y0 = kTop - 10;
    for (const Gap& g : gaps_) {
      Add(&body_, "<line class=\"life\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, y0, x, g.top);
      Add(&body_, "<line class=\"life\" stroke-dasharray=\"2 4\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, g.top,
          x, g.top + kGapBand);
      y0 = g.top + kGapBand;
    }
    Add(&body_, "<line class=\"life\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, y0, x, bottom_);
  }
  for (const Gap& g : gaps_) {
    Add(&body_, "<rect x=\"20\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f2f2f2\" fill-opacity=\".7\"/>\n",
        g.top + 6, kWidth - 40, kGapBand - 12);
    Add(&body_, "<text class=\"gap\" x=\"%d\" y=\"%d\">... %s s ...</text>\n", (kBoardX + kBridgeX) / 2,
        g.top + kGapBand / 2 + 4, Seconds(g.length, 1).c_str());
  }
}

// Arrows with their labels and waits, and notes, each with its time.
void Picture::DrawRows() {
  for (size_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    int ry = static_cast<int>(row_y_[r]);
    Add(&body_, "<text class=\"t\" x=\"%d\" y=\"%d\">%s</text>\n", kTimeX, ry + 4, Seconds(row.time, 3).c_str());
    if (!row.note.empty()) {
      Add(&body_, "<text class=\"n%s\" x=\"%d\" y=\"%d\"%s>", row.red ? " red" : "", row.x, ry + 4,
          row.left ? " text-anchor=\"end\"" : "");
      AppendEscaped(&body_, row.note);
      body_ += "</text>\n";
      continue;
    }
    const Event& e = events_[row.event];
    int x1 = LaneX(e.direction, false), x2 = LaneX(e.direction, true);
    int head = x2 > x1 ? -2 : 2;
    Add(&body_, "<line class=\"%s\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" marker-end=\"url(#%s)\"/>\n",
        row.red ? "ar" : "a", x1, ry, x2 + head, ry, row.red ? "hr" : "h");
    std::string label = Label(e.bytes);
    Add(&body_, "<text class=\"lbl%s\" x=\"%d\" y=\"%d\">", row.red ? " red" : "", (x1 + x2) / 2, ry - 4);
    if (label.size() > kLabelChars) {
      // Cut to fit between the lanes; the whole text as a tooltip.
      body_ += "<title>";
      AppendEscaped(&body_, label);
      body_ += "</title>";
      label = label.substr(0, kLabelChars - 1) + "\xE2\x80\xA6";
    }
    AppendEscaped(&body_, label);
    body_ += "</text>\n";
    if (wait_of_[row.event] >= 0) {
      const Exchange& x = exchanges_[static_cast<size_t>(wait_of_[row.event])];
      Add(&body_, "<text class=\"w%s\" x=\"%d\" y=\"%d\">%s</text>\n", row.red ? " red" : "", kBoardX - 24, ry + 4,
          Wait(x.Wait()).c_str());
    }
  }
  if (rows_.empty()) {
    Add(&body_, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">nothing crossed the cables here</text>\n",
        kBridgeX, kTop + kRow);
  }
  if (log_.exit_status && to_ == INT64_MAX) {
    Add(&body_, "<text class=\"n\" x=\"%d\" y=\"%d\">the bridge ended with status %d</text>\n", kBridgeX + 8,
        bottom_ + 4, *log_.exit_status);
    bottom_ += kRow;
  }
}

// The chart of reply times, over the session's time.
void Picture::DrawChart() {
  std::vector<const Exchange*> answered;
  for (const Exchange& x : exchanges_) {
    if (x.answered && InWindow(x.sent)) answered.push_back(&x);
  }
  const int left = 110, right = kWidth - 60, height = 150;
  const int top = bottom_ + 50, bottom = top + height;
  Add(&body_, "<text class=\"h\" x=\"%d\" y=\"%d\">reply time of each board message</text>\n", kWidth / 2, top - 16);
  Micros t0 = from_ != INT64_MIN ? from_ : 0;
  Micros t1 = to_ != INT64_MAX ? to_ : (events_.empty() ? 1 : events_.back().time);
  if (t1 <= t0) t1 = t0 + 1000000;
  double max_wait = 0.1;
  for (const Exchange* x : answered) max_wait = std::max(max_wait, static_cast<double>(x->Wait()) / 1e6);
  double ystep = NiceStep(max_wait);
  double ymax = std::ceil(max_wait / ystep) * ystep;
  double start = static_cast<double>(t0) / 1e6, end = static_cast<double>(t1) / 1e6;
  double xstep = NiceStep(end - start);
  auto px = [&](double seconds) { return left + (seconds - start) / (end - start) * (right - left); };
  auto py = [&](double wait) { return bottom - wait / ymax * height; };
  for (double v = 0; v <= ymax + ystep / 2; v += ystep) {
    Add(&body_, "<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", left, py(v), right, py(v));
    Add(&body_, "<text class=\"t\" x=\"%d\" y=\"%.1f\">%s s</text>\n", left - 6, py(v) + 4, TickText(v, ystep).c_str());
  }
  for (double v = std::ceil(start / xstep) * xstep; v <= end; v += xstep) {
    Add(&body_, "<line class=\"axis\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", px(v), bottom, px(v),
        bottom + 4);
    Add(&body_, "<text class=\"lbl n\" x=\"%.1f\" y=\"%d\">%s</text>\n", px(v), bottom + 17,
        TickText(v, xstep).c_str());
  }
  Add(&body_, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", left, bottom, right, bottom);
  Add(&body_, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", left, top, left, bottom);
  Add(&body_, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">session time (s)</text>\n", (left + right) / 2, bottom + 34);
  for (const Exchange* x : answered) {
    bool an = x->reply.find("AN") != std::string::npos;
    Add(&body_, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>\n", px(static_cast<double>(x->sent) / 1e6),
        py(static_cast<double>(x->Wait()) / 1e6), an ? "#c62828" : "#1a5fb4");
  }
  if (answered.empty()) {
    Add(&body_, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">no board message was answered</text>\n",
        (left + right) / 2, top + height / 2);
  }
  bottom_ = bottom + 50;
}

// The page: title, legend, lane heads, then the body.
std::string Picture::Page() const {
  std::string svg;
  svg.reserve(body_.size() + 4096);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Add(&svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", kWidth,
      bottom_, kWidth, bottom_);
  svg += "<style>";
  svg += kStyle;
  svg += "</style>\n<defs>\n";
  for (const char* id : {"h", "hr"}) {
    Add(&svg,
        "<marker id=\"%s\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
        "orient=\"auto-start-reverse\"><path d=\"M0,0L10,5L0,10z\" fill=\"%s\"/></marker>\n",
        id, id[1] ? "#c62828" : "#333");
  }
  svg += "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  const Header& h = log_.header;
  std::string title = h.program.empty() ? "wire log" : h.program + " " + h.version;
  std::string keywords;
  for (const std::string& k : h.keywords) keywords += (keywords.empty() ? "" : " ") + k;
  if (!keywords.empty()) title += ": " + keywords;
  if (!h.start.empty()) title += ", started " + h.start;
  Add(&svg, "<text class=\"h\" x=\"%d\" y=\"24\">%s</text>\n", kWidth / 2, Escaped(title).c_str());
  if (options_.from || options_.to) {
    std::string window = "from " + (options_.from ? Seconds(*options_.from, 3) + " s" : std::string("the start")) +
                         " to " + (options_.to ? Seconds(*options_.to, 3) + " s" : std::string("the end"));
    Add(&svg, "<text class=\"lbl n\" x=\"%d\" y=\"42\">%s</text>\n", kWidth / 2, window.c_str());
  }
  svg += "<rect class=\"cts\" x=\"40\" y=\"56\" width=\"7\" height=\"14\"/>"
         "<text class=\"n\" x=\"54\" y=\"67\">board CTS on (ready)</text>\n"
         "<rect class=\"dtr\" x=\"230\" y=\"56\" width=\"14\" height=\"14\"/>"
         "<text class=\"n\" x=\"250\" y=\"67\">bridge DTR to the board low (busy)</text>\n"
         "<text class=\"n red\" x=\"500\" y=\"67\">red</text>"
         "<text class=\"n\" x=\"528\" y=\"67\">errors, failure answers, resends, AN</text>\n"
         "<text class=\"w\" x=\"86\" y=\"86\" text-anchor=\"start\">214 ms</text>"
         "<text class=\"n\" x=\"146\" y=\"86\">how long the board waited for the reply</text>\n";
  struct Lane {
    int x;
    const char* name;
    std::string device;
  } lanes[] = {{kBoardX, "board", h.com2.empty() ? "COM2" : h.com2},
               {kBridgeX, "bridge", ""},
               {kPlayerX, "player", h.com1.empty() ? "COM1" : h.com1}};
  for (const Lane& lane : lanes) {
    Add(&svg, "<rect x=\"%d\" y=\"%d\" width=\"120\" height=\"26\" rx=\"4\" fill=\"#eef3fb\" stroke=\"#1a5fb4\"/>\n",
        lane.x - 60, kTop - 52);
    Add(&svg, "<text class=\"h lane\" x=\"%d\" y=\"%d\">%s</text>\n", lane.x, kTop - 34, lane.name);
    std::string device = lane.device.size() > 40 ? lane.device.substr(0, 39) + "\xE2\x80\xA6" : lane.device;
    if (!device.empty()) {
      Add(&svg, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">%s</text>\n", lane.x, kTop - 14, Escaped(device).c_str());
    }
  }
  svg += body_;
  svg += "</svg>\n";
  return svg;
}

}  // namespace

std::string RenderTimeline(const WireLog& log, const TimelineOptions& options) {
  return Picture(log, options).Svg();
}

}  // namespace vantor::record
