/*
 * Runs one simulated session, from the bridge's keywords to a list of step outcomes. The
 * constructor builds the emulated PC, the cable links, the board and the player; Run schedules the
 * first step on the machine's event queue and then stays in the bridge until it ends. Meanwhile
 * timers and board replies call back to finish one step and start the next, and step_, in_step_
 * and two tokens decide which of those callbacks still count. OnBridgeExit then judges the step
 * under way and records the ones left over.
 */
#include "sim/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bridge/bridge_main.h"
#include "bridge/command_line.h"
#include "bridge/globals.h"
#include "record/core_state.h"
#include "sim/philips_player.h"
#include "sim/pioneer_player.h"
#include "sim/printable.h"
#include "sim/sony_player.h"

namespace vantor::sim {

namespace {

// Rounds to milliseconds: 1.23456 gives "1.235".
std::string Fixed3(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Attract and play are left out: their verdict comes from the replies counted in a Routine, so
// OnBridgeExit treats them apart.
bool IsExpectation(Step::Kind kind) {
  return kind == Step::Kind::kExpect || kind == Step::Kind::kExpectNone || kind == Step::Kind::kExpectExit ||
         kind == Step::Kind::kSync;
}

}  // namespace

// Lays the keywords out as a C argument vector and translates the parser's result. Player and disc
// are filled in for a refused line too, so a caller that minds must look at accepted first.
BridgeSetup ReadBridgeKeywords(const std::vector<std::string>& keywords) {
  // Slot 0 holds a program name, as it would in main, so the parser's indexes count keywords from
  // 1: with PIONEER DEBUG, index 2 is DEBUG. The pointers lead into `keywords`, which must stay
  // unchanged meanwhile.
  std::vector<const char*> argv = {"vantor"};
  for (const std::string& k : keywords) argv.push_back(k.c_str());
  CommandLine line;
  ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line);
  auto quoted = [&argv](int16_t index) { return "'" + std::string(argv[static_cast<size_t>(index)]) + "'"; };

  BridgeSetup setup;
  setup.accepted = line.verdict == CL_ACCEPTED;
  switch (line.verdict) {
    case CL_UNKNOWN:
      setup.refusal = "the bridge refuses " + quoted(line.refused) +
                      ": not one of its keywords (PHILIPS, PHILIPS_OLD, PIONEER, SONY, SC, NTSC_1983, NTSC_1991, "
                      "LDP_BR_600 ... LDP_BR_115200, DEBUG; each in capitals or all in lower case)";
      break;
    case CL_REPEATED:
      setup.refusal = "the bridge refuses " + quoted(line.refused) + ": it repeats " + quoted(line.earlier);
      break;
    case CL_CONFLICT:
      setup.refusal = "the bridge refuses " + quoted(line.refused) + ": it conflicts with " + quoted(line.earlier);
      break;
    case CL_NO_PLAYER:
      setup.refusal = "the bridge's keywords name no player (PHILIPS, PHILIPS_OLD, PIONEER or SONY)";
      break;
    default:
      break;
  }
  switch (line.LDPType) {
    case 1: setup.player = line.OldPhilipsLDP ? PlayerKind::kPhilipsOld : PlayerKind::kPhilips; break;
    case 3: setup.player = PlayerKind::kSony; break;
    default: setup.player = PlayerKind::kPioneer; break;
  }
  switch (line.LaserdiscType) {
    case 2: setup.disc = {"Software Corner 1991 (PAL)", 25.0, 54000}; break;
    case 3: setup.disc = {"Pioneer 1983 (NTSC)", 29.97, 54000}; break;
    case 4: setup.disc = {"Pioneer 1991 (NTSC)", 29.97, 54000}; break;
    default: break;  // the Philips 1983 (PAL) disc
  }
  setup.ntsc = line.NTSCSADisc != 0;
  setup.bit_rate = static_cast<uint32_t>(line.LDPspeed);
  return setup;
}

// Initialisers run in the order the class declares its members, so setup_ is ready when
// player_rate_ falls back to its bit rate. Declaring player_rate_ above setup_ would break that.
Session::Session(const SessionConfig& config)
    : config_(config),
      setup_(ReadBridgeKeywords(config.keywords)),
      game_(GetGame(config.game)),
      player_rate_(config.player_rate ? config.player_rate : setup_.bit_rate),
      rng_(config.seed) {
  machine::MachineConfig mc;
  mc.uarts[0] = mc.uarts[1] = config.uart;
  // uarts and bios_lists count from 0, cable() from 1. An absent port loses both its UART and its
  // BIOS entry, whereas a config.uart of kAbsent takes away the UART alone.
  if (config.absent_com1) {
    mc.uarts[0] = machine::UartVariant::kAbsent;
    mc.bios_lists[0] = false;
  }
  if (config.absent_com2) {
    mc.uarts[1] = machine::UartVariant::kAbsent;
    mc.bios_lists[1] = false;
  }
  pc_ = std::make_unique<emu::EmulatedPC>(mc);
  machine::Machine& m = pc_->machine();
  board_link_ = std::make_unique<CableLink>(m.events(), m.cable(2));
  player_link_ = std::make_unique<CableLink>(m.events(), m.cable(1));
  board_ = std::make_unique<Board>(*board_link_);
  switch (setup_.player) {
    case PlayerKind::kPhilips:
    case PlayerKind::kPhilipsOld:
      player_ = std::make_unique<PhilipsPlayer>(*player_link_, rng_, setup_.disc, player_rate_,
                                                setup_.player == PlayerKind::kPhilipsOld);
      break;
    case PlayerKind::kPioneer:
      player_ = std::make_unique<PioneerPlayer>(*player_link_, rng_, setup_.disc, player_rate_);
      break;
    case PlayerKind::kSony:
      player_ = std::make_unique<SonyPlayer>(*player_link_, rng_, setup_.disc, player_rate_);
      break;
  }
  board_->OnReply([this](const Board::Reply&) { OnReply(); });
  if (config_.wire_log) recorder_ = std::make_unique<CableRecorder>(*config_.wire_log);
  m.cable(1).set_observer([this](const WireRecord& r) { OnRecord(1, r); });
  m.cable(2).set_observer([this](const WireRecord& r) { OnRecord(2, r); });
}

// The observers go first because they reach the driver through OnRecord, and RunSession destroys
// its Replay before the session.
Session::~Session() {
  machine().cable(1).set_observer(nullptr);
  machine().cable(2).set_observer(nullptr);
  // The peers go before the machine whose queue still holds their events.
  player_.reset();
  board_.reset();
  // Player and board were built on these links, so the links go after both.
  player_link_.reset();
  board_link_.reset();
}

double Session::Seconds() const { return static_cast<double>(pc_->machine().Now()) / 1e9; }

// The bridge's main function runs inside this call, with the steps run from the event queue.
// finished_ is never set back, so a Session serves for one Run.
void Session::Run() {
  machine::Machine& m = machine();
  m.set_console_echo(config_.echo, config_.echo_to);
  if (config_.realtime) {
    // Both callbacks count from this one start, the first to report the elapsed wall time and the
    // second to sleep until a virtual time, so the two clocks share their zero.
    auto start = std::chrono::steady_clock::now();
    m.SetRealTime({[start] {
                     return static_cast<Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count());
                   },
                   [this, start](Nanos deadline) {
                     // Lines wait in the writer until their place is certain;
                     // before a sleep they are.
                     if (config_.wire_log) config_.wire_log->Advance(machine().Now());
                     CheckStop();
                     // A stop request is looked for at least every 50 ms,
                     // also when the bridge sleeps until something comes.
                     Nanos wake = std::min(deadline, machine().Now() + 50 * machine::kMillisecond);
                     std::this_thread::sleep_until(start + std::chrono::nanoseconds(wake));
                   }});
  }
  // A driver replaces NextStep, so no scenario step runs and AfterSteps never presses the key;
  // ending the run is then up to the driver.
  m.events().Schedule(0, [this] {
    if (driver_) {
      driver_->Start();
    } else {
      NextStep();
    }
  });
  // This key comes at its time whatever step is under way. OnBridgeExit accounts for the steps it
  // cuts off.
  if (config_.seconds) {
    m.events().Schedule(static_cast<Nanos>(*config_.seconds * 1e9), [this] { PressKey(); });
  }
  ResetInterfaceState();  // the bridge's state starts afresh in every session of a process
  bridge_status_ = pc_->RunMain(BridgeMain, config_.keywords);
  // Read before the settling time, which moves the clock on by another 3 s.
  bridge_end_ = m.Now();
  if (config_.metrics) config_.metrics->Core(record::CoreStateNow());
  if (config_.wire_log && bridge_status_) config_.wire_log->Exit(bridge_end_, *bridge_status_);
  // Judged before the settling time: once finished_ is set, OnReply returns at once, so replies
  // that still arrive change no outcome.
  OnBridgeExit();
  // The last bytes land without pacing: the run is over for whoever watches.
  if (config_.realtime) m.SetRealTime({});
  pc_->RunFor(kSettleTime);
  if (config_.wire_log) config_.wire_log->Finish();
}

// Without realtime pacing, this is the one place where a stop request is noticed.
void Session::OnRecord(int com, const WireRecord& record) {
  if (recorder_) recorder_->Record(com, machine().cable(com), record);
  if (config_.metrics) config_.metrics->Core(record::CoreStateNow());
  if (driver_) driver_->OnRecord(com, record);
  CheckStop();
}

void Session::CheckStop() {
  if (config_.stop && *config_.stop) PressKey();
}

// A step that was not reached counts against the run just as a failed one does. With no outcomes
// at all, as after a scenario of sends and waits, the answer is true.
bool Session::AllHeld() const {
  for (const Outcome& o : outcomes_) {
    if (o.state != Outcome::State::kHeld) return false;
  }
  return true;
}

void Session::Later(double seconds, std::function<void()> fn) {
  // The token is copied when the timer is set. A timer set at token 7 finds 8 after StepDone and
  // does nothing, so old timers can stay in the queue.
  uint64_t token = token_;
  machine().events().ScheduleAfter(static_cast<Nanos>(seconds * 1e9), [this, token, fn = std::move(fn)] {
    if (finished_ || token != token_) return;
    fn();
  });
}

void Session::Record(const Step& step, Outcome::State state, const std::string& detail) {
  outcomes_.push_back({step.line, step.source, state, detail});
}

void Session::PressKey() {
  // The key step, the end of the steps, --seconds, a stop request and an expect-exit that ran out
  // can all ask for the key. The first one wins, so the log gets a single key record.
  if (key_pressed_ || finished_) return;
  key_pressed_ = true;
  machine().PressKey();
  if (config_.wire_log) config_.wire_log->Key(machine().Now());
}

// Runs steps until one has to wait. A step that is done at once clears in_step_ and the loop goes
// on; a waiting one calls NextStep from its callback. When the awaited reply is there already,
// that callback runs inside RunStep, so calls can nest, and the outer loop may come to AfterSteps
// a second time.
void Session::NextStep() {
  const std::vector<Step>& steps = config_.scenario.steps;
  while (!finished_ && !in_step_) {
    if (step_ >= steps.size()) {
      AfterSteps();
      return;
    }
    in_step_ = true;
    RunStep(steps[step_]);
  }
}

void Session::StepDone() {
  ++token_;
  in_step_ = false;
  ++step_;
}

void Session::AfterSteps() {
  if (step_ > config_.scenario.steps.size()) return;  // done once already
  // One past the size marks the end as handled; a step_ equal to the size means the steps have
  // only just run out.
  step_ = config_.scenario.steps.size() + 1;
  Nanos now = machine().Now();
  // Run has already scheduled the key for --seconds, so only the time up to it needs filling:
  // steps that end at 40 s with --seconds 100 give a routine of 60 s.
  if (config_.seconds && !key_pressed_ && static_cast<double>(now) < *config_.seconds * 1e9) {
    // The board idles in its attract loop until the key.
    StartRoutine(false, *config_.seconds - Seconds(), /*counts=*/false);
    return;
  }
  PressKey();
}

// `s` refers into config_.scenario.steps, which does not change during the run, so the callbacks
// may hold on to it after this call returns.
void Session::RunStep(const Step& s) {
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
      // faults_ carries over from step to step: the change is applied on top of the earlier ones
      // and the player gets the whole set.
      ApplyPlayerChange(s, &faults_);
      player_->SetFaults(faults_);
      StepDone();
      return;
    case Step::Kind::kKey:
      PressKey();
      StepDone();
      return;
    case Step::Kind::kExpect:
      // A wrong reply fails the step at once and is used up; only silence lasts the full time.
      WaitReply(s.seconds, [this, &s, done_later](const Board::Reply* reply) {
        if (reply && reply->text == s.text) {
          Record(s, Outcome::State::kHeld, "\"" + Printable(reply->text) + "\" at " + Fixed3(reply->time / 1e9) + " s");
        } else if (reply) {
          Record(s, Outcome::State::kFailed,
                 "got \"" + Printable(reply->text) + "\" at " + Fixed3(reply->time / 1e9) + " s");
        } else {
          Record(s, Outcome::State::kFailed, "no reply within " + Fixed3(s.seconds) + " s");
        }
        done_later();
      });
      return;
    case Step::Kind::kExpectNone: {
      none_violation_.clear();
      const std::vector<Board::Reply>& replies = board_->replies();
      // Replies that came earlier and that no expectation took break this step too. All of them
      // are skipped and the first is quoted.
      if (next_reply_ < replies.size()) {
        none_violation_ = "\"" + Printable(replies[next_reply_].text) + "\" at " +
                          Fixed3(replies[next_reply_].time / 1e9) + " s";
        next_reply_ = replies.size();
      }
      expecting_none_ = true;
      // The step takes its full time even after a reply has broken it, so the timing of later
      // steps does not depend on the outcome.
      Later(s.seconds, [this, &s, done_later] {
        expecting_none_ = false;
        if (none_violation_.empty()) {
          Record(s, Outcome::State::kHeld, "no reply for " + Fixed3(s.seconds) + " s");
        } else {
          Record(s, Outcome::State::kFailed, "got " + none_violation_);
        }
        done_later();
      });
      return;
    }
    case Step::Kind::kExpectExit:
      // Tells OnBridgeExit that an end is awaited. The timer below clears it before pressing the
      // key, so the end that this key brings about is not judged a second time, and the steps
      // after this one are not run.
      exit_step_ = step_;
      Later(s.seconds, [this, &s] {
        Record(s, Outcome::State::kFailed, "the bridge was still running after " + Fixed3(s.seconds) + " s");
        exit_step_.reset();
        StepDone();
        PressKey();  // the run ends with the bridge
      });
      return;
    case Step::Kind::kSync:
      Sync(s, machine().Now());
      return;
    case Step::Kind::kAttract:
    case Step::Kind::kPlay:
      StartRoutine(s.kind == Step::Kind::kPlay, s.seconds, /*counts=*/true);
      return;
  }
}

// Moves next_reply_ past each reply it looks at, so none is judged twice. With a floor of 5, a
// reply to message 4 goes to the late list and one to message 5 is returned. The pointer leads
// into the board's own list and must be used before more replies come in.
const Board::Reply* Session::TakeReply(int floor) {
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

void Session::WaitReply(double within, std::function<void(const Board::Reply*)> done) {
  // late_below_ keeps a wait from taking an answer that was given up on. When the wait for message
  // 4 times out it becomes 5, so a second wait without a new message has floor 5 and the answer to
  // 4 counts as late.
  reply_floor_ = std::max(board_->LastNeedingReply(), late_below_);
  // The reply may have come before anyone asked for it; done then runs inside this call and no
  // timer is set.
  if (const Board::Reply* reply = TakeReply(reply_floor_)) {
    done(reply);
    return;
  }
  reply_waiter_ = std::move(done);
  // Waits have a token of their own because a sync or a routine holds several within one step,
  // while token_ stays the same until the step ends.
  uint64_t token = ++reply_token_;
  machine().events().ScheduleAfter(static_cast<Nanos>(within * 1e9), [this, token] {
    if (finished_ || token != reply_token_ || !reply_waiter_) return;
    // Moved out before the call: the waiter may start the next wait, and clearing reply_waiter_
    // afterwards would wipe that out.
    auto waiter = std::move(reply_waiter_);
    reply_waiter_ = nullptr;
    // The message it waited for, if it has been queued, is answered late now.
    if (reply_floor_ >= 0 && reply_floor_ <= board_->LastNeedingReply()) late_below_ = reply_floor_ + 1;
    waiter(nullptr);
  });
}

// A reply that nobody waits for stays in the board's list ahead of next_reply_, where a later
// expectation finds it.
void Session::OnReply() {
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
    if (none_violation_.empty()) {
      // The step began with next_reply_ at the end of the list, so this is the reply that has just
      // come.
      none_violation_ = "\"" + Printable(replies[next_reply_].text) + "\" at " +
                        Fixed3(replies[next_reply_].time / 1e9) + " s";
    }
    next_reply_ = replies.size();
  }
}

// Each round waits at most kSyncInterval and starts the next from its timeout: with `within 5` the
// waits are 2, 2 and 1 s. The first reply ends the step whatever it says, but only A0 makes it
// hold.
void Session::Sync(const Step& s, Nanos start) {
  // An X follows whatever the board is sending; while the board holds a
  // message for DTR, no further one piles up behind it.
  if (board_->queued() == 0) board_->Send("X");
  double elapsed = static_cast<double>(machine().Now() - start) / 1e9;
  double wait = s.seconds - elapsed < kSyncInterval ? s.seconds - elapsed : kSyncInterval;
  WaitReply(wait, [this, &s, start](const Board::Reply* reply) {
    double waited = static_cast<double>(machine().Now() - start) / 1e9;
    if (reply) {
      bool held = reply->text == "A0";
      Record(s, held ? Outcome::State::kHeld : Outcome::State::kFailed,
             (held ? "\"A0\" at " : "got \"" + Printable(reply->text) + "\" at ") + Fixed3(reply->time / 1e9) + " s");
      StepDone();
      NextStep();
      return;
    }
    if (waited >= s.seconds) {
      Record(s, Outcome::State::kFailed, "no reply to X within " + Fixed3(s.seconds) + " s");
      StepDone();
      NextStep();
      return;
    }
    Sync(s, start);
  });
}

// counts is false only for the idling after the last step, whose replies are compared but never
// recorded.
void Session::StartRoutine(bool play, double seconds, bool counts) {
  Routine routine;
  routine.play = play;
  routine.counts = counts;
  routine.end = machine().Now() + static_cast<Nanos>(seconds * 1e9);
  if (play) {
    std::vector<BoardAction> coin = CoinUp();
    routine.actions.assign(coin.begin(), coin.end());
  }
  routine_ = routine;
  RoutineNext();
}

// Sends go out within the loop; waits and expectations return and come back through a callback.
// The end time is looked at only when the actions have run out, so a round or life under way is
// finished and the routine may outlast its seconds.
void Session::RoutineNext() {
  while (!finished_ && routine_) {
    Routine& r = *routine_;
    if (r.actions.empty()) {
      if (machine().Now() < r.end) {
        std::vector<BoardAction> more = r.play ? PlayLife(game_, rng_) : AttractRound(game_, rng_);
        r.actions.assign(more.begin(), more.end());
      } else {
        if (r.play) board_->Send("*");  // game over: the board halts the player
        FinishRoutine();
        return;
      }
    }
    // Copied before the pop, since the callback below needs the expected text after the queue has
    // moved on.
    BoardAction action = r.actions.front();
    r.actions.pop_front();
    switch (action.kind) {
      case BoardAction::Kind::kSend:
        board_->Send(action.text);
        r.last_sent = action.text;
        r.last_sent_at = machine().Now();
        continue;
      case BoardAction::Kind::kWait:
        Later(action.seconds, [this] { RoutineNext(); });
        return;
      case BoardAction::Kind::kExpect:
        ++r.expected;
        WaitReply(action.seconds, [this, action](const Board::Reply* reply) {
          Routine& rr = *routine_;
          if (reply && reply->text == action.text) {
            ++rr.held;
          } else {
            std::string what = "\"" + Printable(rr.last_sent) + "\" at " + Fixed3(rr.last_sent_at / 1e9) + " s: ";
            what += reply ? "got \"" + Printable(reply->text) + "\", expected \"" + action.text + "\""
                          : "no \"" + action.text + "\" within " + Fixed3(action.seconds) + " s";
            rr.failures.push_back(what);
          }
          RoutineNext();
        });
        return;
    }
  }
}

// Names the first five failures only: eight give five texts and "; and 3 more".
std::string Session::RoutineReport(const Routine& r) {
  std::string detail = std::to_string(r.held) + " of " + std::to_string(r.expected) + " replies as expected";
  for (size_t i = 0; i < r.failures.size() && i < 5; ++i) detail += "; " + r.failures[i];
  if (r.failures.size() > 5) detail += "; and " + std::to_string(r.failures.size() - 5) + " more";
  return detail;
}

void Session::FinishRoutine() {
  Routine r = *routine_;
  routine_.reset();
  // An uncounted routine runs with step_ beyond the last step, so it has to leave before
  // steps[step_] is read.
  if (!r.counts) return;
  const Step& s = config_.scenario.steps[step_];
  Record(s, r.failures.empty() ? Outcome::State::kHeld : Outcome::State::kFailed, RoutineReport(r));
  StepDone();
  NextStep();
}

void Session::OnBridgeExit() {
  // Set first, because it turns away the timers, replies and key requests that come during the
  // settling time.
  finished_ = true;
  ++token_;
  bool awaiting_reply = static_cast<bool>(reply_waiter_);
  reply_waiter_ = nullptr;
  expecting_none_ = false;
  const std::vector<Step>& steps = config_.scenario.steps;
  std::string end = "the bridge ended at " + Fixed3(static_cast<double>(bridge_end_) / 1e9) + " s";
  if (exit_step_) {
    const Step& s = steps[*exit_step_];
    int status = bridge_status_.value_or(-1);
    bool held = status == static_cast<int>(s.amount);
    Record(s, held ? Outcome::State::kHeld : Outcome::State::kFailed,
           "exit status " + std::to_string(status) + " at " + Fixed3(static_cast<double>(bridge_end_) / 1e9) + " s");
    step_ = *exit_step_ + 1;
    in_step_ = false;
  } else if (in_step_ && step_ < steps.size()) {
    const Step& s = steps[step_];
    if (routine_ && routine_->counts) {
      Routine r = *routine_;
      // The reply it was waiting for when the bridge ended is not judged.
      if (awaiting_reply) --r.expected;
      Record(s, r.failures.empty() ? Outcome::State::kHeld : Outcome::State::kFailed,
             RoutineReport(r) + (awaiting_reply ? ", one more awaited" : "") + "; cut short: " + end);
    } else if (s.kind == Step::Kind::kExpectNone) {
      Record(s, none_violation_.empty() ? Outcome::State::kHeld : Outcome::State::kFailed,
             (none_violation_.empty() ? "no reply until " : "got " + none_violation_ + "; ") + end);
    } else if (IsExpectation(s.kind)) {
      Record(s, Outcome::State::kFailed, "cut short: " + end);
    }
    ++step_;
    in_step_ = false;
  }
  routine_.reset();
  // Nothing runs any more; these steps are only judged. With `wait 10`, then `expect-exit 0`, and
  // a bridge that ends at 5 s with status 0, the second step still holds. Steps that expect
  // nothing leave no outcome.
  for (; step_ < steps.size(); ++step_) {
    const Step& s = steps[step_];
    if (s.kind == Step::Kind::kExpectExit) {
      // The end it waits for has come already.
      int status = bridge_status_.value_or(-1);
      Record(s, status == static_cast<int>(s.amount) ? Outcome::State::kHeld : Outcome::State::kFailed,
             "exit status " + std::to_string(status) + ": " + end);
    } else if (IsExpectation(s.kind) || s.kind == Step::Kind::kAttract || s.kind == Step::Kind::kPlay) {
      Record(s, Outcome::State::kNotReached, end);
    }
  }
}

}  // namespace vantor::sim
