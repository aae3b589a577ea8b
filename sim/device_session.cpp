/*
 * Carries a session from opening the devices to closing them, with both links, both peers and the
 * scenario on the one event queue of loop_. Open has to succeed before Run, as it makes the links,
 * then the peers on them, then the scenario run that drives the peers. While Run loops, the links
 * call back into OnRecord and OnGone. A key, a dead line and a lost device all end in EndRun,
 * which sets ended_, the flag the loop tests after each pass.
 */
#include "sim/device_session.h"

#include <limits>
#include <utility>

#include "sim/make_player.h"
#include "sim/printable.h"

namespace vantor::sim {

namespace {

std::string At(Nanos time) { return Seconds3(static_cast<double>(time) / 1e9) + " s"; }

}  // namespace

// Members are initialised in the order the class declares them, so setup_ must stay ahead of
// player_rate_: a configured rate of 0 falls back to the bit rate read from the keywords.
DeviceSession::DeviceSession(const SessionConfig& config, const PeerDevices& devices, std::FILE* messages)
    : config_(config),
      devices_(devices),
      messages_(messages),
      setup_(ReadBridgeKeywords(config.keywords)),
      game_(GetGame(config.game)),
      player_rate_(config.player_rate ? config.player_rate : setup_.bit_rate),
      rng_(config.seed) {}

// run_ goes first because it was given raw pointers to both peers.
DeviceSession::~DeviceSession() {
  // The peers go before the links they are attached to.
  run_.reset();
  player_.reset();
  board_.reset();
}

bool DeviceSession::Open(std::string* why) {
  // Made before the links open, so that a record or a hang-up reported during opening finds it.
  if (config_.wire_log) recorder_ = std::make_unique<CableRecorder>(*config_.wire_log);
  auto open = [&](const std::string& path, int com, std::unique_ptr<DeviceLink>* slot) {
    if (path.empty()) return true;
    const char* role = com == 2 ? "the board's device" : "the player's device";
    *slot = std::make_unique<DeviceLink>(loop_, path);
    // The callbacks keep this reference, which stays good because the slot owns the link on the
    // heap. The slot is filled before Open, so OnGone can already tell the board's link by its
    // address.
    DeviceLink& link = **slot;
    link.set_observer([this, com, &link](const WireRecord& r) { OnRecord(com, link, r); });
    link.OnGone([this, &link, role] { OnGone(link, role); });
    std::string reason;
    if (link.Open(&reason)) return true;
    *why = std::string(role) + " '" + link.name() + "': " + reason;
    return false;
  };
  // An empty path counts as opened and leaves its link null. When the board's device fails, the
  // player's is not tried.
  if (!open(devices_.board, 2, &board_link_) || !open(devices_.player, 1, &player_link_)) return false;
  if (board_link_) {
    board_ = std::make_unique<Board>(*board_link_);
    if (!board_link_->has_modem_lines()) {
      std::fprintf(messages_,
                   "vantor-sim: the board's device '%s' has no modem lines (a pseudo-terminal): its ready line and "
                   "the bridge's DTR are taken as on both ways, as vantor takes a pseudo-terminal's\n",
                   board_link_->name().c_str());
    }
  }
  if (player_link_) player_ = MakePlayer(setup_.player, *player_link_, rng_, setup_.disc, player_rate_);
  // Looked at once the peers exist, so that a settings error from their setting up of the links
  // fails Open too.
  for (const DeviceLink* link : {board_link_.get(), player_link_.get()}) {
    if (link && !link->settings_error().empty()) {
      *why = std::string(link == board_link_.get() ? "the board's device" : "the player's device") + " '" +
             link->name() + "': " + link->settings_error();
      return false;
    }
  }
  if (config_.metrics) {
    // What the bridge's state would show, as far as the keywords and the
    // emulated peers tell it: the bridge's own state is not on the wire.
    record::CoreState core;
    core.player_ready = player_ != nullptr;
    // Taken from the keywords even when no player is emulated; player_ready is then false.
    core.player_type = setup_.player == PlayerKind::kSony      ? 3
                       : setup_.player == PlayerKind::kPioneer ? 2
                                                               : 1;
    core.old_philips = setup_.player == PlayerKind::kPhilipsOld;
    core.disc = setup_.laserdisc_type;
    core.game = !board_ ? 3 : game_.game == Game::kSpaceAce ? 2 : 1;
    config_.metrics->Core(core);
  }
  // Without the board, the scenario is the player's faults and waits.
  if (board_ || !config_.scenario.steps.empty()) {
    // With only a player and no steps, run_ stays null: outcomes() is empty, and --seconds, a stop
    // signal or a lost device ends the session.
    run_ = std::make_unique<ScenarioRun>(
        loop_.events(), config_.scenario, config_.seconds, game_, rng_, board_.get(), player_.get(),
        ScenarioRun::Keys{[this] { PressKey("the scenario's end"); }, [this] { return ended_; }});
  }
  return true;
}

void DeviceSession::Run() {
  EventQueue& events = loop_.events();
  // The loop calls this before it asks whether the run is done, so a stop signal that broke the
  // wait ends the run in the next pass.
  loop_.OnIdle([this](Nanos now) {
    CheckStop();
    if (!config_.wire_log) return std::numeric_limits<Nanos>::max();
    // Lines wait in the writer until their place is certain; before a
    // wait they are.
    config_.wire_log->Advance(now);
    return config_.wire_log->NextDeadline();
  });
  if (run_) events.Schedule(0, [this] { run_->Start(); });
  if (config_.seconds) {
    // The time is absolute on the loop's clock, which began when the session was constructed, so
    // time spent in Open counts: 2.5 is due at 2,500,000,000 ns.
    events.Schedule(static_cast<Nanos>(*config_.seconds * 1e9), [this] { PressKey("--seconds"); });
  }
  loop_.RunUntil([this] { return ended_; }, std::numeric_limits<Nanos>::max());
  // What the peers had begun to send leaves; nothing more begins.
  auto idle = [this] {
    for (DeviceLink* link : {board_link_.get(), player_link_.get()}) {
      // A link that is gone is passed over, or its unsent bytes could hold the run for the whole
      // settle time.
      if (link && !link->gone() && !link->TransmitterIdle()) return false;
    }
    return true;
  };
  // Events still run here, but ended_ keeps them from ending the run again. A run that ends at 12
  // s stops waiting at 13 s even if a transmitter is still busy.
  loop_.RunUntil(idle, events.Now() + kSettleTime);
  for (DeviceLink* link : {board_link_.get(), player_link_.get()}) {
    if (link) link->Close(kSettleTime);
  }
  // Comes after the links are closed, so that anything recorded while they close is still in the
  // log.
  if (config_.wire_log) config_.wire_log->Finish();
}

void DeviceSession::CheckStop() {
  if (config_.stop && *config_.stop) PressKey("a stop signal");
}

void DeviceSession::PressKey(const std::string& why) {
  if (ended_) return;
  EndRun({Now(), "the run ended at " + At(Now()) + " (" + why + ")", std::nullopt, false}, why);
}

// The first end wins. ended_ is set before run_->End, so a key pressed from within that call does
// nothing.
void DeviceSession::EndRun(const RunEnd& end, const std::string& reason) {
  if (ended_) return;
  ended_ = true;
  end_ = end.at;
  end_reason_ = reason;
  if (run_) run_->End(end);
}

void DeviceSession::OnGone(DeviceLink& link, const char* role) {
  Nanos at = *link.gone_at();
  if (recorder_) recorder_->Gone(&link == board_link_.get() ? 2 : 1, at, link.gone_reason());
  // A device lost after the end, as during settling, is logged but no longer changes the result.
  if (ended_) return;
  // A device whose other side closed (a pseudo-terminal's) is the bridge's
  // end, when that is what the scenario waits for.
  if (run_ && run_->AwaitsExit()) {
    EndRun({at, "the bridge's line went dead at " + At(at) + " (" + role + ": " + link.gone_reason() + ")",
            std::nullopt, true},
           "the bridge ended");
    return;
  }
  // Makes Succeeded() false even if every expectation held.
  device_failure_ = std::string(role) + " '" + link.name() + "' went away at " + At(at) + " (" + link.gone_reason() + ")";
  EndRun({at, device_failure_, std::nullopt, false}, "a device went away");
}

void DeviceSession::OnRecord(int com, DeviceLink& link, const WireRecord& record) {
  if (recorder_) recorder_->Record(com, link.format(), record);
  if (com == 2 && record.kind == WireRecord::Kind::kDtr) {
    // Each DTR change takes a new number, which cancels the check of an earlier one. If DTR goes
    // off at 10 s as watch 1 and comes back at 12 s as watch 2, the check at 40 s finds the
    // numbers differ and returns.
    ++dtr_watch_;
    if (!record.value) WatchDtr(record.time);
  }
  CheckStop();
}

void DeviceSession::WatchDtr(Nanos off_at) {
  uint64_t watch = dtr_watch_;
  loop_.events().Schedule(off_at + kLineDeadTime, [this, watch, off_at] { CheckLineDead(watch, off_at); });
}

void DeviceSession::CheckLineDead(uint64_t watch, Nanos off_at) {
  if (watch != dtr_watch_ || ended_ || !run_) return;
  if (!run_->AwaitsExit()) {
    // Off since before an expect-exit step began: looked at again.
    loop_.events().ScheduleAfter(kSecond, [this, watch, off_at] { CheckLineDead(watch, off_at); });
    return;
  }
  // The end is stamped with the moment DTR went off, not when it was noticed: off at 50 s and
  // found at 80 s ends the run at 50 s.
  EndRun({off_at, "the bridge's line went dead at " + At(off_at) + " (its DTR off since)", std::nullopt, true},
         "the bridge ended");
}

// Without a scenario run there are no outcomes, so only a lost device counts as failure.
bool DeviceSession::Succeeded() const {
  if (!device_failure_.empty()) return false;
  for (const Outcome& o : outcomes()) {
    if (o.state != Outcome::State::kHeld) return false;
  }
  return true;
}

}  // namespace vantor::sim
