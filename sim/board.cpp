/*
 * Sends a game board's messages over an emulated serial link and turns the bytes that come back
 * into replies. A text waits in queue_ until Pump records it in messages_ and puts its bytes on
 * the link; a scheduled event then frees the sender and pumps again. Received bytes gather until a
 * CR, and the recorded start times tell which message the reply answers.
 */
#include "sim/board.h"

#include "sim/player.h"

namespace vantor::sim {

Board::Board(PeerLink& link) : link_(link), alive_(std::make_shared<bool>(true)) {
  link_.SetFormat(Format8N1(kBitRate));
  link_.Attach(this);
}

Board::~Board() {
  *alive_ = false;
  link_.Attach(nullptr);
}

void Board::Send(const std::string& text) {
  queue_.push_back({link_.Now(), 0, text});
  Pump();
}

// Starts the next message when the last has left and DTR allows it.
void Board::Pump() {
  if (sending_ || queue_.empty()) return;
  if (hold_for_dtr_ && !link_.dtr()) {
    // Pump can run again while DTR stays low; the flag makes a held message count once.
    if (!waiting_for_dtr_) ++held_for_dtr_;
    waiting_for_dtr_ = true;
    return;  // OnModemControl pumps again
  }
  waiting_for_dtr_ = false;
  Message message = queue_.front();
  queue_.pop_front();
  message.start = link_.Now();
  messages_.push_back(message);
  std::string bytes = message.text + "\r" + std::string(static_cast<size_t>(padding_), '\0');
  for (char c : bytes) link_.Send(static_cast<uint8_t>(c));
  sending_ = true;
  std::weak_ptr<bool> alive = alive_;
  // For "F00166R" without padding this is 8 frames, about 8.3 ms at 9600 8N1, plus the 20 ms gap.
  Nanos duration = static_cast<Nanos>(bytes.size()) * link_.format().FrameTime() + kMessageGap;
  link_.events().ScheduleAfter(duration, [this, alive] {
    // The event may fire after the board is gone, so this is tested before any member is touched.
    auto lock = alive.lock();
    if (!lock || !*lock) return;
    sending_ = false;
    Pump();
  });
}

bool Board::NeedsReply(const std::string& text) {
  return text.find('F') != std::string::npos || text.find('X') != std::string::npos;
}

int Board::LastNeedingReply() const {
  // Queued messages will follow those already sent, hence the offset: with 3 sent and 2 queued,
  // the last queued one gets index 4.
  for (size_t i = queue_.size(); i-- > 0;) {
    if (NeedsReply(queue_[i].text)) return static_cast<int>(messages_.size() + i);
  }
  for (size_t i = messages_.size(); i-- > 0;) {
    if (NeedsReply(messages_[i].text)) return static_cast<int>(i);
  }
  return -1;
}

Nanos Board::MessageEnd(const Message& message) const {
  return message.start + static_cast<Nanos>(message.text.size() + 1) * link_.format().FrameTime();
}

void Board::OnReceive(uint8_t byte, uint8_t errors) {
  if (errors) ++line_errors_;
  if (byte != '\r') {
    if (gathering_.empty()) gathering_start_ = link_.Now();
    gathering_ += static_cast<char>(byte);
    return;
  }
  if (gathering_.empty()) return;  // the extra CRs a Philips bridge adds
  Reply reply{link_.Now(), gathering_};
  for (size_t i = messages_.size(); i-- > 0;) {
    if (NeedsReply(messages_[i].text) && MessageEnd(messages_[i]) < gathering_start_) {
      reply.message = static_cast<int>(i);
      break;
    }
  }
  gathering_.clear();
  replies_.push_back(reply);
  if (on_reply_) on_reply_(reply);
}

void Board::OnModemControl(bool dtr, bool rts) {
  (void)rts;
  if (dtr) Pump();
}

}  // namespace vantor::sim
