/*
 * Drives a session from a recorded wire log and then judges the outcome. The constructor sorts the
 * log's byte events into bursts per direction, Start() posts what the far ends did onto the
 * session's event queue, and OnRecord() counts the bytes the bridge sends, using the counts to
 * release recorded player replies and the key press. Compare() comes last and walks the links' own
 * logs against the bursts, keeping the earliest mismatch for FormatReplaySummary() to print. The
 * object keeps references to the session and the log, and its scheduled callbacks capture `this`,
 * so all three must outlive the event run.
 */
#include "sim/replay.h"

#include <algorithm>
#include <cstdio>

namespace vantor::sim {

namespace {

using record::Event;

// Log times are whole microseconds and simulator times are nanoseconds: a log time of 1500 becomes
// 1500000.
Nanos ToNanos(record::Micros t) { return t * 1000; }

std::string At(Nanos t) { return record::FormatSeconds(t) + " s"; }

std::string Seconds3(Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t) / 1e9);
  return text;
}

}  // namespace

bool CheckReplayable(const record::WireLog& log, const std::string& file, std::vector<std::string>* keywords,
                     std::string* error) {
  int last_line = 0;
  bool board = false;
  for (const Event& e : log.events) {
    last_line = std::max(last_line, e.line);
    // A log whose only board events are settings counts as having no traffic, while a single modem
    // line change is enough to pass.
    if (e.direction == record::Direction::kBoardToBridge && e.kind != Event::Kind::kSettings) board = true;
  }
  if (!board) {
    *error = file + ":" + std::to_string(std::max(last_line, 1)) +
             ": the log has no board traffic (no board>bridge line) to replay";
    return false;
  }
  // Keywords given by the caller are neither replaced nor checked here. With an empty list the
  // header's are copied in before they are validated, so after a false return *keywords may
  // already hold a refused set.
  if (keywords->empty()) {
    *keywords = log.header.keywords;
    if (!log.header_line[1]) {
      *error = file + ":1: the header has no '# keywords:' line naming the player; give the keywords";
      return false;
    }
    BridgeSetup setup = ReadBridgeKeywords(*keywords);
    if (!setup.accepted) {
      *error = file + ":" + std::to_string(log.header_line[1]) + ": the header's keywords: " + setup.refusal;
      return false;
    }
  }
  return true;
}

Replay::Replay(Session& session, const record::WireLog& log, const ReplayOptions& options)
    : session_(session), log_(log), options_(options) {
  size_t to_player_bytes = 0;
  bool after_command = false;
  Nanos command_start = 0;
  for (const Event& e : log.events) {
    Nanos t = ToNanos(e.time);
    // Taken before the filter below, so modem lines and other events without bytes also push the
    // end of the log outward.
    end_ = std::max(end_, t);
    if (e.kind != Event::Kind::kBytes) continue;
    switch (e.direction) {
      case record::Direction::kBridgeToBoard:
        to_board_.push_back({t, e.bytes, e.line});
        break;
      case record::Direction::kBridgeToPlayer:
        // The offset is noted before this burst's size is added. Bursts of 3 and 2 bytes get the
        // offsets 0 and 3, so the bridge's byte 3, counted from 0, releases the replies to the
        // second burst.
        replies_.push_back({to_player_bytes, {}});
        to_player_bytes += e.bytes.size();
        to_player_.push_back({t, e.bytes, e.line});
        after_command = true;
        command_start = t;
        break;
      case record::Direction::kPlayerToBridge:
        // With a command at 2.000 s, replies at 2.040 s and 2.055 s are stored with delays of 40
        // ms and 55 ms. A player burst before any command has nothing to follow and is left to
        // Start().
        if (after_command) replies_.back().second.push_back({t - command_start, e.bytes});
        break;
      default:
        break;
    }
  }
  if (log.key) {
    end_ = std::max(end_, ToNanos(*log.key));
    // A burst counts whole if it starts strictly before the key; one stamped with the key's own
    // time is not waited for.
    for (const Burst& b : to_board_) before_key_[0] += b.time < ToNanos(*log.key) ? b.bytes.size() : 0;
    for (const Burst& b : to_player_) before_key_[1] += b.time < ToNanos(*log.key) ? b.bytes.size() : 0;
  }
  open_end_ = !log.key && !log.exit_status;
}

void Replay::SendPlayer(const std::string& bytes) {
  for (char c : bytes) session_.player_link().Send(static_cast<uint8_t>(c));
}

void Replay::Start() {
  EventQueue& events = session_.machine().events();
  CableLink& board = session_.board_link();
  CableLink& player = session_.player_link();
  if (options_.recorded_player) player.Attach(nullptr);  // the emulated player hears nothing
  bool first_command_seen = false;
  for (size_t i = 0; i < log_.events.size(); ++i) {
    const Event& e = log_.events[i];
    Nanos t = ToNanos(e.time);
    // Set ahead of the direction filter, which skips the bridge's own events. The constructor's
    // after_command follows the same rule, so a recorded player burst is either sent from here or
    // stored as a reply, not both.
    if (e.direction == record::Direction::kBridgeToPlayer && e.kind == Event::Kind::kBytes) first_command_seen = true;
    bool from_board = e.direction == record::Direction::kBoardToBridge;
    bool from_player = e.direction == record::Direction::kPlayerToBridge && options_.recorded_player;
    if (!from_board && !from_player) continue;
    CableLink& link = from_board ? board : player;
    if (e.kind == Event::Kind::kBytes) {
      // Player bursts after the first command go out relative to it (OnRecord).
      if (from_player && first_command_seen) continue;
      // The callback runs after this iteration is over, so it needs its own copy of the bytes.
      std::string bytes = e.bytes;
      events.Schedule(t, [&link, bytes] {
        for (char c : bytes) link.Send(static_cast<uint8_t>(c));
      });
    } else if (e.kind == Event::Kind::kLine) {
      bool on = e.on;
      if (e.name == "CTS") events.Schedule(t, [&link, on] { link.SetCts(on); });
      if (e.name == "DSR") events.Schedule(t, [&link, on] { link.SetDsr(on); });
      if (e.name == "DCD") events.Schedule(t, [&link, on] { link.SetDcd(on); });
      if (e.name == "RI") events.Schedule(t, [&link, on] { link.SetRi(on); });
      // The break is sent once with its full length, so the matching "off" event schedules
      // nothing. On at 2.000 s and off at 2.250 s gives one break of 250 ms; without an "off" in
      // the log it lasts until end_.
      if (e.name == "BREAK" && on) {
        Nanos end = end_;
        for (size_t j = i + 1; j < log_.events.size(); ++j) {
          const Event& f = log_.events[j];
          if (f.kind == Event::Kind::kLine && f.name == "BREAK" && f.direction == e.direction && !f.on) {
            end = ToNanos(f.time);
            break;
          }
        }
        events.Schedule(t, [&link, t, end] { link.SendBreak(end - t); });
      }
    }
    // Errors and device lines are not replayed: the bytes and line changes
    // that came with them are.
  }
  if (log_.key) {
    Nanos key = ToNanos(*log_.key);
    // Checked at once because the bridge may already have sent everything. If not, key_due_ stays
    // set and OnRecord() presses the key when the last awaited byte goes out.
    events.Schedule(key, [this] {
      key_due_ = true;
      KeyWhenCaughtUp();
    });
    // A bridge that never catches up gets the key anyway.
    Nanos wait = std::max<Nanos>(kSecond, static_cast<Nanos>(options_.tolerance * 1e9));
    // The grace is at least one second: a tolerance of 0.1 still waits 1 s, one of 2.5 waits 2.5
    // s.
    events.Schedule(key + wait, [this] { session_.PressKey(); });
  } else {
    // The bridge ended by itself (or the log was cut): a key some time
    // after the last line ends a bridge that would still run.
    events.Schedule(end_ + (log_.exit_status ? 5 : 1) * kSecond, [this] { session_.PressKey(); });
  }
}

void Replay::KeyWhenCaughtUp() {
  if (key_due_ && sent_to_board_ >= before_key_[0] && sent_to_player_ >= before_key_[1]) {
    // Cleared first, so that later bytes do not press the key again from here.
    key_due_ = false;
    session_.PressKey();
  }
}

void Replay::OnRecord(int com, const WireRecord& record) {
  // CompareDirection() applies the same filter, so the counters here agree with the byte positions
  // there.
  if (record.kind != WireRecord::Kind::kToPeer) return;
  if (com == 2) {
    ++sent_to_board_;
    KeyWhenCaughtUp();
    return;
  }
  if (!options_.recorded_player) {
    ++sent_to_player_;
    KeyWhenCaughtUp();
    return;
  }
  size_t offset = sent_to_player_++;
  EventQueue& events = session_.machine().events();
  // Replies are released by position alone, as soon as the first byte of their burst is recorded;
  // whether the bytes were right is left to Compare(). next_reply_ only moves forward, so no entry
  // is scheduled twice.
  while (next_reply_ < replies_.size() && replies_[next_reply_].first <= offset) {
    for (const Reply& reply : replies_[next_reply_].second) {
      std::string bytes = reply.bytes;
      events.ScheduleAfter(reply.delay, [this, bytes] { SendPlayer(bytes); });
    }
    ++next_reply_;
  }
  KeyWhenCaughtUp();
}

// Treats the bridge's bytes as one stream, with p at the start of the next expected burst. It
// stops at the first mismatch, since later positions could be shifted, so `matched` counts the
// bursts before that point.
void Replay::CompareDirection(int com, record::Direction d, const std::vector<Burst>& expected, Direction* out,
                              std::optional<Difference>* first) const {
  const std::vector<WireRecord>& log = com == 2 ? session_.board_link().log() : session_.player_link().log();
  std::vector<const WireRecord*> actual;
  for (const WireRecord& r : log) {
    if (r.kind == WireRecord::Kind::kToPeer) actual.push_back(&r);
  }
  Nanos tolerance = static_cast<Nanos>(options_.tolerance * 1e9);
  std::string name = record::DirectionName(d);
  auto differ = [first](Nanos at, std::string text) {
    // Both directions share *first. The comparison is strict, so on equal times the difference
    // reported first stays.
    if (!*first || at < (*first)->at) *first = Difference{at, std::move(text)};
  };
  auto bytes_from = [&actual](size_t p, size_t n) {
    std::string bytes;
    // Clipped at the end of the recording: a bridge that stopped early yields a short or empty
    // string, which then shows up as a mismatch.
    for (size_t i = p; i < actual.size() && i < p + n; ++i) bytes += static_cast<char>(actual[i]->value);
    return bytes;
  };
  out->bursts = static_cast<int>(expected.size());
  size_t p = 0;
  for (const Burst& b : expected) {
    std::string where = name + " at " + At(b.time) + " (log line " + std::to_string(b.line) + ")";
    std::string got = bytes_from(p, b.bytes.size());
    if (got != b.bytes) {
      differ(b.time, where + ": expected " + record::FormatBytes(b.bytes) + ", got " +
                         (got.empty() ? std::string("nothing")
                                      : record::FormatBytes(got) + " at " + At(actual[p]->time)));
      return;
    }
    // Integer division cuts 1234567 ns to 1234000 ns, so a remainder below a microsecond does not
    // count as lateness.
    Nanos came = actual[p]->time / 1000 * 1000;  // the log's resolution
    // Only the burst's first byte is timed, not the spacing within it. A deviation of exactly the
    // tolerance passes.
    if (came - b.time > tolerance || b.time - came > tolerance) {
      differ(b.time, where + ": " + record::FormatBytes(b.bytes) + " came at " + At(came) + ", " +
                         record::FormatSeconds(came > b.time ? came - b.time : b.time - came) + " s " +
                         (came > b.time ? "late" : "early"));
      return;
    }
    ++out->matched;
    p += b.bytes.size();
  }
  // A log that just ends says nothing about what came after it.
  if (p < actual.size() && (!open_end_ || actual[p]->time <= end_ + tolerance)) {
    differ(actual[p]->time, name + " at " + At(actual[p]->time) + ": the log has no more bytes, the bridge sent " +
                                record::FormatBytes(bytes_from(p, 16)) + (actual.size() - p > 16 ? " ..." : ""));
  }
}

Replay::Result Replay::Compare() const {
  Result result;
  CompareDirection(2, record::Direction::kBridgeToBoard, to_board_, &result.to_board, &result.first);
  CompareDirection(1, record::Direction::kBridgeToPlayer, to_player_, &result.to_player, &result.first);
  std::optional<int> status = session_.bridge_status();
  // An absent bridge status compares unequal to a logged one and is reported as "none". If the log
  // has no status, nothing is compared.
  if (log_.exit_status && status != log_.exit_status) {
    Nanos at = session_.bridge_end();
    if (!result.first || at < result.first->at) {
      result.first = Difference{at, "the bridge ended at " + At(at) + " with status " +
                                        (status ? std::to_string(*status) : std::string("none")) +
                                        ", the log's with " + std::to_string(*log_.exit_status)};
    }
  }
  return result;
}

std::string FormatReplaySummary(const Session& session, const std::string& file, const record::WireLog& log,
                                const ReplayOptions& options, const Replay::Result& result) {
  std::string out = "\n======================== vantor-sim replay ========================\n";
  const record::Header& h = log.header;
  std::string keywords;
  for (const std::string& k : session.config().keywords) keywords += (keywords.empty() ? "" : " ") + k;
  out += "log: " + file + " (" + (h.program.empty() ? std::string("no program named") : h.program + " " + h.version) +
         (h.start.empty() ? "" : ", started " + h.start) + "); bridge keywords: " + keywords + "\n";
  out += std::string("player: ") +
         (options.recorded_player ? "the log's player>bridge bursts"
                                  : std::string("the emulated ") + PlayerKindName(session.setup().player) + " player") +
         "\n";
  std::optional<int> status = session.bridge_status();
  out += "bridge exit status: " + (status ? std::to_string(*status) : std::string("none")) + " (ended at " +
         Seconds3(session.bridge_end()) + " s; the log says " +
         (log.exit_status ? std::to_string(*log.exit_status) : std::string("nothing")) + ")\n";
  char line[128];
  for (const Replay::Direction* d : {&result.to_board, &result.to_player}) {
    std::snprintf(line, sizeof line, "%-14s %d of %d bursts matched\n", record::DirectionName(d->direction), d->matched,
                  d->bursts);
    out += line;
  }
  // The verdict rests on `first` alone, so a wrong exit status gives DIFFERENT even when the
  // bursts all matched.
  if (result.first) {
    out += "first difference: " + result.first->text + "\n";
    out += "result: DIFFERENT\n";
  } else {
    std::snprintf(line, sizeof line, "result: no difference (bytes equal, times within %.3f s)\n", options.tolerance);
    out += line;
  }
  return out;
}

}  // namespace vantor::sim
