/*
 * Holds what the players share between the link and their own command handling. Received bytes
 * pass the silent and line faults in OnReceive before Take sees them, and answers pass the same
 * faults in Answer before they reach the link. Delayed work goes through After, which ties it to
 * the player's lifetime. The counters updated along the way feed both the fail-every fault and
 * Describe.
 */
#include "sim/player.h"


namespace vantor::sim {

const char* PlayerKindName(PlayerKind kind) {
  switch (kind) {
    case PlayerKind::kPhilips: return "Philips (newer model)";
    case PlayerKind::kPhilipsOld: return "Philips (older model)";
    case PlayerKind::kPioneer: return "Pioneer";
    case PlayerKind::kSony: return "Sony";
  }
  return "?";
}

FrameFormat Format8N1(uint32_t bit_rate) {
  FrameFormat format;
  // The other fields keep FrameFormat's defaults, so the 8N1 in the name rests on them.
  format.bit_rate = bit_rate;
  return format;
}

Player::Player(PeerLink& link, Rng& rng, const Disc& disc, bool spinning, uint32_t bit_rate,
               const DeckMaker& make_deck)
    : link_(link),
      rng_(rng),
      deck_((make_deck ? make_deck : MakeTimedDeck)(link.events(), disc, spinning)),
      alive_(std::make_shared<bool>(true)) {
  // The format is set before Attach, so the first frame delivered is already decoded at the
  // player's bit rate.
  link_.SetFormat(Format8N1(bit_rate));
  link_.Attach(this);
}

Player::~Player() {
  *alive_ = false;
  link_.Attach(nullptr);
}

void Player::SetFaults(const PlayerFaults& faults) { faults_ = faults; }

// A dropped byte is never garbled as well. Garbling flips a single bit: with bit 1 chosen, 0x41
// becomes 0x43.
bool Player::ThroughLineFaults(uint8_t& byte) {
  if (rng_.Percent(faults_.drop_percent)) {
    ++stats_.dropped;
    return false;
  }
  if (rng_.Percent(faults_.garble_percent)) {
    ++stats_.garbled;
    byte = static_cast<uint8_t>(byte ^ (1u << rng_.Between(0, 7)));
  }
  return true;
}

void Player::OnReceive(uint8_t byte, uint8_t errors) {
  if (faults_.mode == PlayerFaults::Mode::kSilent) return;
  if (!ThroughLineFaults(byte)) return;
  ++stats_.bytes_in;
  if (errors) ++stats_.line_errors;
  Take(byte, errors);
}

void Player::Answer(const std::string& bytes) {
  // Checked when the bytes leave, so a delayed answer is also swallowed if the player has gone
  // silent in the meantime.
  if (faults_.mode == PlayerFaults::Mode::kSilent) return;
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (!ThroughLineFaults(byte)) continue;
    ++stats_.bytes_out;
    link_.Send(byte);
  }
}

void Player::AnswerAfter(Nanos delay, const std::string& bytes) {
  After(delay, [this, bytes] { Answer(bytes); });
}

void Player::ErrorAfter(Nanos delay, const std::string& bytes) {
  // Counted when scheduled, even if the faults later keep the bytes off the line.
  ++stats_.errors_answered;
  AnswerAfter(delay, bytes);
}

void Player::After(Nanos delay, std::function<void()> fn) {
  // The queue may outlive the player, so the event holds a weak reference and does nothing once
  // the flag is cleared or gone.
  std::weak_ptr<bool> alive = alive_;
  link_.events().ScheduleAfter(delay, [alive, fn = std::move(fn)] {
    auto lock = alive.lock();
    if (lock && *lock) fn();
  });
}

bool Player::CommandFails() {
  ++stats_.commands;
  // The count already includes this command: with every at 3, commands 3 and 6 fail. The test for
  // every > 0 prevents a division by zero.
  bool fails = faults_.mode == PlayerFaults::Mode::kErrors ||
               (faults_.mode == PlayerFaults::Mode::kFailEvery && faults_.every > 0 &&
                stats_.commands % faults_.every == 0);
  if (fails) ++stats_.failed;
  return fails;
}

std::string Player::Describe() const {
  std::string text;
  const Deck& d = deck();
  text += std::string("motion: ") + d.MotionText() + "\n";
  text += std::string("audio: ") + d.AudioText() + "\n";
  text += std::string("video: ") + (d.video() ? "on" : "off") + ", frame display " + (d.display() ? "on" : "off") +
          ", key lock " + (d.key_lock() ? "on" : "off") + "\n";
  text += DescribeMore();
  using std::to_string;
  text += "commands: " + to_string(stats_.commands) + " taken, " + to_string(stats_.failed) + " failed by a fault, " +
          to_string(stats_.errors_answered) + " error answers; searches: " + to_string(d.searches()) + ", " +
          to_string(d.failed_searches()) + " not found\n";
  if (stats_.line_errors || stats_.dropped || stats_.garbled) {
    text += "line: " + to_string(stats_.line_errors) + " frames received with errors, " + to_string(stats_.dropped) +
            " bytes dropped, " + to_string(stats_.garbled) + " garbled\n";
  }
  return text;
}

}  // namespace vantor::sim
