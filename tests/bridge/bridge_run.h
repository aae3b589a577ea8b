// Helpers for tests that run the whole bridge on the emulated PC: scripted
// players of each kind, and readings of what crossed the cables.
#ifndef VANTOR_TESTS_BRIDGE_BRIDGE_RUN_H
#define VANTOR_TESTS_BRIDGE_BRIDGE_RUN_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge_main.h"
#include "tests/support/bridge_texts.h"
#include "tests/support/core_fixture.h"

namespace vantor::testing {

using machine::kMillisecond;
using machine::kSecond;
using machine::Nanos;
using machine::TicksAt;

// The emulated console records the screen clear as a form feed.
inline const std::string kClearedBanner = "\f" + kBanner;

enum class Player { kPhilips, kPhilipsOld, kPioneer, kSony };

inline const char* PlayerKeyword(Player kind) {
  switch (kind) {
    case Player::kPhilips: return "PHILIPS";
    case Player::kPhilipsOld: return "PHILIPS_OLD";
    case Player::kPioneer: return "PIONEER";
    case Player::kSony: return "SONY";
  }
  return "";
}

// A player that answers the power-up and takes every command: the newer
// Philips model answers its last setup command with "S"; a Pioneer player
// completes every line with "R"; a Sony player acknowledges every byte.
// The older Philips model never answers.
inline void Cooperate(machine::ScriptedPeer& player, Player kind) {
  switch (kind) {
    case Player::kPhilips:
      player.Respond(",1\r", "S\r", 20 * kMillisecond);
      break;
    case Player::kPhilipsOld:
      break;
    case Player::kPioneer:
      player.Respond("\r", "R\r", 20 * kMillisecond);
      break;
    case Player::kSony:
      player.OnByte([&player](uint8_t) { player.Send("\n"); });
      break;
  }
}

// The bytes the PC sent on a cable, in order, with the start of each frame.
struct Sent {
  std::string text;
  std::vector<Nanos> times;

  // Start of the first byte of the first occurrence of `what` that starts
  // at or after `from`.
  std::optional<Nanos> At(const std::string& what, Nanos from = 0) const {
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
      if (times[pos] >= from) return times[pos];
    }
    return std::nullopt;
  }
  int Count(const std::string& what) const {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
    return n;
  }
};

inline Sent SentOn(const machine::Cable& cable) {
  Sent sent;
  for (const machine::WireRecord& r : cable.log()) {
    if (r.kind != machine::WireRecord::Kind::kToPeer) continue;
    sent.text.push_back(static_cast<char>(r.value));
    sent.times.push_back(r.time);
  }
  return sent;
}

// The PC's DTR changes on a cable: (time, new level).
inline std::vector<std::pair<Nanos, bool>> DtrChanges(const machine::Cable& cable) {
  std::vector<std::pair<Nanos, bool>> changes;
  for (const machine::WireRecord& r : cable.log()) {
    if (r.kind == machine::WireRecord::Kind::kDtr) changes.emplace_back(r.time, r.value != 0);
  }
  return changes;
}

// The first time at or after `from` at which the PC raised DTR.
inline std::optional<Nanos> DtrRaisedAfter(const machine::Cable& cable, Nanos from) {
  for (const auto& [time, level] : DtrChanges(cable)) {
    if (level && time >= from) return time;
  }
  return std::nullopt;
}

// Names parameterised cases after their `name` field.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

inline int32_t TickOf(std::optional<Nanos> t) { return t ? TicksAt(*t) : -1; }

// A whole run of the bridge with a scripted player and board.
class BridgeRunTest : public CoreTest {
 protected:
  using CoreTest::CoreTest;

  // Runs BridgeMain with the arguments and returns its exit status. The
  // last bytes still on the wire at the end are let reach the peers.
  int RunBridge(const std::vector<std::string>& args) {
    std::optional<int> status = pc_.RunMain(BridgeMain, args);
    EXPECT_TRUE(status.has_value()) << "BridgeMain returned";
    end_ = Now();
    pc_.RunFor(100 * kMillisecond);
    return status.value_or(-1);
  }

  Sent ToPlayer() { return SentOn(pc_.cable(1)); }
  Sent ToBoard() { return SentOn(pc_.cable(2)); }

  Nanos end_ = 0;  // when the run ended
};

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_BRIDGE_BRIDGE_RUN_H
