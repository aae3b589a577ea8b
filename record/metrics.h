// The metrics file: a running bridge's state and counters in the Prometheus
// text exposition format, for vantor-web's /metrics or node-exporter's
// textfile collector. The Linux program and the simulator both write it
// through this one writer.
//
// SessionMetrics is fed the same lines the wire log gets (parsed into
// events) and what the bridge's shared state shows (CoreState); Text()
// renders it. MetricsPublisher does that on a thread of its own and
// replaces the file atomically (a temporary file of a fresh name in the
// same folder, renamed over the old one): at once on a change of state (a
// ready flag, a port gone or back, the game detected), within a second of
// any other change, and while nothing changes only often enough to show
// that the bridge runs (PublisherTiming), so the thread that runs the
// bridge never waits for it and an idle bridge costs next to nothing.
//
// The path names a regular file or nothing yet: a symbolic link, a device,
// a FIFO or a folder there is refused, at the start and before every
// replacement, and never replaced.
#ifndef VANTOR_RECORD_METRICS_H
#define VANTOR_RECORD_METRICS_H

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "record/wire_log.h"

namespace vantor::record {

// What the bridge's shared state shows, with the bridge's own codes.
struct CoreState {
  bool player_ready = false;
  uint8_t player_type = 0;  // 0 none, 1 Philips, 2 Pioneer, 3 Sony
  bool old_philips = false;
  uint8_t disc = 0;  // 1 Philips 1983 PAL, 2 SC 1991 PAL, 3 NTSC 1983, 4 NTSC 1991
  uint8_t game = 3;  // 3 not detected, 1 Dragon's Lair, 2 Space Ace, 0 incompatible
  bool operator==(const CoreState& o) const {
    return player_ready == o.player_ready && player_type == o.player_type && old_philips == o.old_philips &&
           disc == o.disc && game == o.game;
  }
  bool operator!=(const CoreState& o) const { return !(*this == o); }
};

// The reply-time histogram's upper bounds, in seconds.
inline constexpr double kReplyBuckets[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                           0.25,  0.5,    1,     2.5,  5,     10,   30};

class SessionMetrics {
 public:
  // `start` in seconds since the epoch.
  SessionMetrics(std::string program, std::string version, double start);

  // One event of the wire log; true when it changed the state (CTS, a
  // device gone or back), which is worth a write at once.
  bool Feed(const Event& event);
  // Lines of the wire log (whole lines, header lines skipped); true as Feed.
  bool FeedLines(std::string_view lines);
  // True when the state changed.
  bool SetCore(const CoreState& core);
  // At the end: the replies still held back (a reply counts once no
  // message that began before it can come any more) are given out.
  void Finish();

  // The exposition text at `now` (seconds since the epoch).
  std::string Text(double now) const;

  bool board_ready() const { return cts_; }
  uint64_t board_messages() const { return board_messages_; }

 private:
  void BoardBytes(const Event& e);
  void Reply(const Event& e);
  struct PendingReply;
  void Settle(Micros until);
  void Count(const PendingReply& r);
  void PlayerAnswer(const Event& e);
  double Frame() const;

  std::string program_, version_;
  double start_;
  CoreState core_;
  bool cts_ = false;
  bool present_[2] = {true, true};  // COM1 (the player's), COM2 (the board's)
  LineSettings board_settings_;
  uint64_t board_messages_ = 0;
  std::map<std::string, uint64_t> replies_;  // by kind
  uint64_t player_commands_ = 0, resends_ = 0, failure_answers_ = 0;
  std::map<std::pair<int, std::string>, uint64_t> line_errors_;  // by port and kind
  uint64_t reopened_[2] = {0, 0};
  uint64_t buckets_[sizeof kReplyBuckets / sizeof kReplyBuckets[0]] = {};
  uint64_t reply_count_ = 0;
  double reply_sum_ = 0;
  // A board message under way or awaiting its reply, and the replies to the
  // board not yet given to a message.
  struct PendingReply {
    Micros start = 0, end = 0;  // its first byte began, its CR ended (at the line's rate)
    bool follows = false;       // not the first in its burst: `start` is the earliest it began
    std::string bytes;
    bool complete = false;      // its CR came
    enum { kOpen, kAnswers, kAnswersNothing } fate = kOpen;
    Micros message_end = 0;     // of the message it answers
  };
  struct Awaited {
    Micros start, end;  // its first byte began, its CR ended (at the line's rate)
  };
  bool in_message_ = false;
  Micros message_start_ = 0;
  bool awaiting_ = false;
  Awaited awaited_ = {0, 0};
  std::deque<PendingReply> pending_;
  bool resend_due_ = false;  // a failure answer came; the next command is its resend
};

// Why `path` may not be replaced by the metrics file: "" when nothing is
// there or a regular file that is not `spare` (the wire log, when given);
// else the reason ("a symbolic link, ...", "a FIFO, not a regular file",
// "the same file as the wire log", or the error of looking).
std::string WhyNotReplaceable(const std::string& path, const struct stat* spare = nullptr);

// Whether a run could write `path`, without writing it: replaceable, and a
// temporary file can be made beside it (made and removed again). False
// with the reason in *why.
bool CanReplace(const std::string& path, const struct stat* spare, std::string* why);

// Writes `text` to `path` through a temporary file of a fresh name beside
// it, renamed over it: a reader sees the old file or the new one, never a
// part. What WhyNotReplaceable refuses is left alone. False with the reason
// in *error ("'PATH': why", the path made printable); *written, when given,
// is the new file's identity.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error,
                 const struct stat* spare = nullptr, struct stat* written = nullptr);

// Whether `a` and `b` name the same file: the same file when both exist,
// else the same absolute name once the links in it are resolved.
bool SameFileName(const std::string& a, const std::string& b);

// How often the publisher writes. A change of state is written at once.
struct PublisherTiming {
  // Other changes (the counters) are written at most this long after they came.
  std::chrono::milliseconds batch{1000};
  // While nothing changes, the file's modification time is set anew this
  // often (vantor-web shows and checks the file's age) ...
  std::chrono::milliseconds touch{5000};
  // ... and it is rewritten this often (its written timestamp, which the
  // stale-file alert checks against 60 s).
  std::chrono::milliseconds refresh{30000};
};

class MetricsPublisher {
 public:
  static constexpr size_t kBufferLimit = 1 << 20;  // bytes of lines waiting for the thread

  MetricsPublisher(std::string path, SessionMetrics metrics, PublisherTiming timing = {});
  ~MetricsPublisher();
  MetricsPublisher(const MetricsPublisher&) = delete;
  MetricsPublisher& operator=(const MetricsPublisher&) = delete;

  // A file the publisher must never replace (the wire log); before Start.
  void Spare(const struct stat& file);
  // Called on the publisher's thread when writing fails ("'PATH': why")
  // and, with "", when it works again: once for each change; before Start.
  void OnReport(std::function<void(const std::string& error)> report) { report_ = std::move(report); }

  // Writes the file once (so a path that cannot be written fails at once)
  // and starts the thread. False with the reason.
  bool Start(std::string* error);
  // A line of the wire log (any thread; never waits for the disk). Lines
  // beyond the buffer's limit are left out.
  void Line(const std::string& line);
  // The bridge's state as it is now (any thread).
  void Core(const CoreState& core);
  // Takes in what is left, writes the file a last time and ends the thread.
  void Stop();

  // The first failure to write, if any ("" while none).
  std::string error() const;

 private:
  void Loop();
  bool Write(std::string* error);

  std::string path_;
  SessionMetrics metrics_;  // the thread's own
  PublisherTiming timing_;
  bool has_spare_ = false;
  struct stat spare_ = {};
  struct stat written_ = {};  // the file as the last write left it (the thread's own)
  std::function<void(const std::string&)> report_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string lines_;  // under mutex_
  CoreState core_;     // under mutex_
  bool core_changed_ = false, state_line_ = false, stop_ = false;  // under mutex_
  bool whole_line_ = false;  // lines_ holds a whole line, under mutex_
  std::string error_;        // under mutex_
};

}  // namespace vantor::record

#endif  // VANTOR_RECORD_METRICS_H
