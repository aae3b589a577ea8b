/*
 * Parses the text of a wire log into a WireLog, line by line, and stops at the first line outside
 * the '#' lines that is malformed or out of time order. ReadWireLogFile loads the whole file and
 * hands it to ReadWireLog, which passes '#' lines to ReadComment and turns the others into events
 * itself. The time of the latest timed line is carried along: it enforces the order and dates the
 * settings lines, which have no time of their own. After a failure the log may hold the events
 * read so far, so callers must go by the return value.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "record/wire_log.h"

namespace vantor::record {

namespace {

// The words are views into text, which must outlive them. A run of blanks yields no empty words,
// so the padding after a direction does no harm.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string Trim(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
  return std::string(text.substr(a, b - a));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly two digits, in either case. No line name has this form, nor do "error" and "device", so
// the third word alone tells a burst from the other lines.
bool IsHexByte(std::string_view w) { return w.size() == 2 && HexDigit(w[0]) >= 0 && HexDigit(w[1]) >= 0; }

// "12.345678": whole seconds, a point, six decimals.
bool ParseSeconds(std::string_view w, Micros* time) {
  size_t dot = w.find('.');
  // With at most 12 whole digits and six decimals the result stays below 10^18 microseconds, which
  // fits in 64 bits.
  if (dot == std::string_view::npos || dot == 0 || w.size() - dot - 1 != 6 || dot > 12) return false;
  // For "12.345678" the point is at 2, seconds becomes 12 and micros 345678, which gives 12345678.
  // A sign or a second point fails the digit test.
  Micros seconds = 0, micros = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (i == dot) continue;
    if (w[i] < '0' || w[i] > '9') return false;
    (i < dot ? seconds : micros) = (i < dot ? seconds : micros) * 10 + (w[i] - '0');
  }
  *time = seconds * 1000000 + micros;
  return true;
}

// "9600 8N1"
bool ParseSettings(const std::vector<std::string_view>& words, size_t at, LineSettings* s) {
  if (words.size() != at + 2) return false;
  std::string_view rate = words[at], frame = words[at + 1];
  // Seven digits at most keep the rate within 32 bits.
  if (rate.empty() || rate.size() > 7 || frame.size() != 3) return false;
  uint32_t r = 0;
  for (char c : rate) {
    if (c < '0' || c > '9') return false;
    r = r * 10 + static_cast<uint32_t>(c - '0');
  }
  // strchr also finds the zero that ends its string, so a zero byte in the parity place needs a
  // test of its own. *s is written only after all checks have passed.
  if (frame[0] < '5' || frame[0] > '8' || std::strchr("NOEMS", frame[1]) == nullptr || frame[1] == 0 ||
      (frame[2] != '1' && frame[2] != '2')) {
    return false;
  }
  s->bit_rate = r;
  s->data_bits = static_cast<uint8_t>(frame[0] - '0');
  s->parity = frame[1];
  s->stop_bits = static_cast<uint8_t>(frame[2] - '0');
  return true;
}

bool IsOneOf(std::string_view w, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (w == n) return true;
  }
  return false;
}

// A '#' line: a header field, a settings line, a count of dropped lines or
// a comment to skip.
void ReadComment(std::string_view body, Micros time, int line, WireLog* log) {
  std::string text = Trim(body);
  // The keys include their colon, so "COM1: ..." is taken as a field while "COM1 9600 8N1" falls
  // through to the settings branch.
  auto field = [&](const char* key, std::string* value) {
    size_t n = std::strlen(key);
    if (text.compare(0, n, key) != 0) return false;
    *value = Trim(std::string_view(text).substr(n));
    return true;
  };
  std::string value;
  Header& h = log->header;
  if (field("program:", &value)) {
    log->header_line[0] = line;
    // The last space separates the version, so a program name may hold spaces but a version may
    // not. Without a space the whole value is the name.
    size_t space = value.rfind(' ');
    h.program = space == std::string::npos ? value : value.substr(0, space);
    h.version = space == std::string::npos ? "" : value.substr(space + 1);
  } else if (field("keywords:", &value)) {
    log->header_line[1] = line;
    h.keywords.clear();
    for (std::string_view w : Words(value)) h.keywords.emplace_back(w);
  } else if (field("COM1:", &value)) {
    log->header_line[2] = line;
    h.com1 = value;
  } else if (field("COM2:", &value)) {
    log->header_line[3] = line;
    h.com2 = value;
  } else if (field("start:", &value)) {
    log->header_line[4] = line;
    h.start = value;
  } else if (field("key:", &value)) {
    Micros at;
    // A time that does not parse leaves key unset; a bad '#' line does not fail the log.
    if (ParseSeconds(value, &at)) log->key = at;
  } else if (field("exit:", &value)) {
    char* end = nullptr;
    long status = std::strtol(value.c_str(), &end, 10);
    // The number must fill the whole value: "3x" leaves exit_status unset.
    if (!value.empty() && *end == 0) log->exit_status = static_cast<int>(status);
  } else {
    std::vector<std::string_view> words = Words(text);
    Event e;
    if (words.size() == 3 && (words[0] == "COM1" || words[0] == "COM2") && ParseSettings(words, 1, &e.settings)) {
      e.kind = Event::Kind::kSettings;
      e.com = words[0][3] - '0';
      e.direction = e.com == 2 ? Direction::kBridgeToBoard : Direction::kBridgeToPlayer;
      // The line carries no time, so it takes that of the timed line above it, or 0 when there is
      // none in this session.
      e.time = time;
      e.line = line;
      log->events.push_back(e);
    } else if (words.size() >= 3 && words[1] == "lines" && words[2] == "dropped") {
      // Several such lines in one session add up. A first word such as "some" adds 0.
      log->dropped += std::strtoull(std::string(words[0]).c_str(), nullptr, 10);
    }
  }
}

}  // namespace

bool ReadWireLog(std::string_view text, const std::string& file, WireLog* log, std::string* error) {
  *log = WireLog();
  Micros last = 0;
  int number = 0;
  size_t pos = 0;
  // number is captured by reference, so the message names the line being read at the time of the
  // failure.
  auto fail = [&](const std::string& what) {
    *error = file + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without a newline, pos ends up past the size and the loop stops.
    pos = end + 1;
    // Blank lines count too, so that messages and Event::line match the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line[0] == '#') {
      // A log that a restarted program appended to holds one session after
      // the other, each from its own header: the last one counts.
      if (Trim(line.substr(1)).rfind("program:", 0) == 0 && (log->header_line[0] || !log->events.empty())) {
        *log = WireLog();
        // The new session's clock starts afresh; with the old time kept, its first line would seem
        // to go backwards. The line number runs on, since it belongs to the file.
        last = 0;
      }
      ReadComment(line.substr(1), last, number, log);
      continue;
    }
    std::vector<std::string_view> words = Words(line);
    if (words.size() < 3) return fail("not a wire-log line: '" + std::string(line) + "'");
    Event e;
    e.line = number;
    if (!ParseSeconds(words[0], &e.time)) {
      return fail("'" + std::string(words[0]) + "' is not a time in seconds with six decimals");
    }
    if (!ParseDirection(words[1], &e.direction)) {
      return fail("'" + std::string(words[1]) +
                  "' is not a direction (board>bridge, bridge>board, bridge>player, player>bridge)");
    }
    // Equal times pass: both cables can have a line at the same microsecond.
    if (e.time < last) {
      return fail("the time " + std::string(words[0]) + " is before the time of the line above");
    }
    last = e.time;
    bool from_bridge = FromBridge(e.direction);
    if (IsHexByte(words[2])) {
      e.kind = Event::Kind::kBytes;
      size_t i = 2;
      for (; i < words.size() && IsHexByte(words[i]); ++i) {
        e.bytes += static_cast<char>(HexDigit(words[i][0]) * 16 + HexDigit(words[i][1]));
      }
      // The ASCII column repeats the bytes between bars; it may hold spaces.
      size_t bar = line.find('|');
      // The first bar opens the text, as nothing before it can hold one, and the length is checked
      // from there, so bars among the bytes are harmless. In "41 30 0D |A0.|" the bar is at 9 of
      // 14 characters, and 14 - 9 - 2 = 3 bytes. With a single bar the subtraction wraps to a huge
      // value and the line fails.
      if (i == words.size() || words[i][0] != '|' || bar == std::string_view::npos || line.back() != '|' ||
          line.size() - bar - 2 != e.bytes.size()) {
        return fail("a burst of bytes must end with its text between bars: '" + std::string(line) + "'");
      }
    } else if (words.size() == 4 && (words[3] == "on" || words[3] == "off")) {
      e.kind = Event::Kind::kLine;
      e.name = std::string(words[2]);
      e.on = words[3] == "on";
      // The direction decides which names are valid: RTS from the far end is an error, while BREAK
      // can come from either end.
      bool known = from_bridge ? IsOneOf(words[2], {"DTR", "RTS", "BREAK"})
                               : IsOneOf(words[2], {"CTS", "DSR", "DCD", "RI", "BREAK"});
      if (!known) {
        return fail("'" + e.name + "' is not a line " + (from_bridge ? "the bridge drives" : "the far end drives"));
      }
    } else if (words[2] == "error") {
      e.kind = Event::Kind::kError;
      if (words.size() != 4 || !IsOneOf(words[3], {"framing", "parity", "overrun", "break"})) {
        return fail("an error line names framing, parity, overrun or break: '" + std::string(line) + "'");
      }
      e.name = std::string(words[3]);
    } else if (words[2] == "device") {
      e.kind = Event::Kind::kDevice;
      if (words.size() < 4 || (words[3] != "gone" && words[3] != "back")) {
        return fail("a device line says gone or back: '" + std::string(line) + "'");
      }
      e.name = std::string(words[3]);
      // The reason runs from the first '(' to the ')' that ends the line, so it may itself hold
      // spaces and parentheses. Without them detail stays empty.
      size_t open = line.find('(');
      if (open != std::string_view::npos && line.back() == ')') {
        e.detail = std::string(line.substr(open + 1, line.size() - open - 2));
      }
    } else {
      return fail("not a wire-log line: '" + std::string(line) + "'");
    }
    log->events.push_back(std::move(e));
  }
  return true;
}

bool ReadWireLogFile(const std::string& path, WireLog* log, std::string* error) {
  struct stat info;
  // On Linux a directory can be opened for reading but gives no bytes, so without this test it
  // could pass for an empty log. When stat itself fails, the open below reports the reason.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = path + ": " + std::strerror(EISDIR);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  // An empty file gives an empty string, which ReadWireLog accepts as a log without events.
  all << in.rdbuf();
  return ReadWireLog(all.str(), path, log, error);
}

}  // namespace vantor::record
