/*
 * Plays a scenario's steps against the board, the player and the key in the event queue's time,
 * and records outcomes for the steps that can be judged. NextStep takes the steps in order: some
 * finish inside RunStep, others leave a timer or a reply waiter behind and go on from its
 * callback. Replies arrive through OnReply and are used up in order by next_reply_, which carries
 * over from step to step. token_ and reply_token_ turn callbacks of finished waits into no-ops.
 * End closes the run and judges what is left.
 */
#include "sim/scenario_run.h"

#include <algorithm>
#include <cstdio>

#include "sim/printable.h"

namespace vantor::sim {

namespace {

bool IsExpectation(Step::Kind kind) {
  return kind == Step::Kind::kExpect || kind == Step::Kind::kExpectNone || kind == Step::Kind::kExpectExit ||
         kind == Step::Kind::kSync;
}

}  // namespace

ScenarioRun::ScenarioRun(EventQueue& events, const Scenario& scenario, std::optional<double> seconds,
                         const GameInfo& game, Rng& rng, Board* board, Player* player, Keys keys)
    : events_(events),
      scenario_(scenario),
      seconds_(seconds),
      game_(game),
      rng_(rng),
      board_(board),
      player_(player),
      keys_(std::move(keys)) {
  // The board may be null; such a run must have no steps that act on the board or wait for its
  // replies.
  if (board_) board_->OnReply([this](const Board::Reply&) { OnReply(); });
}

ScenarioRun::~ScenarioRun() {
  // The handler holds `this`, so it is taken off before the object goes away.
  if (board_) board_->OnReply(nullptr);
}

void ScenarioRun::Start() { NextStep(); }

double ScenarioRun::Seconds() const { return static_cast<double>(events_.Now()) / 1e9; }

bool ScenarioRun::AllHeld() const {
  for (const Outcome& o : outcomes_) {
    if (o.state != Outcome::State::kHeld) return false;
  }
  return true;
}

// Ties the callback to the current step. StepDone and End raise token_, so a timer left over from
// an earlier step finds another number and does nothing; timers are not removed from the queue.
void ScenarioRun::Later(double seconds, std::function<void()> fn) {
  uint64_t token = token_;
  events_.ScheduleAfter(static_cast<Nanos>(seconds * 1e9), [this, token, fn = std::move(fn)] {
    if (finished_ || token != token_) return;
    fn();
  });
}

void ScenarioRun::Record(const Step& step, Outcome::State state, const std::string& detail) {
  outcomes_.push_back({step.line, step.source, state, detail});
}

void ScenarioRun::NextStep() {
  const std::vector<Step>& steps = scenario_.steps;
  // Steps that finish at once are run by this loop. One that waits leaves in_step_ set, which ends
  // the loop until its callback calls StepDone and NextStep.
  while (!finished_ && !in_step_) {
    if (step_ >= steps.size()) {
      AfterSteps();
      return;
    }
    in_step_ = true;
    RunStep(steps[step_]);
  }
}

void ScenarioRun::StepDone() {
  ++token_;
  in_step_ = false;
  ++step_;
}

void ScenarioRun::AfterSteps() {
  if (step_ > scenario_.steps.size()) return;  // done once already
  // One past the end marks the steps as wound up. When a reply is there already, NextStep runs
  // inside itself, and the outer loop then arrives here a second time.
  step_ = scenario_.steps.size() + 1;
  Nanos now = events_.Now();
  // With time left the key is not pressed here: if a run of 90 s has its steps done at 60 s, the
  // board idles for the remaining 30. Otherwise the key press below ends the run.
  if (seconds_ && !keys_.pressed() && static_cast<double>(now) < *seconds_ * 1e9) {
    // The board idles in its attract loop until the key.
    if (board_) StartRoutine(false, *seconds_ - Seconds(), /*counts=*/false);
    return;
  }
  keys_.press();
}

void ScenarioRun::RunStep(const Step& s) {
  auto done_later = [this] {
    StepDone();
    NextStep();
  };
  switch (s.kind) {
    case Step::Kind::kWait:
      Later(s.seconds, done_later);
      return;
    case Step::Kind::kCts:
      board_->SetCts(s.on);
      StepDone();
      return;
    case Step::Kind::kSend:
      board_->Send(s.text);
      StepDone();
      return;
    case Step::Kind::kPadding:
      board_->set_padding(static_cast<int>(s.amount));
      StepDone();
      return;
    case Step::Kind::kPlayer:
      // faults_ lasts for the whole run, so each player step builds on the earlier ones and the
      // player is given the full set.
      ApplyPlayerChange(s, &faults_);
      if (player_) player_->SetFaults(faults_);
      StepDone();
      return;
    case Step::Kind::kKey:
      keys_.press();
      StepDone();
      return;
    case Step::Kind::kExpect:
      // The callback keeps `s` by reference, so the scenario's steps must not change while a run
      // is under way.
      WaitReply(s.seconds, [this, &s, done_later](const Board::Reply* reply) {
        if (reply && reply->text == s.text) {
          Record(s, Outcome::State::kHeld, "\"" + Printable(reply->text) + "\" at " + Seconds3(reply->time / 1e9) + " s");
        } else if (reply) {
          Record(s, Outcome::State::kFailed,
                 "got \"" + Printable(reply->text) + "\" at " + Seconds3(reply->time / 1e9) + " s");
        } else {
          Record(s, Outcome::State::kFailed, "no reply within " + Seconds3(s.seconds) + " s");
        }
        done_later();
      });
      return;
    case Step::Kind::kExpectNone: {
      none_violation_.clear();
      const std::vector<Board::Reply>& replies = board_->replies();
      // A reply that came earlier and was taken by no step breaks the silence too. Moving
      // next_reply_ to the end keeps a later expect from taking it.
      if (next_reply_ < replies.size()) {
        none_violation_ = "\"" + Printable(replies[next_reply_].text) + "\" at " +
                          Seconds3(replies[next_reply_].time / 1e9) + " s";
        next_reply_ = replies.size();
      }
      expecting_none_ = true;
      Later(s.seconds, [this, &s, done_later] {
        expecting_none_ = false;
        if (none_violation_.empty()) {
          Record(s, Outcome::State::kHeld, "no reply for " + Seconds3(s.seconds) + " s");
        } else {
          Record(s, Outcome::State::kFailed, "got " + none_violation_);
        }
        done_later();
      });
      return;
    }
    case Step::Kind::kExpectExit:
      // Tells End which step to judge if the run ends in time. If the timer fires first, the step
      // has failed.
      exit_step_ = step_;
      Later(s.seconds, [this, &s] {
        Record(s, Outcome::State::kFailed, "the bridge was still running after " + Seconds3(s.seconds) + " s");
        // Cleared, and the step passed, before the key is pressed, so End does not judge it again.
        // NextStep is not called: the steps that remain are left to End.
        exit_step_.reset();
        StepDone();
        keys_.press();  // the run ends with the bridge
      });
      return;
    case Step::Kind::kSync:
      Sync(s, events_.Now());
      return;
    case Step::Kind::kAttract:
    case Step::Kind::kPlay:
      StartRoutine(s.kind == Step::Kind::kPlay, s.seconds, /*counts=*/true);
      return;
  }
}

// Takes the next reply to message number `floor` or a later one; replies to earlier messages are
// moved to late_replies_ on the way. The pointer leads into the board's own list, so it must be
// used before more replies can be added.
const Board::Reply* ScenarioRun::TakeReply(int floor) {
  const std::vector<Board::Reply>& replies = board_->replies();
  const std::vector<Board::Message>& messages = board_->messages();
  while (next_reply_ < replies.size()) {
    const Board::Reply& reply = replies[next_reply_++];
    if (reply.message >= floor) return &reply;
    LateReply late{"", 0, reply.text, reply.time};
    if (reply.message >= 0) {
      late.message = messages[static_cast<size_t>(reply.message)].text;
      late.sent_at = messages[static_cast<size_t>(reply.message)].start;
    }
    late_replies_.push_back(late);
  }
  return nullptr;
}

void ScenarioRun::WaitReply(double within, std::function<void(const Board::Reply*)> done) {
  // Keeps an overdue answer from a later step. If the wait for message 4 times out, late_below_
  // becomes 5, so a second expect with nothing new sent gets max(4, 5) = 5 and skips the answer to
  // 4. Should that wait time out too, the floor of 5 is above the last message and late_below_
  // stays 5; raising it would lose the answer to message 5.
  reply_floor_ = std::max(board_->LastNeedingReply(), late_below_);
  // `done` can run before this function returns, so callers do nothing after calling it.
  if (const Board::Reply* reply = TakeReply(reply_floor_)) {
    done(reply);
    return;
  }
  reply_waiter_ = std::move(done);
  // A routine waits for many replies within one step, where token_ stays the same; this counter
  // tells those waits apart.
  uint64_t token = ++reply_token_;
  events_.ScheduleAfter(static_cast<Nanos>(within * 1e9), [this, token] {
    if (finished_ || token != reply_token_ || !reply_waiter_) return;
    // Moved out and cleared before it is called, because the waiter may start the next wait, which
    // stores its own here.
    auto waiter = std::move(reply_waiter_);
    reply_waiter_ = nullptr;
    // The message it waited for, if it has been queued, is answered late now.
    if (reply_floor_ >= 0 && reply_floor_ <= board_->LastNeedingReply()) late_below_ = reply_floor_ + 1;
    waiter(nullptr);
  });
}

// A reply that comes while nothing waits stays in the board's list, where a later expect can still
// find it.
void ScenarioRun::OnReply() {
  if (finished_) return;
  const std::vector<Board::Reply>& replies = board_->replies();
  if (reply_waiter_) {
    const Board::Reply* reply = TakeReply(reply_floor_);
    if (!reply) return;  // a late one: the wait goes on
    ++reply_token_;
    auto waiter = std::move(reply_waiter_);
    reply_waiter_ = nullptr;
    waiter(reply);
    return;
  }
  if (expecting_none_) {
    // Only the first reply is reported, but all of them are used up.
    if (none_violation_.empty()) {
      none_violation_ = "\"" + Printable(replies[next_reply_].text) + "\" at " +
                        Seconds3(replies[next_reply_].time / 1e9) + " s";
    }
    next_reply_ = replies.size();
  }
}

void ScenarioRun::Sync(const Step& s, Nanos start) {
  // An X follows whatever the board is sending; while the board holds a
  // message for DTR, no further one piles up behind it.
  if (board_->queued() == 0) board_->Send("X");
  double elapsed = static_cast<double>(events_.Now() - start) / 1e9;
  // The last wait is cut to the time left: with an interval of 2 s, "sync within 5" waits 2, 2 and
  // 1 seconds. `start` is handed on unchanged, so the limit covers all tries together.
  double wait = s.seconds - elapsed < kSyncInterval ? s.seconds - elapsed : kSyncInterval;
  WaitReply(wait, [this, &s, start](const Board::Reply* reply) {
    double waited = static_cast<double>(events_.Now() - start) / 1e9;
    if (reply) {
      // Any reply ends the sync, but only this one makes it hold.
      bool held = reply->text == "A0";
      Record(s, held ? Outcome::State::kHeld : Outcome::State::kFailed,
             (held ? "\"A0\" at " : "got \"" + Printable(reply->text) + "\" at ") + Seconds3(reply->time / 1e9) + " s");
      StepDone();
      NextStep();
      return;
    }
    if (waited >= s.seconds) {
      Record(s, Outcome::State::kFailed, "no reply to X within " + Seconds3(s.seconds) + " s");
      StepDone();
      NextStep();
      return;
    }
    Sync(s, start);
  });
}

void ScenarioRun::StartRoutine(bool play, double seconds, bool counts) {
  Routine routine;
  routine.play = play;
  routine.counts = counts;
  routine.end = events_.Now() + static_cast<Nanos>(seconds * 1e9);
  if (play) {
    std::vector<BoardAction> coin = CoinUp();
    routine.actions.assign(coin.begin(), coin.end());
  }
  routine_ = routine;
  RoutineNext();
}

void ScenarioRun::RoutineNext() {
  while (!finished_ && routine_) {
    Routine& r = *routine_;
    if (r.actions.empty()) {
      // The time is looked at only when the actions run out, so a round under way is played to its
      // end and the routine can finish later than `end`.
      if (events_.Now() < r.end) {
        std::vector<BoardAction> more = r.play ? PlayLife(game_, rng_) : AttractRound(game_, rng_);
        r.actions.assign(more.begin(), more.end());
      } else {
        if (r.play) board_->Send("*");  // game over: the board halts the player
        FinishRoutine();
        return;
      }
    }
    // A copy, since pop_front destroys the element while the reply callback still needs its text
    // and time.
    BoardAction action = r.actions.front();
    r.actions.pop_front();
    switch (action.kind) {
      case BoardAction::Kind::kSend:
        board_->Send(action.text);
        r.last_sent = action.text;
        r.last_sent_at = events_.Now();
        continue;
      case BoardAction::Kind::kWait:
        Later(action.seconds, [this] { RoutineNext(); });
        return;
      case BoardAction::Kind::kExpect:
        ++r.expected;
        WaitReply(action.seconds, [this, action](const Board::Reply* reply) {
          // End drops the waiter before it resets routine_, so there is a routine whenever this
          // runs.
          Routine& rr = *routine_;
          if (reply && reply->text == action.text) {
            ++rr.held;
          } else {
            std::string what = "\"" + Printable(rr.last_sent) + "\" at " + Seconds3(rr.last_sent_at / 1e9) + " s: ";
            what += reply ? "got \"" + Printable(reply->text) + "\", expected \"" + action.text + "\""
                          : "no \"" + action.text + "\" within " + Seconds3(action.seconds) + " s";
            rr.failures.push_back(what);
          }
          RoutineNext();
        });
        return;
    }
  }
}

std::string ScenarioRun::RoutineReport(const Routine& r) {
  std::string detail = std::to_string(r.held) + " of " + std::to_string(r.expected) + " replies as expected";
  // Lists five failures at most: with seven, the text ends in "and 2 more".
  for (size_t i = 0; i < r.failures.size() && i < 5; ++i) detail += "; " + r.failures[i];
  if (r.failures.size() > 5) detail += "; and " + std::to_string(r.failures.size() - 5) + " more";
  return detail;
}

void ScenarioRun::FinishRoutine() {
  // Copied and cleared first, because NextStep may put a new routine in its place.
  Routine r = *routine_;
  routine_.reset();
  // The idling after the last step belongs to no step; step_ is past the end by then and must not
  // be used as an index.
  if (!r.counts) return;
  const Step& s = scenario_.steps[step_];
  Record(s, r.failures.empty() ? Outcome::State::kHeld : Outcome::State::kFailed, RoutineReport(r));
  StepDone();
  NextStep();
}

// A known exit status decides, whether or not the step had begun. With under_way false the run
// ended before the step's turn, so the detail gives the reason for the end in place of a time.
void ScenarioRun::JudgeExit(const Step& s, const RunEnd& end, bool under_way) {
  if (end.status) {
    Record(s, *end.status == static_cast<int>(s.amount) ? Outcome::State::kHeld : Outcome::State::kFailed,
           "exit status " + std::to_string(*end.status) +
               (under_way ? " at " + Seconds3(static_cast<double>(end.at) / 1e9) + " s" : ": " + end.what));
  } else if (end.bridge_ended) {
    // On devices the status is not on the wire; the end is what shows.
    Record(s, Outcome::State::kHeld, end.what + "; its exit status is not seen on the wire");
  } else if (under_way) {
    Record(s, Outcome::State::kFailed, "cut short: " + end.what);
  } else {
    Record(s, Outcome::State::kNotReached, end.what);
  }
}

void ScenarioRun::End(const RunEnd& run_end) {
  if (finished_) return;
  finished_ = true;
  ++token_;
  // Read before the waiter is dropped; the count of a routine's replies below depends on it.
  bool awaiting_reply = static_cast<bool>(reply_waiter_);
  reply_waiter_ = nullptr;
  expecting_none_ = false;
  const std::vector<Step>& steps = scenario_.steps;
  const std::string& end = run_end.what;
  if (exit_step_) {
    JudgeExit(steps[*exit_step_], run_end, /*under_way=*/true);
    step_ = *exit_step_ + 1;
    in_step_ = false;
  } else if (in_step_ && step_ < steps.size()) {
    const Step& s = steps[step_];
    if (routine_ && routine_->counts) {
      // With 9 replies held and a tenth awaited, the report says "9 of 9 replies as expected, one
      // more awaited".
      Routine r = *routine_;
      // The reply it was waiting for when the run ended is not judged.
      if (awaiting_reply) --r.expected;
      Record(s, r.failures.empty() ? Outcome::State::kHeld : Outcome::State::kFailed,
             RoutineReport(r) + (awaiting_reply ? ", one more awaited" : "") + "; cut short: " + end);
    } else if (s.kind == Step::Kind::kExpectNone) {
      // Silence up to the end of the run still holds, unlike the other expectations, which fail
      // when cut short.
      Record(s, none_violation_.empty() ? Outcome::State::kHeld : Outcome::State::kFailed,
             (none_violation_.empty() ? "no reply until " : "got " + none_violation_ + "; ") + end);
    } else if (IsExpectation(s.kind)) {
      Record(s, Outcome::State::kFailed, "cut short: " + end);
    }
    ++step_;
    in_step_ = false;
  }
  routine_.reset();
  // Steps that never began. Kinds that judge nothing, such as wait or send, leave no outcome and
  // so cannot affect AllHeld. After a complete run step_ is already past the end and the loop does
  // nothing.
  for (; step_ < steps.size(); ++step_) {
    const Step& s = steps[step_];
    if (s.kind == Step::Kind::kExpectExit) {
      // The end it waits for has come already.
      JudgeExit(s, run_end, /*under_way=*/false);
    } else if (IsExpectation(s.kind) || s.kind == Step::Kind::kAttract || s.kind == Step::Kind::kPlay) {
      Record(s, Outcome::State::kNotReached, end);
    }
  }
}
}  // namespace vantor::sim
