// A virtual null-modem cable between a UART and a peer (an emulated board or
// player, or a scripted test peer). It carries each byte with its frame format
// and bit rate: a byte arrives one frame time after it was sent, and a
// receiver whose rate or format differs from the sender's decodes what its
// sampling sees, with the framing and parity errors that gives. It also
// carries breaks and the modem lines (the PC's DTR/RTS out; CTS/DSR/DCD/RI
// in), and records everything that crosses it with its time.
#ifndef VANTOR_PLATFORM_MACHINE_CABLE_H
#define VANTOR_PLATFORM_MACHINE_CABLE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/machine/event_queue.h"
#include "platform/machine/serial_line.h"

namespace vantor::machine {

// The far end of a cable.
class CablePeer {
 public:
  virtual ~CablePeer() = default;
  // A frame from the PC has arrived, decoded at the peer's own format;
  // errors holds UART_LSR_PE / UART_LSR_FE / UART_LSR_BI.
  virtual void OnReceive(uint8_t byte, uint8_t errors) = 0;
  // The PC's DTR or RTS changed.
  virtual void OnModemControl(bool dtr, bool rts) { (void)dtr; (void)rts; }
};

struct WireRecord {
  enum class Kind : uint8_t {
    kToPeer,    // a byte the PC sent (as sent)
    kFromPeer,  // a byte the peer sent (as sent)
    kBreak,     // the PC's break on (value 1) or off (0)
    kDtr,       // the PC's DTR changed to value
    kRts,       // the PC's RTS changed to value
    kCts,       // the peer drove CTS to value
    kDsr,
    kDcd,
    kRi,
    kPeerBreak,  // the peer's break started (value 1) or ended (0)
  };
  Nanos time;  // for bytes: when the frame started
  Kind kind;
  uint8_t value;
  // kToPeer on a real device: the errors the peer's receiver saw
  // (UART_LSR_FE, UART_LSR_PE, UART_LSR_BI, UART_LSR_OE). A cable leaves it
  // 0: the frames on it are decoded from the two formats.
  uint8_t errors = 0;
  bool operator==(const WireRecord& other) const {
    return time == other.time && kind == other.kind && value == other.value && errors == other.errors;
  }
};

class Cable : public SerialLine {
 public:
  Cable(EventQueue& events, SerialLineReceiver& pc_side);
  Cable(const Cable&) = delete;
  Cable& operator=(const Cable&) = delete;

  void AttachPeer(CablePeer* peer);  // nullptr: nothing on the far end
  CablePeer* peer() const { return peer_; }

  // Peer side.
  void SetPeerFormat(const FrameFormat& format);
  const FrameFormat& peer_format() const { return peer_format_; }
  // Queues a byte on the peer's transmitter: it starts when the previous
  // one has finished and arrives at the PC one frame time later.
  void PeerSend(uint8_t byte);
  // Queues a break (the line held spacing) of the given length.
  void PeerSendBreak(Nanos duration);
  // Whether the peer's transmitter is idle.
  bool PeerIdle() const { return !peer_busy_ && peer_queue_.empty(); }
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetDcd(bool on);
  void SetRi(bool on);
  bool cts() const { return cts_; }
  bool dsr() const { return dsr_; }
  bool dcd() const { return dcd_; }
  bool ri() const { return ri_; }
  bool dtr() const { return dtr_; }  // as the PC drives it
  bool rts() const { return rts_; }
  bool pc_break() const { return pc_break_; }
  const FrameFormat& pc_format() const { return pc_format_; }

  const std::vector<WireRecord>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  void set_logging(bool on) { logging_ = on; }  // on by default
  // Called with every record as it is made, while logging is on.
  void set_observer(std::function<void(const WireRecord&)> observer) { observer_ = std::move(observer); }

  // SerialLine (PC side)
  void SetFormat(const FrameFormat& format) override;
  void Transmit(uint8_t byte) override;
  void SetBreak(bool on) override;
  void SetModemControl(bool dtr, bool rts) override;

 private:
  struct PeerItem {
    bool is_break;
    uint8_t byte;
    Nanos duration;
  };
  void Log(WireRecord::Kind kind, uint8_t value);
  void StartPeerTransmitter();
  void PushModemStatus();

  EventQueue& events_;
  SerialLineReceiver& pc_side_;
  CablePeer* peer_ = nullptr;
  FrameFormat pc_format_;
  FrameFormat peer_format_;
  std::deque<PeerItem> peer_queue_;
  bool peer_busy_ = false;
  bool cts_ = false, dsr_ = false, dcd_ = false, ri_ = false;
  bool dtr_ = false, rts_ = false;
  bool pc_break_ = false;
  uint64_t pc_break_serial_ = 0;
  std::vector<WireRecord> log_;
  bool logging_ = true;
  std::function<void(const WireRecord&)> observer_;
};

// What a receiver at format `rx` decodes from one frame sent at format `tx`,
// by sampling the sender's line in the middle of each of its own bit times.
// Returns the byte; *errors gets UART_LSR_FE and/or UART_LSR_PE (and
// UART_LSR_BI when every sample, the stop bit included, was spacing).
uint8_t DecodeFrame(uint8_t byte, const FrameFormat& tx, const FrameFormat& rx, uint8_t* errors);
// Whether such a receiver takes the frame at all: it checks the start bit
// again in its middle and ignores a start that is no longer spacing there
// (a much faster sender's frame can be over by then).
bool FrameDetected(uint8_t byte, const FrameFormat& tx, const FrameFormat& rx);

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_CABLE_H
