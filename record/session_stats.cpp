#include "record/session_stats.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace vantor::record {

namespace {

double FrameMicros(const LineSettings& s) {
  int bits = 1 + s.data_bits + (s.parity == 'N' ? 0 : 1) + s.stop_bits;
  return bits * 1e6 / (s.bit_rate ? s.bit_rate : 9600);
}

// How long the bridge waits for a paced answer before it goes on without.
constexpr Micros kReadyWait = 4500000;

std::string DiscOf(const Header& header) {
  for (const std::string& k : header.keywords) {
    if (k == "SC" || k == "sc") return "Software Corner 1991 (PAL)";
    if (k == "NTSC_1983" || k == "ntsc_1983") return "Pioneer 1983 (NTSC)";
    if (k == "NTSC_1991" || k == "ntsc_1991") return "Pioneer 1991 (NTSC)";
  }
  return "Philips 1983 (PAL)";
}

// The game a board message names: the five bytes before its first R or N.
const char* GameOf(const std::string& message) {
  size_t at = message.find_first_of("RN");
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
  std::string text = bytes.substr(0, bytes.find('\r'));
  switch (player) {
    case PlayerKind::kPioneer:
      return text == "CL" || text == "1DS" || text == "0DS" || text == "3AD" || text == "1VD" || text == "1KL" ||
             text == "PL";
    case PlayerKind::kSony:
      return bytes.find_first_not_of("VPQ%'FHu") == std::string::npos;
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      return text == "X" || text == "D1" || text == "D0" || text == "A1" || text == "B1" || text == "E1" ||
             text == "I0" || text == ",1";
    case PlayerKind::kUnknown:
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

std::vector<Exchange> BoardExchanges(const WireLog& log) {
  std::vector<Exchange> messages;
  struct Reply {
    Micros start, time;  // its first byte started, its CR ended
    std::string bytes;
    size_t event;
  };
  std::vector<Reply> replies;
  double frame = FrameMicros(LineSettings());
  bool open = false;
  Exchange current;
  for (size_t i = 0; i < log.events.size(); ++i) {
    const Event& e = log.events[i];
    if (e.kind == Event::Kind::kSettings && e.com == 2) frame = FrameMicros(e.settings);
    if (e.kind != Event::Kind::kBytes) continue;
    if (e.direction == Direction::kBridgeToBoard) {
      // The board has the reply when its CR has arrived.
      size_t cr = e.bytes.find('\r');
      size_t length = cr == std::string::npos ? e.bytes.size() : cr + 1;
      Micros cr_end = e.time + static_cast<Micros>(std::llround(static_cast<double>(length) * frame));
      replies.push_back({e.time, cr_end, e.bytes, i});
      continue;
    }
    if (e.direction != Direction::kBoardToBridge) continue;
    for (size_t b = 0; b < e.bytes.size(); ++b) {
      if (!open) {
        if (e.bytes[b] == '\0') continue;  // padding between messages
        current = Exchange();
        current.sent = e.time + static_cast<Micros>(std::llround(static_cast<double>(b) * frame));
        open = true;
      }
      current.message += e.bytes[b];
      if (e.bytes[b] == '\r') {
        current.end = e.time + static_cast<Micros>(std::llround(static_cast<double>(b + 1) * frame));
        messages.push_back(current);
        open = false;
      }
    }
  }
  size_t r = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    Micros next = i + 1 < messages.size() ? messages[i + 1].sent : INT64_MAX;
    while (r < replies.size() && replies[r].start < messages[i].end) ++r;
    if (r < replies.size() && replies[r].start <= next) {
      messages[i].answered = true;
      messages[i].replied = replies[r].time;
      messages[i].reply = replies[r].bytes;
      messages[i].reply_event = replies[r].event;
    }
  }
  return messages;
}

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

namespace {

// The reading of one log, event by event.
class Reader {
 public:
  Reader(const WireLog& log, SessionStats* stats) : log_(log), events_(log.events), s_(*stats) {}
  void Run();

 private:
  void Bytes(size_t i);
  void FromPlayer(size_t i);
  void ToPlayer(size_t i);
  void Mark(Mark::Kind kind, size_t i) { s_.marks.push_back({kind, events_[i].time, i}); }
  void Phases();

  const WireLog& log_;
  const std::vector<Event>& events_;
  SessionStats& s_;
  std::string last_command_, sent_since_, retry_copy_;  // what a resend repeats
  size_t retry_pos_ = 0;
  bool retrying_ = false;
  size_t failures_in_a_row_ = 0;
  // The last command that expects an answer and has none yet.
  size_t awaiting_ = SIZE_MAX;
  Micros cts_on_at_ = -1, dtr_off_at_ = -1;
  Micros last_power_up_ = -1;  // the last power-up command or answer before the main loop
  Micros cts_first_ = -1;
};

void Reader::Run() {
  const Header& h = log_.header;
  s_.player = PlayerKindOf(h);
  s_.program = h.program.empty() ? "" : h.program + (h.version.empty() ? "" : " " + h.version);
  for (const std::string& k : h.keywords) s_.keywords += (s_.keywords.empty() ? "" : " ") + k;
  s_.disc = DiscOf(h);
  s_.red.assign(events_.size(), 0);
  s_.resend.assign(events_.size(), 0);
  s_.exchanges = BoardExchanges(log_);
  for (const Exchange& x : s_.exchanges) {
    if (const char* game = GameOf(x.message)) s_.game = game;
  }
  bool player_line_known = false;
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    s_.length = std::max(s_.length, e.time);
    switch (e.kind) {
      case Event::Kind::kBytes:
        Bytes(i);
        break;
      case Event::Kind::kLine:
        if (e.direction == Direction::kBridgeToBoard && e.name == "DTR") {
          if (!e.on && dtr_off_at_ < 0) dtr_off_at_ = e.time;
          if (e.on && dtr_off_at_ >= 0) s_.dtr_low.push_back({dtr_off_at_, e.time}), dtr_off_at_ = -1;
        } else if (e.direction == Direction::kBoardToBridge && e.name == "CTS") {
          if (e.on && cts_first_ < 0) cts_first_ = e.time;
          if (e.on && cts_on_at_ < 0) cts_on_at_ = e.time;
          if (!e.on && cts_on_at_ >= 0) {
            s_.cts_up.push_back({cts_on_at_, e.time}), cts_on_at_ = -1;
            if (!log_.key || e.time < *log_.key) s_.cts_drops.push_back(e.time);
          }
        }
        break;
      case Event::Kind::kError:
        ++s_.line_errors[IsBoardSide(e.direction) ? 1 : 0];
        s_.red[i] = 1;
        Mark(Mark::Kind::kLineError, i);
        break;
      case Event::Kind::kDevice:
        s_.red[i] = e.name == "gone";
        Mark(e.name == "gone" ? Mark::Kind::kDeviceGone : Mark::Kind::kDeviceBack, i);
        break;
      case Event::Kind::kSettings:
        if (e.com == 1 && !player_line_known) s_.player_line = e.settings, player_line_known = true;
        break;
    }
  }
  if (awaiting_ != SIZE_MAX && s_.length - events_[awaiting_].time >= kReadyWait &&
      (!log_.key || *log_.key - events_[awaiting_].time >= kReadyWait)) {
    ++s_.unanswered;
    Mark(Mark::Kind::kUnanswered, awaiting_);
  }
  if (dtr_off_at_ >= 0) s_.dtr_low.push_back({dtr_off_at_, INT64_MAX});
  if (cts_on_at_ >= 0) s_.cts_up.push_back({cts_on_at_, INT64_MAX});
  if (log_.key) s_.length = std::max(s_.length, *log_.key);
  std::stable_sort(s_.marks.begin(), s_.marks.end(),
                   [](const struct Mark& a, const struct Mark& b) { return a.time < b.time; });

  std::vector<Micros> waits;
  for (size_t i = 0; i < s_.exchanges.size(); ++i) {
    const Exchange& x = s_.exchanges[i];
    if (!x.answered) continue;
    waits.push_back(x.Wait());
    if (s_.longest_exchange == SIZE_MAX || x.Wait() > s_.exchanges[s_.longest_exchange].Wait()) {
      s_.longest_exchange = i;
    }
  }
  s_.answered = waits.size();
  s_.median = NearestRank(waits, 0.5);
  s_.p90 = NearestRank(waits, 0.9);
  s_.longest = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  Phases();
}

void Reader::Bytes(size_t i) {
  const Event& e = events_[i];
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
        s_.red[i] = 1;
        ++s_.an;
        Mark(Mark::Kind::kAn, i);
      }
      break;
    case Direction::kPlayerToBridge:
      FromPlayer(i);
      break;
    case Direction::kBridgeToPlayer:
      ToPlayer(i);
      break;
  }
}

void Reader::FromPlayer(size_t i) {
  const Event& e = events_[i];
  s_.player_bytes += e.bytes.size();
  awaiting_ = SIZE_MAX;
  if (s_.running < 0) last_power_up_ = e.time;
  if (!IsWellFormedAnswer(s_.player, e.bytes)) ++s_.malformed_answers;
  if (IsGarbledAnswer(s_.player, e.bytes)) {
    s_.red[i] = 1;
    Mark(Mark::Kind::kGarbledAnswer, i);
  }
  AnswerKind answer = ClassifyAnswer(s_.player, e.bytes);
  if (answer == AnswerKind::kSuccess) ++s_.good_answers;
  if (answer == AnswerKind::kFailure) {
    s_.red[i] = 1;
    ++s_.failure_answers;
    Mark(Mark::Kind::kFailureAnswer, i);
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

void Reader::ToPlayer(size_t i) {
  const Event& e = events_[i];
  ++s_.commands;
  if (s_.running < 0) {
    if (IsPowerUpCommand(s_.player, e.bytes)) {
      last_power_up_ = e.time;
    } else {
      s_.running = e.time;
    }
  }
  // A command that expects an answer, with nothing back before the next
  // one the bridge sent after its wait ran out: the answer went missing.
  if (awaiting_ != SIZE_MAX && e.time - events_[awaiting_].time >= kReadyWait) {
    ++s_.unanswered;
    Mark(Mark::Kind::kUnanswered, awaiting_);
  }
  awaiting_ = ExpectsAnswer(s_.player, e.bytes) ? i : SIZE_MAX;
  if (retrying_ && retry_copy_.compare(retry_pos_, e.bytes.size(), e.bytes) == 0) {
    if (retry_pos_ == 0) {
      ++s_.resends;
      Mark(Mark::Kind::kResend, i);
    }
    s_.red[i] = 1;
    s_.resend[i] = 1;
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
void Reader::Phases() {
  Micros end = s_.length;
  Micros stop = log_.key ? *log_.key : end;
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
  if (log_.key) s_.phases.push_back({*log_.key, end, "shut-down"});
}

}  // namespace

SessionStats ReadSession(const WireLog& log) {
  SessionStats stats;
  Reader(log, &stats).Run();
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
                static_cast<double>(s.length) / 1e6, s.exchanges.size(), s.answered, s.resends,
                s.line_errors[0] + s.line_errors[1]);
  lines.push_back(text);
  if (s.answered) {
    const Exchange& x = s.exchanges[s.longest_exchange];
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
