// What a session's wire log says happened, read once and shared by every
// view of it (picture, overview, transcript, findings): each board message
// with its reply, the marks worth red (line errors, failure answers, resends,
// "AN", devices gone and back), the start-up and the shut-down, the lines'
// states, and the figures of the summary.
#ifndef VANTOR_RECORD_SESSION_STATS_H
#define VANTOR_RECORD_SESSION_STATS_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/language.h"
#include "record/nearest_rank.h"
#include "record/wire_log.h"

namespace vantor::record {

// A board message (through its CR) and the bridge's reply to it: the first
// reply to the board that came after the message and started no later than
// the next message's start (a burst may hold several replies).
struct Exchange {
  Micros sent = 0;  // the message's first byte started
  Micros end = 0;   // its last byte ended
  std::string message;
  bool answered = false;
  Micros replied = 0;  // the reply's CR ended: the board has it
  std::string reply;
  size_t reply_event = 0;  // the reply's burst in WireLog::events
  // A reply logged before the message's nominal end waited nothing.
  Micros Wait() const { return replied > end ? replied - end : 0; }
};
std::vector<Exchange> BoardExchanges(const WireLog& log);

struct Span {
  Micros from, to;  // to: INT64_MAX while it lasts to the end
};

// A stretch of the session with a name: the start-up's parts, the shut-down.
struct Phase {
  Micros from, to;
  std::string name;
};

struct Mark {
  enum class Kind : uint8_t {
    kLineError,
    kFailureAnswer,
    kResend,
    kAn,
    kDeviceGone,
    kDeviceBack,
    kUnanswered,
    kGarbledAnswer,  // an answer that is not the player's language
  };
  Kind kind;
  Micros time;
  size_t event;  // in WireLog::events
};
const char* MarkName(Mark::Kind kind);  // "line error", "resend" ...

struct SessionStats {
  PlayerKind player = PlayerKind::kUnknown;
  std::string program;   // "vantor-sim 0.10.0"
  std::string keywords;  // "PIONEER DEBUG"
  std::string disc;      // "Philips 1983 (PAL)"
  double disc_fps = 25;  // its frames a second while playing
  std::string game;      // "Dragon's Lair", or "" before a frame names it
  LineSettings player_line;  // the bridge's settings of the player's port (of the player's device, peer side)
  bool peer_side = false;    // recorded at the peers' ends of the devices (Header::peer_side)
  bool board_line_seen = false;  // anything on COM2 (at the peers' ends, only with the board emulated)
  Micros length = 0;     // the last line's time

  std::vector<Exchange> exchanges;
  size_t answered = 0;
  Micros median = 0, p90 = 0, longest = 0;  // reply waits, by nearest rank
  size_t longest_exchange = SIZE_MAX;

  std::vector<Mark> marks;  // in time order
  std::vector<char> red;    // per event: a burst or note to draw red
  std::vector<char> resend; // per event: a burst that repeats a failed command
  size_t resends = 0, failure_answers = 0, an = 0, line_errors[2] = {0, 0};  // [0] player's cable, [1] board's
  size_t unanswered = 0;     // commands that expect an answer and got none
  size_t malformed_answers = 0;  // answers that are not the player's language
  size_t padding_bytes = 0;  // bytes in the board's messages that are no part of them (NULs after the CR)
  size_t player_bytes = 0;   // bytes the player sent
  size_t commands = 0;       // bursts the bridge sent the player
  size_t good_answers = 0;   // answers that said "done", ACK or ready

  std::vector<Span> cts_up, dtr_low;  // the board's CTS on; the bridge's DTR to the board off
  std::vector<Micros> cts_drops;      // CTS off while the bridge was running
  Micros running = -1;   // the main loop's first act (the power-up is done); -1: never
  std::vector<Phase> phases;

  // The same figures as counts and firsts, kept however long the session
  // (the lists above, but for cts_up, cts_drops and phases, stay empty when
  // a log is read as a stream).
  size_t messages = 0;        // board messages (exchanges.size())
  Exchange longest_reply;     // the exchange with the longest wait, when one was answered
  std::vector<Micros> waits;  // the wait of each answered message, shortest first: 8 bytes a reply
  size_t mark_counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // by Mark::Kind
  Mark first_marks[8] = {};   // by Mark::Kind; time -1 when there is none
  size_t missing_answers = 0; // no-answer marks from the main loop's start on
  Micros first_player_error = -1;          // the first line error on the player's cable
  // Each port's device going away, [0] COM1 (the player's), [1] COM2 (the
  // board's): how often, the first time (its event) and its first return
  // after that (-1 when it did not come back).
  struct DeviceGone {
    size_t times = 0;
    Event first;
    Micros back = -1;
  };
  DeviceGone devices_gone[2];
  Micros first_command = -1, last_command = -1;  // the bridge's bursts to the player
  Micros last_answer = -1;                 // the player's last burst
  size_t commands_after_answer = 0;        // commands after it, before the key
  Micros last_command_after_answer = -1;   // the last of them (last_answer when none)
  std::vector<std::string> an_messages;    // the first three messages answered with AN, as text
  // The spacing per byte of the bursts that the player's line delivered,
  // each following one within 20 ms: the player's, at the bridge; the
  // bridge's, at the player (peer side). All of them up to 65536, then a
  // sample of that many.
  std::vector<double> player_spacing;
  size_t player_spacings = 0;  // how many there were
  // What came in on each port ([0] COM1, the player's; [1] COM2, the
  // board's), line by line (a Sony's answers burst by burst): the board's
  // messages and the player's answers among it, the bridge's own bytes
  // echoed back left out.
  struct Arrivals {
    size_t board = 0, answers = 0;
    Micros first_board = -1, first_answer = -1;
    std::vector<std::string> kinds;  // the board's messages seen, up to three
  };
  Arrivals arrivals[2];
};

SessionStats ReadSession(const WireLog& log);

// What a view of a log read as a stream is told as the reading goes: each
// event once the replies to the board's messages it holds are known, each
// message with its reply before the event it starts in, the marks and the
// spans of the lines' states.
class SessionSink {
 public:
  virtual ~SessionSink() = default;
  // index counts the session's events from 0, as WireLog::events would.
  virtual void OnEvent(const Event& /*e*/, size_t /*index*/, bool /*red*/, bool /*resend*/) {}
  virtual void OnExchange(const Exchange& /*x*/) {}
  virtual void OnMark(const Mark& /*m*/) {}
  // CTS up (cts) or DTR low; at the end, one that lasts, with to INT64_MAX.
  virtual void OnSpan(bool /*cts*/, const Span& /*span*/) {}
};

// The reading of a session an event at a time. The stats hold every list
// (as ReadSession's) with kEverything; only the counts, firsts and waits
// with kFigures, the sink having the rest as it comes; with kNone not even
// the waits (a reading for a view, its figures known). `key` is the log's.
class SessionReader {
 public:
  enum class Keep : uint8_t { kEverything, kFigures, kNone };
  SessionReader(const Header& header, std::optional<Micros> key, SessionStats* stats, Keep keep,
                SessionSink* sink = nullptr);
  ~SessionReader();
  SessionReader(const SessionReader&) = delete;
  SessionReader& operator=(const SessionReader&) = delete;
  void Add(const Event& e);
  void Finish();  // the figures of the whole session; the sink's last calls
  // Where the state of CTS up (cts) or DTR low that holds now began; -1 when it does not hold.
  Micros OpenSince(bool cts) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "12 µs", "214 ms", "2.132 s".
std::string FormatWait(Micros t);

// The summary box's lines: "program: vantor-sim 0.10.0" ...
std::vector<std::string> SummaryLines(const SessionStats& stats);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_SESSION_STATS_H
