/*
 * Carries out a command line by walking a position through its text. Commands that finish at once
 * advance the position in a loop, while a search or a spin-up leaves the loop and lets a callback
 * resume the walk behind it. Apart from ?F, the commands the player knows go through CommandFails,
 * which counts them and may make them fail. LineDone is called when the position reaches the end.
 */
#include "sim/philips_player.h"

#include <cstdio>
#include <cstdlib>

namespace vantor::sim {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char kError[] = "AN\r";

}  // namespace

PhilipsPlayer::PhilipsPlayer(PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate, bool older_model,
                             const DeckMaker& make_deck)
    : LinePlayer(link, rng, disc, /*spinning=*/older_model, bit_rate, kQuietTime, kError, make_deck),
      older_(older_model) {}

bool PhilipsPlayer::Ignored(uint8_t byte) const { return byte == 0x00 || byte == '\n' || byte == ' '; }

void PhilipsPlayer::RunLine(const std::string& line) {
  // Kept as a member because callbacks go on reading the text after this call has returned.
  current_ = line;
  Run(0);
}

void PhilipsPlayer::Run(size_t pos) {
  const std::string& s = current_;
  Deck& d = deck();
  while (pos < s.size()) {
    char c = s[pos];
    char arg = pos + 1 < s.size() ? s[pos + 1] : '\0';
    if (c == 'F') {
      // The mode character must exist too: "F00166R" has seven characters, so the digits are at 1
      // to 5, the mode at 6, and the walk resumes at 7.
      bool digits = pos + 6 < s.size();
      for (size_t k = 1; digits && k <= 5; ++k) digits = IsDigit(s[pos + k]);
      if (!digits) {
        ++pos;  // an F without its five digits and mode is ignored
        continue;
      }
      int32_t frame = std::atoi(s.substr(pos + 1, 5).c_str());
      char mode = s[pos + 6];
      size_t after = pos + 7;
      if (mode != 'R' && mode != 'N') {
        pos = after;  // the other search modes are not fitted
        continue;
      }
      bool play = mode == 'N';
      if (CommandFails()) {
        // The deck does not move, yet the error and the rest of the line wait as long as the
        // search would have taken.
        Nanos looked = TimedDeck::SearchTime(d.Frame(), frame);
        ErrorAfter(looked, kError);
        After(looked, [this, after] { Run(after); });
        return;
      }
      d.Search(frame, play, [this, play, after](bool found) {
        if (found) {
          Answer(play ? "A1\r" : "A0\r");
        } else {
          ErrorAfter(0, kError);
        }
        Run(after);
      });
      return;
    }
    if (c == ',' && (arg == '0' || arg == '1')) {
      size_t after = pos + 2;
      if (CommandFails()) {
        if (!older_) ErrorAfter(0, kError);
        pos = after;
        continue;
      }
      if (arg == '0') {
        // With no callback, the commands after ",0" run without waiting for the disc to stop.
        d.Park(nullptr);
        pos = after;
        continue;
      }
      d.SpinUp([this, after] {
        if (!older_) Answer("S\r");
        Run(after);
      });
      return;
    }
    if (c == '?' && arg == 'F') {
      char text[10];
      std::snprintf(text, sizeof text, "F%05d\r", static_cast<int>(d.Frame()));
      Answer(text);
      pos += 2;
      continue;
    }
    bool on = arg == '1';
    bool switch_arg = arg == '0' || arg == '1';
    if (switch_arg && (c == 'A' || c == 'B' || c == 'D' || c == 'E' || c == 'I')) {
      if (!CommandFails()) {
        switch (c) {
          case 'A': d.Set(DeckSwitch::kAudio1, on); break;
          case 'B': d.Set(DeckSwitch::kAudio2, on); break;
          case 'D': d.Set(DeckSwitch::kDisplay, on); break;
          case 'E': d.Set(DeckSwitch::kVideo, on); break;
          default: d.Set(DeckSwitch::kKeyLock, !on); break;  // I0: local keys disabled
        }
      }
      pos += 2;
      continue;
    }
    switch (c) {
      case 'X':
        // The deck is left alone, but the call still counts the command and so advances the
        // fail-every count.
        CommandFails();
        break;
      case '*':
      case '/':
        if (!CommandFails()) d.Still();
        break;
      case 'N':
        if (!CommandFails()) d.Play();
        break;
      default:
        break;  // not fitted on this player: ignored
    }
    ++pos;
  }
  LineDone();
}

}  // namespace vantor::sim
