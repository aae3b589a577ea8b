#include "sim/summary.h"

#include <cstdio>
#include <map>

#include "platform/uart_regs.h"
#include "sim/printable.h"
#include "sim/wire_log.h"

namespace vantor::sim {

namespace {

std::string FormatText(const FrameFormat& f) {
  char text[32];
  std::snprintf(text, sizeof text, "%u 8N1", static_cast<unsigned>(f.bit_rate));
  return text;
}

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

std::optional<Longest> LongestReply(Board& board) {
  std::optional<Longest> longest;
  const auto& messages = board.messages();
  const auto& replies = board.replies();
  Nanos frame = board.link().format().FrameTime();
  size_t r = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    Nanos end = messages[i].start + static_cast<Nanos>(messages[i].text.size() + 1) * frame;
    Nanos next = i + 1 < messages.size() ? messages[i + 1].start : INT64_MAX;
    while (r < replies.size() && replies[r].time < end) ++r;
    if (r < replies.size() && replies[r].time <= next) {
      double seconds = static_cast<double>(replies[r].time - end) / 1e9;
      if (!longest || seconds > longest->seconds) {
        longest = Longest{seconds, messages[i].text, static_cast<double>(messages[i].start) / 1e9, replies[r].text};
      }
    }
  }
  return longest;
}

std::string SessionWireLog(Session& session) {
  FrameFormat board_format = Format8N1(Board::kBitRate);
  std::vector<CableTraffic> cables = {
      {&session.board_link().log(), "bridge>board", "board>bridge", board_format, board_format},
      {&session.player_link().log(), "bridge>player", "player>bridge", Format8N1(session.setup().bit_rate),
       Format8N1(session.player_rate())},
  };
  return FormatWireLog(cables);
}

std::string FormatSummary(Session& session, const std::string& scenario_label) {
  std::string out;
  char line[512];
  const BridgeSetup& setup = session.setup();
  std::string keywords;
  for (const std::string& k : session.config().keywords) keywords += (keywords.empty() ? "" : " ") + k;

  out += "\n======================== vantor-sim summary ========================\n";
  std::snprintf(line, sizeof line, "scenario: %s; game: %s; bridge keywords: %s\n", scenario_label.c_str(),
                session.game().name, keywords.c_str());
  out += line;
  if (session.bridge_status()) {
    std::snprintf(line, sizeof line, "bridge exit status: %d (ended at %.3f s)\n", *session.bridge_status(),
                  static_cast<double>(session.bridge_end()) / 1e9);
  } else {
    std::snprintf(line, sizeof line, "bridge exit status: none (BridgeMain returned at %.3f s)\n",
                  static_cast<double>(session.bridge_end()) / 1e9);
  }
  out += line;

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
  std::snprintf(line, sizeof line, "  board>bridge   %s, %s\n",
                Count(session.board().messages().size(), "message", "messages").c_str(),
                Count(board_sent.size(), "byte", "bytes").c_str());
  out += line;
  std::snprintf(line, sizeof line, "  bridge>board   %s%s%s%s, %s\n",
                Count(session.board().replies().size(), "reply", "replies").c_str(), kinds.empty() ? "" : " (",
                kinds.c_str(), kinds.empty() ? "" : ")", Count(board_got.size(), "byte", "bytes").c_str());
  out += line;
  if (session.board().held_for_dtr()) {
    std::snprintf(line, sizeof line, "  the board held %d messages until the bridge raised DTR\n",
                  session.board().held_for_dtr());
    out += line;
  }
  if (session.board().line_errors()) {
    std::snprintf(line, sizeof line, "  the board received %d frames with line errors\n", session.board().line_errors());
    out += line;
  }

  // The player's cable.
  const auto& player_log = session.player_link().log();
  std::string to_player = Bytes(player_log, WireRecord::Kind::kToPeer);
  std::string from_player = Bytes(player_log, WireRecord::Kind::kFromPeer);
  FrameFormat bridge_format = Format8N1(setup.bit_rate);
  FrameFormat player_format = Format8N1(session.player_rate());
  std::snprintf(line, sizeof line, "player cable, COM1 (bridge at %s, player at %s%s):\n", FormatText(bridge_format).c_str(),
                FormatText(player_format).c_str(), bridge_format == player_format ? "" : ": the rates differ");
  out += line;
  if (setup.player == PlayerKind::kSony) {
    int acks = 0, naks = 0, completions = 0, errors = 0;
    for (char c : from_player) {
      acks += c == 0x0A;
      naks += c == 0x0B;
      completions += c == 0x01;
      errors += c == 0x02;
    }
    std::snprintf(line, sizeof line, "  bridge>player  %s\n",
                  Count(to_player.size(), "command byte", "command bytes").c_str());
    out += line;
    std::snprintf(line, sizeof line, "  player>bridge  %s (ACK %d, NAK %d, completion %d, error %d)\n",
                  Count(from_player.size(), "byte", "bytes").c_str(), acks, naks, completions, errors);
  } else {
    std::snprintf(line, sizeof line, "  bridge>player  %s, %s\n", Count(Lines(to_player), "command", "commands").c_str(),
                  Count(to_player.size(), "byte", "bytes").c_str());
    out += line;
    std::snprintf(line, sizeof line, "  player>bridge  %s, %s\n", Count(Lines(from_player), "answer", "answers").c_str(),
                  Count(from_player.size(), "byte", "bytes").c_str());
  }
  out += line;
  int errors_at_pc = ErrorsAtPc(player_log, player_format, bridge_format);
  if (errors_at_pc) {
    std::snprintf(line, sizeof line, "  %d of the player's frames reached the bridge with framing or parity errors\n",
                  errors_at_pc);
    out += line;
  }

  std::snprintf(line, sizeof line, "player: %s with the %s disc, final state:\n", session.player().Name(),
                setup.disc.name);
  out += line;
  out += Indent(session.player().Describe(), "  ");

  out += "expectations:\n";
  int counted = 0, failed = 0;
  for (const Outcome& o : session.outcomes()) {
    const char* state = o.state == Outcome::State::kHeld     ? "held    "
                        : o.state == Outcome::State::kFailed ? "FAILED  "
                                                             : "not reached";
    if (o.counts) {
      ++counted;
      if (o.state != Outcome::State::kHeld) ++failed;
    }
    std::snprintf(line, sizeof line, "  %s line %d: %s: %s\n", state, o.line, o.step.c_str(), o.detail.c_str());
    out += line;
  }
  if (session.outcomes().empty()) out += "  (the scenario holds none)\n";

  std::optional<Longest> longest = LongestReply(session.board());
  if (longest) {
    std::snprintf(line, sizeof line, "longest board message to reply: %.3f s (\"%s\" sent at %.3f s, answered \"%s\")\n",
                  longest->seconds, Printable(longest->message).c_str(), longest->sent_at,
                  Printable(longest->reply).c_str());
  } else {
    std::snprintf(line, sizeof line, "longest board message to reply: no message was answered\n");
  }
  out += line;
  if (failed == 0) {
    std::snprintf(line, sizeof line, "result: %s\n",
                  counted == 0 ? "no expectations" : (std::to_string(counted) + " of " + std::to_string(counted) +
                                                      " expectations held").c_str());
  } else {
    std::snprintf(line, sizeof line, "result: %d of %d expectations FAILED\n", failed, counted);
  }
  out += line;
  return out;
}

}  // namespace vantor::sim
