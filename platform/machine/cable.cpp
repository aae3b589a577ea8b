/*
 * Carries a byte by scheduling its arrival one frame time after the start and then working out
 * what the receiver's sampling makes of it. The sender's format is copied at the start, the
 * receiver's is read on arrival. The peer's bytes and breaks wait in one queue and go out one at a
 * time; the PC's are scheduled as they come. Scheduled actions hold a bare pointer to the cable,
 * so it must still exist when they run.
 */
#include "platform/machine/cable.h"

#include "platform/uart_regs.h"

namespace vantor::machine {

namespace {

// The level of the sender's line during its bit number `bit` of a frame
// (0: start bit); after the frame the line idles at mark.
int LineLevel(uint8_t byte, const FrameFormat& tx, int64_t bit) {
  if (bit == 0) return 0;
  if (bit <= tx.data_bits) return (byte >> (bit - 1)) & 1;
  int64_t rest = bit - tx.data_bits;
  if (tx.parity != Parity::kNone) {
    if (rest == 1) {
      // Only bits that go out count: 0x83 with 7 data bits has two ones, so even parity sends 0.
      int ones = __builtin_popcount(byte & ((1u << tx.data_bits) - 1));
      switch (tx.parity) {
        case Parity::kOdd:
          return (ones & 1) ? 0 : 1;
        case Parity::kEven:
          return ones & 1;
        case Parity::kMark:
          return 1;
        default:
          return 0;
      }
    }
  }
  return 1;  // stop bits and idle
}

}  // namespace

uint8_t DecodeFrame(uint8_t byte, const FrameFormat& tx, const FrameFormat& rx, uint8_t* errors) {
  if (tx == rx) {  // what the sampling gives when both ends agree
    if (errors) *errors = 0;
    return static_cast<uint8_t>(byte & ((1u << tx.data_bits) - 1));
  }
  uint64_t tx_rate = tx.bit_rate == 0 ? 1 : tx.bit_rate;
  uint64_t rx_rate = rx.bit_rate == 0 ? 1 : rx.bit_rate;
  // The receiver's sample j lies at (j + 1/2) of its bit times after the
  // start edge, which is bit floor((2j + 1) * tx_rate / (2 * rx_rate)) of
  // the sender's frame.
  auto sample = [&](int j) {
    // From 9600 to 19200, samples 1, 2 and 3 fall in bits 0, 1 and 1, so the start bit is read as
    // data.
    int64_t bit = static_cast<int64_t>((2 * static_cast<uint64_t>(j) + 1) * tx_rate / (2 * rx_rate));
    return LineLevel(byte, tx, bit);
  };
  uint8_t value = 0;
  int j = 1;
  bool all_spacing = true;
  for (int i = 0; i < rx.data_bits; ++i, ++j) {
    int level = sample(j);
    if (level) {
      value |= static_cast<uint8_t>(1u << i);
      all_spacing = false;
    }
  }
  uint8_t err = 0;
  if (rx.parity != Parity::kNone) {
    int level = sample(j++);
    if (level) all_spacing = false;
    int ones = __builtin_popcount(value);
    int expected;
    switch (rx.parity) {
      case Parity::kOdd:
        expected = (ones & 1) ? 0 : 1;
        break;
      case Parity::kEven:
        expected = ones & 1;
        break;
      case Parity::kMark:
        expected = 1;
        break;
      default:
        expected = 0;
        break;
    }
    // 0x03 sent as 8 bits without parity to an even-parity receiver of the same rate: two ones
    // call for 0, the stop bit reads 1, a parity error.
    if (level != expected) err |= UART_LSR_PE;
  }
  // Only the first stop bit is sampled. With 8 data bits and no parity at both ends, a zero byte
  // sent at 9600 and read at 19200 has it in the sender's bit 4, still 0, and so looks like a
  // break.
  if (sample(j) == 0) {
    err |= UART_LSR_FE;
    if (all_spacing) err |= UART_LSR_BI;
  }
  if (errors) *errors = err;
  return value;
}

bool FrameDetected(uint8_t byte, const FrameFormat& tx, const FrameFormat& rx) {
  uint64_t tx_rate = tx.bit_rate == 0 ? 1 : tx.bit_rate;
  uint64_t rx_rate = rx.bit_rate == 0 ? 1 : rx.bit_rate;
  // This is sample 0 of DecodeFrame's formula. From 115200 to 9600 it falls in bit 6, so data bit
  // 5 decides; to 4800 it falls in bit 12, past the frame, and the byte is lost.
  return LineLevel(byte, tx, static_cast<int64_t>(tx_rate / (2 * rx_rate))) == 0;
}

Cable::Cable(EventQueue& events, SerialLineReceiver& pc_side) : events_(events), pc_side_(pc_side) {}

void Cable::AttachPeer(CablePeer* peer) { peer_ = peer; }

void Cable::Log(WireRecord::Kind kind, uint8_t value) {
  if (!logging_) return;
  WireRecord record{events_.Now(), kind, value};
  log_.push_back(record);
  if (observer_) observer_(record);
}

void Cable::SetPeerFormat(const FrameFormat& format) { peer_format_ = format; }

void Cable::PeerSend(uint8_t byte) {
  peer_queue_.push_back({false, byte, 0});
  StartPeerTransmitter();
}

void Cable::PeerSendBreak(Nanos duration) {
  peer_queue_.push_back({true, 0, duration < 0 ? 0 : duration});
  StartPeerTransmitter();
}

void Cable::StartPeerTransmitter() {
  if (peer_busy_ || peer_queue_.empty()) return;
  PeerItem item = peer_queue_.front();
  peer_queue_.pop_front();
  peer_busy_ = true;
  if (!item.is_break) {
    Log(WireRecord::Kind::kFromPeer, item.byte);
    FrameFormat sent = peer_format_;
    events_.ScheduleAfter(sent.FrameTime(), [this, item, sent] {
      peer_busy_ = false;
      if (FrameDetected(item.byte, sent, pc_format_)) {
        uint8_t errors = 0;
        uint8_t byte = DecodeFrame(item.byte, sent, pc_format_, &errors);
        pc_side_.ReceiveFrame(byte, errors);
      }
      // peer_busy_ is already clear while ReceiveFrame runs, so a PeerSend from inside it starts
      // the next item itself; this call then finds the transmitter busy and returns.
      StartPeerTransmitter();
    });
    return;
  }
  // A break: the PC's receiver sees a zero character with a break once the
  // line has been spacing for a whole frame of its own format; a shorter one
  // looks like a zero byte without a stop bit.
  Log(WireRecord::Kind::kPeerBreak, 1);
  Nanos frame = pc_format_.FrameTime();
  bool full = item.duration >= frame;
  events_.ScheduleAfter(full ? frame : item.duration, [this, full] {
    pc_side_.ReceiveFrame(0, full ? (UART_LSR_BI | UART_LSR_FE) : UART_LSR_FE);
  });
  // Has to be scheduled second: when the break is no longer than a frame, both events fall at one
  // time, and the character must arrive before the next item can start.
  events_.ScheduleAfter(item.duration, [this] {
    Log(WireRecord::Kind::kPeerBreak, 0);
    peer_busy_ = false;
    StartPeerTransmitter();
  });
}

void Cable::PushModemStatus() { pc_side_.SetModemStatus(cts_, dsr_, dcd_, ri_); }

void Cable::SetCts(bool on) {
  if (on == cts_) return;
  cts_ = on;
  Log(WireRecord::Kind::kCts, on);
  PushModemStatus();
}

void Cable::SetDsr(bool on) {
  if (on == dsr_) return;
  dsr_ = on;
  Log(WireRecord::Kind::kDsr, on);
  PushModemStatus();
}

void Cable::SetDcd(bool on) {
  if (on == dcd_) return;
  dcd_ = on;
  Log(WireRecord::Kind::kDcd, on);
  PushModemStatus();
}

void Cable::SetRi(bool on) {
  if (on == ri_) return;
  ri_ = on;
  Log(WireRecord::Kind::kRi, on);
  PushModemStatus();
}

void Cable::SetFormat(const FrameFormat& format) { pc_format_ = format; }

void Cable::Transmit(uint8_t byte) {
  Log(WireRecord::Kind::kToPeer, byte);
  FrameFormat sent = pc_format_;
  events_.ScheduleAfter(sent.FrameTime(), [this, byte, sent] {
    if (!peer_ || !FrameDetected(byte, sent, peer_format_)) return;
    uint8_t errors = 0;
    uint8_t decoded = DecodeFrame(byte, sent, peer_format_, &errors);
    peer_->OnReceive(decoded, errors);
  });
}

void Cable::SetBreak(bool on) {
  if (on == pc_break_) return;
  pc_break_ = on;
  Log(WireRecord::Kind::kBreak, on);
  if (!on) return;
  // Tells this break from an earlier one: if the line goes off and on again within a frame, the
  // first event sees a newer serial and leaves the break to the second.
  uint64_t serial = ++pc_break_serial_;
  events_.ScheduleAfter(peer_format_.FrameTime(), [this, serial] {
    if (pc_break_ && serial == pc_break_serial_ && peer_) {
      peer_->OnReceive(0, UART_LSR_BI | UART_LSR_FE);
    }
  });
}

void Cable::SetModemControl(bool dtr, bool rts) {
  if (dtr == dtr_ && rts == rts_) return;
  if (dtr != dtr_) Log(WireRecord::Kind::kDtr, dtr);
  if (rts != rts_) Log(WireRecord::Kind::kRts, rts);
  dtr_ = dtr;
  rts_ = rts;
  // Comes after both fields are stored, so the peer reads the new levels from dtr() and rts().
  if (peer_) peer_->OnModemControl(dtr, rts);
}

}  // namespace vantor::machine
