/*
 * Turns the text of a wire log into header data and a list of events, from a string in memory or
 * from a file. Both routes feed a LineParser line by line; it keeps the header data in a WireLog
 * and hands each event back to its caller. A file is read twice: Scan checks it whole and notes
 * where the last session starts and where the reading ended, then ForEach rereads that stretch and
 * passes the events on. Scan must therefore come first. A bad line ends the reading with a message
 * that names file and line.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include <cerrno>
#include <cstring>

#include "record/wire_log.h"

namespace vantor::record {

namespace {

// The words are views into `text`, which must outlive them. Blanks in a row count as one separator
// and blanks at the ends give no empty word.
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

bool IsHexByte(std::string_view w) { return w.size() == 2 && HexDigit(w[0]) >= 0 && HexDigit(w[1]) >= 0; }

// "12.345678": whole seconds, a point, six decimals.
bool ParseSeconds(std::string_view w, Micros* time) {
  // For "12.345678" the point is at 2 and 9 - 2 - 1 = 6 decimals follow, giving 12 * 1000000 +
  // 345678 = 12345678. At most 12 digits before the point keep the total below 10^18. A second
  // point fails the digit test below.
  size_t dot = w.find('.');
  if (dot == std::string_view::npos || dot == 0 || w.size() - dot - 1 != 6 || dot > 12) return false;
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
  // `at` is the index of the rate, and the frame must be the last word. Seven digits, at most
  // 9999999, fit in 32 bits. *s is filled only after every check has passed.
  if (words.size() != at + 2) return false;
  std::string_view rate = words[at], frame = words[at + 1];
  if (rate.empty() || rate.size() > 7 || frame.size() != 3) return false;
  uint32_t r = 0;
  for (char c : rate) {
    if (c < '0' || c > '9') return false;
    r = r * 10 + static_cast<uint32_t>(c - '0');
  }
  // strchr also finds the null that ends its string, so a null character in the parity place needs
  // its own test.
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
  // The key must stand at the very start of the text. Its colon keeps the header field "COM1: ..."
  // apart from the settings line "COM1 9600 8N1".
  auto field = [&](const char* key, std::string* value) {
    size_t n = std::strlen(key);
    if (text.compare(0, n, key) != 0) return false;
    *value = Trim(std::string_view(text).substr(n));
    return true;
  };
  std::string value;
  Header& h = log->header;
  if (field("program:", &value)) {
    // The number also marks the field as seen: to LineParser a nonzero entry 0 means that a
    // session has already begun.
    log->header_line[0] = line;
    // The version is what follows the last space: "My Tool 1.2" gives "My Tool" and "1.2".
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
  } else if (field("recorded at:", &value)) {
    h.peer_side = value == "the peers";
  } else if (field("key:", &value)) {
    Micros at;
    if (ParseSeconds(value, &at)) log->key = at;
  } else if (field("exit:", &value)) {
    char* end = nullptr;
    long status = std::strtol(value.c_str(), &end, 10);
    // Taken only if the whole value is a number: "0" counts, while an empty value or "1x" is
    // passed over.
    if (!value.empty() && *end == 0) log->exit_status = static_cast<int>(status);
  } else {
    std::vector<std::string_view> words = Words(text);
    Event e;
    if (words.size() == 3 && (words[0] == "COM1" || words[0] == "COM2") && ParseSettings(words, 1, &e.settings)) {
      e.kind = Event::Kind::kSettings;
      e.com = words[0][3] - '0';
      e.direction = e.com == 2 ? Direction::kBridgeToBoard : Direction::kBridgeToPlayer;
      // The line carries no time of its own, so it gets that of the last timed line above it in
      // the session, or 0 if there is none.
      e.time = time;
      e.line = line;
      log->events.push_back(e);
    } else if (words.size() >= 3 && words[1] == "lines" && words[2] == "dropped") {
      log->dropped += std::strtoull(std::string(words[0]).c_str(), nullptr, 10);
    }
  }
}

// The reading of a log line by line: each line checked, the header, the
// key, the exit status and the dropped lines kept in `log`, each event
// given back. A line "# program:" that starts another session starts the
// reading afresh (Restarted() says so once).
class LineParser {
 public:
  LineParser(const std::string& file, WireLog* log) : file_(file), log_(log) {}

  // False with *error on a line not in the format. *event is set (and true
  // returned in *has_event) for a line that is an event.
  bool Line(std::string_view line, Event* event, bool* has_event, std::string* error) {
    *has_event = false;
    // Blank lines and comments count too, so the number matches the file in messages and in
    // Event::line.
    ++number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return true;
    auto fail = [&](const std::string& what) {
      *error = file_ + ":" + std::to_string(number_) + ": " + what;
      return false;
    };
    if (line[0] == '#') {
      // A log that a restarted program appended to holds one session after
      // the other, each from its own header: the last one counts.
      if (Trim(line.substr(1)).rfind("program:", 0) == 0 && (log_->header_line[0] || events_ > 0)) {
        *log_ = WireLog();
        // The new session's times start over; with the old last_ its first line could be refused
        // as going back in time. number_ runs on, because it counts lines of the file.
        last_ = 0;
        events_ = 0;
        restarted_ = true;
      }
      // A settings line shows as growth of log_->events. Its event is taken out again and given to
      // the caller like the timed ones, so the parser leaves no events in the log.
      size_t before = log_->events.size();
      ReadComment(line.substr(1), last_, number_, log_);
      if (log_->events.size() > before) {
        *event = std::move(log_->events.back());
        log_->events.pop_back();
        *has_event = true;
        ++events_;
      }
      return true;
    }
    std::vector<std::string_view> words = Words(line);
    if (words.size() < 3) return fail("not a wire-log line: '" + std::string(line) + "'");
    Event e;
    e.line = number_;
    if (!ParseSeconds(words[0], &e.time)) {
      return fail("'" + std::string(words[0]) + "' is not a time in seconds with six decimals");
    }
    if (!ParseDirection(words[1], &e.direction)) {
      return fail("'" + std::string(words[1]) +
                  "' is not a direction (board>bridge, bridge>board, bridge>player, player>bridge)");
    }
    if (e.time < last_) {
      return fail("the time " + std::string(words[0]) + " is before the time of the line above");
    }
    last_ = e.time;
    bool from_bridge = FromBridge(e.direction);
    if (IsHexByte(words[2])) {
      e.kind = Event::Kind::kBytes;
      size_t i = 2;
      for (; i < words.size() && IsHexByte(words[i]); ++i) {
        e.bytes += static_cast<char>(HexDigit(words[i][0]) * 16 + HexDigit(words[i][1]));
      }
      // The ASCII column repeats the bytes between bars; it may hold spaces.
      size_t bar = line.find('|');
      // No bar can stand before the text, so the first one opens it even if the text holds bars
      // itself. In "41 42 |AB|" four characters run from that bar to the end, and 4 - 2 = 2
      // matches the two bytes. If a single bar is both first and last, the subtraction wraps to a
      // huge size_t and the line fails. i is tested first because words[i] must exist.
      if (i == words.size() || words[i][0] != '|' || bar == std::string_view::npos || line.back() != '|' ||
          line.size() - bar - 2 != e.bytes.size()) {
        return fail("a burst of bytes must end with its text between bars: '" + std::string(line) + "'");
      }
    } else if (words.size() == 4 && (words[3] == "on" || words[3] == "off")) {
      e.kind = Event::Kind::kLine;
      e.name = std::string(words[2]);
      e.on = words[3] == "on";
      // The two ends drive different lines: "DTR on" passes from the bridge and fails towards it,
      // while BREAK is allowed both ways.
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
      // The detail runs from the first '(' to the ')' that ends the line, so brackets inside it
      // survive: "(read (5))" gives "read (5)". The detail is optional.
      size_t open = line.find('(');
      if (open != std::string_view::npos && line.back() == ')') {
        e.detail = std::string(line.substr(open + 1, line.size() - open - 2));
      }
    } else {
      return fail("not a wire-log line: '" + std::string(line) + "'");
    }
    *event = std::move(e);
    *has_event = true;
    ++events_;
    return true;
  }

  // Asking clears the flag, so a caller drops the earlier session's events just once.
  bool Restarted() {
    bool r = restarted_;
    restarted_ = false;
    return r;
  }
  int number() const { return number_; }
  // Takes `lines` as already passed: after Skip(39) the next line is number 40.
  void Skip(int lines) { number_ = lines; }

 private:
  std::string file_;
  WireLog* log_;
  Micros last_ = 0;
  int number_ = 0;
  size_t events_ = 0;
  bool restarted_ = false;
};

// A file's lines, one at a time, with the offset each starts at.
class FileLines {
 public:
  // `file` must already stand at `offset`, which is then advanced by the length of each line read.
  // The file stays the caller's to close; only the line buffer is freed here.
  FileLines(std::FILE* file, off_t offset) : file_(file), offset_(offset) {}
  ~FileLines() { std::free(buffer_); }
  FileLines(const FileLines&) = delete;
  FileLines& operator=(const FileLines&) = delete;

  // Lines up to `end` (the offset where a first reading ended: a log that
  // grows while it is read is read as it was).
  bool Next(std::string_view* line, off_t* at, off_t end = -1) {
    *at = offset_;
    if (end >= 0 && offset_ >= end) return false;
    // getline reuses one buffer, so *line is valid only until the next call. It returns -1 at the
    // end of the file and on an error alike; Failed() tells them apart.
    ssize_t n = getline(&buffer_, &capacity_, file_);
    if (n < 0) return false;
    offset_ += n;
    size_t length = static_cast<size_t>(n);
    // The newline counts in the offset but not in the line: "abc" and a newline move the offset by
    // 4 and give 3 characters.
    if (length && buffer_[length - 1] == '\n') --length;
    *line = std::string_view(buffer_, length);
    return true;
  }
  bool Failed() const { return std::ferror(file_) != 0; }
  off_t offset() const { return offset_; }

 private:
  std::FILE* file_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  off_t offset_ = 0;
};

}  // namespace

// Events gather in a local list and reach log->events only when the whole text has passed. On
// failure *log may hold part of the header, but no events.
bool ReadWireLog(std::string_view text, const std::string& file, WireLog* log, std::string* error) {
  *log = WireLog();
  LineParser parser(file, log);
  std::vector<Event> events;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    Event e;
    bool has_event = false;
    if (!parser.Line(line, &e, &has_event, error)) return false;
    if (parser.Restarted()) events.clear();
    if (has_event) events.push_back(std::move(e));
  }
  log->events = std::move(events);
  return true;
}

// The summary holds no events after Scan, so ForEach can append them to the copy. If ForEach
// fails, those before the failure stay in *log.
bool ReadWireLogFile(const std::string& path, WireLog* log, std::string* error) {
  WireLogFile file;
  if (!file.Open(path, error)) return false;
  if (!file.Scan(error)) return false;
  *log = file.summary();
  return file.ForEach([log](const Event& e) { log->events.push_back(e); }, error);
}

WireLogFile::~WireLogFile() {
  if (file_) std::fclose(file_);
}

bool WireLogFile::Open(const std::string& path, std::string* error) {
  struct stat info;
  // On Linux fopen can open a directory for reading, and the failure would come only at the first
  // read. If stat itself fails, fopen below gives the reason.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = path + ": " + std::strerror(EISDIR);
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return Adopt(file, path, error);
}

// Owns `file` from the call on: if fstat fails it is closed here, and a file adopted earlier stays
// in place. Device and inode are those of the open file, whatever the path names later.
bool WireLogFile::Adopt(std::FILE* file, const std::string& name, std::string* error) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) {
    *error = name + ": " + std::strerror(errno);
    std::fclose(file);
    return false;
  }
  if (file_) std::fclose(file_);
  file_ = file;
  name_ = name;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return true;
}

bool WireLogFile::Scan(std::string* error) {
  summary_ = WireLog();
  LineParser parser(name_, &summary_);
  if (fseeko(file_, 0, SEEK_SET) != 0) {
    *error = name_ + ": " + std::strerror(errno);
    return false;
  }
  FileLines lines(file_, 0);
  std::string_view line;
  off_t at = 0;
  start_ = 0;
  start_line_ = 0;
  events_ = 0;
  while (lines.Next(&line, &at)) {
    Event e;
    bool has_event = false;
    if (!parser.Line(line, &e, &has_event, error)) return false;
    if (parser.Restarted()) {
      start_ = at;
      start_line_ = parser.number() - 1;
      events_ = 0;
    }
    if (has_event) {
      ++events_;
      length_ = e.time;
    }
  }
  if (lines.Failed()) {
    *error = name_ + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  end_ = lines.offset();
  // length_ may still hold a time from a session since dropped or from an earlier scan.
  if (events_ == 0) length_ = 0;
  return true;
}

// Relies on start_, start_line_ and end_ from a successful Scan. Events go to `each` in file order
// as they are read, so on failure some may already have been passed on.
bool WireLogFile::ForEach(const std::function<void(const Event&)>& each, std::string* error) {
  if (fseeko(file_, start_, SEEK_SET) != 0) {
    *error = name_ + ": " + std::strerror(errno);
    return false;
  }
  // The header is read again into a throwaway log; with summary_ the counts of dropped lines would
  // be added twice.
  WireLog scratch;
  LineParser parser(name_, &scratch);
  parser.Skip(start_line_);
  FileLines lines(file_, start_);
  std::string_view line;
  off_t at = 0;
  while (lines.Next(&line, &at, end_)) {
    Event e;
    bool has_event = false;
    if (!parser.Line(line, &e, &has_event, error)) return false;
    if (has_event) each(e);
  }
  if (lines.Failed()) {
    *error = name_ + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace vantor::record
