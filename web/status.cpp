/*
 * Builds the JSON text of /status.json from two sources, either of which may be absent: the
 * metrics file's text and the parsed wire log. The metrics become a map from series to value, in
 * which a missing gauge reads as null and a missing counter as 0. With a log, the reply times,
 * findings, recent troubles and last messages come from it; without one, the reply times fall back
 * on the metrics' histogram and the rest is null or empty. The JSON is put together by hand, so
 * text from outside must go through one of the two escaping functions first.
 */
#include "web/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "record/findings.h"
#include "record/language.h"
#include "record/nearest_rank.h"
#include "record/session_stats.h"

namespace vantor::web {

// The key is the whole series as written, labels included, so a lookup must give the same labels
// in the same order. Lines that do not parse are skipped, and a repeated series keeps its last
// value.
std::map<std::string, double> ParseSamples(const std::string& text) {
  std::map<std::string, double> samples;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // Split at the last space, because a label's value may hold spaces: in vantor_info{disc="A B"}
    // 1 the value is 1 and the rest is the key.
    size_t space = line.rfind(' ');
    if (space == std::string::npos || space == 0) continue;
    std::string value = line.substr(space + 1);
    char* rest = nullptr;
    double v = std::strtod(value.c_str(), &rest);
    // Refuses a value with no number in it, and one with something after the number, such as 12x.
    if (rest == value.c_str() || *rest != '\0') continue;
    samples[line.substr(0, space)] = v;
  }
  return samples;
}

namespace {

void AppendUnit(unsigned unit, std::string* out) {
  // Six characters and the ending zero fit as long as unit is at most 0xFFFF; larger code points
  // must be split in two by the caller.
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
  *out += escaped;
}

// One byte below 0x80, as JSON.
void AppendAscii(unsigned char c, std::string* out) {
  if (c == '"' || c == '\\') {
    *out += '\\';
    *out += static_cast<char>(c);
  } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
    AppendUnit(c, out);
  } else {
    *out += static_cast<char>(c);
  }
}

// The length of the well-formed UTF-8 character at text[at], and its code
// point; 0 when it is not one.
size_t Utf8At(const std::string& text, size_t at, unsigned* code) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin an overlong form, and
  // from 0xF5 on the value would pass U+10FFFF.
  size_t length = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // Keeps the payload bits of the first byte: five, four or three for lengths 2, 3 and 4. For C3
  // A9, C3 leaves 3, and 3 << 6 | 0x29 gives 0xE9.
  unsigned value = c & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  // The least code point that needs each length, indexed by length. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong; so are the surrogates, which are no characters by
  // themselves.
  static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

// Works byte by byte, so a two-byte character comes out as two replacement marks; JsonText keeps
// such a character whole.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Bytes from a file need not be UTF-8: only ASCII is passed on.
    if (c >= 0x80) {
      out += "\\ufffd";
    } else {
      AppendAscii(c, &out);
    }
  }
  return out + "\"";
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    unsigned code = 0;
    size_t length = c < 0x80 ? 1 : Utf8At(text, at, &code);
    if (c < 0x80) {
      AppendAscii(c, &out);
    } else if (length == 0) {
      AppendUnit(0xFFFD, &out);
      // Only the one bad byte is passed over, so reading picks up again at the next: E2 82
      // followed by A gives two replacement marks and then A.
      length = 1;
    } else if (code >= 0x10000) {
      // JSON escapes are UTF-16 units, so this takes a surrogate pair. U+1F600 less 0x10000 is
      // 0xF600; its upper bits 0x3D give D83D and its lower ten, 0x200, give DE00.
      AppendUnit(0xD800 + ((code - 0x10000) >> 10), &out);
      AppendUnit(0xDC00 + ((code - 0x10000) & 0x3FF), &out);
    } else {
      AppendUnit(code, &out);
    }
    at += length;
  }
  return out + "\"";
}

namespace {

std::string Number(double v) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string Bool(const std::map<std::string, double>& s, const std::string& series) {
  auto it = s.find(series);
  // Null tells a state not known from one known to be false.
  if (it == s.end()) return "null";
  return it->second != 0 ? "true" : "false";
}

double Value(const std::map<std::string, double>& s, const std::string& series) {
  auto it = s.find(series);
  return it == s.end() ? 0 : it->second;
}

// The value of label `name` in "metric{a=\"x\",name=\"y\"}".
std::string Label(const std::string& series, const std::string& name) {
  size_t at = series.find(name + "=\"");
  if (at == std::string::npos) return "";
  // Steps over the name, the equals sign and the opening quote: four characters for le.
  at += name.size() + 2;
  size_t end = series.find('"', at);
  return end == std::string::npos ? "" : series.substr(at, end - at);
}

// The upper bound of the bucket of the metrics file's reply histogram that
// holds the q-quantile, as a number and as text ("250 ms"); null without
// replies, "more" past the last bucket.
void AppendBucket(const std::map<std::string, double>& s, const char* name, double q, std::string* out) {
  // The counts are cumulative, so the first bucket to reach q * count holds the quantile. With 10
  // replies and buckets 0.1: 6, 0.25: 9, +Inf: 10, the median needs 5 and gives 0.1, while p90
  // needs 9 and gives 0.25.
  double count = Value(s, "vantor_reply_seconds_count");
  std::vector<std::pair<double, double>> buckets;  // (le, cumulative)
  for (const auto& [series, value] : s) {
    if (series.rfind("vantor_reply_seconds_bucket{", 0) != 0) continue;
    std::string le = Label(series, "le");
    buckets.push_back({le == "+Inf" ? INFINITY : std::strtod(le.c_str(), nullptr), value});
  }
  // The map ordered the series as text, with +Inf before the digits and 10 before 2.5; the search
  // below needs them by value.
  std::sort(buckets.begin(), buckets.end());
  std::string value = "null", text = "null";
  double last = 0;
  for (const auto& [le, cumulative] : buckets) {
    if (count > 0 && cumulative >= q * count) {
      value = std::isfinite(le) ? Number(le) : "\"more\"";
      // The last bucket has no upper bound to show, so the text names the largest finite one as
      // "over". Bounds are in seconds, FormatWait takes microseconds.
      text = JsonText(std::isfinite(le) ? record::FormatWait(std::llround(le * 1e6))
                                        : "over " + record::FormatWait(std::llround(last * 1e6)));
      break;
    }
    if (std::isfinite(le)) last = le;
  }
  *out += std::string(",\"") + name + "\":" + value + ",\"" + name + "_text\":" + text;
}

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "3 failure answers, 2 resends": the counts that are not 0.
std::string Listed(const std::vector<std::pair<size_t, std::pair<const char*, const char*>>>& counts) {
  std::string text;
  for (const auto& [n, words] : counts) {
    if (n) text += (text.empty() ? "" : ", ") + Counted(n, words.first, words.second);
  }
  return text;
}

}  // namespace

record::Micros RecentFrom(const record::WireLog& log) {
  // 0 stands for the whole session, both for an empty log and for one no longer than the window.
  // The last event is taken as the latest, so events must be in time order.
  if (log.events.empty() || log.events.back().time <= kRecentWindow) return 0;
  return log.events.back().time - kRecentWindow;
}

std::string StatusJson(const StatusInput& in) {
  std::map<std::string, double> s;
  // Without metrics the map stays empty, and the lookups below give null or 0 by themselves.
  if (in.metrics) s = ParseSamples(*in.metrics);
  std::string info, player, disc, game;
  for (const auto& [series, value] : s) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    if (series.rfind("vantor_info{", 0) == 0) {
      player = Label(series, "player");
      disc = Label(series, "disc");
      game = Label(series, "game");
    }
  }
  std::string out = "{";
  out += "\"metrics\":" + std::string(in.metrics ? "true" : "false");
  out += ",\"age\":" + (in.metrics ? Number(in.metrics_age) : "null");
  out += ",\"board_ready\":" + Bool(s, "vantor_board_ready");
  out += ",\"player_ready\":" + Bool(s, "vantor_player_ready");
  out += ",\"player\":" + JsonString(player);
  out += ",\"disc\":" + JsonString(disc);
  out += ",\"game\":" + JsonString(game);
  out += ",\"com1\":" + Bool(s, "vantor_port_present{port=\"COM1\",peer=\"player\"}");
  out += ",\"com2\":" + Bool(s, "vantor_port_present{port=\"COM2\",peer=\"board\"}");
  double errors = 0, reopened = 0;
  for (const auto& [series, value] : s) {
    // Summed over all label sets of the metric.
    if (series.rfind("vantor_line_errors_total{", 0) == 0) errors += value;
    if (series.rfind("vantor_device_reopened_total{", 0) == 0) reopened += value;
  }
  out += ",\"counters\":{";
  out += "\"board_messages\":" + Number(Value(s, "vantor_board_messages_total"));
  for (const char* kind : {"A0", "A1", "AN", "N"}) {
    out += ",\"replies_" + std::string(kind) + "\":" +
           Number(Value(s, "vantor_board_replies_total{kind=\"" + std::string(kind) + "\"}"));
  }
  out += ",\"player_commands\":" + Number(Value(s, "vantor_player_commands_total"));
  out += ",\"failure_answers\":" + Number(Value(s, "vantor_player_failure_answers_total"));
  out += ",\"resends\":" + Number(Value(s, "vantor_player_resends_total"));
  out += ",\"line_errors\":" + Number(errors);
  out += ",\"reopened\":" + Number(reopened);
  out += "}";

  if (!in.log) {
    // No wire log to read: the reply times from the metrics file's histogram.
    out += ",\"reply\":{\"source\":\"metrics\",\"count\":" + Number(Value(s, "vantor_reply_seconds_count"));
    AppendBucket(s, "median", 0.5, &out);
    AppendBucket(s, "p90", 0.9, &out);
    // Null findings mean that nothing could be examined; with a log, an empty list means that
    // nothing was found.
    out += "},\"findings\":null,\"recent\":null,\"messages\":[]}";
    return out;
  }
  const record::WireLog& log = *in.log;
  record::SessionStats stats = record::ReadSession(log);
  record::Micros from = RecentFrom(log);

  // The reply times the overview draws: the board messages of the last
  // minutes that were answered, by nearest rank.
  std::vector<record::Micros> waits;
  for (const record::Exchange& x : stats.exchanges) {
    // Unanswered messages have no wait to measure and are left out here; they show up among the
    // marks instead.
    if (x.answered && x.sent >= from && x.sent <= stats.length) waits.push_back(x.Wait());
  }
  out += ",\"reply\":{\"source\":\"log\",\"count\":" + std::to_string(waits.size());
  for (const auto& [name, fraction] : {std::pair<const char*, double>{"median", 0.5}, {"p90", 0.9}}) {
    record::Micros wait = record::NearestRank(waits, fraction);
    // Microseconds to seconds, the unit of the histogram's bounds, so both sources report alike:
    // 250000 becomes 0.25.
    out += std::string(",\"") + name + "\":" + (waits.empty() ? "null" : Number(static_cast<double>(wait) / 1e6));
    out += std::string(",\"") + name + "_text\":" + (waits.empty() ? "null" : JsonText(record::FormatWait(wait)));
  }
  out += "}";

  // What the picture's summary says went wrong, and what to try.
  out += ",\"findings\":[";
  // Judged on the whole session, unlike the counts under "recent", which start at from.
  std::vector<record::Finding> findings = record::FindProblems(log, stats);
  for (size_t i = 0; i < findings.size(); ++i) {
    out += i ? ",{" : "{";
    out += "\"title\":" + JsonText(findings[i].title) + ",\"evidence\":" + JsonText(findings[i].evidence) +
           ",\"fix\":" + JsonText(findings[i].fix) + "}";
  }
  out += "]";

  // The marks of the last minutes, by the side they tell of, and what each
  // burst was marked for (a line error marks the burst it ended).
  size_t board_errors = 0, board_gone = 0, player_errors = 0, player_gone = 0;
  std::map<record::Mark::Kind, size_t> counts;
  // Runs parallel to log.events, so a mark's event index and a message's index below meet in the
  // same slot.
  std::vector<std::string> problem(log.events.size());
  for (const record::Mark& m : stats.marks) {
    // A device that came back is no trouble, so it is neither counted nor noted.
    if (m.time < from || m.kind == record::Mark::Kind::kDeviceBack) continue;
    const record::Event& e = log.events[m.event];
    bool board = record::IsBoardSide(e.direction);
    ++counts[m.kind];
    if (m.kind == record::Mark::Kind::kLineError) ++(board ? board_errors : player_errors);
    if (m.kind == record::Mark::Kind::kDeviceGone) ++(board ? board_gone : player_gone);
    size_t burst = m.event;
    // Walks back from a line error to the latest burst in the same direction, passing over the
    // other side's. With board bytes at 7, player bytes at 8 and a board error at 9, the error is
    // noted at 7.
    while (burst > 0 && m.kind == record::Mark::Kind::kLineError &&
           !(log.events[burst].kind == record::Event::Kind::kBytes && log.events[burst].direction == e.direction)) {
      --burst;
    }
    // A mark without a burst has been counted above but has no message to be noted on.
    if (log.events[burst].kind != record::Event::Kind::kBytes) continue;
    std::string& p = problem[burst];
    p += (p.empty() ? "" : ", ") + std::string(record::MarkName(m.kind));
  }
  size_t drops = 0;
  // The comparison adds 1 or 0.
  for (record::Micros t : stats.cts_drops) drops += t >= from;
  using Kind = record::Mark::Kind;
  auto count = [&](Kind kind) { return counts[kind]; };
  // For a session shorter than the window from is 0, so this is its whole length.
  out += ",\"recent\":{\"seconds\":" + Number(static_cast<double>(stats.length - from) / 1e6);
  out += ",\"board\":" + JsonText(Listed({{board_errors, {"line error", "line errors"}},
                                          {drops, {"CTS drop", "CTS drops"}},
                                          {board_gone, {"device gone", "devices gone"}}}));
  // Only line errors and lost devices were split by side; the other kinds are counted whole and
  // listed here.
  out += ",\"player\":" + JsonText(Listed({{count(Kind::kFailureAnswer), {"failure answer", "failure answers"}},
                                           {count(Kind::kGarbledAnswer), {"garbled answer", "garbled answers"}},
                                           {count(Kind::kResend), {"resend", "resends"}},
                                           {count(Kind::kAn), {"AN", "ANs"}},
                                           {count(Kind::kUnanswered), {"command unanswered", "commands unanswered"}},
                                           {player_errors, {"line error", "line errors"}},
                                           {player_gone, {"device gone", "devices gone"}}}));
  out += "}";

  out += ",\"messages\":[";
  std::vector<size_t> bursts;
  // Goes from the newest event backwards and stops at the limit; events that are not bursts use up
  // none of it. Testing before the decrement keeps the unsigned index from wrapping, also for an
  // empty log.
  for (size_t i = log.events.size(); i-- > 0 && bursts.size() < in.messages;) {
    if (log.events[i].kind == record::Event::Kind::kBytes) bursts.push_back(i);
  }
  // Collected newest first, so reversed here to give the messages in time order.
  for (auto it = bursts.rbegin(); it != bursts.rend(); ++it) {
    const record::Event& e = log.events[*it];
    if (it != bursts.rbegin()) out += ",";
    // The factor turns microseconds into nanoseconds.
    out += "{\"time\":" + JsonString(record::FormatSeconds(e.time * 1000));
    out += ",\"direction\":" + JsonString(record::DirectionName(e.direction));
    out += ",\"bytes\":" + JsonString(record::FormatBytes(e.bytes));
    out += ",\"meaning\":" + JsonText(record::DescribeBurst(e.direction, stats.player, e.bytes));
    // An empty string when no mark was noted on this burst.
    out += ",\"problem\":" + JsonText(problem[*it]) + "}";
  }
  out += "]}";
  return out;
}

}  // namespace vantor::web
