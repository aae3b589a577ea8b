#include "record/session_stats.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>

#include "record/disc_frames.h"

namespace vantor::record {

namespace {

// The time one byte takes on the line: start bit, data bits, parity bit if there is one, stop
// bits. 8N1 at 9600 is 10 bits, about 1042 µs. A rate of 0 counts as 9600, which avoids a division
// by zero.
double FrameMicros(const LineSettings& s) {
  int bits = 1 + s.data_bits + (s.parity == 'N' ? 0 : 1) + s.stop_bits;
  return bits * 1e6 / (s.bit_rate ? s.bit_rate : 9600);
}

// How long the bridge waits for a paced answer before it goes on without.
constexpr Micros kReadyWait = 4500000;

// The game a board message names: the five bytes before its first R or N.
const char* GameOf(const std::string& message) {
  size_t at = message.find_first_of("RN");
  // With fewer than five bytes before the letter there is no number to compare, and at - 5 would
  // wrap around.
  if (at == std::string::npos || at < 5) return nullptr;
  std::string digits = message.substr(at - 5, 5);
  if (digits == "00154") return "Space Ace";
  if (digits == "00166") return "Dragon's Lair";
  if (digits == "00088") return "Dragon's Lair (modified ROM)";
  return nullptr;
}

// The power-up's commands of each kind: until the bridge sends anything
// else, or answers the board, it is starting up.
bool IsPowerUpCommand(PlayerKind player, const std::string& bytes) {
  // Without a CR, find gives npos and substr takes the whole burst.
  std::string text = bytes.substr(0, bytes.find('\r'));
  switch (player) {
    case PlayerKind::kPioneer:
      return text == "CL" || text == "1DS" || text == "0DS" || text == "3AD" || text == "1VD" || text == "1KL" ||
             text == "PL";
    case PlayerKind::kSony:
      // These commands are single bytes without a CR, so each byte of the burst is checked, not
      // the burst as one word.
      return bytes.find_first_not_of("VPQ%'FHu") == std::string::npos;
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      return text == "X" || text == "D1" || text == "D0" || text == "A1" || text == "B1" || text == "E1" ||
             text == "I0" || text == ",1";
    case PlayerKind::kUnknown:
      // For an unknown player no command counts as power-up, so the first one sent ends the
      // start-up.
      break;
  }
  return false;
}

}  // namespace

const char* MarkName(Mark::Kind kind) {
  switch (kind) {
    case Mark::Kind::kLineError: return "line error";
    case Mark::Kind::kFailureAnswer: return "failure answer";
    case Mark::Kind::kResend: return "resend";
    case Mark::Kind::kAn: return "AN";
    case Mark::Kind::kDeviceGone: return "device gone";
    case Mark::Kind::kDeviceBack: return "device back";
    case Mark::Kind::kUnanswered: return "no answer";
    case Mark::Kind::kGarbledAnswer: return "garbled answer";
  }
  return "";
}

namespace {

// Board messages and their replies, as the events come: a message is
// decided once its reply has come or no reply can come any more (the next
// message has started and a later event is there).
class ExchangeMatcher {
 public:
  explicit ExchangeMatcher(std::function<void(Exchange&&)> decided) : decided_(std::move(decided)) {}

  void Add(const Event& e, size_t i) {
    // A burst to the board decides for itself which messages it answers.
    bool reply = e.kind == Event::Kind::kBytes && e.direction == Direction::kBridgeToBoard;
    if (!reply) DecideBefore(e.time);
    if (e.kind == Event::Kind::kSettings && e.com == 2) frame_ = FrameMicros(e.settings);
    if (e.kind != Event::Kind::kBytes) return;
    if (e.direction == Direction::kBridgeToBoard) {
      Reply(e, i);
      return;
    }
    if (e.direction != Direction::kBoardToBridge) return;
    for (size_t b = 0; b < e.bytes.size(); ++b) {
      if (!open_) {
        if (e.bytes[b] == '\0') continue;  // padding between messages
        current_ = Exchange();
        current_.sent = e.time + static_cast<Micros>(std::llround(static_cast<double>(b) * frame_));
        open_ = true;
      }
      current_.message += e.bytes[b];
      if (e.bytes[b] == '\r') {
        current_.end = e.time + static_cast<Micros>(std::llround(static_cast<double>(b + 1) * frame_));
        waiting_.push_back(std::move(current_));
        open_ = false;
      }
    }
  }
  void Finish() {
    while (!waiting_.empty()) Decide();
  }
  // The start of the earliest message not yet decided (one under way
  // included); INT64_MAX when there is none.
  Micros Undecided() const {
    if (!waiting_.empty()) return waiting_.front().sent;
    return open_ ? current_.sent : INT64_MAX;
  }

 private:
  // The start of the message after the first waiting one; INT64_MAX while unknown.
  Micros NextStart() const {
    if (waiting_.size() > 1) return waiting_[1].sent;
    return open_ ? current_.sent : INT64_MAX;
  }
  void Decide() {
    decided_(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  // A message whose next one started before `now` can get no reply any more.
  void DecideBefore(Micros now) {
    while (!waiting_.empty() && NextStart() < now) Decide();
  }
  // The reply to a message is the first burst to the board that starts
  // after the message's first byte came and no later than the next one's
  // start: by the order of the events, not by when the message's bytes
  // would have ended on the wire (a pseudo-terminal, or an adapter that
  // hands over a whole message in one read, shows the reply before that).
  // A burst may hold the replies to messages that came back to back: each
  // further reply in it, from a byte after a CR that is no line end, answers
  // the next message waiting. The board has a reply when its CR has arrived.
  void Reply(const Event& e, size_t i) {
    // A message that a later one followed before the burst goes without,
    // unless the burst holds replies enough for it and those after it.
    size_t replies = 1;
    for (size_t b = e.bytes.find('\r'); b != std::string::npos; b = e.bytes.find('\r', b + 1)) {
      if (b + 1 < e.bytes.size() && e.bytes[b + 1] != '\r' && e.bytes[b + 1] != '\n') ++replies;
    }
    while (!waiting_.empty() && e.time > NextStart() && waiting_.size() + (open_ ? 1 : 0) > replies) Decide();
    size_t from = 0;
    while (!waiting_.empty() && from < e.bytes.size()) {
      size_t cr = e.bytes.find('\r', from);
      size_t length = cr == std::string::npos ? e.bytes.size() - from : cr + 1 - from;
      // The next reply in the burst starts after the line ends that follow the CR.
      size_t next = cr == std::string::npos ? e.bytes.size() : e.bytes.find_first_not_of("\r\n", cr + 1);
      if (next == std::string::npos || waiting_.size() < 2) next = e.bytes.size();
      Exchange& x = waiting_.front();
      x.answered = true;
      x.replied = e.time + static_cast<Micros>(std::llround(static_cast<double>(from + length) * frame_));
      x.reply = e.bytes.substr(from, next - from);
      x.reply_event = i;
      Decide();
      from = next;
    }
  }

  std::function<void(Exchange&&)> decided_;
  double frame_ = FrameMicros(LineSettings());
  bool open_ = false;
  Exchange current_;
  std::deque<Exchange> waiting_;
};

}  // namespace

std::vector<Exchange> BoardExchanges(const WireLog& log) {
  std::vector<Exchange> messages;
  ExchangeMatcher matcher([&messages](Exchange&& x) { messages.push_back(std::move(x)); });
  for (size_t i = 0; i < log.events.size(); ++i) matcher.Add(log.events[i], i);
  matcher.Finish();
  return messages;
}

// The unit follows the size: 999 gives 999 µs, 250000 gives 250 ms and 1500000 gives 1.500 s.
std::string FormatWait(Micros t) {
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

// The reading of one log, event by event. Events wait in `held_` until
// the messages they start are decided, so that a sink has each message's
// reply when it meets the message.
class SessionReader::Impl {
 public:
  Impl(const Header& header, std::optional<Micros> key, SessionStats* stats, Keep keep, SessionSink* sink)
      : header_(header), key_(key), s_(*stats), keep_(keep == Keep::kEverything), figures_(keep != Keep::kNone),
        sink_(sink),
        matcher_([this](Exchange&& x) { Decided(std::move(x)); }) {
    s_.player = PlayerKindOf(header);
    s_.program = header.program.empty() ? "" : header.program + (header.version.empty() ? "" : " " + header.version);
    for (const std::string& k : header.keywords) s_.keywords += (s_.keywords.empty() ? "" : " ") + k;
    DiscEdition disc = DiscOf(header);
    s_.disc = disc.name;
    s_.disc_fps = disc.fps;
    s_.peer_side = header.peer_side;
    for (struct Mark& m : s_.first_marks) m.time = -1;
  }
  void Add(const Event& e);
  void Finish();
  Micros OpenSince(bool cts) const { return cts ? cts_on_at_ : dtr_off_at_; }

 private:
  struct Held {
    Event event;
    size_t index;
    bool red, resend;
  };
  void Bytes(const Event& e, size_t i);
  void FromPlayer(const Event& e, size_t i);
  void ToPlayer(const Event& e, size_t i);
  void Spacing(const Event& e);
  void Mark(Mark::Kind kind, Micros time, size_t i);
  void Red(size_t i) {
    red_ = true;
    if (keep_) s_.red[i] = 1;
  }
  void SpanEnd(bool cts, Span span);
  void Decided(Exchange&& x);
  void Release(bool all);
  void Phases();

  const Header header_;
  std::optional<Micros> key_;
  SessionStats& s_;
  bool keep_;     // every list
  bool figures_;  // the waits and the spacing of the player's bytes
  SessionSink* sink_;
  ExchangeMatcher matcher_;
  std::deque<Held> held_;
  size_t count_ = 0;
  bool red_ = false, resend_ = false;  // of the event under way
  bool player_line_known_ = false;
  std::string last_command_, sent_since_, retry_copy_;  // what a resend repeats
  size_t retry_pos_ = 0;
  bool retrying_ = false;
  size_t failures_in_a_row_ = 0;
  // The last command that expects an answer and has none yet.
  size_t awaiting_ = SIZE_MAX;
  Micros awaiting_time_ = 0;
  Micros cts_on_at_ = -1, dtr_off_at_ = -1;
  Micros last_power_up_ = -1;  // the last power-up command or answer before the main loop
  Micros cts_first_ = -1;
  Micros last_player_burst_ = -1;  // for the spacing of the bytes the player's line delivered
  size_t last_player_bytes_ = 0;
  uint64_t sample_state_ = 0x9E3779B97F4A7C15ull;
  // A port's line under way and the bridge's last burst out of it, for
  // what came in on it.
  struct PortLine {
    std::string line;
    Micros start = 0;
    std::string sent;
    Micros sent_at = -1;
  };
  PortLine ports_[2];  // [0] COM1, [1] COM2
  void Arrived(const Event& e, int port);
  void Take(int port, const std::string& line, Micros at);
};

// Events wait at most this many for their messages to be decided (a board
// message that never ends): then they go on without.
constexpr size_t kMaxHeld = 65536;
constexpr size_t kSpacingSample = 65536;

void SessionReader::Impl::Add(const Event& e) {
  size_t i = count_++;
  red_ = resend_ = false;
  if (keep_) {
    s_.red.push_back(0);
    s_.resend.push_back(0);
  }
  matcher_.Add(e, i);
  s_.length = std::max(s_.length, e.time);
  if (e.kind == Event::Kind::kSettings ? e.com == 2 : IsBoardSide(e.direction)) s_.board_line_seen = true;
  switch (e.kind) {
    case Event::Kind::kBytes:
      Bytes(e, i);
      break;
    case Event::Kind::kLine:
      if (e.direction == Direction::kBridgeToBoard && e.name == "DTR") {
        if (!e.on && dtr_off_at_ < 0) dtr_off_at_ = e.time;
        if (e.on && dtr_off_at_ >= 0) SpanEnd(false, {dtr_off_at_, e.time}), dtr_off_at_ = -1;
      } else if (e.direction == Direction::kBoardToBridge && e.name == "CTS") {
        if (e.on && cts_first_ < 0) cts_first_ = e.time;
        if (e.on && cts_on_at_ < 0) cts_on_at_ = e.time;
        if (!e.on && cts_on_at_ >= 0) {
          SpanEnd(true, {cts_on_at_, e.time}), cts_on_at_ = -1;
          if (!key_ || e.time < *key_) s_.cts_drops.push_back(e.time);
        }
      }
      break;
    case Event::Kind::kError:
      ++s_.line_errors[IsBoardSide(e.direction) ? 1 : 0];
      if (!IsBoardSide(e.direction) && s_.first_player_error < 0) s_.first_player_error = e.time;
      Red(i);
      Mark(Mark::Kind::kLineError, e.time, i);
      break;
    case Event::Kind::kDevice:
      if (e.name == "gone") Red(i);
      {
        SessionStats::DeviceGone& port = s_.devices_gone[IsBoardSide(e.direction) ? 1 : 0];
        if (e.name == "gone" && port.times++ == 0) port.first = e;
        if (e.name != "gone" && port.times && port.back < 0) port.back = e.time;
      }
      Mark(e.name == "gone" ? Mark::Kind::kDeviceGone : Mark::Kind::kDeviceBack, e.time, i);
      break;
    case Event::Kind::kSettings:
      if (e.com == 1 && !player_line_known_) s_.player_line = e.settings, player_line_known_ = true;
      break;
  }
  held_.push_back({e, i, red_, resend_});
  Release(false);
}

void SessionReader::Impl::Release(bool all) {
  Micros undecided = matcher_.Undecided();
  while (!held_.empty() && (all || held_.front().event.time < undecided || held_.size() > kMaxHeld)) {
    const Held& h = held_.front();
    if (sink_) sink_->OnEvent(h.event, h.index, h.red, h.resend);
    held_.pop_front();
  }
}

void SessionReader::Impl::Decided(Exchange&& x) {
  ++s_.messages;
  if (const char* game = GameOf(x.message)) s_.game = game;
  if (x.answered) {
    Micros wait = x.Wait();
    if (!s_.longest_reply.answered || wait > s_.longest_reply.Wait()) {
      s_.longest_reply = x;
      if (keep_) s_.longest_exchange = s_.exchanges.size();
    }
    if (figures_) s_.waits.push_back(wait);
    if (x.reply.find("AN") != std::string::npos && s_.an_messages.size() < 3) {
      s_.an_messages.push_back(PlainLabel(x.message));
    }
  }
  if (sink_) sink_->OnExchange(x);
  if (keep_) s_.exchanges.push_back(std::move(x));
}

void SessionReader::Impl::Mark(Mark::Kind kind, Micros time, size_t i) {
  struct Mark m{kind, time, i};
  int k = static_cast<int>(kind);
  if (s_.mark_counts[k]++ == 0) s_.first_marks[k] = m;
  if (kind == Mark::Kind::kUnanswered && s_.running >= 0 && time >= s_.running) ++s_.missing_answers;
  if (sink_) sink_->OnMark(m);
  if (keep_) s_.marks.push_back(m);
}

void SessionReader::Impl::SpanEnd(bool cts, Span span) {
  if (sink_) sink_->OnSpan(cts, span);
  if (cts) {
    s_.cts_up.push_back(span);
  } else if (keep_) {
    s_.dtr_low.push_back(span);
  }
}

void SessionReader::Impl::Finish() {
  matcher_.Finish();
  Release(true);
  if (awaiting_ != SIZE_MAX && s_.length - awaiting_time_ >= kReadyWait &&
      (!key_ || *key_ - awaiting_time_ >= kReadyWait)) {
    ++s_.unanswered;
    Mark(Mark::Kind::kUnanswered, awaiting_time_, awaiting_);
  }
  if (dtr_off_at_ >= 0) SpanEnd(false, {dtr_off_at_, INT64_MAX});
  if (cts_on_at_ >= 0) SpanEnd(true, {cts_on_at_, INT64_MAX});
  if (key_) s_.length = std::max(s_.length, *key_);
  std::stable_sort(s_.marks.begin(), s_.marks.end(),
                   [](const struct Mark& a, const struct Mark& b) { return a.time < b.time; });
  // Sorted where they are: a copy of a long session's would double them.
  std::sort(s_.waits.begin(), s_.waits.end());
  s_.answered = s_.waits.size();
  s_.median = NearestRankOfSorted(s_.waits, 0.5);
  s_.p90 = NearestRankOfSorted(s_.waits, 0.9);
  s_.longest = s_.waits.empty() ? 0 : s_.longest_reply.Wait();
  Phases();
}

// Bytes back within this long that the bridge has just sent on the same
// cable are its own, echoed (a loopback plug, a player that echoes).
constexpr Micros kEcho = 100000;

void SessionReader::Impl::Take(int port, const std::string& line, Micros at) {
  const PortLine& p = ports_[port];
  SessionStats::Arrivals& a = s_.arrivals[port];
  if (p.sent_at >= 0 && at - p.sent_at < kEcho && p.sent.find(line) != std::string::npos) return;
  bool answer = IsWellFormedAnswer(s_.player, line + "\r");
  if (IsBoardMessage(line) && !answer) {
    if (a.board++ == 0) a.first_board = at;
    std::string label = PlainLabel(line);
    if (a.kinds.size() < 3 && std::find(a.kinds.begin(), a.kinds.end(), label) == a.kinds.end()) {
      a.kinds.push_back(label);
    }
  } else if (answer) {
    if (a.answers++ == 0) a.first_answer = at;
  }
}

void SessionReader::Impl::Arrived(const Event& e, int port) {
  PortLine& p = ports_[port];
  if (s_.player == PlayerKind::kSony && IsWellFormedAnswer(s_.player, e.bytes)) {
    if (s_.arrivals[port].answers++ == 0) s_.arrivals[port].first_answer = e.time;
    return;
  }
  for (char c : e.bytes) {
    if (c == '\r' || c == '\n') {
      if (!p.line.empty()) Take(port, p.line, p.start);
      p.line.clear();
      continue;
    }
    if (c == '\0' && p.line.empty()) continue;  // padding between messages
    if (p.line.empty()) p.start = e.time;
    if (p.line.size() <= 16) p.line += c;  // longer is no message of the board's
  }
}

void SessionReader::Impl::Bytes(const Event& e, size_t i) {
  switch (e.direction) {
    case Direction::kBridgeToPlayer:
    case Direction::kBridgeToBoard: {
      PortLine& p = ports_[e.direction == Direction::kBridgeToPlayer ? 0 : 1];
      p.sent = e.bytes;
      p.sent_at = e.time;
      break;
    }
    case Direction::kPlayerToBridge:
    case Direction::kBoardToBridge:
      Arrived(e, e.direction == Direction::kPlayerToBridge ? 0 : 1);
      break;
  }
  switch (e.direction) {
    case Direction::kBoardToBridge: {
      sent_since_.clear();
      size_t cr = e.bytes.rfind('\r');
      for (size_t b = 0; b < e.bytes.size(); ++b) {
        if (e.bytes[b] == '\0' && (cr == std::string::npos || b > cr)) ++s_.padding_bytes;
      }
      break;
    }
    case Direction::kBridgeToBoard:
      if (s_.running < 0) s_.running = e.time;
      if (e.bytes.find("AN") != std::string::npos) {
        Red(i);
        ++s_.an;
        Mark(Mark::Kind::kAn, e.time, i);
      }
      break;
    case Direction::kPlayerToBridge:
      FromPlayer(e, i);
      break;
    case Direction::kBridgeToPlayer:
      ToPlayer(e, i);
      break;
  }
}

// The spacing of bytes that come in bursts close together tells the rate
// the far end of the player's line sends at.
void SessionReader::Impl::Spacing(const Event& e) {
  if (figures_ && last_player_burst_ >= 0 && e.time - last_player_burst_ < 20000 && last_player_bytes_) {
    double spacing = static_cast<double>(e.time - last_player_burst_) / static_cast<double>(last_player_bytes_);
    size_t n = s_.player_spacings++;
    if (n < kSpacingSample) {
      s_.player_spacing.push_back(spacing);
    } else {
      // A fixed-seed sample of every spacing, so that a rerun gives the same.
      sample_state_ = sample_state_ * 6364136223846793005ull + 1442695040888963407ull;
      uint64_t slot = (sample_state_ >> 11) % (n + 1);
      if (slot < kSpacingSample) s_.player_spacing[slot] = spacing;
    }
  }
  last_player_burst_ = e.time;
  last_player_bytes_ = e.bytes.size();
}

void SessionReader::Impl::FromPlayer(const Event& e, size_t i) {
  if (!s_.peer_side) Spacing(e);
  s_.last_answer = e.time;
  s_.commands_after_answer = 0;
  s_.last_command_after_answer = e.time;

  s_.player_bytes += e.bytes.size();
  awaiting_ = SIZE_MAX;
  if (s_.running < 0) last_power_up_ = e.time;
  if (!IsWellFormedAnswer(s_.player, e.bytes)) ++s_.malformed_answers;
  if (IsGarbledAnswer(s_.player, e.bytes)) {
    Red(i);
    Mark(Mark::Kind::kGarbledAnswer, e.time, i);
  }
  AnswerKind answer = ClassifyAnswer(s_.player, e.bytes);
  if (answer == AnswerKind::kSuccess) ++s_.good_answers;
  if (answer == AnswerKind::kFailure) {
    Red(i);
    ++s_.failure_answers;
    Mark(Mark::Kind::kFailureAnswer, e.time, i);
    // The bridge sends its last command again; a Sony's is the bytes sent
    // one by one since the last answer that was more than an ACK.
    retry_copy_ = s_.player == PlayerKind::kSony ? sent_since_ : last_command_;
    // The fourth failure in a row is answered with AN, not resent.
    retrying_ = !retry_copy_.empty() && ++failures_in_a_row_ % 4 != 0;
    retry_pos_ = 0;
    sent_since_.clear();
  } else {
    if (answer == AnswerKind::kSuccess && e.bytes.find_first_not_of('\x0A') != std::string::npos) {
      failures_in_a_row_ = 0;
    }
    if (e.bytes.find_first_not_of('\x0A') != std::string::npos) sent_since_.clear();
  }
}

void SessionReader::Impl::ToPlayer(const Event& e, size_t i) {
  if (s_.peer_side) Spacing(e);
  ++s_.commands;
  if (s_.first_command < 0) s_.first_command = e.time;
  s_.last_command = e.time;
  if (e.time > s_.last_answer && (!key_ || e.time < *key_)) {
    ++s_.commands_after_answer;
    s_.last_command_after_answer = e.time;
  }
  if (s_.running < 0) {
    if (IsPowerUpCommand(s_.player, e.bytes)) {
      last_power_up_ = e.time;
    } else {
      s_.running = e.time;
    }
  }
  // A command that expects an answer, with nothing back before the next
  // one the bridge sent after its wait ran out: the answer went missing.
  if (awaiting_ != SIZE_MAX && e.time - awaiting_time_ >= kReadyWait) {
    ++s_.unanswered;
    Mark(Mark::Kind::kUnanswered, awaiting_time_, awaiting_);
  }
  awaiting_ = ExpectsAnswer(s_.player, e.bytes) ? i : SIZE_MAX;
  awaiting_time_ = e.time;
  if (retrying_ && retry_copy_.compare(retry_pos_, e.bytes.size(), e.bytes) == 0) {
    if (retry_pos_ == 0) {
      ++s_.resends;
      Mark(Mark::Kind::kResend, e.time, i);
    }
    Red(i);
    resend_ = true;
    if (keep_) s_.resend[i] = 1;
    retry_pos_ += e.bytes.size();
    if (retry_pos_ >= retry_copy_.size()) retrying_ = false;
  } else {
    retrying_ = false;
  }
  last_command_ = e.bytes;
  sent_since_ += e.bytes;
}

// The start-up: waiting for the board's CTS, then the player's power-up
// until the bridge first acts on a board message; the shut-down from the
// key to the end.
void SessionReader::Impl::Phases() {
  Micros end = s_.length;
  Micros stop = key_ ? *key_ : end;
  if (cts_first_ < 0) {
    s_.phases.push_back({0, stop, "start-up: the board never raised CTS"});
  } else {
    if (cts_first_ > 0) s_.phases.push_back({0, cts_first_, "start-up: waiting for the board's CTS"});
    if (s_.running >= 0) {
      Micros ready = std::max(cts_first_, std::min(last_power_up_ >= 0 ? last_power_up_ : s_.running, s_.running));
      s_.phases.push_back({cts_first_, ready, "power-up"});
    } else {
      s_.phases.push_back({cts_first_, stop, "power-up: the player never became ready"});
    }
  }
  if (key_) s_.phases.push_back({*key_, end, "shut-down"});
}

SessionReader::SessionReader(const Header& header, std::optional<Micros> key, SessionStats* stats, Keep keep,
                             SessionSink* sink)
    : impl_(new Impl(header, key, stats, keep, sink)) {}
SessionReader::~SessionReader() = default;
void SessionReader::Add(const Event& e) { impl_->Add(e); }
void SessionReader::Finish() { impl_->Finish(); }
Micros SessionReader::OpenSince(bool cts) const { return impl_->OpenSince(cts); }

SessionStats ReadSession(const WireLog& log) {
  SessionStats stats;
  SessionReader reader(log.header, log.key, &stats, SessionReader::Keep::kEverything);
  for (const Event& e : log.events) reader.Add(e);
  reader.Finish();
  return stats;
}

std::vector<std::string> SummaryLines(const SessionStats& s) {
  std::vector<std::string> lines;
  char text[256];
  // The header's texts as they came, their control bytes set apart.
  lines.push_back("program: " + (s.program.empty() ? std::string("unknown") : PlainLabel(s.program)) +
                  (s.keywords.empty() ? "" : "; keywords: " + PlainLabel(s.keywords)));
  std::snprintf(text, sizeof text, "player: %s at %s; disc: %s; game: %s", PlayerKindName(s.player),
                FormatSettings(s.player_line).c_str(), s.disc.c_str(),
                s.game.empty() ? "not detected" : s.game.c_str());
  lines.push_back(text);
  std::snprintf(text, sizeof text, "session: %.3f s; board messages: %zu, replies: %zu; resends: %zu; line errors: %zu",
                static_cast<double>(s.length) / 1e6, s.messages, s.answered, s.resends,
                s.line_errors[0] + s.line_errors[1]);
  lines.push_back(text);
  if (s.answered) {
    const Exchange& x = s.longest_reply;
    std::string message = PlainLabel(x.message);
    std::snprintf(text, sizeof text, "reply time: median %s, p90 %s, longest %s (%s at %.3f s)",
                  FormatWait(s.median).c_str(), FormatWait(s.p90).c_str(), FormatWait(s.longest).c_str(),
                  message.c_str(), static_cast<double>(x.sent) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "reply time: no board message was answered");
  }
  lines.push_back(text);
  return lines;
}

}  // namespace vantor::record
