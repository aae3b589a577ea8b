// The wire log: what crossed the board's and the player's cables, with times,
// one line per burst or line change, in the order things happened. The
// simulator and the Linux program write it; the simulator's replay and the
// timeline picture read it.
//
// A header of '#' lines comes first:
//
//   # program: vantor-sim 0.10.0
//   # keywords: PIONEER DEBUG
//   # COM1: emulated Pioneer player
//   # COM2: emulated board, Dragon's Lair
//   # start: 2026-12-23T23:30:00+00:00
//   # COM1 9600 8N1
//
// A log that vantor-sim recorded at the emulated peers' ends of real
// devices (--board-on, --player-on) says so after the start:
// "# recorded at: the peers". Its settings lines are then the peers'
// devices', and its errors those the peers' receivers saw in what the bridge
// sent; without the line a log was recorded at the bridge's ports.
//
// A "# COMn RATE 8N1" line (bit rate, data bits, parity N/O/E/M/S, stop bits)
// comes again wherever a port's settings change; "# key: SECONDS" says when
// a key (or a stop signal) told the bridge to end, "# exit: N" with what
// status it ended, and "# N lines dropped" that the writer lost lines (a
// full disk). Readers skip any other '#' line. Then, one line each:
//
//   SECONDS DIRECTION HEX... |ASCII|       a burst of bytes
//   SECONDS DIRECTION NAME on|off          a line change
//   SECONDS DIRECTION error KIND           the last byte before it had KIND
//   SECONDS DIRECTION device gone|back     the port's device went or came back
//
// SECONDS has six decimals (microseconds since the session started);
// DIRECTION is board>bridge, bridge>board, bridge>player or player>bridge,
// padded to 13 characters. A burst is a run of bytes one way, each starting
// within one and a half frame times of the one before; ASCII shows '.' for
// bytes that are not printable. Line names are DTR, RTS and BREAK from the
// bridge, CTS, DSR, DCD, RI and BREAK from the far end. Error kinds are
// framing, parity, overrun and break. A device line may end with the reason
// in parentheses.
#ifndef VANTOR_RECORD_WIRE_LOG_H
#define VANTOR_RECORD_WIRE_LOG_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::record {

using Nanos = int64_t;   // the writer's times
using Micros = int64_t;  // the reader's times (what the log holds)

enum class Direction : uint8_t { kBridgeToBoard, kBoardToBridge, kBridgeToPlayer, kPlayerToBridge };

const char* DirectionName(Direction direction);  // "bridge>board"
bool ParseDirection(std::string_view text, Direction* direction);
inline bool IsBoardSide(Direction d) { return d == Direction::kBridgeToBoard || d == Direction::kBoardToBridge; }
inline bool FromBridge(Direction d) { return d == Direction::kBridgeToBoard || d == Direction::kBridgeToPlayer; }
// The port of a direction's cable: COM1 the player's, COM2 the board's.
inline int ComOf(Direction d) { return IsBoardSide(d) ? 2 : 1; }

struct LineSettings {
  uint32_t bit_rate = 9600;
  uint8_t data_bits = 8;
  char parity = 'N';  // N, O, E, M or S
  uint8_t stop_bits = 1;
  bool operator==(const LineSettings& o) const {
    return bit_rate == o.bit_rate && data_bits == o.data_bits && parity == o.parity && stop_bits == o.stop_bits;
  }
  bool operator!=(const LineSettings& o) const { return !(*this == o); }
};
std::string FormatSettings(const LineSettings& settings);  // "9600 8N1"
std::string FormatSeconds(Nanos time);  // "12.345678", as the log writes times
std::string FormatBytes(const std::string& bytes);  // "41 30 0D |A0.|", as a burst line ends

struct Header {
  std::string program;  // "vantor-sim"
  std::string version;  // "0.10.0"
  std::vector<std::string> keywords;
  std::string com1;   // the device ("/dev/ttyUSB0") or the emulated peer
  std::string com2;
  std::string start;  // ISO 8601 with the zone: 2026-12-23T23:30:00+00:00
  bool peer_side = false;  // recorded at the peers' ends of the devices, not at the bridge's ports
};
// The wall-clock time now in the form of Header::start, in local time.
std::string IsoTimeNow();

// One line of a log, as the reader gives it.
struct Event {
  enum class Kind : uint8_t { kBytes, kLine, kError, kDevice, kSettings };
  Kind kind = Kind::kBytes;
  Micros time = 0;  // kSettings: the time of the line before it
  Direction direction = Direction::kBridgeToBoard;  // kSettings: from the bridge on that port
  std::string bytes;   // kBytes
  std::string name;    // kLine: DTR, RTS, BREAK, CTS ...; kError: framing ...; kDevice: gone or back
  bool on = false;     // kLine
  std::string detail;  // kDevice: the reason, when given
  int com = 0;         // kSettings: 1 or 2
  LineSettings settings;  // kSettings
  int line = 0;        // its line in the file, from 1
};

struct WireLog {
  Header header;
  int header_line[5] = {0, 0, 0, 0, 0};  // where program, keywords, COM1, COM2, start stood (0: absent)
  std::vector<Event> events;
  std::optional<Micros> key;  // when a key or signal ended the run
  std::optional<int> exit_status;
  uint64_t dropped = 0;  // lines the writer said it had to drop
};

// Reads a log. A line that is not in the format, or a time before the one
// of the line above, fails with *error "FILE:LINE: what is wrong". A file
// that holds several sessions (appended, each with its header) gives the
// last one.
bool ReadWireLog(std::string_view text, const std::string& file, WireLog* log, std::string* error);
// The same from a file; a file that cannot be read fails with its reason.
bool ReadWireLogFile(const std::string& path, WireLog* log, std::string* error);

// A log read from its file as often as a view needs, a line at a time, so
// that a log of any length takes no more memory than its longest line:
// Scan() checks every line and finds the last session, ForEach() gives
// that session's events one by one, as far as Scan() read.
class WireLogFile {
 public:
  WireLogFile() = default;
  ~WireLogFile();
  WireLogFile(const WireLogFile&) = delete;
  WireLogFile& operator=(const WireLogFile&) = delete;

  // False with *error ("FILE: reason") when it cannot be read.
  bool Open(const std::string& path, std::string* error);
  // A file already open (one that can seek); `name` is what messages call it.
  bool Adopt(std::FILE* file, const std::string& name, std::string* error);
  // False with *error as ReadWireLog's.
  bool Scan(std::string* error);
  // The last session's header, key, exit status and dropped lines, its
  // events left out; after Scan().
  const WireLog& summary() const { return summary_; }
  size_t events() const { return events_; }
  Micros last_time() const { return length_; }  // the time of its last event
  bool ForEach(const std::function<void(const Event&)>& each, std::string* error);
  // The file's identity, to tell it from an output.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  WireLog summary_;
  off_t start_ = 0;  // where the last session's header starts
  off_t end_ = 0;    // where Scan() stopped: later lines (of a log still written) are left out
  int start_line_ = 0;
  size_t events_ = 0;
  Micros length_ = 0;
};

// Writes a log as the session runs. Records come in as they happen (their
// times never go backwards); each line goes to the sink, with its newline,
// as soon as its place in time order is certain: a burst once its gap has
// passed, any other line once no earlier line can still come. Lines with the
// same time keep the board's cable first, then the order of their records.
class WireLogWriter {
 public:
  using Sink = std::function<void(const std::string& line)>;
  explicit WireLogWriter(Sink sink);

  void WriteHeader(const Header& header);
  // A port's line settings, in the log where they took effect.
  void Settings(Nanos time, int com, const LineSettings& settings);
  // One byte; it joins the burst under way in its direction when it starts
  // within `gap` of that burst's last byte.
  void Byte(Nanos time, Direction direction, uint8_t byte, Nanos gap);
  void LineChange(Nanos time, Direction direction, const char* name, bool on);
  // The byte just recorded in `direction` had this error (framing, parity,
  // overrun, break): its burst ends with it.
  void Error(Nanos time, Direction direction, const char* kind);
  // "gone" or "back", with an optional reason.
  void Device(Nanos time, Direction direction, const char* what, const std::string& reason = "");
  // A '#' line of its own at this time ("# 12 lines dropped").
  void Comment(Nanos time, const std::string& text);
  void Key(Nanos time) { Comment(time, "key: " + FormatSeconds(time)); }
  void Exit(Nanos time, int status) { Comment(time, "exit: " + std::to_string(status)); }

  // Everything up to `now` has been recorded: writes what is certain.
  void Advance(Nanos now);
  // When Advance next has something to write (a burst's gap ends); INT64_MAX when never.
  Nanos NextDeadline() const;
  // Writes everything still held.
  void Finish();

 private:
  struct Pending {
    Nanos time;
    int cable;  // 0 the board's, 1 the player's
    uint64_t seq;
    std::string text;
  };
  struct Burst {
    bool open = false;
    Nanos start = 0, last = 0, gap = 0;
    uint64_t seq = 0;
    std::string bytes;
  };
  Nanos Clamp(Nanos time);
  void Add(Nanos time, int cable, uint64_t seq, std::string text);
  void Close(int direction);
  void Drain(bool all);

  Sink sink_;
  Nanos latest_ = 0;  // the latest time recorded
  uint64_t seq_ = 0;
  Burst bursts_[4];
  std::deque<Pending> pending_;  // in key order
};

}  // namespace vantor::record

#endif  // VANTOR_RECORD_WIRE_LOG_H
