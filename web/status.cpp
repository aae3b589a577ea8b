/*
 * Turns metrics text and a parsed wire log into the JSON object behind the status page.
 * ParseSamples maps each series, labels included, to its value, and the helpers look series up in
 * that map: a missing flag becomes null, a missing counter 0. StatusJson then appends the fields
 * by hand in a fixed order. Text from the inputs goes through JsonString and numbers through
 * Number, which keeps the result valid JSON.
 */
#include "web/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "record/timeline.h"
#include "record/language.h"

namespace vantor::web {

std::map<std::string, double> ParseSamples(const std::string& text) {
  std::map<std::string, double> samples;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // The last space is the separator, because a label value may hold spaces itself: in
    // vantor_info{disc="A B"} 1 the value is "1". A timestamp after the value would be taken for
    // the value.
    size_t space = line.rfind(' ');
    if (space == std::string::npos || space == 0) continue;
    std::string value = line.substr(space + 1);
    char* rest = nullptr;
    double v = std::strtod(value.c_str(), &rest);
    // The whole value must be a number, so "12x" is skipped. strtod also accepts "+Inf" and "NaN",
    // which Number later writes as null.
    if (rest == value.c_str() || *rest != '\0') continue;
    samples[line.substr(0, space)] = v;
  }
  return samples;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, since a signed char would make bytes from 0x80 up negative and send them into the
  // control character branch. Each such byte gives its own replacement character, so a two-byte
  // UTF-8 letter becomes two.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80) {
      // Bytes from a file need not be UTF-8: only ASCII is passed on.
      out += "\\ufffd";
    } else {
      out += static_cast<char>(c);
    }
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
  // Skips the name, the equals sign and the opening quote: in x{le="0.5"} the match is at 2 and
  // the value starts at 6.
  at += name.size() + 2;
  size_t end = series.find('"', at);
  return end == std::string::npos ? "" : series.substr(at, end - at);
}

// The upper bound of the bucket that holds the q-quantile of the reply
// times ("within X s"); null without replies.
std::string Quantile(const std::map<std::string, double>& s, double q) {
  double count = Value(s, "vantor_reply_seconds_count");
  if (count <= 0) return "null";
  std::vector<std::pair<double, double>> buckets;  // (le, cumulative)
  for (const auto& [series, value] : s) {
    if (series.rfind("vantor_reply_seconds_bucket{", 0) != 0) continue;
    std::string le = Label(series, "le");
    buckets.push_back({le == "+Inf" ? INFINITY : std::strtod(le.c_str(), nullptr), value});
  }
  // The map is ordered as text, with le="10" before le="2"; the search below needs the bounds in
  // numeric order, +Inf last.
  std::sort(buckets.begin(), buckets.end());
  for (const auto& [le, cumulative] : buckets) {
    // With 10 replies and cumulative counts of 3 at 0.1, 8 at 0.5 and 10 at +Inf, the median needs
    // 5 and gives 0.5, while p90 needs 9 and gives "more".
    if (cumulative >= q * count) return std::isfinite(le) ? Number(le) : "\"more\"";
  }
  return "null";
}

}  // namespace

std::string StatusJson(const StatusInput& in) {
  std::map<std::string, double> s;
  if (in.metrics) s = ParseSamples(*in.metrics);
  std::string info, player, disc, game;
  for (const auto& [series, value] : s) {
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
  // The lookup is by exact text, so the labels must stand in the same order and form as in the
  // metrics file.
  out += ",\"com1\":" + Bool(s, "vantor_port_present{port=\"COM1\",peer=\"player\"}");
  out += ",\"com2\":" + Bool(s, "vantor_port_present{port=\"COM2\",peer=\"board\"}");
  // These two are added up over all their label sets, where Value reads a single series.
  double errors = 0, reopened = 0;
  for (const auto& [series, value] : s) {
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
  out += ",\"reply\":{\"count\":" + Number(Value(s, "vantor_reply_seconds_count"));
  out += ",\"median\":" + Quantile(s, 0.5) + ",\"p90\":" + Quantile(s, 0.9) + "}";
  out += ",\"messages\":[";
  if (in.log) {
    record::PlayerKind kind = record::PlayerKindOf(in.log->header);
    std::vector<const record::Event*> bursts;
    // Goes back from the newest event and stops after in.messages bursts of bytes; events of other
    // kinds do not use up the limit.
    for (auto it = in.log->events.rbegin(); it != in.log->events.rend() && bursts.size() < in.messages; ++it) {
      if (it->kind == record::Event::Kind::kBytes) bursts.push_back(&*it);
    }
    // The bursts were gathered newest first, so a second reversal writes them oldest first.
    for (auto it = bursts.rbegin(); it != bursts.rend(); ++it) {
      const record::Event& e = **it;
      if (it != bursts.rbegin()) out += ",";
      out += "{\"time\":" + JsonString(record::FormatSeconds(e.time * 1000));
      out += ",\"direction\":" + JsonString(record::DirectionName(e.direction));
      out += ",\"bytes\":" + JsonString(record::FormatBytes(e.bytes));
      out += ",\"meaning\":" + JsonString(record::DescribeBurst(e.direction, kind, e.bytes)) + "}";
    }
  }
  out += "]}";
  return out;
}

}  // namespace vantor::web
