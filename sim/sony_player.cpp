/*
 * Answers each byte from the link with timed replies and deck actions. Take deals with line errors
 * first, then with the digits, SEARCH and ENTER of a frame entry, and passes other bytes to
 * Execute. The entry lives in entry_open_ and digits_ between calls, so SEARCH has to come before
 * the digits and the digits before ENTER. A search's outcome comes later, from a callback given to
 * the deck.
 */
#include "sim/sony_player.h"

#include <cstdio>
#include <cstdlib>

namespace vantor::sim {

namespace {

constexpr uint8_t kMuteOn = 0x24, kMuteOff = 0x25, kVideoOff = 0x26, kVideoOn = 0x27;
constexpr uint8_t kPlay = 0x3A, kStop = 0x3F, kEnter = 0x40, kClear = 0x41, kSearch = 0x43;
constexpr uint8_t kCh1On = 0x46, kCh1Off = 0x47, kCh2On = 0x48, kCh2Off = 0x49, kStill = 0x4F;
constexpr uint8_t kIndexOn = 0x50, kIndexOff = 0x51, kFrameMode = 0x55, kClearAll = 0x56;
constexpr uint8_t kAddressInquiry = 0x60, kEjectEnable = 0x74, kEjectDisable = 0x75;

Nanos Ms(double ms) { return static_cast<Nanos>(ms * 1e6); }

}  // namespace

Nanos SonyPlayer::AckTime(uint8_t command) {
  if (command >= '0' && command <= '9') return Ms(4.3);
  switch (command) {
    case kSearch: return Ms(9.0);
    case kEnter: return Ms(1.3);
    case kClear: return Ms(8.0);
    case kPlay:
    case kStop:
    case kClearAll: return Ms(5.5);
    default: return Ms(0.4);
  }
}

SonyPlayer::SonyPlayer(PeerLink& link, Rng& rng, const Disc& disc, uint32_t bit_rate, const DeckMaker& make_deck)
    : Player(link, rng, disc, /*spinning=*/true, bit_rate, make_deck) {}

void SonyPlayer::Ack(uint8_t command) { AnswerAfter(AckTime(command), std::string(1, static_cast<char>(kAck))); }

void SonyPlayer::Nak(Nanos delay) { ErrorAfter(delay, std::string(1, static_cast<char>(kNak))); }

void SonyPlayer::Take(uint8_t byte, uint8_t errors) {
  if (errors) {
    // A damaged byte could have been any digit or command, so the entry is dropped and later
    // digits are refused until a new SEARCH.
    entry_open_ = false;
    Nak(Ms(0.4));
    return;
  }
  if (byte >= '0' && byte <= '9') {
    // A refused digit leaves the entry as it was: after 12345 a sixth digit gets a NAK, and ENTER
    // still searches for 12345.
    if (!entry_open_ || digits_.size() >= kMaxDigits) {
      Nak(AckTime(byte));
      return;
    }
    digits_ += static_cast<char>(byte);
    Ack(byte);
    return;
  }
  if (byte == kSearch) {
    entry_open_ = true;
    digits_.clear();
    Ack(byte);
    return;
  }
  if (byte == kEnter) {
    // ENTER without digits leaves the entry open, so digits sent after this NAK still count.
    if (!entry_open_ || digits_.empty()) {
      Nak(AckTime(byte));
      return;
    }
    entry_open_ = false;
    int32_t frame = std::atoi(digits_.c_str());
    Ack(byte);
    if (CommandFails()) {
      // Looked for and not carried out: the player reports an error.
      ErrorAfter(AckTime(byte) + TimedDeck::SearchTime(deck().Frame(), frame),
                 std::string(1, static_cast<char>(kError)));
      return;
    }
    // The completion never goes out before the ENTER's acknowledgement,
    // however soon a deck finds the frame.
    Nanos acked_at = Now() + AckTime(byte);
    // A frame found 0.5 ms after ENTER waits the remaining 0.8 ms of the 1.3 ms; one found after
    // 200 ms is reported at once.
    deck().Search(frame, false, [this, acked_at](bool found) {
      Nanos wait = acked_at > Now() ? acked_at - Now() : 0;
      if (found) {
        AnswerAfter(wait, std::string(1, static_cast<char>(kCompletion)));
      } else {
        ErrorAfter(wait, std::string(1, static_cast<char>(kError)));
      }
    });
    return;
  }
  entry_open_ = false;
  if (CommandFails()) {
    Nak(AckTime(byte));
    return;
  }
  if (!Execute(byte)) {
    Nak(AckTime(byte));
    return;
  }
  // Execute has already scheduled the inquiry's answer, the five digits, which stand in place of
  // an ACK.
  if (byte != kAddressInquiry) Ack(byte);
}

bool SonyPlayer::Execute(uint8_t command) {
  Deck& d = deck();
  switch (command) {
    case kMuteOn: d.Set(DeckSwitch::kMute, true); break;
    case kMuteOff: d.Set(DeckSwitch::kMute, false); break;
    case kVideoOff: d.Set(DeckSwitch::kVideo, false); break;
    case kVideoOn: d.Set(DeckSwitch::kVideo, true); break;
    case kPlay: d.Play(); break;
    case kStop: d.Park(nullptr); break;
    case kStill: d.Still(); break;
    // Take has already closed the entry, so digits need a new SEARCH after this.
    case kClear: digits_.clear(); break;
    case kCh1On: d.Set(DeckSwitch::kAudio1, true); break;
    case kCh1Off: d.Set(DeckSwitch::kAudio1, false); break;
    case kCh2On: d.Set(DeckSwitch::kAudio2, true); break;
    case kCh2Off: d.Set(DeckSwitch::kAudio2, false); break;
    case kIndexOn: d.Set(DeckSwitch::kDisplay, true); break;
    case kIndexOff: d.Set(DeckSwitch::kDisplay, false); break;
    case kFrameMode: break;
    case kClearAll: digits_.clear(); break;
    case kEjectEnable: d.Set(DeckSwitch::kKeyLock, false); break;
    case kEjectDisable: d.Set(DeckSwitch::kKeyLock, true); break;
    case kAddressInquiry: {
      char text[8];
      // Padded with zeros: frame 42 is sent as 00042.
      std::snprintf(text, sizeof text, "%05d", static_cast<int>(d.Frame()));
      AnswerAfter(Ms(1.3), text);
      break;
    }
    default: return false;
  }
  return true;
}

std::string SonyPlayer::DescribeMore() const {
  return deck().muted() ? "note: the audio mute (0x24) is on, so nothing is heard whatever the channels\n" : "";
}

}  // namespace vantor::sim
