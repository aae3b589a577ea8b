/*
 * Turns scenario text into a list of typed steps, supplies ready-made scenario texts in the same
 * language, and applies fault steps to a player's fault set. ParseScenario skips blank and comment
 * lines and hands the others to ParseLine, which picks the step kind by the first word and checks
 * the arguments. Small helpers below split words, resolve escapes and check numbers. Parsing stops
 * at the first bad line, and the caller's scenario is assigned only after the last line has
 * passed.
 */
#include "sim/scenario.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vantor::sim {

namespace {

// The two ends close in on each other, so a string of nothing but blanks comes out empty. The
// casts matter: isspace is undefined for negative values, which bytes above 127 are where char is
// signed.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// A trailing comment: '#' after a blank.
std::string DropComment(const std::string& s) {
  // Starts at 1 because it looks at the character before. A '#' inside a word stays: "a#b" is left
  // whole, while "wait 5 # pause" becomes "wait 5".
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '#' && std::isspace(static_cast<unsigned char>(s[i - 1]))) return Trim(s.substr(0, i));
  }
  return s;
}

// Resolves the escapes from left to right. On failure *out holds what was resolved before the bad
// escape, so it is of use only when the result is true.
bool Unescape(const std::string& in, std::string* out, std::string* error) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i + 1 >= in.size()) {
      *error = "a '\\' at the end of the text escapes nothing";
      return false;
    }
    char e = in[++i];
    switch (e) {
      case 'r': *out += '\r'; break;
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case '\\': *out += '\\'; break;
      case 'x': {
        // Both digits must lie inside the text. For "\x41" the size is 4 and i is 1, so i + 2 = 3
        // passes and gives 'A'; for "\x4" the size is 3 and the same sum is refused.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
          *error = "\\x needs two hexadecimal digits";
          return false;
        }
        *out += static_cast<char>(std::strtol(in.substr(i + 1, 2).c_str(), nullptr, 16));
        // Leaves i on the second digit; the loop's own ++i steps past it.
        i += 2;
        break;
      }
      default:
        *error = std::string("unknown escape '\\") + e + "' (known: \\r \\n \\t \\\\ \\xHH)";
        return false;
    }
  }
  return true;
}

// Takes a value from 0 to 1e7 with nothing after it. strtod stops at the first character it cannot
// use, so "5s" leaves *end at 's' and is refused; "-1", "inf" and "nan" fail the range tests.
// *value is untouched on refusal. At the upper limit, seconds turned into nanoseconds come to
// 1e16, which a 64-bit integer holds.
bool Number(const std::string& word, double* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(word.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || v < 0 || v > 1e7) return false;
  *value = v;
  return true;
}

// Both bounds are included. Since only whole values get through, the later casts of `amount` to
// int lose nothing.
bool WholeNumber(const std::string& word, double* value, double lo, double hi) {
  double v;
  if (!Number(word, &v) || v != std::floor(v) || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Parses "[KEYWORD S]" after the step's own arguments.
bool OptionalSeconds(const std::vector<std::string>& w, size_t at, const char* keyword, double* seconds,
                     std::string* error) {
  // `at` is the number of words the step has used already. With "expect A0 within 10" it is 2, so
  // the keyword is w[2] and the number w[3]. When nothing follows, *seconds keeps the default the
  // caller set beforehand.
  if (w.size() == at) return true;
  if (w.size() != at + 2 || w[at] != keyword) {
    *error = std::string("expected nothing more or '") + keyword + " SECONDS' after '" + w[0] + "'";
    return false;
  }
  if (!Number(w[at + 1], seconds)) {
    *error = "'" + w[at + 1] + "' is not a number of seconds";
    return false;
  }
  return true;
}

// Needs a line with at least one word, as w[0] is read unasked; ParseScenario skips blank lines
// before it calls this. On false the step may be half filled, and the caller drops it.
bool ParseLine(const std::string& raw, Step* step, std::string* error) {
  std::string line = Trim(raw);
  std::vector<std::string> w = Words(line);
  const std::string verb = w[0];
  step->source = line;
  // Handled before comments are dropped, so a '#' in the text is sent like any other character.
  // The 4 below is the length of "send".
  if (verb == "send") {
    std::string text = Trim(line.substr(4));
    if (text.empty()) {
      *error = "send needs the text to send";
      return false;
    }
    step->kind = Step::Kind::kSend;
    return Unescape(text, &step->text, error);
  }
  w = Words(DropComment(line));
  step->source = DropComment(line);
  if (verb == "wait") {
    step->kind = Step::Kind::kWait;
    if (w.size() != 2 || !Number(w[1], &step->seconds)) {
      *error = "wait takes one number of seconds";
      return false;
    }
    return true;
  }
  if (verb == "cts") {
    step->kind = Step::Kind::kCts;
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
      *error = "cts takes 'on' or 'off'";
      return false;
    }
    step->on = w[1] == "on";
    return true;
  }
  if (verb == "expect") {
    step->kind = Step::Kind::kExpect;
    step->seconds = 5;
    if (w.size() < 2) {
      *error = "expect needs the reply to expect";
      return false;
    }
    // The reply is a single word, because the line was split at blanks. A reply with a blank in it
    // has to be written with \x20, as in A\x20B; a bare blank would make the rest look like the
    // `within` part.
    if (!Unescape(w[1], &step->text, error)) return false;
    return OptionalSeconds(w, 2, "within", &step->seconds, error);
  }
  if (verb == "expect-none") {
    step->kind = Step::Kind::kExpectNone;
    step->seconds = 5;
    return OptionalSeconds(w, 1, "for", &step->seconds, error);
  }
  if (verb == "player") {
    step->kind = Step::Kind::kPlayer;
    const char* usage = "player takes silent, normal, errors, fail-every N, drop PERCENT or garble PERCENT";
    if (w.size() < 2) {
      *error = usage;
      return false;
    }
    const std::string& what = w[1];
    if (what == "silent" || what == "normal" || what == "errors") {
      if (w.size() != 2) {
        *error = "player " + what + " takes nothing more";
        return false;
      }
      step->change = what == "silent" ? Step::PlayerChange::kSilent
                     : what == "normal" ? Step::PlayerChange::kNormal
                                        : Step::PlayerChange::kErrors;
      return true;
    }
    if (what == "fail-every") {
      step->change = Step::PlayerChange::kFailEvery;
      if (w.size() != 3 || !WholeNumber(w[2], &step->amount, 1, 1e6)) {
        *error = "player fail-every takes a whole number of commands, 1 or more";
        return false;
      }
      return true;
    }
    if (what == "drop" || what == "garble") {
      step->change = what == "drop" ? Step::PlayerChange::kDrop : Step::PlayerChange::kGarble;
      // Number lets values up to 1e7 through, so a percentage needs its own ceiling. Fractions
      // such as 2.5 are accepted.
      if (w.size() != 3 || !Number(w[2], &step->amount) || step->amount > 100) {
        *error = "player " + what + " takes a percentage from 0 to 100";
        return false;
      }
      return true;
    }
    *error = std::string("unknown player fault '") + what + "'; " + usage;
    return false;
  }
  if (verb == "key") {
    step->kind = Step::Kind::kKey;
    if (w.size() != 1) {
      *error = "key takes nothing more";
      return false;
    }
    return true;
  }
  if (verb == "expect-exit") {
    step->kind = Step::Kind::kExpectExit;
    step->seconds = 600;
    if (w.size() < 2 || !WholeNumber(w[1], &step->amount, 0, 255)) {
      *error = "expect-exit needs the exit status, a whole number from 0 to 255";
      return false;
    }
    return OptionalSeconds(w, 2, "within", &step->seconds, error);
  }
  if (verb == "sync") {
    step->kind = Step::Kind::kSync;
    step->seconds = 240;
    return OptionalSeconds(w, 1, "within", &step->seconds, error);
  }
  if (verb == "attract" || verb == "play") {
    step->kind = verb == "attract" ? Step::Kind::kAttract : Step::Kind::kPlay;
    if (w.size() != 2 || !Number(w[1], &step->seconds)) {
      *error = verb + " takes one number of seconds";
      return false;
    }
    return true;
  }
  if (verb == "padding") {
    step->kind = Step::Kind::kPadding;
    if (w.size() != 2 || !WholeNumber(w[1], &step->amount, 0, 16)) {
      *error = "padding takes a whole number of NUL bytes from 0 to 16";
      return false;
    }
    return true;
  }
  *error = "unknown step '" + verb +
           "' (steps: wait, cts, send, expect, expect-none, player, key, expect-exit, sync, attract, play, "
           "padding)";
  return false;
}

}  // namespace

bool ParseScenario(const std::string& text, const std::string& name, Scenario* scenario, std::string* error) {
  Scenario result;
  result.name = name;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines count too, so messages and outcomes name the line as an editor shows
    // it.
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = Trim(raw);
    // Tested on the trimmed line, so an indented '#' also starts a comment. A text with no other
    // lines gives a scenario without steps, which is no error.
    if (line.empty() || line[0] == '#') continue;
    Step step;
    step.line = number;
    std::string what;
    if (!ParseLine(line, &step, &what)) {
      *error = name + ":" + std::to_string(number) + ": " + what;
      return false;
    }
    result.steps.push_back(step);
  }
  *scenario = result;
  return true;
}

// Built on the first call and shared by reference after that. The names must match the ones
// BuiltInScenarioText compares with; a name listed here but not handled there would give an empty
// text.
const std::vector<BuiltIn>& BuiltInScenarios() {
  static const std::vector<BuiltIn> kBuiltIns = {
      {"default", "power-up, the attract loop for over a minute, a few minutes of play"},
      {"attract", "power-up, then five minutes of the attract loop"},
      {"play", "power-up, then ten minutes of play"},
      {"silent-player", "the player is off: the bridge gives up after 180 s and ends with status 0 (an older "
                        "Philips never answers anyway: its silence goes unnoticed)"},
      {"failing-player", "the player fails every command after power-up: three resends, then \"AN\""},
  };
  return kBuiltIns;
}

std::string BuiltInScenarioText(const std::string& name, const GameInfo& game, PlayerKind player, bool ntsc_disc,
                                std::string* does_not_apply) {
  // Cleared first, because an empty result has two meanings: with this empty the name is unknown,
  // with a reason in it the scenario exists but does not fit.
  does_not_apply->clear();
  const std::string power_up =
      "# The board comes up and raises CTS after two seconds.\n"
      "wait 2\n"
      "cts on\n"
      "# It greets the player with X until the bridge answers; the bridge answers\n"
      "# once it has powered the player up.\n"
      "sync\n";
  const std::string attract_frame = FrameCommand(game.attract_frame, false);
  bool incompatible = ntsc_disc && game.dragons_lair;
  const std::string refused =
      "# The bridge refuses the board's first frame command and ends with status 1.\n"
      "send " + attract_frame + "\n"
      "expect-exit 1 within 10\n";
  // For these three names the refusal check replaces the whole session. The other two go on below,
  // since they treat the mismatch in their own ways.
  if (incompatible && (name == "default" || name == "attract" || name == "play")) {
    return "# " + name + ": a Dragon's Lair board cannot play from an NTSC disc.\n" + power_up + refused;
  }
  if (name == "default") {
    return "# The default session: the board powers up, runs its attract loop for over a\n"
           "# minute, then someone puts a coin in and plays for a few minutes.\n" +
           power_up + "attract 75\nplay 180\n";
  }
  if (name == "attract") return "# Five minutes of the attract loop.\n" + power_up + "attract 300\n";
  if (name == "play") return "# Ten minutes of play.\n" + power_up + "play 600\n";
  // Must come before the general silent-player case, which would take the older model as well and
  // wait for an exit of the bridge.
  if (name == "silent-player" && player == PlayerKind::kPhilipsOld) {
    return "# The player is off. The older Philips model never answers its power-up, so the\n"
           "# bridge cannot tell: it takes the player as on after its 20-second pause, and\n"
           "# the board's commands go unanswered.\n"
           "player silent\n" +
           power_up + (incompatible ? refused : "send " + attract_frame + "\nexpect-none for 10\n");
  }
  if (name == "silent-player") {
    // The shared power-up text is not used here: its sync would still be waiting when the bridge
    // gives up, and a sync cut short counts as failed.
    return "# The player is off: the bridge tries to power it up for 180 seconds, gives up\n"
           "# and ends by itself with status 0.\n"
           "player silent\n"
           "wait 2\n"
           "cts on\n"
           "expect-exit 0 within 400\n";
  }
  if (name == "failing-player") {
    if (incompatible) {
      *does_not_apply =
          "the built-in scenario 'failing-player' does not apply to a Dragon's Lair board with an NTSC disc: the "
          "bridge ends at the board's first frame command, before the player can fail (try --game space-ace or a "
          "PAL disc)";
      return "";
    }
    // The fault is switched on after the sync, so the power-up itself meets a working player.
    return "# The player takes the power-up, then fails every command: the bridge sends the\n"
           "# command three more times, then answers the board \"AN\".\n" +
           power_up + "player errors\nsend " + attract_frame + "\nexpect AN within 30\n";
  }
  return "";
}

// A kind not listed here counts as the board's, so a new step that does not concern the board
// needs a case of its own.
StepPeer PeerOfStep(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::kWait:
    case Step::Kind::kKey:
      return StepPeer::kNeither;
    case Step::Kind::kPlayer:
      return StepPeer::kPlayer;
    default:
      return StepPeer::kBoard;
  }
}

// Changes add up over a scenario. Silent, errors and fail-every share `mode` and replace one
// another, while drop and garble set only their own percentage: "player errors" followed by
// "player drop 10" leaves both in force. Normal resets the whole set, percentages included.
void ApplyPlayerChange(const Step& step, PlayerFaults* faults) {
  switch (step.change) {
    case Step::PlayerChange::kSilent:
      faults->mode = PlayerFaults::Mode::kSilent;
      break;
    case Step::PlayerChange::kNormal:
      *faults = PlayerFaults();
      break;
    case Step::PlayerChange::kErrors:
      faults->mode = PlayerFaults::Mode::kErrors;
      break;
    case Step::PlayerChange::kFailEvery:
      faults->mode = PlayerFaults::Mode::kFailEvery;
      faults->every = static_cast<int>(step.amount);
      break;
    case Step::PlayerChange::kDrop:
      faults->drop_percent = step.amount;
      break;
    case Step::PlayerChange::kGarble:
      faults->garble_percent = step.amount;
      break;
  }
}

}  // namespace vantor::sim
