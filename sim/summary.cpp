/*
 * Builds the closing text of a run: FormatSummary for a Session, whose bridge status and both
 * peers are at hand, and FormatDeviceSummary for a DeviceSession, where the board or the player
 * may be absent. Both join blocks made by the same helpers: traffic counted from the wire logs,
 * the player's state, the expectations, the reply times and the result line. A Tally carries the
 * counts from Expectations to Result, so Expectations has to run first. In the logs kFromPeer
 * marks what the board or player sent, kToPeer what the bridge sent to it.
 */
#include "sim/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/uart_regs.h"
#include "record/findings.h"
#include "sim/printable.h"

namespace vantor::sim {

namespace {

// The widest expectation label, "not reached", and a blank after it.
constexpr size_t kLabelWidth = 12;
// Late replies listed one by one; the rest are counted.
constexpr size_t kLateShown = 5;

// Only the bit rate is read from the format; the 8N1 is fixed text.
std::string FormatText(const FrameFormat& f) { return std::to_string(f.bit_rate) + " 8N1"; }

// Picks one direction out of the log, in log order. Bytes received with errors are kept, and so
// are zero bytes, so the size of the result is the number of frames logged that way.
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
  // True once the current line holds a byte other than NUL or LF. "A\r\n\r\nB" counts as 1: the
  // second CR ends a line with only an LF in it, and B has no CR yet.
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
    // The log holds what the peer sent, so what the PC makes of it is worked out from the two
    // formats. A frame the PC would not detect at all is left out rather than counted as damaged.
    if (r.kind != WireRecord::Kind::kFromPeer || !machine::FrameDetected(r.value, peer, pc)) continue;
    uint8_t errors = 0;
    machine::DecodeFrame(r.value, peer, pc, &errors);
    // A frame with both errors counts once.
    if (errors & (UART_LSR_FE | UART_LSR_PE)) ++n;
  }
  return n;
}

// Every line gets the prefix, empty ones too, and the last ends in a newline even if the text did
// not: "a\n\nb" indented by two blanks gives "  a\n  \n  b\n". Empty text stays empty.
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

// Gives one entry for each answered message, in the order of the replies, so the result can be
// shorter than the list of messages. The time runs from the end of the message, while the entry's
// sent_at is its start: a message sent from 2.000 s to 2.010 s and answered at 2.050 s counts as
// 0.040 s.
std::vector<ReplyTime> ReplyTimes(const Board& board) {
  std::vector<ReplyTime> times;
  const auto& messages = board.messages();
  std::vector<bool> answered(messages.size(), false);
  for (const Board::Reply& reply : board.replies()) {
    // A negative index marks a reply that belongs to no message; it must be skipped before the
    // index is made unsigned.
    if (reply.message < 0) continue;
    size_t i = static_cast<size_t>(reply.message);
    // Only the first listed reply to a message is timed; a further one would add a second, longer
    // sample for the same message.
    if (answered[i]) continue;
    answered[i] = true;
    double seconds = static_cast<double>(reply.time - board.MessageEnd(messages[i])) / 1e9;
    times.push_back({seconds, messages[i].text, static_cast<double>(messages[i].start) / 1e9, reply.text});
  }
  return times;
}

namespace {

std::string Keywords(const SessionConfig& config) {
  std::string keywords;
  for (const std::string& k : config.keywords) keywords += (keywords.empty() ? "" : " ") + k;
  return keywords;
}

// What crossed the board's line: its messages, the replies by kind.
std::string BoardTraffic(const Board& board, const std::vector<WireRecord>& log) {
  std::string out;
  std::string board_sent = Bytes(log, WireRecord::Kind::kFromPeer);
  std::string board_got = Bytes(log, WireRecord::Kind::kToPeer);
  // The map sorts by reply text, so the order of the kinds does not depend on arrival: replies B,
  // A, B are listed as "A 1, B 2".
  std::map<std::string, int> tally;
  for (const Board::Reply& r : board.replies()) ++tally[r.text];
  std::string kinds;
  for (const auto& [text, count] : tally) {
    kinds += (kinds.empty() ? "" : ", ") + Printable(text) + " " + std::to_string(count);
  }
  out += "  board>bridge   " + Count(board.messages().size(), "message", "messages") + ", " +
         Count(board_sent.size(), "byte", "bytes") + "\n";
  out += "  bridge>board   " + Count(board.replies().size(), "reply", "replies") +
         (kinds.empty() ? "" : " (" + kinds + ")") + ", " + Count(board_got.size(), "byte", "bytes") + "\n";
  if (board.held_for_dtr()) {
    out += "  the board held " + Count(board.held_for_dtr(), "message", "messages") + " until the bridge raised DTR\n";
  }
  if (board.line_errors()) {
    out += "  the board received " + std::to_string(board.line_errors()) + " frames with line errors\n";
  }
  return out;
}

// What crossed the player's line: commands and answers, a Sony's by byte.
std::string PlayerTraffic(PlayerKind kind, const std::vector<WireRecord>& log) {
  std::string out;
  std::string to_player = Bytes(log, WireRecord::Kind::kToPeer);
  std::string from_player = Bytes(log, WireRecord::Kind::kFromPeer);
  // The Sony protocol has no line ends, so each byte sent to the player is counted as a command
  // byte. The other players' traffic is counted in lines ended by CR.
  if (kind == PlayerKind::kSony) {
    int acks = 0, naks = 0, completions = 0, errors = 0;
    for (char c : from_player) {
      // Each comparison adds 1 or 0. The four counts can add up to less than the byte total, since
      // the digits of an address answer are none of these kinds: 00042 adds five bytes and leaves
      // all four counts as they were.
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
  return out;
}

std::string PlayerState(const Player& player, const Disc& disc) {
  return std::string("player: ") + player.Name() + " with the " + disc.name + " disc, final state:\n" +
         Indent(player.Describe(), "  ");
}

// Expectations only adds to these counts, so each summary starts with a fresh Tally.
struct Tally {
  int held = 0, failed = 0, not_reached = 0;
};

// Every listed expectation counts, in one column of labels; then the
// replies that came late.
std::string Expectations(const std::vector<Outcome>& outcomes, const std::vector<LateReply>& late, Tally* tally) {
  std::string out = "expectations:\n";
  for (const Outcome& o : outcomes) {
    const char* state = "held";
    switch (o.state) {
      case Outcome::State::kHeld: ++tally->held; break;
      case Outcome::State::kFailed: ++tally->failed; state = "FAILED"; break;
      case Outcome::State::kNotReached: ++tally->not_reached; state = "not reached"; break;
    }
    std::string label = state;
    // Pads with blanks up to the column width: "held" gets eight. A label longer than the width
    // would be cut here, so kLabelWidth has to grow with any longer label.
    label.resize(kLabelWidth, ' ');
    out += "  " + label + " line " + std::to_string(o.line) + ": " + o.step + ": " + o.detail + "\n";
  }
  if (outcomes.empty()) out += "  (the scenario holds none)\n";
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
    // With seven late replies, five are listed and this line says "and 2 more".
    if (late.size() > kLateShown) out += "  and " + std::to_string(late.size() - kLateShown) + " more\n";
  }
  return out;
}

std::string ReplyTimesText(const Board& board) {
  std::vector<ReplyTime> times = ReplyTimes(board);
  // Returning here also protects the code below, which takes the address of the first entry.
  if (times.empty()) return "board message to reply: no message was answered\n";
  std::vector<double> seconds;
  const ReplyTime* longest = &times[0];
  for (const ReplyTime& t : times) {
    seconds.push_back(t.seconds);
    // Points into times, which therefore must not change before the text is built. Of equally long
    // times the first is kept.
    if (t.seconds > longest->seconds) longest = &t;
  }
  return "board message to reply: " + Count(times.size(), "message answered", "messages answered") + "; median " +
         Seconds3(NearestRank(seconds, 0.5)) + " s, 90th percentile " + Seconds3(NearestRank(seconds, 0.9)) +
         " s, longest " + Seconds3(longest->seconds) + " s\n" + "longest board message to reply: " +
         Seconds3(longest->seconds) + " s (\"" + Printable(longest->message) + "\" sent at " +
         Seconds3(longest->sent_at) + " s, answered \"" + Printable(longest->reply) + "\")\n";
}

// An empty scenario gets its own wording, so it can't be mistaken for one where everything held.
// With 3 held and 1 failed the line reads "3 of 4 expectations held, 1 FAILED"; counts of zero are
// left out after the first.
std::string Result(const Tally& t) {
  int listed = t.held + t.failed + t.not_reached;
  if (listed == 0) return "result: no expectations\n";
  std::string out = "result: " + std::to_string(t.held) + " of " + std::to_string(listed) + " expectations held";
  if (t.failed) out += ", " + std::to_string(t.failed) + " FAILED";
  if (t.not_reached) out += ", " + std::to_string(t.not_reached) + " not reached";
  return out + "\n";
}

// What went wrong and what to try, as vantor-timeline reads the log.
std::string Findings(const std::string& log_text) {
  record::WireLog log;
  std::string error;
  // A log that can't be read ends up as "none" too, but with the reason in parentheses, which
  // tells it apart from a log that was read and showed no problem.
  if (!record::ReadWireLog(log_text, "the session's wire log", &log, &error)) return "findings: none (" + error + ")\n";
  std::vector<record::Finding> findings = record::FindProblems(log, record::ReadSession(log));
  std::string out = findings.empty() ? "findings: none\n" : "findings:\n";
  for (const record::Finding& f : findings) out += "  - " + f.title + ": " + f.evidence + ".\n    try: " + f.fix + ".\n";
  return out;
}

// The leading newline sets the title apart from console text printed before it.
constexpr const char* kTitle = "\n======================== vantor-sim summary ========================\n";

}  // namespace

std::string FormatSummary(Session& session, const std::string& scenario_label) {
  std::string out;
  const BridgeSetup& setup = session.setup();
  out += kTitle;
  out += "scenario: " + scenario_label + "; game: " + session.game().name + "; bridge keywords: " +
         Keywords(session.config()) + "\n";
  std::string ended = Seconds3(static_cast<double>(session.bridge_end()) / 1e9);
  // Tests whether there is a status, not its value: an exit status of 0 is printed here as well.
  if (session.bridge_status()) {
    out += "bridge exit status: " + std::to_string(*session.bridge_status()) + " (ended at " + ended + " s)\n";
  } else {
    out += "bridge exit status: none (BridgeMain returned at " + ended + " s)\n";
  }

  out += "board cable, COM2 (9600 8N1 both ends):\n";
  out += BoardTraffic(session.board(), session.board_link().log());

  const auto& player_log = session.player_link().log();
  // The two ends can run at different rates. Both formats are used again below, to work out which
  // of the player's frames the bridge would receive damaged.
  FrameFormat bridge_format = Format8N1(setup.bit_rate);
  FrameFormat player_format = Format8N1(session.player_rate());
  out += "player cable, COM1 (bridge at " + FormatText(bridge_format) + ", player at " + FormatText(player_format) +
         (bridge_format == player_format ? "" : ": the rates differ") + "):\n";
  out += PlayerTraffic(setup.player, player_log);
  int errors_at_pc = ErrorsAtPc(player_log, player_format, bridge_format);
  if (errors_at_pc) {
    out += "  " + std::to_string(errors_at_pc) +
           " of the player's frames reached the bridge with framing or parity errors\n";
  }
  out += PlayerState(session.player(), setup.disc);

  Tally tally;
  out += Expectations(session.outcomes(), session.late_replies(), &tally);
  out += ReplyTimesText(session.board());
  out += Result(tally);
  return out;
}

std::string FormatDeviceSummary(const DeviceSession& session, const std::string& scenario_label,
                                const std::string& log_text) {
  std::string out;
  const BridgeSetup& setup = session.setup();
  // Either peer may be null when the run does not emulate it. The link pointers are used only
  // after the check of their own peer, and new code has to keep to that.
  const Board* board = session.board();
  const Player* player = session.player();
  const DeviceLink* board_link = session.board_link();
  const DeviceLink* player_link = session.player_link();
  out += kTitle;
  out += "scenario: " + scenario_label + "; game: " + session.game().name + "; bridge keywords: " +
         Keywords(session.config()) + "\n";
  std::string peers;
  if (board) peers = "the board on " + board_link->name();
  if (player) peers += std::string(board ? ", " : "") + "the player on " + player_link->name();
  // With both peers emulated no clause is added here. With only the board emulated, the text names
  // the real player at COM1.
  out += "on devices: " + peers + ", the bridge at the far end" +
         (!board   ? " with the real board at its COM2"
          : !player ? " with the real player at its COM1"
                    : "") +
         " (its exit status is not on the wire)\n";
  out += "the run ended at " + Seconds3(static_cast<double>(session.end()) / 1e9) + " s (" + session.end_reason() +
         ")\n";
  if (!session.device_failure().empty()) out += session.device_failure() + "\n";

  if (board) {
    out += "board on " + board_link->name() + " (" + FormatText(board_link->format()) + "):\n";
    out += BoardTraffic(*board, board_link->log());
    // Silence is worth a line only if the board sent something to answer.
    if (!board->messages().empty() && board->replies().empty()) {
      out += "  the bridge never replied on " + board_link->name() + ": nothing answered the board's " +
             Count(board->messages().size(), "message", "messages") + "\n";
    }
  }
  if (player) {
    const auto& log = player_link->log();
    out += "player on " + player_link->name() + " (" + FormatText(player_link->format()) +
           (session.player_rate() == setup.bit_rate ? "" : ", the keywords' rate is " +
                                                               FormatText(Format8N1(setup.bit_rate))) +
           "):\n";
    out += PlayerTraffic(setup.player, log);
    // Looks at the log rather than at commands taken, so even one damaged byte counts as something
    // sent.
    if (Bytes(log, WireRecord::Kind::kToPeer).empty()) {
      out += "  the bridge sent nothing on " + player_link->name() + "\n";
    }
    int errors = 0;
    // Here the errors are read from the record itself, not worked out from two formats as in
    // ErrorsAtPc, and the direction is the opposite one: from the bridge to the player. A frame
    // with both errors still adds 1.
    for (const WireRecord& r : log) errors += r.kind == WireRecord::Kind::kToPeer && (r.errors & (UART_LSR_FE | UART_LSR_PE));
    if (errors) {
      out += "  " + std::to_string(errors) + " of the bridge's frames reached the player with framing or parity errors\n";
    }
    out += PlayerState(*player, setup.disc);
  }

  Tally tally;
  out += Expectations(session.outcomes(), session.late_replies(), &tally);
  if (board) out += ReplyTimesText(*board);
  out += Findings(log_text);
  out += Result(tally);
  // Repeated after the result line, because every expectation may have held although the device
  // failed.
  if (!session.device_failure().empty()) out += "the run is not a success: " + session.device_failure() + "\n";
  return out;
}

}  // namespace vantor::sim
