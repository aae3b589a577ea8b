// Fixture for the emulated peers on their own: a virtual cable whose PC end
// sends bytes at given times and records what the peer sends back, with no
// bridge in between.
#ifndef VANTOR_TESTS_SIM_PEER_FIXTURE_H
#define VANTOR_TESTS_SIM_PEER_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/machine/cable.h"
#include "sim/deck.h"
#include "sim/peer_link.h"
#include "sim/player.h"
#include "sim/printable.h"
#include "sim/rng.h"

namespace vantor::testing {

using sim::kMillisecond;
using sim::kSecond;
using sim::Nanos;
using sim::Printable;

// The PC's end of the cable: what arrives there, with its time and errors.
class PcEnd : public machine::SerialLineReceiver {
 public:
  struct Frame {
    Nanos time;
    uint8_t byte;
    uint8_t errors;
  };
  explicit PcEnd(machine::EventQueue& events) : events_(events) {}
  void ReceiveFrame(uint8_t byte, uint8_t errors) override { frames.push_back({events_.Now(), byte, errors}); }
  void SetModemStatus(bool on, bool, bool, bool) override { cts = on; }
  std::vector<Frame> frames;
  bool cts = false;

 private:
  machine::EventQueue& events_;
};

class PeerTest : public ::testing::Test {
 protected:
  PeerTest() : pc_(events_), cable_(events_, pc_), link_(events_, cable_) { cable_.SetFormat(sim::Format8N1(9600)); }

  Nanos FrameTime() const { return cable_.pc_format().FrameTime(); }

  // The PC sends `bytes` back to back from `at`; returns when the last has
  // arrived at the peer.
  Nanos SendAt(Nanos at, const std::string& bytes) {
    Nanos ft = FrameTime();
    for (size_t i = 0; i < bytes.size(); ++i) {
      uint8_t byte = static_cast<uint8_t>(bytes[i]);
      events_.Schedule(at + static_cast<Nanos>(i) * ft, [this, byte] { cable_.Transmit(byte); });
    }
    return at + static_cast<Nanos>(bytes.size()) * ft;
  }
  void RunUntil(Nanos t) { events_.AdvanceTo(t); }

  // The deck's state in the words of the protocol tables: its motion, its
  // audio and its switches as "video V display D keys K".
  static void ExpectDeck(const sim::Deck& d, const std::string& motion, const std::string& audio,
                         const std::string& switches) {
    EXPECT_EQ(d.MotionText(), motion);
    EXPECT_EQ(d.AudioText(), audio);
    std::string shown = std::string("video ") + (d.video() ? "1" : "0") + " display " + (d.display() ? "1" : "0") +
                        " keys " + (d.key_lock() ? "1" : "0");
    EXPECT_EQ(shown, switches);
  }

  // The peer sent `answer` from `from` on and, when that is not nothing, its
  // first frame started `delay` after `end`.
  void ExpectAnswer(Nanos from, const std::string& answer, Nanos end, Nanos delay) const {
    EXPECT_EQ(Printable(SentByPeer(from)), Printable(answer));
    if (answer.empty()) return;
    ASSERT_TRUE(FirstSent(from).has_value());
    EXPECT_EQ(*FirstSent(from) - end, delay);
  }

  // What the peer sent from `from` on, as sent.
  std::string SentByPeer(Nanos from = 0) const {
    std::string bytes;
    for (const machine::WireRecord& r : cable_.log()) {
      if (r.kind == machine::WireRecord::Kind::kFromPeer && r.time >= from) bytes += static_cast<char>(r.value);
    }
    return bytes;
  }
  // When the peer's first frame from `from` on started.
  std::optional<Nanos> FirstSent(Nanos from = 0) const {
    for (const machine::WireRecord& r : cable_.log()) {
      if (r.kind == machine::WireRecord::Kind::kFromPeer && r.time >= from) return r.time;
    }
    return std::nullopt;
  }

  machine::EventQueue events_;
  PcEnd pc_;
  machine::Cable cable_;
  sim::CableLink link_;
  sim::Rng rng_{1};
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SIM_PEER_FIXTURE_H
