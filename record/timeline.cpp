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
      replies.push_back({e.time, e.time + static_cast<Micros>(std::llround(static_cast<double>(length) * frame)), e.bytes, i});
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

std::string RenderTimeline(const WireLog& log, const TimelineOptions& options) {
  const std::vector<Event>& events = log.events;
  Micros from = options.from.value_or(INT64_MIN);
  Micros to = options.to.value_or(INT64_MAX);
  auto in_window = [&](Micros t) { return t >= from && t <= to; };
  PlayerKind player = PlayerOf(log.header);

  // What each event means: red bursts, reply waits, shaded spans, rows.
  std::vector<Exchange> exchanges = BoardExchanges(log);
  std::vector<int> wait_of(events.size(), -1);  // the exchange a reply answers
  for (size_t i = 0; i < exchanges.size(); ++i) {
    if (exchanges[i].answered) wait_of[exchanges[i].reply_event] = static_cast<int>(i);
  }
  std::vector<char> red(events.size(), 0);
  std::vector<Span> dtr_low, cts_up;
  Micros dtr_off_at = -1, cts_on_at = -1;  // -1: not under way
  std::vector<Row> rows;
  std::string last_command, sent_since, retry_copy;
  size_t retry_pos = 0;
  bool retrying = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    bool board_side = IsBoardSide(e.direction);
    if (e.kind == Event::Kind::kBytes) {
      if (e.direction == Direction::kBoardToBridge) sent_since.clear();
      if (e.direction == Direction::kBridgeToBoard && e.bytes.find("AN") != std::string::npos) red[i] = 1;
      if (e.direction == Direction::kPlayerToBridge) {
        if (IsFailureAnswer(player, e.bytes)) {
          red[i] = 1;
          // The bridge sends its last command again: Sony's the bytes sent
          // one by one since the last answer that was more than an ACK.
          retry_copy = player == PlayerKind::kSony ? sent_since : last_command;
          retrying = !retry_copy.empty();
          retry_pos = 0;
          sent_since.clear();
        } else if (e.bytes.find_first_not_of('\x0A') != std::string::npos) {
          sent_since.clear();
        }
      }
      if (e.direction == Direction::kBridgeToPlayer) {
        if (retrying && retry_copy.compare(retry_pos, e.bytes.size(), e.bytes) == 0) {
          red[i] = 1;
          retry_pos += e.bytes.size();
          if (retry_pos >= retry_copy.size()) retrying = false;
        } else {
          retrying = false;
        }
        last_command = e.bytes;
        sent_since += e.bytes;
      }
      if (in_window(e.time)) rows.push_back({e.time, i, "", 0, false, red[i] != 0});
      continue;
    }
    Row note{e.time, i, "", kBridgeX, false, false};
    switch (e.kind) {
      case Event::Kind::kLine:
        if (e.direction == Direction::kBridgeToBoard && e.name == "DTR") {
          if (!e.on && dtr_off_at < 0) dtr_off_at = e.time;
          if (e.on && dtr_off_at >= 0) dtr_low.push_back({dtr_off_at, e.time}), dtr_off_at = -1;
          continue;
        }
        if (e.direction == Direction::kBoardToBridge && e.name == "CTS") {
          if (e.on && cts_on_at < 0) cts_on_at = e.time;
          if (!e.on && cts_on_at >= 0) cts_up.push_back({cts_on_at, e.time}), cts_on_at = -1;
          continue;
        }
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
        break;
      case Event::Kind::kBytes:
        break;
    }
    if (e.kind == Event::Kind::kSettings) {
      note.left = e.com == 2;
      note.x = e.com == 2 ? kBridgeX - 8 : kBridgeX + 8;
    } else if (e.kind == Event::Kind::kError) {
      // At the end that received the bad byte.
      note.x = LaneX(e.direction, true);
      note.left = note.x == kBridgeX ? board_side : false;
      note.x += note.left ? -8 : 8;
    } else {
      // A line from the bridge beside the bridge, facing that cable; a line
      // from the far end beside the far end.
      bool bridge_end = e.kind == Event::Kind::kDevice || FromBridge(e.direction);
      note.x = bridge_end ? kBridgeX : (board_side ? kBoardX : kPlayerX);
      note.left = bridge_end ? board_side : !board_side;
      note.x += note.left ? -8 : 8;
    }
    if (!in_window(e.time)) continue;
    // Notes at the same place within a millisecond share a row.
    if (!rows.empty() && !rows.back().note.empty() && rows.back().x == note.x &&
        e.time - rows.back().time < 1000 && rows.back().red == note.red) {
      rows.back().note += ", " + note.note;
      continue;
    }
    rows.push_back(note);
  }
  if (dtr_off_at >= 0) dtr_low.push_back({dtr_off_at, INT64_MAX});
  if (cts_on_at >= 0) cts_up.push_back({cts_on_at, INT64_MAX});
  if (log.key && in_window(*log.key)) {
    Row key{*log.key, SIZE_MAX, "key: the bridge is told to end", kBridgeX + 8, false, false};
    auto at = std::upper_bound(rows.begin(), rows.end(), key.time,
                               [](Micros t, const Row& r) { return t < r.time; });
    rows.insert(at, key);
  }

  // Every event in the window places the page: rows take room, line
  // changes none; the time between them adds a little, up to the gap, and a
  // longer quiet stretch becomes a gap band.
  std::string body;
  const int top = 150;
  double y = top;
  std::vector<Anchor> anchors;
  std::vector<Gap> gaps;
  std::optional<Micros> last_time;
  auto place = [&](Micros t, bool row) {
    if (last_time) {
      Micros dt = t - *last_time;
      if (dt > options.gap) {
        gaps.push_back({static_cast<int>(y + kRow / 2), dt});
        y += kGapBand;
      } else {
        y += static_cast<double>(dt) / 1e6 * kPixelsPerSecond;
      }
    }
    if (row) y += kRow;
    anchors.push_back({t, y});
    last_time = t;
  };
  std::vector<size_t> row_of(events.size(), SIZE_MAX);
  size_t key_row = SIZE_MAX;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].event == SIZE_MAX) {
      key_row = r;
    } else {
      row_of[rows[r].event] = r;
    }
  }
  std::vector<double> row_y(rows.size(), 0);
  auto place_row = [&](size_t r) {
    place(rows[r].time, true);
    row_y[r] = y;
  };
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (!in_window(e.time)) continue;
    if (key_row != SIZE_MAX && rows[key_row].time < e.time) place_row(key_row), key_row = SIZE_MAX;
    if (row_of[i] != SIZE_MAX) {
      place_row(row_of[i]);
    } else {
      place(e.time, false);  // a shaded line change, or a note that joined the row above
    }
  }
  if (key_row != SIZE_MAX) place_row(key_row);
  int bottom = static_cast<int>(y) + kRow;
  if (anchors.empty()) anchors.push_back({from == INT64_MIN ? 0 : from, static_cast<double>(top)});

  // The board lane's shading, under everything else.
  auto shade = [&](const std::vector<Span>& spans, int x, int width, const char* cls) {
    for (const Span& s : spans) {
      if (s.to < from || s.from > to) continue;
      double y0 = s.from < anchors.front().time ? top : YOf(anchors, s.from);
      double y1 = s.to > anchors.back().time ? bottom : YOf(anchors, s.to);
      Add(&body, "<rect class=\"%s\" x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\"/>\n", cls, x, y0, width,
          std::max(y1 - y0, 2.0));
    }
  };
  shade(cts_up, kBoardX - 18, 7, "cts");
  shade(dtr_low, kBoardX - 7, 14, "dtr");

  // Lifelines, broken by the gaps.
  for (int x : {kBoardX, kBridgeX, kPlayerX}) {
    int y0 = top - 10;
    for (const Gap& g : gaps) {
      Add(&body, "<line class=\"life\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, y0, x, g.top);
      Add(&body,
          "<line class=\"life\" stroke-dasharray=\"2 4\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, g.top, x,
          g.top + kGapBand);
      y0 = g.top + kGapBand;
    }
    Add(&body, "<line class=\"life\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", x, y0, x, bottom);
  }
  for (const Gap& g : gaps) {
    Add(&body, "<rect x=\"20\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f2f2f2\" fill-opacity=\".7\"/>\n", g.top + 6,
        kWidth - 40, kGapBand - 12);
    Add(&body, "<text class=\"gap\" x=\"%d\" y=\"%d\">... %s s ...</text>\n", (kBoardX + kBridgeX) / 2,
        g.top + kGapBand / 2 + 4, Seconds(g.length, 1).c_str());
  }

  // Arrows and notes.
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    int ry = static_cast<int>(row_y[r]);
    Add(&body, "<text class=\"t\" x=\"%d\" y=\"%d\">%s</text>\n", kTimeX, ry + 4, Seconds(row.time, 3).c_str());
    if (!row.note.empty()) {
      Add(&body, "<text class=\"n%s\" x=\"%d\" y=\"%d\"%s>", row.red ? " red" : "", row.x, ry + 4,
          row.left ? " text-anchor=\"end\"" : "");
      AppendEscaped(&body, row.note);
      body += "</text>\n";
      continue;
    }
    const Event& e = events[row.event];
    int x1 = LaneX(e.direction, false), x2 = LaneX(e.direction, true);
    int head = x2 > x1 ? -2 : 2;
    Add(&body, "<line class=\"%s\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" marker-end=\"url(#%s)\"/>\n",
        row.red ? "ar" : "a", x1, ry, x2 + head, ry, row.red ? "hr" : "h");
    std::string label = Label(e.bytes);
    bool cut = label.size() > kLabelChars;
    Add(&body, "<text class=\"lbl%s\" x=\"%d\" y=\"%d\">", row.red ? " red" : "", (x1 + x2) / 2, ry - 4);
    if (cut) {
      body += "<title>";
      AppendEscaped(&body, label);
      body += "</title>";
      label = label.substr(0, kLabelChars - 1) + "\xE2\x80\xA6";
    }
    AppendEscaped(&body, label);
    body += "</text>\n";
    if (wait_of[row.event] >= 0) {
      const Exchange& x = exchanges[static_cast<size_t>(wait_of[row.event])];
      Add(&body, "<text class=\"w%s\" x=\"%d\" y=\"%d\">%s</text>\n", row.red ? " red" : "", kBoardX - 24, ry + 4,
          Wait(x.Wait()).c_str());
    }
  }
  if (rows.empty()) {
    Add(&body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">nothing crossed the cables here</text>\n",
        kBridgeX, top + kRow);
  }
  if (log.exit_status && to == INT64_MAX) {
    Add(&body, "<text class=\"n\" x=\"%d\" y=\"%d\">the bridge ended with status %d</text>\n", kBridgeX + 8,
        bottom + 4, *log.exit_status);
    bottom += kRow;
  }

  // The chart of reply times, over the session's time.
  std::vector<const Exchange*> answered;
  for (const Exchange& x : exchanges) {
    if (x.answered && in_window(x.sent)) answered.push_back(&x);
  }
  int chart_top = bottom + 50;
  const int plot_left = 110, plot_right = kWidth - 60, plot_height = 150;
  Add(&body, "<text class=\"h\" x=\"%d\" y=\"%d\">reply time of each board message</text>\n", kWidth / 2,
      chart_top - 16);
  int plot_top = chart_top, plot_bottom = chart_top + plot_height;
  Micros t0 = from != INT64_MIN ? from : 0;
  Micros t1 = to != INT64_MAX ? to : (events.empty() ? 1 : events.back().time);
  if (t1 <= t0) t1 = t0 + 1000000;
  double max_wait = 0.1;
  for (const Exchange* x : answered) max_wait = std::max(max_wait, static_cast<double>(x->Wait()) / 1e6);
  double ystep = NiceStep(max_wait);
  double ymax = std::ceil(max_wait / ystep) * ystep;
  double span = static_cast<double>(t1 - t0) / 1e6;
  double xstep = NiceStep(span);
  auto px = [&](double seconds) {
    return plot_left + (seconds - static_cast<double>(t0) / 1e6) / span * (plot_right - plot_left);
  };
  auto py = [&](double wait) { return plot_bottom - wait / ymax * plot_height; };
  for (double v = 0; v <= ymax + ystep / 2; v += ystep) {
    Add(&body, "<line class=\"grid\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", plot_left, py(v), plot_right,
        py(v));
    Add(&body, "<text class=\"t\" x=\"%d\" y=\"%.1f\">%s s</text>\n", plot_left - 6, py(v) + 4,
        TickText(v, ystep).c_str());
  }
  for (double v = std::ceil(static_cast<double>(t0) / 1e6 / xstep) * xstep; v <= static_cast<double>(t1) / 1e6;
       v += xstep) {
    Add(&body, "<line class=\"axis\" x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\"/>\n", px(v), plot_bottom, px(v),
        plot_bottom + 4);
    Add(&body, "<text class=\"lbl n\" x=\"%.1f\" y=\"%d\">%s</text>\n", px(v), plot_bottom + 17,
        TickText(v, xstep).c_str());
  }
  Add(&body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", plot_left, plot_bottom, plot_right,
      plot_bottom);
  Add(&body, "<line class=\"axis\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n", plot_left, plot_top, plot_left,
      plot_bottom);
  Add(&body, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">session time (s)</text>\n", (plot_left + plot_right) / 2,
      plot_bottom + 34);
  for (const Exchange* x : answered) {
    bool an = x->reply.find("AN") != std::string::npos;
    Add(&body, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>\n", px(static_cast<double>(x->sent) / 1e6),
        py(static_cast<double>(x->Wait()) / 1e6), an ? "#c62828" : "#1a5fb4");
  }
  if (answered.empty()) {
    Add(&body, "<text class=\"n\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">no board message was answered</text>\n",
        (plot_left + plot_right) / 2, plot_top + plot_height / 2);
  }
  int height = plot_bottom + 50;

  // The page: title, legend, lane heads, then the body.
  std::string svg;
  svg.reserve(body.size() + 4096);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Add(&svg,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", kWidth,
      height, kWidth, height);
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
  std::string title = log.header.program.empty() ? "wire log" : log.header.program + " " + log.header.version;
  std::string keywords;
  for (const std::string& k : log.header.keywords) keywords += (keywords.empty() ? "" : " ") + k;
  if (!keywords.empty()) title += ": " + keywords;
  if (!log.header.start.empty()) title += ", started " + log.header.start;
  Add(&svg, "<text class=\"h\" x=\"%d\" y=\"24\">%s</text>\n", kWidth / 2, Escaped(title).c_str());
  std::string window;
  if (options.from || options.to) {
    window = "from " + (options.from ? Seconds(*options.from, 3) + " s" : std::string("the start")) + " to " +
             (options.to ? Seconds(*options.to, 3) + " s" : std::string("the end"));
    Add(&svg, "<text class=\"lbl n\" x=\"%d\" y=\"42\">%s</text>\n", kWidth / 2, window.c_str());
  }
  // The legend.
  Add(&svg, "<rect class=\"cts\" x=\"40\" y=\"56\" width=\"7\" height=\"14\"/>"
            "<text class=\"n\" x=\"54\" y=\"67\">board CTS on (ready)</text>\n");
  Add(&svg, "<rect class=\"dtr\" x=\"230\" y=\"56\" width=\"14\" height=\"14\"/>"
            "<text class=\"n\" x=\"250\" y=\"67\">bridge DTR to the board low (busy)</text>\n");
  Add(&svg, "<text class=\"n red\" x=\"500\" y=\"67\">red</text>"
            "<text class=\"n\" x=\"528\" y=\"67\">errors, failure answers, resends, AN</text>\n");
  Add(&svg, "<text class=\"w\" x=\"86\" y=\"86\" text-anchor=\"start\">214 ms</text>"
            "<text class=\"n\" x=\"146\" y=\"86\">how long the board waited for the reply</text>\n");
  struct Lane {
    int x;
    const char* name;
    const std::string* device;
  } lanes[] = {{kBoardX, "board", &log.header.com2}, {kBridgeX, "bridge", nullptr},
               {kPlayerX, "player", &log.header.com1}};
  for (const Lane& lane : lanes) {
    Add(&svg, "<rect x=\"%d\" y=\"%d\" width=\"120\" height=\"26\" rx=\"4\" fill=\"#eef3fb\" stroke=\"#1a5fb4\"/>\n",
        lane.x - 60, top - 52);
    Add(&svg, "<text class=\"h lane\" x=\"%d\" y=\"%d\">%s</text>\n", lane.x, top - 34, lane.name);
    std::string device = lane.device ? *lane.device : "";
    if (lane.device && device.empty()) device = lane.x == kBoardX ? "COM2" : "COM1";
    if (!device.empty()) {
      if (device.size() > 40) device = device.substr(0, 39) + "\xE2\x80\xA6";
      Add(&svg, "<text class=\"lbl n\" x=\"%d\" y=\"%d\">%s</text>\n", lane.x, top - 14, Escaped(device).c_str());
    }
  }
  svg += body;
  svg += "</svg>\n";
  return svg;
}

}  // namespace vantor::record
