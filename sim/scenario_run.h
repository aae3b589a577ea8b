// A scenario played by the emulated board (and the emulated player's
// faults) on an event queue: the board's steps, its routines (attract loop,
// play), and every expectation recorded as held or failed, with the steps
// the run never reached.
//
// The run it drives is the owner's: the bridge on the emulated PC, or a
// bridge at the far end of real serial devices. The owner says how a key is
// pressed (the scenario's `key` step and its end press one) and tells the
// scenario when the run is over.
#ifndef VANTOR_SIM_SCENARIO_RUN_H
#define VANTOR_SIM_SCENARIO_RUN_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/games.h"
#include "sim/player.h"
#include "sim/rng.h"
#include "sim/scenario.h"

namespace vantor::sim {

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

// How the run ended, for the steps still under way or not reached.
struct RunEnd {
  Nanos at = 0;
  // "the bridge ended at 12.345 s", or what ended a run on devices.
  std::string what;
  // The bridge's exit status (-1 when BridgeMain returned without one).
  // On devices it is not on the wire: nullopt.
  std::optional<int> status;
  // Whether the bridge was seen to end (on devices: its line went dead).
  bool bridge_ended = true;
};

class ScenarioRun {
 public:
  // How often a sync step sends X.
  static constexpr double kSyncInterval = 2.0;

  struct Keys {
    std::function<void()> press;    // presses the key (once)
    std::function<bool()> pressed;  // whether it has been pressed
  };
  // `board` or `player` may be null (the real one at the bridge); the
  // scenario then holds no step of theirs (StepsOfPeers says which).
  ScenarioRun(EventQueue& events, const Scenario& scenario, std::optional<double> seconds, const GameInfo& game,
              Rng& rng, Board* board, Player* player, Keys keys);
  ~ScenarioRun();
  ScenarioRun(const ScenarioRun&) = delete;
  ScenarioRun& operator=(const ScenarioRun&) = delete;

  // Runs the first step now.
  void Start();
  // The run is over: the step under way and the steps not reached are
  // recorded.
  void End(const RunEnd& end);

  // Whether an expect-exit step waits for the bridge to end.
  bool AwaitsExit() const { return exit_step_.has_value() && !finished_; }

  const std::vector<Outcome>& outcomes() const { return outcomes_; }
  const std::vector<LateReply>& late_replies() const { return late_replies_; }
  bool AllHeld() const;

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
  // How an expect-exit step came out at the run's end.
  void JudgeExit(const Step& step, const RunEnd& end, bool under_way);
  double Seconds() const;

  EventQueue& events_;
  const Scenario& scenario_;
  std::optional<double> seconds_;
  const GameInfo& game_;
  Rng& rng_;
  Board* board_;
  Player* player_;
  Keys keys_;
  PlayerFaults faults_;

  size_t step_ = 0;        // the step under way, or steps.size() when done
  bool in_step_ = false;   // a step is waiting for time or a reply
  uint64_t token_ = 0;     // bumped when a wait ends, so its other wakeups do nothing
  bool finished_ = false;  // the run is over
  size_t next_reply_ = 0;
  std::function<void(const Board::Reply*)> reply_waiter_;
  uint64_t reply_token_ = 0;
  std::optional<size_t> exit_step_;  // an expect-exit under way
  int reply_floor_ = -1;  // the message the reply waited for answers, or a later one
  int late_below_ = -1;   // replies to messages below this one are late
  std::optional<Routine> routine_;
  bool expecting_none_ = false;
  std::string none_violation_;  // expect-none: the first reply that came
  std::vector<Outcome> outcomes_;
  std::vector<LateReply> late_replies_;
};

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SCENARIO_RUN_H
