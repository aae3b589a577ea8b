/*
 * Queues received lines and hands them to RunLine one by one. Take fills the queue, StartNext
 * takes from its front, and busy_ holds the rest back until the subclass calls LineDone.
 */
#include "sim/line_player.h"

#include <utility>

namespace vantor::sim {

LinePlayer::LinePlayer(PeerLink& link, Rng& rng, const Disc& disc, bool spinning, uint32_t bit_rate,
                       Nanos quiet_time, std::string garbled_answer, const DeckMaker& make_deck)
    : Player(link, rng, disc, spinning, bit_rate, make_deck),
      quiet_time_(quiet_time),
      garbled_answer_(std::move(garbled_answer)) {}

void LinePlayer::Take(uint8_t byte, uint8_t errors) {
  ++bytes_seen_;
  // The 64th byte is still gathered; the next one, even a CR, garbles the line.
  if (errors || byte >= 0x80 || gathering_.size() >= kLineLimit) {
    Garbled();
    return;
  }
  if (garbled_) {
    Garbled();  // the rest of a garbled line goes with it
    return;
  }
  if (Ignored(byte)) return;
  if (byte != '\r') {
    gathering_ += static_cast<char>(byte);
    return;
  }
  if (gathering_.empty()) return;
  lines_.push_back(gathering_);
  gathering_.clear();
  StartNext();
}

// Drops the line being gathered and sends the error answer once the line is
// quiet.
void LinePlayer::Garbled() {
  garbled_ = true;
  gathering_.clear();
  uint64_t seen = bytes_seen_;
  After(quiet_time_, [this, seen] {
    // Each dropped byte starts its own timer, and only the last one's finds the count unchanged.
    if (bytes_seen_ != seen || !garbled_) return;
    garbled_ = false;
    ErrorAfter(0, garbled_answer_);
  });
}

void LinePlayer::StartNext() {
  if (busy_ || lines_.empty()) return;
  std::string line = lines_.front();
  lines_.pop_front();
  // Set before RunLine, which may call LineDone before it returns.
  busy_ = true;
  RunLine(line);
}

void LinePlayer::LineDone() {
  busy_ = false;
  StartNext();
}

}  // namespace vantor::sim
