/*
 * Turns a line into a list of commands and carries them out as a chain, each step starting the
 * next by index when its delay or deck movement is over. Parse marks errors of form beforehand,
 * and Run reports them only when the chain gets there, so the commands before a bad one still take
 * effect. A line ends either in Finish or in Fail, and both lead to LineDone.
 */
#include "sim/pioneer_player.h"

#include <cstdio>
#include <cstdlib>

namespace vantor::sim {

namespace {

bool IsMnemonicChar(char c) { return (c >= 'A' && c <= 'Z') || c == '?'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Mnemonics and whether they need a number.
struct Known {
  const char* mnemonic;
  bool needs_argument;
};
constexpr Known kKnown[] = {
    {"SE", true}, {"PL", false}, {"ST", false}, {"PA", false}, {"RJ", false}, {"SA", false}, {"CL", false},
    {"FR", false}, {"AD", true}, {"VD", true}, {"KL", true}, {"DS", true}, {"?F", false},
};

const Known* Find(const std::string& mnemonic) {
  for (const Known& k : kKnown) {
    if (mnemonic == k.mnemonic) return &k;
  }
  return nullptr;
}

std::string ErrorText(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "E%02d\r", code);
  return text;
}

}  // namespace

PioneerPlayer::PioneerPlayer(PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate, const DeckMaker& make_deck)
    : LinePlayer(link, rng, disc, /*spinning=*/false, bit_rate, kQuietTime, ErrorText(0), make_deck) {}

// Splits "0KLRJ" into KL with argument "0" and RJ with none. Parsing stops at the first error, so
// only the last command in the list can carry one.
std::vector<PioneerPlayer::Command> PioneerPlayer::Parse(const std::string& line) {
  std::vector<Command> commands;
  size_t i = 0;
  while (i < line.size()) {
    Command command;
    while (i < line.size() && IsDigit(line[i])) command.argument += line[i++];
    if (i + 1 < line.size() && IsMnemonicChar(line[i]) && IsMnemonicChar(line[i + 1])) {
      command.mnemonic = line.substr(i, 2);
      i += 2;
      const Known* known = Find(command.mnemonic);
      if (!known) {
        command.error = 4;
      } else if (known->needs_argument && command.argument.empty()) {
        command.error = 6;
      }
    } else {
      // A number with no command after it, or a character that begins none.
      command.mnemonic = i < line.size() ? line.substr(i, 1) : "";
      command.error = 4;
      i = line.size();
    }
    commands.push_back(command);
    if (command.error) break;
  }
  return commands;
}

bool PioneerPlayer::Ignored(uint8_t byte) const { return byte == '\n' || byte == ' '; }

void PioneerPlayer::RunLine(const std::string& line) {
  current_ = Parse(line);
  // Asked once for the whole line, so a line of several commands counts as one and fails as one.
  if (CommandFails()) {
    // The line is not carried out: a search reports that it found nothing,
    // once it has looked; anything else is refused at once.
    for (const Command& c : current_) {
      if (c.mnemonic == "SE" && !c.error) {
        int32_t frame = std::atoi(c.argument.c_str());
        Fail(12, TimedDeck::SearchTime(deck().Frame(), frame));
        return;
      }
    }
    Fail(4, kCommandTime);
    return;
  }
  Run(0);
}

// The line is finished after the same delay as its error answer, not at the time of the call.
void PioneerPlayer::Fail(int code, Nanos delay) {
  ErrorAfter(delay, ErrorText(code));
  After(delay, [this] { LineDone(); });
}

void PioneerPlayer::Finish() {
  // "SE?F" style lines end with the frame number alone, while a ?F earlier in the line is still
  // followed by the final "R".
  bool request_last = !current_.empty() && current_.back().mnemonic == "?F";
  if (!request_last) Answer("R\r");
  LineDone();
}

void PioneerPlayer::Run(size_t index) {
  if (index >= current_.size()) {
    Finish();
    return;
  }
  const Command& c = current_[index];
  if (c.error) {
    Fail(c.error, kCommandTime);
    return;
  }
  // Captures the index rather than the command, since it runs after this call has returned.
  auto next = [this, index] { Run(index + 1); };
  // The -1 reaches only commands that need no number; Parse has already given the others error 6.
  int value = c.argument.empty() ? -1 : std::atoi(c.argument.c_str());
  Deck& d = deck();
  const std::string& m = c.mnemonic;
  if (m == "SE") {
    d.Search(value, false, [this, index](bool found) {
      if (found) {
        Run(index + 1);
      } else {
        // No further delay, because the search itself has already taken its time.
        Fail(12, 0);
      }
    });
  } else if (m == "PL") {
    d.Play();
    After(kCommandTime, next);
  } else if (m == "ST" || m == "PA") {
    // Standing still needs a turning disc, so a parked or stopping one refuses with E04 and the
    // rest of the line is dropped.
    if (d.motion() == Motion::kParked || d.motion() == Motion::kStopping) {
      Fail(4, kCommandTime);
      return;
    }
    d.Still();
    After(kCommandTime, next);
  } else if (m == "RJ") {
    d.Park(next);
  } else if (m == "SA") {
    d.SpinUp(next);
  } else if (m == "AD") {
    if (value > 3) {
      Fail(4, kCommandTime);
      return;
    }
    // The number is a bit mask: 2 has bit 0 clear and bit 1 set, which turns channel 1 off and
    // channel 2 on.
    d.Set(DeckSwitch::kAudio1, (value & 1) != 0);
    d.Set(DeckSwitch::kAudio2, (value & 2) != 0);
    After(kCommandTime, next);
  } else if (m == "VD" || m == "KL" || m == "DS") {
    if (value > 1) {
      Fail(4, kCommandTime);
      return;
    }
    d.Set(m == "VD" ? DeckSwitch::kVideo : m == "KL" ? DeckSwitch::kKeyLock : DeckSwitch::kDisplay, value == 1);
    After(kCommandTime, next);
  } else if (m == "?F") {
    char text[8];
    std::snprintf(text, sizeof text, "%05d\r", static_cast<int>(d.Frame()));
    // Copied into a string because the local buffer is gone by the time the delayed answer is
    // sent.
    std::string answer = text;
    After(kCommandTime, [this, answer, next] {
      Answer(answer);
      next();
    });
  } else {  // CL, FR
    After(kCommandTime, next);
  }
}

}  // namespace vantor::sim
