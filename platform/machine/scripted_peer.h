// A simple peer for tests: sends given bytes at given times, answers given
// triggers, drives the modem lines, and records what arrives with its time.
#ifndef VANTOR_PLATFORM_MACHINE_SCRIPTED_PEER_H
#define VANTOR_PLATFORM_MACHINE_SCRIPTED_PEER_H

#include <cstdint>
#include <functional>
#include <memory>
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
    bool operator==(const Received& other) const {
      return time == other.time && byte == other.byte && errors == other.errors;
    }
  };

  // Attaches itself to the cable; the peer's format defaults to 9600 8N1.
  ScriptedPeer(EventQueue& events, Cable& cable);
  ~ScriptedPeer() override;  // detaches; its scheduled actions no longer run
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  void SetFormat(const FrameFormat& format);
  // Queues bytes on the peer's transmitter at virtual time `at`.
  void SendAt(Nanos at, const std::string& bytes);
  void Send(const std::string& bytes);  // now
  void SendBreakAt(Nanos at, Nanos duration);
  void SetCtsAt(Nanos at, bool on);
  void SetDsrAt(Nanos at, bool on);
  void SetDcdAt(Nanos at, bool on);
  void SetRiAt(Nanos at, bool on);
  // Each time the bytes received so far end with `trigger`, send `reply`
  // after `delay`. Rules are tried in the order they were added; the first
  // that matches wins.
  void Respond(const std::string& trigger, const std::string& reply, Nanos delay = 0);
  // Called for every byte received, after the rules; may call Send().
  void OnByte(std::function<void(uint8_t byte)> handler);

  const std::vector<Received>& received() const { return received_; }
  std::string received_text() const;  // the received bytes as a string
  void clear_received();
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  Cable& cable() { return cable_; }

  // CablePeer
  void OnReceive(uint8_t byte, uint8_t errors) override;
  void OnModemControl(bool dtr, bool rts) override;

 private:
  struct Rule {
    std::string trigger;
    std::string reply;
    Nanos delay;
  };
  // Schedules an action that does not run once the peer is gone.
  void At(Nanos at, std::function<void()> action);

  EventQueue& events_;
  Cable& cable_;
  std::shared_ptr<bool> alive_;
  std::vector<Rule> rules_;
  std::function<void(uint8_t)> on_byte_;
  std::vector<Received> received_;
  std::string text_;  // what the rules match against
  bool dtr_ = false;
  bool rts_ = false;
};

}  // namespace vantor::machine

#endif  // VANTOR_PLATFORM_MACHINE_SCRIPTED_PEER_H
