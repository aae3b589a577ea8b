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

struct Outcome {
  int line = 0;         // in the scenario
  std::string step;     // as written
  enum class State { kHeld, kFailed, kNotReached } state = State::kHeld;
  std::string detail;
};

// A reply to an older message than the one an expectation waits for (one
// that came after the wait for it had ended): it is kept for its own message
// and no later expectation takes it.
struct LateReply {
  std::string message;  // the board message it answers ("" when none came before it)
  Nanos sent_at = 0;    // when that message left the board
  std::string reply;
  Nanos time = 0;       // when the reply's CR arrived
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
  static constexpr double kSyncInterval = 2.0;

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
  const std::vector<Outcome>& outcomes() const { return outcomes_; }
  const std::vector<LateReply>& late_replies() const { return late_replies_; }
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
  struct Routine {
    bool play = false;
    bool counts = true;
    bool started = false;
    Nanos end = 0;
    std::deque<BoardAction> actions;
    int expected = 0;
    int held = 0;
    std::vector<std::string> failures;
    std::string last_sent;  // the message the next reply answers
    Nanos last_sent_at = 0;
  };
  static std::string RoutineReport(const Routine& routine);

  // Schedules fn unless the step under way has ended by then.
  void Later(double seconds, std::function<void()> fn);
  void NextStep();
  void RunStep(const Step& step);
  void StepDone();
  void AfterSteps();
  void Record(const Step& step, Outcome::State state, const std::string& detail);
  // Calls done with the board's next reply to the last message that needs
  // one (or to a later one), or with nullptr after `within`. Once a wait has
  // ended without its reply, that reply is late when it comes.
  void WaitReply(double within, std::function<void(const Board::Reply*)> done);
  // The next reply to message `floor` or a later one, or nullptr; replies
  // to older messages on the way are recorded as late.
  const Board::Reply* TakeReply(int floor);
  void OnReply();
  void Sync(const Step& step, Nanos start);
  void StartRoutine(bool play, double seconds, bool counts);
  void RoutineNext();
  void FinishRoutine();
  void OnBridgeExit();
  double Seconds() const;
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
  PlayerFaults faults_;
  std::unique_ptr<CableRecorder> recorder_;
  SessionDriver* driver_ = nullptr;

  size_t step_ = 0;        // the step under way, or steps.size() when done
  bool in_step_ = false;   // a step is waiting for time or a reply
  uint64_t token_ = 0;     // bumped when a wait ends, so its other wakeups do nothing
  bool finished_ = false;  // the bridge has ended
  bool key_pressed_ = false;
  size_t next_reply_ = 0;
  std::function<void(const Board::Reply*)> reply_waiter_;
  uint64_t reply_token_ = 0;
  std::optional<size_t> exit_step_;  // an expect-exit under way
  int reply_floor_ = -1;  // the message the reply waited for answers, or a later one
  int late_below_ = -1;   // replies to messages below this one are late
  std::optional<Routine> routine_;
  bool expecting_none_ = false;
  std::string none_violation_;  // expect-none: the first reply that came
  std::optional<int> bridge_status_;
  Nanos bridge_end_ = 0;
  std::vector<Outcome> outcomes_;
  std::vector<LateReply> late_replies_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SESSION_H
