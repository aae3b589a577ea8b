// The line between the PC and one emulated peer (the board or a player), as
// the peer sees it.
//
// The peers never touch a Cable directly: they see only this small
// interface, so the same board and players drive the bridge on the emulated
// PC (CableLink, over a virtual cable) and, in real time, the DOS program
// inside DOSBox (over its nullmodem TCP connection).
//
// What an implementation provides:
//   - events(): the clock and the scheduler the peer runs on. Peers schedule
//     every delay of their own (an acknowledgement after 4 ms, a search that
//     ends after 0.3 s) on this queue and read the time from it. On the
//     emulated PC it is the machine's queue; a real-time link owns one and
//     runs it at wall-clock pace.
//   - the peer's frame format (bit rate, data bits, parity, stop bits): the
//     peer's transmitter sends at it and its receiver decodes at it. On a
//     cable a mismatch with the PC's format shows up as framing errors on
//     both sides; a link that carries bytes only (TCP) may ignore it.
//   - Send(byte): queued on the peer's transmitter; bytes leave one after the
//     other, each taking one frame time of the peer's format on a cable.
//     SendBreak(duration) queues a break the same way. TransmitterIdle()
//     tells whether everything queued has left.
//   - the modem lines the peer drives (CTS and DSR at the PC, plus DCD and
//     RI) and the ones it reads (the PC's DTR and RTS).
//   - log(): everything that crossed the line, in the cable's record form
//     (bytes each way with the start time of their frame, the PC's DTR, RTS
//     and break, the peer's CTS/DSR/DCD/RI and breaks). The simulator builds
//     its wire log and its summary from it.
//
// What the peer receives, through the LinkListener it attaches:
//   - OnReceive(byte, errors) for every frame from the PC, decoded at the
//     peer's format, errors holding UART_LSR_FE, UART_LSR_PE and UART_LSR_BI;
//   - OnModemControl(dtr, rts) whenever the PC changes DTR or RTS.
// Callbacks run on the link's event loop (the machine's queue on the
// emulated PC), never concurrently with the peer's own scheduled actions.
#ifndef VANTOR_SIM_PEER_LINK_H
#define VANTOR_SIM_PEER_LINK_H

#include <cstdint>
#include <vector>

#include "platform/machine/cable.h"
#include "platform/machine/event_queue.h"
#include "platform/machine/serial_line.h"

namespace vantor::sim {

using machine::EventQueue;
using machine::FrameFormat;
using machine::kMicrosecond;
using machine::kMillisecond;
using machine::kSecond;
using machine::Nanos;
using machine::WireRecord;

// Implemented by a peer: what arrives from the PC.
class LinkListener {
 public:
  virtual ~LinkListener() = default;
  // A frame from the PC, decoded at the peer's format; errors holds
  // UART_LSR_FE / UART_LSR_PE / UART_LSR_BI.
  virtual void OnReceive(uint8_t byte, uint8_t errors) = 0;
  // The PC's DTR or RTS changed.
  virtual void OnModemControl(bool dtr, bool rts) { (void)dtr; (void)rts; }
};

// Implemented by a transport: the peer's end of the line.
class PeerLink {
 public:
  virtual ~PeerLink() = default;

  virtual EventQueue& events() = 0;
  Nanos Now() { return events().Now(); }

  // nullptr detaches; nothing is delivered afterwards.
  virtual void Attach(LinkListener* listener) = 0;

  virtual void SetFormat(const FrameFormat& format) = 0;
  virtual const FrameFormat& format() const = 0;

  virtual void Send(uint8_t byte) = 0;
  virtual void SendBreak(Nanos duration) = 0;
  virtual bool TransmitterIdle() const = 0;

  virtual void SetCts(bool on) = 0;
  virtual void SetDsr(bool on) = 0;
  virtual void SetDcd(bool on) = 0;
  virtual void SetRi(bool on) = 0;
  virtual bool dtr() const = 0;  // as the PC drives it
  virtual bool rts() const = 0;

  virtual const std::vector<WireRecord>& log() const = 0;
};

// PeerLink over a virtual cable of the emulated PC.
class CableLink : public PeerLink, private machine::CablePeer {
 public:
  CableLink(EventQueue& events, machine::Cable& cable);
  ~CableLink() override;  // detaches from the cable
  CableLink(const CableLink&) = delete;
  CableLink& operator=(const CableLink&) = delete;

  machine::Cable& cable() { return cable_; }

  EventQueue& events() override { return events_; }
  void Attach(LinkListener* listener) override { listener_ = listener; }
  void SetFormat(const FrameFormat& format) override { cable_.SetPeerFormat(format); }
  const FrameFormat& format() const override { return cable_.peer_format(); }
  void Send(uint8_t byte) override { cable_.PeerSend(byte); }
  void SendBreak(Nanos duration) override { cable_.PeerSendBreak(duration); }
  bool TransmitterIdle() const override { return cable_.PeerIdle(); }
  void SetCts(bool on) override { cable_.SetCts(on); }
  void SetDsr(bool on) override { cable_.SetDsr(on); }
  void SetDcd(bool on) override { cable_.SetDcd(on); }
  void SetRi(bool on) override { cable_.SetRi(on); }
  bool dtr() const override { return cable_.dtr(); }
  bool rts() const override { return cable_.rts(); }
  const std::vector<WireRecord>& log() const override { return cable_.log(); }

 private:
  void OnReceive(uint8_t byte, uint8_t errors) override;
  void OnModemControl(bool dtr, bool rts) override;

  EventQueue& events_;
  machine::Cable& cable_;
  LinkListener* listener_ = nullptr;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_PEER_LINK_H
