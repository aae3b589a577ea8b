/*
 * Plays the far end of a cable from a script. Timed actions pass through At() onto the event queue
 * and drive the cable when they fall due. Each byte delivered to OnReceive() is logged, tried
 * against the reply rules and then handed to the handler. The cable must outlive the peer, whose
 * destructor still uses it.
 */
#include "platform/machine/scripted_peer.h"

namespace vantor::machine {

ScriptedPeer::ScriptedPeer(EventQueue& events, Cable& cable)
    : events_(events), cable_(cable), alive_(std::make_shared<bool>(true)) {
  cable_.AttachPeer(this);
  cable_.SetPeerFormat(FrameFormat{});
  dtr_ = cable_.dtr();
  rts_ = cable_.rts();
}

ScriptedPeer::~ScriptedPeer() {
  *alive_ = false;
  // Another peer may have been attached since; that one must stay.
  if (cable_.peer() == this) cable_.AttachPeer(nullptr);
}

void ScriptedPeer::At(Nanos at, std::function<void()> action) {
  // Callers' actions capture a raw `this`, so the queued event checks the flag through a weak
  // reference and skips the action once the peer is gone.
  std::weak_ptr<bool> alive = alive_;
  events_.Schedule(at, [alive, action = std::move(action)] {
    auto flag = alive.lock();
    if (flag && *flag) action();
  });
}

void ScriptedPeer::SetFormat(const FrameFormat& format) { cable_.SetPeerFormat(format); }

void ScriptedPeer::SendAt(Nanos at, const std::string& bytes) {
  At(at, [this, bytes] { Send(bytes); });
}

void ScriptedPeer::Send(const std::string& bytes) {
  for (char c : bytes) cable_.PeerSend(static_cast<uint8_t>(c));
}

void ScriptedPeer::SendBreakAt(Nanos at, Nanos duration) {
  At(at, [this, duration] { cable_.PeerSendBreak(duration); });
}

void ScriptedPeer::SetCtsAt(Nanos at, bool on) {
  At(at, [this, on] { cable_.SetCts(on); });
}

void ScriptedPeer::SetDsrAt(Nanos at, bool on) {
  At(at, [this, on] { cable_.SetDsr(on); });
}

void ScriptedPeer::SetDcdAt(Nanos at, bool on) {
  At(at, [this, on] { cable_.SetDcd(on); });
}

void ScriptedPeer::SetRiAt(Nanos at, bool on) {
  At(at, [this, on] { cable_.SetRi(on); });
}

void ScriptedPeer::Respond(const std::string& trigger, const std::string& reply, Nanos delay) {
  rules_.push_back({trigger, reply, delay});
}

void ScriptedPeer::OnByte(std::function<void(uint8_t byte)> handler) { on_byte_ = std::move(handler); }

std::string ScriptedPeer::received_text() const {
  std::string text;
  text.reserve(received_.size());
  for (const Received& r : received_) text.push_back(static_cast<char>(r.byte));
  return text;
}

void ScriptedPeer::clear_received() {
  received_.clear();
  // Also forgets a partly received trigger: "A", a clear, then "T" does not match "AT".
  text_.clear();
}

void ScriptedPeer::OnReceive(uint8_t byte, uint8_t errors) {
  received_.push_back({events_.Now(), byte, errors});
  text_.push_back(static_cast<char>(byte));
  for (const Rule& rule : rules_) {
    if (rule.trigger.empty() || text_.size() < rule.trigger.size()) continue;
    // Compares only the tail, and a match consumes nothing: trigger "AA" fires twice on "AAA", at
    // the second and third bytes.
    if (text_.compare(text_.size() - rule.trigger.size(), rule.trigger.size(), rule.trigger) != 0) continue;
    if (rule.delay <= 0) {
      Send(rule.reply);
    } else {
      SendAt(events_.Now() + rule.delay, rule.reply);
    }
    break;
  }
  // Runs after the loop, so a handler that adds rules cannot invalidate the iteration.
  if (on_byte_) on_byte_(byte);
}

void ScriptedPeer::OnModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
}

}  // namespace vantor::machine
