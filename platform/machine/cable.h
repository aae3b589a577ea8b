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
  };
  Nanos time;  // for bytes: when the frame started
  Kind kind;
  uint8_t value;
};

class Cable : public SerialLine {
 public:
  Cable(EventQueue& events, SerialLineReceiver& pc_side);

  void AttachPeer(CablePeer* peer);  // nullptr: nothing on the far end

  // Peer side.
  void SetPeerFormat(const FrameFormat& format);
  const FrameFormat& peer_format() const;
  // Queues a byte on the peer's transmitter: it starts when the previous
  // one has finished and arrives at the PC one frame time later.
  void PeerSend(uint8_t byte);
  void PeerSendBreak(Nanos duration);
  // Whether the peer's transmitter is idle.
  bool PeerIdle() const;
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetDcd(bool on);
  void SetRi(bool on);
  bool dtr() const;  // as the PC drives it
  bool rts() const;
  const FrameFormat& pc_format() const;

  const std::vector<WireRecord>& log() const;
  void set_logging(bool on);  // on by default

  // SerialLine (PC side)
  void SetFormat(const FrameFormat& format) override;
  void Transmit(uint8_t byte) override;
  void SetBreak(bool on) override;
  void SetModemControl(bool dtr, bool rts) override;
};

// What a receiver at format `rx` decodes from one frame sent at format `tx`,
// by sampling the sender's line in the middle of each of its own bit times.
// Returns the byte; *errors gets UART_LSR_FE and/or UART_LSR_PE.
uint8_t DecodeFrame(uint8_t byte, const FrameFormat& tx, const FrameFormat& rx, uint8_t* errors);

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_CABLE_H
