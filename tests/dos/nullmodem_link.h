// The line to a serial port of DOSBox, in real time: DOSBox's null-modem
// device connects over TCP to a port that the harness listens on, and the
// emulated board or player on this end sees it as an ordinary PeerLink.
//
// The null-modem protocol (DOSBox, transparent:0): data bytes as they are,
// except 0xFF, which goes as 0xFF 0xFF; 0xFF followed by any other byte b is
// a line-state frame: bit 0 RTS, bit 1 DTR, bit 2 break. DOSBox sends its
// UART's RTS/DTR this way whenever they change and once on connecting; the
// frames we send set its CTS (from our bit 0) and DSR (from bit 1), and bit 2
// delivers a break. DCD and RI have no place in the protocol (DOSBox raises
// DCD while connected), so SetDcd and SetRi are only logged.
//
// TCP carries no frame format: the peer's format paces its transmitter (one
// byte per frame time, as on a cable) and DOSBox's UART paces the other way.
// Bytes from the PC are logged with the time they arrived.
#ifndef VANTOR_TESTS_DOS_NULLMODEM_LINK_H
#define VANTOR_TESTS_DOS_NULLMODEM_LINK_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/peer_link.h"

namespace vantor::dostest {

class NullModemLink;

// The clock and event queue of a real-time run: virtual time is wall-clock
// time since the loop was made, and the sockets of its links are served
// between events.
class RealTimeLoop {
 public:
  RealTimeLoop();
  machine::EventQueue& events() { return events_; }
  machine::Nanos WallNow() const;

  // Serves events and sockets until done() holds or the timeout passes;
  // returns done().
  bool RunUntil(const std::function<bool()>& done, machine::Nanos timeout);
  void RunFor(machine::Nanos duration);

 private:
  friend class NullModemLink;
  void Step(machine::Nanos max_wait);

  std::chrono::steady_clock::time_point start_;
  machine::EventQueue events_;
  std::vector<NullModemLink*> links_;
};

class NullModemLink : public sim::PeerLink {
 public:
  // Listens on 127.0.0.1 at a free port.
  explicit NullModemLink(RealTimeLoop& loop);
  ~NullModemLink() override;
  NullModemLink(const NullModemLink&) = delete;
  NullModemLink& operator=(const NullModemLink&) = delete;

  uint16_t port() const { return port_; }
  bool connected() const { return client_fd_ >= 0; }
  bool pc_break() const { return pc_break_; }

  machine::EventQueue& events() override { return loop_.events(); }
  void Attach(sim::LinkListener* listener) override { listener_ = listener; }
  void SetFormat(const machine::FrameFormat& format) override { format_ = format; }
  const machine::FrameFormat& format() const override { return format_; }
  void Send(uint8_t byte) override;
  void SendBreak(machine::Nanos duration) override;
  bool TransmitterIdle() const override { return !tx_busy_ && tx_queue_.empty(); }
  void SetCts(bool on) override;
  void SetDsr(bool on) override;
  void SetDcd(bool on) override;
  void SetRi(bool on) override;
  bool dtr() const override { return dtr_; }
  bool rts() const override { return rts_; }
  const std::vector<machine::WireRecord>& log() const override { return log_; }

  // The bytes the PC sent so far, in order.
  std::vector<uint8_t> ReceivedBytes() const;

 private:
  friend class RealTimeLoop;
  struct TxItem {
    bool is_break;
    uint8_t byte;
    machine::Nanos duration;
  };
  void Serve(short revents, bool listening);
  void OnTcpByte(uint8_t b);
  void WriteRaw(const uint8_t* data, size_t n);
  void SendLineState(bool with_break);
  void StartTransmitter();
  void Log(machine::WireRecord::Kind kind, uint8_t value);

  RealTimeLoop& loop_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  uint16_t port_ = 0;
  sim::LinkListener* listener_ = nullptr;
  machine::FrameFormat format_;
  std::deque<TxItem> tx_queue_;
  bool tx_busy_ = false;
  bool escape_ = false;
  bool cts_ = false, dsr_ = false, dcd_ = false, ri_ = false;
  bool dtr_ = false, rts_ = false, pc_break_ = false;
  bool line_state_known_ = false;
  std::vector<uint8_t> pending_;  // written before the connection was up
  std::vector<machine::WireRecord> log_;
};

}  // namespace vantor::dostest

#endif  // VANTOR_TESTS_DOS_NULLMODEM_LINK_H
