// One simulated session: the real bridge (BridgeMain) on the emulated PC,
// the emulated board on COM2 and the emulated player that the bridge's
// keywords select on COM1, driven by a scenario.
//
// The scenario's steps run as events on the machine's clock while the bridge
// runs. When they are done, a key is pressed (or at --seconds, when given;
// until then the board goes on with its attract loop, as an idle board
// does), and the bridge shuts down and ends. Each expectation step is
// recorded as held or failed; steps the run never reached are recorded too.
#ifndef VANTOR_SIM_SESSION_H
#define VANTOR_SIM_SESSION_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/emu/emulated_pc.h"
#include "sim/board.h"
#include "sim/games.h"
#include "sim/peer_link.h"
#include "sim/player.h"
#include "sim/rng.h"
#include "sim/scenario.h"
#include "sim/scenario_run.h"
#include "record/metrics.h"
#include "sim/wire_log.h"

namespace vantor::sim {

// What the bridge's own keywords select, read by the bridge's own parser.
// A command line the bridge refuses selects a Pioneer player, so that a
// session can still show the bridge refusing it.
struct BridgeSetup {
  bool accepted = false;
  std::string refusal;  // why the bridge refuses the keywords
  PlayerKind player = PlayerKind::kPioneer;
  Disc disc;
  bool ntsc = false;
  uint32_t bit_rate = 9600;
  uint8_t laserdisc_type = 1;  // the bridge's own code of the disc (record::CoreState::disc)
};
BridgeSetup ReadBridgeKeywords(const std::vector<std::string>& keywords);

struct SessionConfig {
  std::vector<std::string> keywords;  // the bridge's command line
  Game game = Game::kDragonsLair;
  Scenario scenario;
  std::optional<double> seconds;  // a key press at this virtual time
  machine::UartVariant uart = machine::UartVariant::k16550A;
  bool absent_com1 = false;
  bool absent_com2 = false;
  uint32_t player_rate = 0;  // 0: the bridge's rate
  uint64_t seed = 1;
  bool echo = false;      // the bridge's console to echo_to as it prints
  std::FILE* echo_to = stdout;
  bool realtime = false;  // virtual time paced to the wall clock
  // Gets the session's wire log as it runs (its header is the caller's).
  record::WireLogWriter* wire_log = nullptr;
  // Gets what the bridge's shared state shows, as it changes.
  record::MetricsPublisher* metrics = nullptr;
  // Set (by a signal handler) when the user wants the run to end: the
  // bridge gets a key press, as a user at its keyboard would give.
  const volatile std::sig_atomic_t* stop = nullptr;
};

// Drives a session in place of its scenario (the replay of a wire log).
class SessionDriver {
 public:
  virtual ~SessionDriver() = default;
  // At time 0, where the scenario's first step would run.
  virtual void Start() = 0;
  // Every record of COM1's (the player's) and COM2's (the board's) cable.
  virtual void OnRecord(int com, const WireRecord& record) { (void)com; (void)record; }
};

class Session {
 public:
  // How long the session goes on after the bridge has ended, so that the
  // player finishes what the shut-down sent it.
  static constexpr Nanos kSettleTime = 3 * kSecond;

  explicit Session(const SessionConfig& config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Before Run: the driver takes the scenario's place.
  void SetDriver(SessionDriver* driver) { driver_ = driver; }
  void Run();
  // A key press for the bridge (once; none after it has ended).
  void PressKey();

  const SessionConfig& config() const { return config_; }
  const BridgeSetup& setup() const { return setup_; }
  const GameInfo& game() const { return game_; }
  std::optional<int> bridge_status() const { return bridge_status_; }
  Nanos bridge_end() const { return bridge_end_; }
  const std::vector<Outcome>& outcomes() const { return run_->outcomes(); }
  const std::vector<LateReply>& late_replies() const { return run_->late_replies(); }
  bool AllHeld() const;

  machine::Machine& machine() { return pc_->machine(); }
  Board& board() { return *board_; }
  Player& player() { return *player_; }
  const CableLink& board_link() const { return *board_link_; }
  const CableLink& player_link() const { return *player_link_; }
  CableLink& board_link() { return *board_link_; }
  CableLink& player_link() { return *player_link_; }
  uint32_t player_rate() const { return player_rate_; }

 private:
  void OnRecord(int com, const WireRecord& record);
  void CheckStop();

  SessionConfig config_;
  BridgeSetup setup_;
  const GameInfo& game_;
  uint32_t player_rate_;
  Rng rng_;
  std::unique_ptr<emu::EmulatedPC> pc_;
  std::unique_ptr<CableLink> board_link_;
  std::unique_ptr<CableLink> player_link_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<CableRecorder> recorder_;
  SessionDriver* driver_ = nullptr;

  std::unique_ptr<ScenarioRun> run_;
  bool key_pressed_ = false;
  bool bridge_ended_ = false;
  std::optional<int> bridge_status_;
  Nanos bridge_end_ = 0;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SESSION_H
