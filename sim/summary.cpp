#include "sim/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/uart_regs.h"
#include "sim/printable.h"

namespace vantor::sim {

namespace {

// The widest expectation label, "not reached", and a blank after it.
constexpr size_t kLabelWidth = 12;
// Late replies listed one by one; the rest are counted.
constexpr size_t kLateShown = 5;

std::string FormatText(const FrameFormat& f) { return std::to_string(f.bit_rate) + " 8N1"; }

std::string Bytes(const std::vector<WireRecord>& log, WireRecord::Kind kind) {
  std::string bytes;
  for (const WireRecord& r : log) {
    if (r.kind == kind) bytes += static_cast<char>(r.value);
  }
  return bytes;
}

// Lines ended by CR, leaving out empty ones.
int Lines(const std::string& bytes) {
  int n = 0;
  bool any = false;
  for (char c : bytes) {
    if (c == '\r') {
      if (any) ++n;
      any = false;
    } else if (c != '\0' && c != '\n') {
      any = true;
    }
  }
  return n;
}

// How many of the peer's frames reached the PC with a framing or parity error.
int ErrorsAtPc(const std::vector<WireRecord>& log, const FrameFormat& peer, const FrameFormat& pc) {
  int n = 0;
  for (const WireRecord& r : log) {
    if (r.kind != WireRecord::Kind::kFromPeer || !machine::FrameDetected(r.value, peer, pc)) continue;
    uint8_t errors = 0;
    machine::DecodeFrame(r.value, peer, pc, &errors);
    if (errors & (UART_LSR_FE | UART_LSR_PE)) ++n;
  }
  return n;
}

std::string Indent(const std::string& text, const char* by) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += by + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// "1 reply", "2 replies".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<ReplyTime> ReplyTimes(const Board& board) {
  std::vector<ReplyTime> times;
  const auto& messages = board.messages();
  std::vector<bool> answered(messages.size(), false);
  for (const Board::Reply& reply : board.replies()) {
    if (reply.message < 0) continue;
    size_t i = static_cast<size_t>(reply.message);
    if (answered[i]) continue;
    answered[i] = true;
    double seconds = static_cast<double>(reply.time - board.MessageEnd(messages[i])) / 1e9;
    times.push_back({seconds, messages[i].text, static_cast<double>(messages[i].start) / 1e9, reply.text});
  }
  return times;
}

std::string FormatSummary(Session& session, const std::string& scenario_label) {
  std::string out;
  const BridgeSetup& setup = session.setup();
  std::string keywords;
  for (const std::string& k : session.config().keywords) keywords += (keywords.empty() ? "" : " ") + k;

  out += "\n======================== vantor-sim summary ========================\n";
  out += "scenario: " + scenario_label + "; game: " + session.game().name + "; bridge keywords: " + keywords + "\n";
  std::string ended = Seconds3(static_cast<double>(session.bridge_end()) / 1e9);
  if (session.bridge_status()) {
    out += "bridge exit status: " + std::to_string(*session.bridge_status()) + " (ended at " + ended + " s)\n";
  } else {
    out += "bridge exit status: none (BridgeMain returned at " + ended + " s)\n";
  }

  // The board's cable.
  const auto& board_log = session.board_link().log();
  std::string board_sent = Bytes(board_log, WireRecord::Kind::kFromPeer);
  std::string board_got = Bytes(board_log, WireRecord::Kind::kToPeer);
  std::map<std::string, int> tally;
  for (const Board::Reply& r : session.board().replies()) ++tally[r.text];
  std::string kinds;
  for (const auto& [text, count] : tally) {
    kinds += (kinds.empty() ? "" : ", ") + Printable(text) + " " + std::to_string(count);
  }
  out += "board cable, COM2 (9600 8N1 both ends):\n";
  out += "  board>bridge   " + Count(session.board().messages().size(), "message", "messages") + ", " +
         Count(board_sent.size(), "byte", "bytes") + "\n";
  out += "  bridge>board   " + Count(session.board().replies().size(), "reply", "replies") +
         (kinds.empty() ? "" : " (" + kinds + ")") + ", " + Count(board_got.size(), "byte", "bytes") + "\n";
  if (session.board().held_for_dtr()) {
    out += "  the board held " + std::to_string(session.board().held_for_dtr()) +
           " messages until the bridge raised DTR\n";
  }
  if (session.board().line_errors()) {
    out += "  the board received " + std::to_string(session.board().line_errors()) + " frames with line errors\n";
  }

  // The player's cable.
  const auto& player_log = session.player_link().log();
  std::string to_player = Bytes(player_log, WireRecord::Kind::kToPeer);
  std::string from_player = Bytes(player_log, WireRecord::Kind::kFromPeer);
  FrameFormat bridge_format = Format8N1(setup.bit_rate);
  FrameFormat player_format = Format8N1(session.player_rate());
  out += "player cable, COM1 (bridge at " + FormatText(bridge_format) + ", player at " + FormatText(player_format) +
         (bridge_format == player_format ? "" : ": the rates differ") + "):\n";
  if (setup.player == PlayerKind::kSony) {
    int acks = 0, naks = 0, completions = 0, errors = 0;
    for (char c : from_player) {
      acks += c == 0x0A;
      naks += c == 0x0B;
      completions += c == 0x01;
      errors += c == 0x02;
    }
    out += "  bridge>player  " + Count(to_player.size(), "command byte", "command bytes") + "\n";
    out += "  player>bridge  " + Count(from_player.size(), "byte", "bytes") + " (ACK " + std::to_string(acks) +
           ", NAK " + std::to_string(naks) + ", completion " + std::to_string(completions) + ", error " +
           std::to_string(errors) + ")\n";
  } else {
    out += "  bridge>player  " + Count(Lines(to_player), "command", "commands") + ", " +
           Count(to_player.size(), "byte", "bytes") + "\n";
    out += "  player>bridge  " + Count(Lines(from_player), "answer", "answers") + ", " +
           Count(from_player.size(), "byte", "bytes") + "\n";
  }
  int errors_at_pc = ErrorsAtPc(player_log, player_format, bridge_format);
  if (errors_at_pc) {
    out += "  " + std::to_string(errors_at_pc) +
           " of the player's frames reached the bridge with framing or parity errors\n";
  }

  out += std::string("player: ") + session.player().Name() + " with the " + setup.disc.name + " disc, final state:\n";
  out += Indent(session.player().Describe(), "  ");

  // Every listed expectation counts, in one column of labels.
  out += "expectations:\n";
  int held = 0, failed = 0, not_reached = 0;
  for (const Outcome& o : session.outcomes()) {
    const char* state = "held";
    switch (o.state) {
      case Outcome::State::kHeld: ++held; break;
      case Outcome::State::kFailed: ++failed; state = "FAILED"; break;
      case Outcome::State::kNotReached: ++not_reached; state = "not reached"; break;
    }
    std::string label = state;
    label.resize(kLabelWidth, ' ');
    out += "  " + label + " line " + std::to_string(o.line) + ": " + o.step + ": " + o.detail + "\n";
  }
  if (session.outcomes().empty()) out += "  (the scenario holds none)\n";

  const std::vector<LateReply>& late = session.late_replies();
  if (!late.empty()) {
    out += Count(late.size(), "reply", "replies") + " came late, after the wait for it had ended:\n";
    for (size_t i = 0; i < late.size() && i < kLateShown; ++i) {
      const LateReply& l = late[i];
      out += "  \"" + Printable(l.reply) + "\" at " + Seconds3(static_cast<double>(l.time) / 1e9) + " s, to " +
             (l.message.empty() ? std::string("no message")
                                : "\"" + Printable(l.message) + "\" sent at " +
                                      Seconds3(static_cast<double>(l.sent_at) / 1e9) + " s") +
             "\n";
    }
    if (late.size() > kLateShown) out += "  and " + std::to_string(late.size() - kLateShown) + " more\n";
  }

  std::vector<ReplyTime> times = ReplyTimes(session.board());
  if (times.empty()) {
    out += "board message to reply: no message was answered\n";
  } else {
    std::vector<double> seconds;
    const ReplyTime* longest = &times[0];
    for (const ReplyTime& t : times) {
      seconds.push_back(t.seconds);
      if (t.seconds > longest->seconds) longest = &t;
    }
    out += "board message to reply: " + Count(times.size(), "message answered", "messages answered") + "; median " +
           Seconds3(NearestRank(seconds, 0.5)) + " s, 90th percentile " + Seconds3(NearestRank(seconds, 0.9)) +
           " s, longest " + Seconds3(longest->seconds) + " s\n";
    out += "longest board message to reply: " + Seconds3(longest->seconds) + " s (\"" +
           Printable(longest->message) + "\" sent at " + Seconds3(longest->sent_at) + " s, answered \"" +
           Printable(longest->reply) + "\")\n";
  }

  int listed = held + failed + not_reached;
  if (listed == 0) {
    out += "result: no expectations\n";
  } else {
    out += "result: " + std::to_string(held) + " of " + std::to_string(listed) + " expectations held";
    if (failed) out += ", " + std::to_string(failed) + " FAILED";
    if (not_reached) out += ", " + std::to_string(not_reached) + " not reached";
    out += "\n";
  }
  return out;
}

}  // namespace vantor::sim
