/*
 * Turns the counts and times of a session into findings, each with a title, the evidence for it
 * and a remedy. The checks append to one shared vector, and FindProblems runs them in an order
 * that lets a broad cause silence its consequences. Swapped ports leave only the check for lost
 * devices, and a finding about the player's line or its silence skips the checks for noise and
 * failures. The result is sorted by the numeric value of the finding kinds, so the order of that
 * enum is also the order of the result.
 */
#include "record/findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantor::record {

namespace {

// A reply later than this is late: a search across the whole disc takes
// about two seconds.
constexpr Micros kLateReply = 3000000;
// The player is taken to have stopped answering after this many commands,
// over at least this long, with nothing back.
constexpr size_t kStoppedCommands = 3;
constexpr Micros kStoppedTime = 10000000;

// Micros are millionths of a second: 1500000 gives "1.500 s".
std::string Seconds(Micros t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(t) / 1e6);
  return text;
}

// Zero takes the plural, as in "0 commands". Callers may put the verb in both forms, so that "1
// answer was" and "2 answers were" agree.
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const Mark* FirstMark(const SessionStats& s, Mark::Kind kind) {
  // A negative time marks a kind that never occurred. The pointer returned leads into `s` and is
  // good only as long as `s` lives.
  const Mark& m = s.first_marks[static_cast<int>(kind)];
  return m.time < 0 ? nullptr : &m;
}

std::string PlayerKeyword(PlayerKind player) {
  switch (player) {
    case PlayerKind::kPhilips: return "PHILIPS";
    case PlayerKind::kPhilipsOld: return "PHILIPS_OLD";
    case PlayerKind::kPioneer: return "PIONEER";
    case PlayerKind::kSony: return "SONY";
    case PlayerKind::kUnknown: break;
  }
  return "none";
}

// The board's cable on COM1 and the player's on COM2: the board's messages
// arrive where the player's answers belong, or the other way round. Each
// needs two, and more than what came in of the port's own language.
bool PortsSwapped(const SessionStats& s, std::vector<Finding>* out) {
  const SessionStats::Arrivals& com1 = s.arrivals[0];
  const SessionStats::Arrivals& com2 = s.arrivals[1];
  // Three board messages against one answer on COM1 count as a swap; two against two do not, since
  // the port's own language is then as common. Evidence on either port is enough.
  bool board_on_com1 = com1.board >= 2 && com1.board > com1.answers;
  bool player_on_com2 = com2.answers >= 2 && com2.answers > com2.board;
  if (!board_on_com1 && !player_on_com2) return false;
  std::vector<std::string> seen;
  if (board_on_com1) {
    std::string kinds;
    for (const std::string& k : com1.kinds) kinds += (kinds.empty() ? "" : ", ") + k;
    seen.push_back(Count(com1.board, "board message", "board messages") + " (" + kinds +
                   ") came in on COM1, the player's port, the first at " + Seconds(com1.first_board));
  }
  if (player_on_com2) {
    seen.push_back(Count(com2.answers, "answer", "answers") + " of a " + PlayerKindName(s.player) +
                   " player came in on COM2, the board's port, the first at " + Seconds(com2.first_answer));
  }
  // Each port that shows the swap adds one sentence, so there are one or two to join here.
  out->push_back({Finding::Kind::kPortsSwapped, "the ports look swapped",
                  seen.size() == 2 ? seen[0] + "; " + seen[1] : seen[0],
                  "exchange VANTOR_COM1 and VANTOR_COM2 (or --player and --board): the player's cable goes on "
                  "COM1, the board's on COM2"});
  return true;
}

void PlayerLine(const SessionStats& s, std::vector<Finding>* out) {
  size_t errors = s.line_errors[0];
  // Bytes came back but held no valid answer, which fits a wrong rate. A session with an AN is
  // left to the later checks, unless the line also had errors.
  bool noise_only = s.player_bytes > 0 && s.good_answers == 0 && s.an == 0 && s.commands > 0;
  if (errors == 0 && !noise_only) return;
  // At the player's end of the line (a log of the emulated player on a
  // device) the settings are the player's and the bridge is the far end.
  bool at_player = s.peer_side;
  Finding f{Finding::Kind::kPlayerLineSettings,
            at_player ? "the bridge's line to the player runs at another rate or format than the player's"
                      : "the player's line runs at another rate or format than the bridge's",
            "", ""};
  // Counted line errors are the stronger evidence and are quoted first; the other two branches are
  // reached only through noise_only.
  if (errors) {
    // Keeps a negative time, one that was never set, from being printed as the moment of the first
    // error.
    Micros first = std::max<Micros>(s.first_player_error, 0);
    f.evidence = Count(errors, "framing, parity or break error", "framing, parity or break errors") +
                 (at_player ? " in what the player received (COM1)" : " on the player's line (COM1)") +
                 ", the first at " + Seconds(first);
  } else if (at_player) {
    f.evidence = "the player carried out none of the bridge's " + Count(s.commands, "command", "commands") +
                 ": its " + Count(s.player_bytes, "byte", "bytes") + " of answers hold no completion";
  } else {
    f.evidence = "the player sent " + Count(s.player_bytes, "byte", "bytes") + " to the bridge's " +
                 Count(s.commands, "command", "commands") + ", not one of them a valid answer";
  }
  std::string line = FormatSettings(s.player_line);
  // The keyword for the rate this log's player line is set to: 9600 gives "LDP_BR_9600".
  std::string own = "LDP_BR_" + std::to_string(s.player_line.bit_rate);
  uint32_t guess = GuessPlayerRate(s);
  // A guess of 0 means no usual rate fitted, and a guess equal to the set rate explains no
  // mismatch; both fall through to the general advice. With the line at 9600 and a guess of 4800,
  // the text names 4800.
  if (at_player && guess && guess != s.player_line.bit_rate) {
    f.fix = "the bridge's bytes came about " + std::to_string(guess) + " bit/s apart: give the bridge the keyword " +
            own + " for the player's " + line + ", or run the player at " + std::to_string(guess) +
            " bit/s (--player-rate " + std::to_string(guess) + ")";
  } else if (at_player) {
    f.fix = "give the bridge the keyword " + own + " for the player's " + line +
            ", or run the player at the bridge's rate (--player-rate)";
  } else if (guess && guess != s.player_line.bit_rate) {
    // Seen from the bridge's end the guess is the player's own rate, so here the keyword carries
    // the guess and not the set rate.
    f.fix = "the bytes came about " + std::to_string(guess) + " bit/s apart: give the keyword LDP_BR_" +
            std::to_string(guess) + ", or set the player to " + line;
  } else {
    f.fix = "set the player to the bridge's " + line + ", or give the LDP_BR_ keyword of the player's rate "
            "(LDP_BR_4800, LDP_BR_1200 ...)";
  }
  out->push_back(f);
}

void PlayerSilence(const SessionStats& s, std::vector<Finding>* out) {
  // A player that was asked nothing is expected to be silent.
  if (s.commands == 0) return;
  std::string keyword = PlayerKeyword(s.player);
  if (s.player_bytes == 0) {
    Micros first = s.first_command, last = s.last_command;
    out->push_back({Finding::Kind::kPlayerSilent, "the player never answers",
                    "the bridge sent " + Count(s.commands, "command", "commands") + " from " + Seconds(first) +
                        " to " + Seconds(last) + "; not one byte came back",
                    "check the player is on and in its serial mode, the cable (the player's transmit to the "
                    "bridge's receive: a null-modem cable or adapter where both are DTE), and that the keyword " +
                        keyword + " names the player's kind"});
    // Nothing ever came, so there is no last answer to measure the check below from.
    return;
  }
  // Answers up to some time, then commands with nothing back.
  Micros last_answer = s.last_answer;
  size_t after = s.commands_after_answer;
  Micros last_command = s.last_command_after_answer;
  // Both limits must be met. Three commands of which the last came 12 seconds after the last
  // answer are reported; three within 4 seconds are not, as the player may still be busy.
  if (after >= kStoppedCommands && last_command - last_answer >= kStoppedTime) {
    out->push_back({Finding::Kind::kPlayerStopped, "the player stopped answering",
                    "its last answer came at " + Seconds(last_answer) + "; the " + Count(after, "command", "commands") +
                        " after it, to " + Seconds(last_command) + ", got none",
                    "check the player's power and the cable (a plug that works loose); a player that hangs needs "
                    "its power cycled"});
  }
}

void BoardLine(const SessionStats& s, std::vector<Finding>* out) {
  // At the peers' ends, a log without the board's line had the real board.
  if (s.peer_side && !s.board_line_seen) return;
  // An empty list means CTS was not seen to come on in the whole session, whose length is given as
  // evidence.
  if (s.cts_up.empty()) {
    out->push_back({Finding::Kind::kBoardNotReady, "the board never said it was ready",
                    "the board's CTS (on COM2) never came on in " + Seconds(s.length),
                    "the board is off, or its CTS is not wired through: check the board's power and that the "
                    "cable carries CTS (an adapter with all modem lines)"});
  }
  // Judged apart from the check above, from its own list; the first entry is given as the first
  // drop.
  if (!s.cts_drops.empty()) {
    out->push_back({Finding::Kind::kBoardCtsDropped, "the board's CTS dropped while the bridge ran",
                    "CTS went off " + Count(s.cts_drops.size(), "time", "times") + ", the first at " +
                        Seconds(s.cts_drops.front()) + "; the bridge takes no message while it is off",
                    "board power (a supply that sags, the board resetting) or the CTS wire of its cable"});
  }
}

// A finding for each port whose device went away.
void Devices(const SessionStats& s, std::vector<Finding>* out) {
  for (int board = 0; board < 2; ++board) {
    const SessionStats::DeviceGone& gone = s.devices_gone[board];
    // Without a loss on this port there is no first event to quote.
    if (!gone.times) continue;
    const Event& e = gone.first;
    // Index 0 is the player's port and 1 the board's, the same order as in s.arrivals.
    std::string port = board ? "COM2 (the board's)" : "COM1 (the player's)";
    // A negative gone.back means that the device was not seen again before the log ended.
    out->push_back({Finding::Kind::kDeviceGone, "a port's device went away",
                    port + " device went away " + Count(gone.times, "time", "times") + ", the first at " +
                        Seconds(e.time) + (e.detail.empty() ? "" : " (" + PlainLabel(e.detail) + ")") +
                        (gone.back >= 0 ? "; back at " + Seconds(gone.back) : "; it did not come back"),
                    "a USB adapter unplugged or reset: a firm plug, a powered hub, no cable strain; the "
                    "/dev/serial/by-id/ name finds it again"});
  }
}

// Runs only when neither PlayerLine nor PlayerSilence found anything, so the player's line works
// on the whole and these are single losses.
void Noise(const SessionStats& s, std::vector<Finding>* out) {
  size_t missing = s.missing_answers;
  if (s.malformed_answers == 0 && missing == 0) return;
  std::vector<std::string> seen;
  if (s.malformed_answers) {
    seen.push_back(Count(s.malformed_answers, "answer was", "answers were") +
                   " not the player's language (bytes cut or changed)");
  }
  if (missing) seen.push_back(Count(missing, "command", "commands") + " got no answer at all");
  out->push_back({Finding::Kind::kLineNoise, "bytes are lost or garbled on the player's line",
                  seen.size() == 2 ? seen[0] + "; " + seen[1] : seen[0],
                  "line noise: a shorter or shielded cable, kept away from the monitor and the power wiring, a "
                  "common ground between the player and the bridge; a lower rate if the player allows one"});
}

void Failures(const SessionStats& s, std::vector<Finding>* out) {
  if (s.an) {
    std::string frames;
    for (const std::string& message : s.an_messages) frames += (frames.empty() ? "" : ", ") + message;
    out->push_back({Finding::Kind::kSearchFailures, "the player fails commands, even when resent",
                    Count(s.failure_answers, "failure answer", "failure answers") + "; the board got AN " +
                        Count(s.an, "time", "times") + (frames.empty() ? "" : " (for " + frames + ")") +
                        ", the first at " + Seconds(FirstMark(s, Mark::Kind::kAn)->time),
                    "a disc of another edition than the keywords say (" + s.disc +
                        " now; SC for the Software Corner 1991 disc, NTSC_1983 or NTSC_1991 for the Pioneer "
                        "NTSC discs), or a dirty or damaged disc"});
  }
  size_t late = 0;
  // Adds one for each wait over the limit; a reply after exactly three seconds is not late.
  for (Micros wait : s.waits) late += wait > kLateReply;
  // Three resends are set against each AN, and those left over belong to commands that were done
  // in the end: 7 resends with 2 ANs leave 1. The comparison keeps the unsigned subtraction from
  // wrapping below zero.
  size_t recovered = s.resends > 3 * s.an ? s.resends - 3 * s.an : 0;
  // Not an alternative to the finding above: a session with an AN can also have recovered commands
  // or late replies, and then gets both.
  if (recovered || late) {
    std::vector<std::string> seen;
    if (recovered) seen.push_back(Count(recovered, "command was", "commands were") + " resent after a failure and then done");
    if (late) {
      seen.push_back(Count(late, "reply", "replies") + " took longer than " + FormatWait(kLateReply) + " (longest " +
                     FormatWait(s.longest) + ")");
    }
    out->push_back({Finding::Kind::kResends, "the player is slow or fails now and then",
                    seen.size() == 2 ? seen[0] + "; " + seen[1] : seen[0],
                    "a slow or overloaded player: clean the disc and the lens, let the player warm up; a worn "
                    "player fails more searches"});
  }
}

void Padding(const SessionStats& s, std::vector<Finding>* out) {
  if (!s.padding_bytes) return;
  out->push_back({Finding::Kind::kBoardPadding, "the board pads its messages",
                  Count(s.padding_bytes, "NUL byte", "NUL bytes") + " came after the CRs of the board's messages",
                  "harmless: the bridge finds the messages all the same; nothing to change unless the "
                  "board's replies go missing"});
}

}  // namespace

// Reads the whole log to build the statistics; a caller that already has them should use the other
// overload.
uint32_t GuessPlayerRate(const WireLog& log) { return GuessPlayerRate(ReadSession(log)); }

uint32_t GuessPlayerRate(const SessionStats& stats) {
  // A copy, because the statistics are const and the median needs the values in order.
  std::vector<double> spacing = stats.player_spacing;
  if (spacing.empty()) return 0;
  std::sort(spacing.begin(), spacing.end());
  // The median, the upper one of an even count, is hardly moved by the few long pauses between
  // answers, where a mean would be.
  double micros = spacing[spacing.size() / 2];
  // The spacing is in microseconds: about 1042 between bytes gives a rate near 9600.
  double rate = 10e6 / micros;  // ten bits a frame
  static const uint32_t kRates[] = {600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (uint32_t r : kRates) {
    // Within 15 percent counts as a match, so 9600 takes in 8160 to 11040. The rates lie at least
    // a factor of 1.5 apart, so these ranges do not overlap and the order of the table does not
    // matter.
    if (std::fabs(rate - r) < r * 0.15) return r;
  }
  // No match is reported as 0, which PlayerLine reads as no guess.
  return 0;
}

std::vector<Finding> FindProblems([[maybe_unused]] const WireLog& log, const SessionStats& stats) {
  std::vector<Finding> out;
  // Crossed cables explain all the rest of what each port saw.
  if (PortsSwapped(stats, &out)) {
    // A device that went away is not explained by crossed cables, so it is still reported.
    Devices(stats, &out);
    return out;
  }
  BoardLine(stats, &out);
  Devices(stats, &out);
  // Taken after the checks of the board and the devices, so that their findings do not count as an
  // explanation of the player's troubles.
  size_t before = out.size();
  PlayerLine(stats, &out);
  // A line at the wrong rate can also look like a player that stopped answering, so silence is
  // examined only when the line itself gave no finding.
  if (out.size() == before) PlayerSilence(stats, &out);
  bool explained = out.size() > before;  // the player's line explains what follows from it
  if (!explained) {
    Noise(stats, &out);
    Failures(stats, &out);
  }
  // Padding concerns the board's messages, so a trouble on the player's line does not hide it.
  Padding(stats, &out);
  // The board's own troubles first, then the player's, as they were found.
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
    return static_cast<int>(a.kind) < static_cast<int>(b.kind);
  });
  return out;
}

}  // namespace vantor::record
