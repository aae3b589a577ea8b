/*
 * Words a deck's state and passes on its switch changes using just the virtual accessors a
 * concrete deck supplies, so different decks describe themselves alike.
 */
#include "sim/deck.h"

#include <cstdio>

namespace vantor::sim {

const char* MotionName(Motion motion) {
  switch (motion) {
    case Motion::kParked: return "parked";
    case Motion::kSpinningUp: return "spinning up";
    case Motion::kStill: return "still";
    case Motion::kPlaying: return "playing";
    case Motion::kSearching: return "searching";
    case Motion::kStopping: return "stopping";
  }
  return "?";
}

// Spinning up and stopping count as not spinning, though the disc may be turning.
bool Deck::Spinning() const {
  Motion m = motion();
  return m == Motion::kStill || m == Motion::kPlaying || m == Motion::kSearching;
}

void Deck::Set(DeckSwitch which, bool on) {
  bool& value = switches_[static_cast<int>(which)];
  // Setting a switch to the value it already has ends here, so SwitchChanged runs for real changes
  // alone; the value is stored first, so Get inside that hook returns the new one.
  if (value == on) return;
  value = on;
  SwitchChanged(which);
}

std::string Deck::MotionText() const {
  char text[96];
  int32_t frame = Frame();
  switch (motion()) {
    case Motion::kPlaying:
      // The motion stays kPlaying at the last frame: with last_frame 54000, frame 53999 still
      // reads as playing, 54000 as the end.
      if (frame >= disc().last_frame) {
        std::snprintf(text, sizeof text, "at the end of the disc, frame %d", static_cast<int>(frame));
      } else {
        std::snprintf(text, sizeof text, "playing, frame %d", static_cast<int>(frame));
      }
      break;
    case Motion::kStill:
      std::snprintf(text, sizeof text, "still at frame %d", static_cast<int>(frame));
      break;
    case Motion::kSearching:
      std::snprintf(text, sizeof text, "searching for frame %d (from %d)", static_cast<int>(target()),
                    static_cast<int>(frame));
      break;
    default:
      std::snprintf(text, sizeof text, "%s", MotionName(motion()));
      break;
  }
  return text;
}

std::string Deck::AudioText() const {
  std::string text = std::string("channel 1 ") + (audio1() ? "on" : "off") + ", channel 2 " + (audio2() ? "on" : "off");
  if (muted()) text += ", muted";
  return text;
}

}  // namespace vantor::sim
