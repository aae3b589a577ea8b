// A session on real serial devices: the emulated board on one device, the
// emulated player of the keywords' kind on another, or either alone. No
// emulated PC runs: the bridge is whatever sits at the far end of the
// cables (vantor, VANTOR.COM on a DOS PC, another bridge), and the peer
// that is not emulated is the real one at the bridge's other port.
//
// The scenario drives the board as it does on the emulated PC, and its
// expectations are checked from the board's side. The bridge's exit status
// is not on the wire: an expect-exit step holds when the bridge is seen to
// end, its line gone dead (a device hung up, or the bridge's DTR off for
// longer than the bridge ever holds it off while it runs). A key
// (the scenario's `key`, its end, --seconds, a stop signal) ends the run;
// so does a device that goes away at any other time, which the run reports.
#ifndef VANTOR_SIM_DEVICE_SESSION_H
#define VANTOR_SIM_DEVICE_SESSION_H

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "sim/board.h"
#include "sim/device_link.h"
#include "sim/device_loop.h"
#include "sim/player.h"
#include "sim/scenario_run.h"
#include "sim/session.h"
#include "sim/wire_log.h"

namespace vantor::sim {

// The devices of the peers to emulate; an empty one is not emulated.
struct PeerDevices {
  std::string board;
  std::string player;
};

class DeviceSession {
 public:
  // How long the bridge's DTR stays off before the bridge is taken to have
  // ended: longer than a command it fails with all its resends (four tries
  // of 5 s), during which it holds DTR off.
  static constexpr Nanos kLineDeadTime = 30 * kSecond;
  // How long, at most, the peers' transmitters get to send what they had
  // begun when the run ends.
  static constexpr Nanos kSettleTime = 1 * kSecond;

  // Messages (a device without modem lines) go to `messages`.
  DeviceSession(const SessionConfig& config, const PeerDevices& devices, std::FILE* messages);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // Takes the devices and starts the peers on them. False with the reason
  // ("the board's device '/dev/ttyUSB1': in use by another program").
  bool Open(std::string* why);
  void Run();
  // Ends the run (once), for `why` ("the scenario's end", "a stop signal").
  void PressKey(const std::string& why);

  const SessionConfig& config() const { return config_; }
  const PeerDevices& devices() const { return devices_; }
  const BridgeSetup& setup() const { return setup_; }
  const GameInfo& game() const { return game_; }
  uint32_t player_rate() const { return player_rate_; }
  // Null for a peer that is not emulated.
  const Board* board() const { return board_.get(); }
  const Player* player() const { return player_.get(); }
  const DeviceLink* board_link() const { return board_link_.get(); }
  const DeviceLink* player_link() const { return player_link_.get(); }
  machine::Nanos Now() { return loop_.events().Now(); }

  const std::vector<Outcome>& outcomes() const { return run_ ? run_->outcomes() : no_outcomes_; }
  const std::vector<LateReply>& late_replies() const { return run_ ? run_->late_replies() : no_late_; }
  // When the run ended, and what ended it.
  Nanos end() const { return end_; }
  const std::string& end_reason() const { return end_reason_; }
  // A device that went away during the run, unless it was the bridge's end
  // that an expect-exit step awaited: "the board's device '...' went away
  // at 12.345 s (hung up)".
  const std::string& device_failure() const { return device_failure_; }
  // Every expectation held, and no device went away.
  bool Succeeded() const;

 private:
  DeviceLink* AddLink(const std::string& path);
  void OnGone(DeviceLink& link, const char* role);
  void OnRecord(int com, DeviceLink& link, const WireRecord& record);
  // The bridge's DTR went off: it has ended if it stays off while an
  // expect-exit step waits. CheckLineDead looks, kLineDeadTime after.
  void WatchDtr(Nanos off_at);
  void CheckLineDead(uint64_t watch, Nanos off_at);
  void EndRun(const RunEnd& end, const std::string& reason);
  void CheckStop();

  SessionConfig config_;
  PeerDevices devices_;
  std::FILE* messages_;
  BridgeSetup setup_;
  const GameInfo& game_;
  uint32_t player_rate_;
  Rng rng_;
  DeviceLoop loop_;
  std::unique_ptr<DeviceLink> board_link_;
  std::unique_ptr<DeviceLink> player_link_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<CableRecorder> recorder_;
  std::unique_ptr<ScenarioRun> run_;
  std::vector<Outcome> no_outcomes_;
  std::vector<LateReply> no_late_;
  bool ended_ = false;
  Nanos end_ = 0;
  std::string end_reason_;
  std::string device_failure_;
  uint64_t dtr_watch_ = 0;  // bumped when DTR comes back, so an older watch does nothing
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_DEVICE_SESSION_H
