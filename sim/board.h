// The emulated game board: the Cinematronics board of the European Dragon's
// Lair / Space Ace, on COM2 at 9600 8N1.
//
// It raises CTS when it is ready, sends its messages with their closing CR
// (and, if asked, the NUL padding bytes such boards are known to emit after
// it), and records every reply it receives with its time. It sees the
// bridge's DTR: a message that is due while DTR is low waits until DTR comes
// back, as the board holds its commands while the bridge is busy.
//
// Each reply is matched to the message it answers: the last one that needs
// a reply (a frame command or an 'X') and whose CR had reached the PC before
// the reply's first byte came in (the UART takes a byte in before its frame
// has quite ended, so the PC may answer a hair before the CR's stop bit is
// over; a reply's first byte comes in a whole frame after it began). Its game
// logic runs once per video field, so a message follows the one before it
// one field (20 ms) after that one's last byte at the earliest.
#ifndef VANTOR_SIM_BOARD_H
#define VANTOR_SIM_BOARD_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/peer_link.h"

namespace vantor::sim {

class Board : public LinkListener {
 public:
  static constexpr uint32_t kBitRate = 9600;
  static constexpr Nanos kMessageGap = 20 * kMillisecond;

  struct Reply {
    Nanos time;        // when its CR arrived
    std::string text;  // without the CR
    int message = -1;  // index in messages() of the message it answers; -1: none sent before it
  };
  struct Message {
    Nanos due;    // when the board wanted to send it
    Nanos start;  // when its first byte left
    std::string text;  // without the CR and padding
  };

  explicit Board(PeerLink& link);
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void SetCts(bool on) {
    cts_ = on;
    link_.SetCts(on);
  }
  bool cts() const { return cts_; }
  void set_padding(int nul_bytes) { padding_ = nul_bytes < 0 ? 0 : nul_bytes; }
  void set_hold_for_dtr(bool hold) { hold_for_dtr_ = hold; }

  // Queues a message: text, CR, then the padding.
  void Send(const std::string& text);
  bool Idle() const { return queue_.empty() && !sending_; }
  size_t queued() const { return queue_.size(); }  // not yet begun
  // Whether the board waits for a reply to a message: it does for frame
  // commands and 'X'.
  static bool NeedsReply(const std::string& text);
  // The index in messages() that the last message needing a reply, sent or
  // still queued, has or will have; -1 when there is none.
  int LastNeedingReply() const;
  // When a message's CR reached the PC.
  Nanos MessageEnd(const Message& message) const;

  // Called for every reply as it completes.
  void OnReply(std::function<void(const Reply&)> handler) { on_reply_ = std::move(handler); }

  const std::vector<Reply>& replies() const { return replies_; }
  const std::vector<Message>& messages() const { return messages_; }
  int line_errors() const { return line_errors_; }
  int held_for_dtr() const { return held_for_dtr_; }
  bool dtr() const { return link_.dtr(); }
  PeerLink& link() { return link_; }

  // LinkListener
  void OnReceive(uint8_t byte, uint8_t errors) override;
  void OnModemControl(bool dtr, bool rts) override;

 private:
  void Pump();

  PeerLink& link_;
  bool cts_ = false;
  int padding_ = 0;
  bool hold_for_dtr_ = true;
  std::deque<Message> queue_;
  bool sending_ = false;
  bool waiting_for_dtr_ = false;
  std::string gathering_;
  Nanos gathering_start_ = 0;  // when the first byte of the reply being gathered came in
  std::vector<Reply> replies_;
  std::vector<Message> messages_;
  std::function<void(const Reply&)> on_reply_;
  int line_errors_ = 0;
  int held_for_dtr_ = 0;
  std::shared_ptr<bool> alive_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_BOARD_H
