// A simple peer for tests: sends given bytes at given times, answers given
// triggers, drives the modem lines, and records what arrives with its time.
#ifndef VANTOR_PLATFORM_MACHINE_SCRIPTED_PEER_H
#define VANTOR_PLATFORM_MACHINE_SCRIPTED_PEER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/cable.h"
#include "platform/machine/event_queue.h"

namespace vantor::machine {

class ScriptedPeer : public CablePeer {
 public:
  struct Received {
    Nanos time;  // when the frame arrived
    uint8_t byte;
    uint8_t errors;
  };

  // Attaches itself to the cable; the peer's format defaults to 9600 8N1.
  ScriptedPeer(EventQueue& events, Cable& cable);
  ~ScriptedPeer() override;

  void SetFormat(const FrameFormat& format);
  // Queues bytes on the peer's transmitter at virtual time `at`.
  void SendAt(Nanos at, const std::string& bytes);
  void Send(const std::string& bytes);  // now
  void SetCtsAt(Nanos at, bool on);
  void SetDsrAt(Nanos at, bool on);
  // Each time the bytes received so far end with `trigger`, send `reply`
  // after `delay`. Rules are tried in the order they were added; the first
  // that matches wins.
  void Respond(const std::string& trigger, const std::string& reply, Nanos delay = 0);
  // Called for every byte received, after the rules; may call Send().
  void OnByte(std::function<void(uint8_t byte)> handler);

  const std::vector<Received>& received() const;
  std::string received_text() const;  // the received bytes as a string
  void clear_received();
  bool dtr() const;
  bool rts() const;

  // CablePeer
  void OnReceive(uint8_t byte, uint8_t errors) override;
  void OnModemControl(bool dtr, bool rts) override;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_SCRIPTED_PEER_H
