/*
 * Formats serial traffic as log lines and hands them to a sink ordered by time, then cable, then
 * order of arrival. Bytes gather in one open burst per direction; a closed burst becomes a pending
 * line stamped with its first byte's time. That line may be older than ones already waiting, so
 * Drain holds back whatever an open burst could still precede. The header goes straight to the
 * sink and has to be written before any record. Finish must end the log, or open bursts and
 * waiting lines stay unwritten.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "record/wire_log.h"

namespace vantor::record {

namespace {

constexpr Nanos kNever = INT64_MAX;

// Indexed by the value of Direction, for writing and parsing alike, so the order must follow the
// enum.
const char* const kDirectionNames[] = {"bridge>board", "board>bridge", "bridge>player", "player>bridge"};

}  // namespace

// Digits are filled in from the right, and nanoseconds are cut, not rounded: 1234567890 gives
// "1.234567". t must be zero or more.
std::string FormatSeconds(Nanos t) {
  // By hand: the writer formats a time for every line it writes.
  int64_t micros = t / 1000;
  char text[32];
  char* end = text + sizeof text;
  char* p = end;
  int64_t whole = micros / 1000000, fraction = micros % 1000000;
  for (int i = 0; i < 6; ++i, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
  *--p = '.';
  // Runs at least once, so times below a second get "0" before the point; ParseSeconds refuses a
  // time without it.
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  return std::string(p, end);
}

namespace {

// "SECONDS DIRECTION   " with the direction padded to 13 characters.
std::string Prefix(Nanos t, Direction d) {
  std::string text = FormatSeconds(t);
  const char* name = DirectionName(d);
  size_t size = std::strlen(name);
  text += ' ';
  text.append(name, size);
  // Names have 12 or 13 characters, so two blanks or one follow and the next column lines up. A
  // name above 14 would wrap the count.
  text.append(14 - size, ' ');
  return text;
}

// The board side sorts first when two records have the same time.
int CableOf(Direction d) { return IsBoardSide(d) ? 0 : 1; }

}  // namespace

const char* DirectionName(Direction direction) { return kDirectionNames[static_cast<int>(direction)]; }

bool ParseDirection(std::string_view text, Direction* direction) {
  for (int i = 0; i < 4; ++i) {
    if (text == kDirectionNames[i]) {
      *direction = static_cast<Direction>(i);
      return true;
    }
  }
  return false;
}

std::string FormatSettings(const LineSettings& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%u %u%c%u", static_cast<unsigned>(s.bit_rate), static_cast<unsigned>(s.data_bits),
                s.parity, static_cast<unsigned>(s.stop_bits));
  return text;
}

std::string IsoTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // %z gives +0100; ISO 8601's extended form, as the date uses, is +01:00.
  std::string iso = text;
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");
  return iso;
}

WireLogWriter::WireLogWriter(Sink sink) : sink_(std::move(sink)) {}

void WireLogWriter::WriteHeader(const Header& h) {
  std::string keywords;
  for (const std::string& k : h.keywords) keywords += (keywords.empty() ? "" : " ") + k;
  sink_("# program: " + h.program + " " + h.version + "\n");
  sink_("# keywords: " + keywords + "\n");
  sink_("# COM1: " + h.com1 + "\n");
  sink_("# COM2: " + h.com2 + "\n");
  sink_("# start: " + h.start + "\n");
  if (h.peer_side) sink_("# recorded at: the peers\n");
}

// Time never runs back: after 500, a record at 480 is logged at 500. Drain may already have
// written lines up to just before latest_, and the reader refuses a time that decreases.
Nanos WireLogWriter::Clamp(Nanos time) {
  if (time < latest_) return latest_;
  latest_ = time;
  return time;
}

// Searches from the back for the place that keeps pending_ sorted; a burst closed late moves ahead
// of lines that came after its first byte.
void WireLogWriter::Add(Nanos time, int cable, uint64_t seq, std::string text) {
  Pending p{time, cable, seq, std::move(text)};
  auto before = [](const Pending& a, const Pending& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.cable != b.cable) return a.cable < b.cable;
    return a.seq < b.seq;
  };
  auto at = pending_.end();
  while (at != pending_.begin() && before(p, *(at - 1))) --at;
  pending_.insert(at, std::move(p));
}

namespace {

void AppendBytes(const std::string& bytes, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  // n bytes take 3n - 1 characters of hex, n of text and three for the blank and bars, so 4n + 4
  // leaves room for the caller's newline.
  out->reserve(out->size() + bytes.size() * 4 + 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(bytes[i]);
    if (i) *out += ' ';
    *out += kHex[u >> 4];
    *out += kHex[u & 15];
  }
  *out += " |";
  for (char c : bytes) *out += (c >= 0x20 && c < 0x7F) ? c : '.';
  *out += '|';
}

}  // namespace

std::string FormatBytes(const std::string& bytes) {
  std::string text;
  AppendBytes(bytes, &text);
  return text;
}

// The line keeps the time and seq of the burst's first byte, which sets its place among the
// pending lines. Without an open burst nothing happens.
void WireLogWriter::Close(int d) {
  Burst& b = bursts_[d];
  if (!b.open) return;
  Direction dir = static_cast<Direction>(d);
  std::string text = Prefix(b.start, dir);
  AppendBytes(b.bytes, &text);
  text += '\n';
  Add(b.start, CableOf(dir), b.seq, std::move(text));
  b = Burst();
}

// The line shows no time, so only its place in the log tells when it applied. It waits in pending_
// until a later call drains it.
void WireLogWriter::Settings(Nanos time, int com, const LineSettings& settings) {
  time = Clamp(time);
  Add(time, com == 2 ? 0 : 1, seq_++, "# COM" + std::to_string(com) + " " + FormatSettings(settings) + "\n");
}

void WireLogWriter::Byte(Nanos time, Direction direction, uint8_t byte, Nanos gap) {
  time = Clamp(time);
  int d = static_cast<int>(direction);
  Burst& b = bursts_[d];
  // The gap that counts is the one given with the previous byte. With that byte at 1000 and a gap
  // of 300, a byte at 1300 still joins and one at 1301 starts a new burst.
  if (b.open && time - b.last > b.gap) Close(d);
  if (!b.open) {
    b.open = true;
    b.start = time;
    b.seq = seq_++;
  }
  b.last = time;
  b.gap = gap;
  b.bytes += static_cast<char>(byte);
  Drain(false);
}

void WireLogWriter::LineChange(Nanos time, Direction direction, const char* name, bool on) {
  time = Clamp(time);
  Add(time, CableOf(direction), seq_++, Prefix(time, direction) + name + (on ? " on\n" : " off\n"));
  Drain(false);
}

void WireLogWriter::Error(Nanos time, Direction direction, const char* kind) {
  time = Clamp(time);
  // Closing first keeps the bytes before the error in a line ahead of it; later bytes open a new
  // burst.
  Close(static_cast<int>(direction));
  Add(time, CableOf(direction), seq_++, Prefix(time, direction) + "error " + kind + "\n");
  Drain(false);
}

void WireLogWriter::Device(Nanos time, Direction direction, const char* what, const std::string& reason) {
  time = Clamp(time);
  Close(static_cast<int>(direction));
  std::string text = Prefix(time, direction) + "device " + what;
  if (!reason.empty()) text += " (" + reason + ")";
  Add(time, CableOf(direction), seq_++, text + "\n");
  Drain(false);
}

void WireLogWriter::Comment(Nanos time, const std::string& text) {
  time = Clamp(time);
  Add(time, 0, seq_++, "# " + text + "\n");
  Drain(false);
}

void WireLogWriter::Advance(Nanos now) {
  if (now > latest_) latest_ = now;
  Drain(false);
}

Nanos WireLogWriter::NextDeadline() const {
  Nanos next = kNever;
  for (const Burst& b : bursts_) {
    // The extra 1 is needed because a burst closes only once its gap is exceeded: last 1000 and
    // gap 300 give 1301.
    if (b.open && b.last + b.gap + 1 < next) next = b.last + b.gap + 1;
  }
  return next;
}

void WireLogWriter::Finish() {
  for (int d = 0; d < 4; ++d) Close(d);
  Drain(true);
}

// Bursts whose gap has passed are closed; then a line is written when it is
// earlier than now (a record at now may still come and sort before it) and
// earlier than every burst still open.
void WireLogWriter::Drain(bool all) {
  if (!all) {
    for (int d = 0; d < 4; ++d) {
      if (bursts_[d].open && latest_ - bursts_[d].last > bursts_[d].gap) Close(d);
    }
  }
  while (!pending_.empty()) {
    const Pending& p = pending_.front();
    if (!all) {
      if (p.time >= latest_) break;
      bool blocked = false;
      for (const Burst& b : bursts_) {
        if (!b.open) continue;
        int cable = CableOf(static_cast<Direction>(&b - bursts_));
        // The same order as in Add, applied to the line this burst will become. A burst open since
        // 100 holds back a line at 120, even one of the other cable; at equal times cable and then
        // seq decide. As the front line is the earliest, nothing behind it can go either.
        if (b.start < p.time || (b.start == p.time && (cable < p.cable || (cable == p.cable && b.seq < p.seq)))) {
          blocked = true;
        }
      }
      if (blocked) break;
    }
    sink_(p.text);
    pending_.pop_front();
  }
}

}  // namespace vantor::record
