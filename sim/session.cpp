/*
 * Reads the bridge's command line into a setup, then joins an emulated PC, a board, a player and a
 * scenario on one machine's event queue and runs the bridge's main function over them. The
 * constructor builds in order of dependence: machine, cable links, peers, scenario run. Cable
 * observers pass each record to the wire log, the metrics and the driver, and look for a stop
 * request on the way. Key presses from the scenario, the time limit and a stop request meet in
 * PressKey, which lets one through. Run gives the peers a settling time after the bridge has
 * ended, before the log is finished.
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
#include "sim/make_player.h"
#include "sim/printable.h"

namespace vantor::sim {

// The argv built here has a program name at index 0, as a main function gets it, so the parser's
// `refused` and `earlier` indexes apply to it directly. Its pointers borrow the strings of
// `keywords`, which outlive the call.
BridgeSetup ReadBridgeKeywords(const std::vector<std::string>& keywords) {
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
  // A refused line comes through here too. Types without a case fall to Pioneer, so a player is
  // selected whatever the verdict.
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
  setup.laserdisc_type = static_cast<uint8_t>(line.LaserdiscType);
  setup.bit_rate = static_cast<uint32_t>(line.LDPspeed);
  return setup;
}

// Members initialise in the order the class declares them: setup_ has to be read before
// player_rate_, which takes the bridge's bit rate when the config gives 0.
Session::Session(const SessionConfig& config)
    : config_(config),
      setup_(ReadBridgeKeywords(config.keywords)),
      game_(GetGame(config.game)),
      player_rate_(config.player_rate ? config.player_rate : setup_.bit_rate),
      rng_(config.seed) {
  machine::MachineConfig mc;
  mc.uarts[0] = mc.uarts[1] = config.uart;
  // A port left out loses both its UART and its place in the BIOS list. With the `uart` setting at
  // kAbsent alone, the BIOS list is not touched.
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
  // Cables are numbered by COM port, from 1, while the `uarts` and `bios_lists` arrays above count
  // from 0.
  board_link_ = std::make_unique<CableLink>(m.events(), m.cable(2));
  player_link_ = std::make_unique<CableLink>(m.events(), m.cable(1));
  board_ = std::make_unique<Board>(*board_link_);
  player_ = MakePlayer(setup_.player, *player_link_, rng_, setup_.disc, player_rate_);
  run_ = std::make_unique<ScenarioRun>(m.events(), config_.scenario, config_.seconds, game_, rng_, board_.get(),
                                       player_.get(), ScenarioRun::Keys{[this] { PressKey(); }, [this] { return key_pressed_; }});
  if (config_.wire_log) recorder_ = std::make_unique<CableRecorder>(*config_.wire_log);
  m.cable(1).set_observer([this](const WireRecord& r) { OnRecord(1, r); });
  m.cable(2).set_observer([this](const WireRecord& r) { OnRecord(2, r); });
}

Session::~Session() {
  // The observers hold a pointer to this session and reach its members, so they come off before
  // any of those are destroyed.
  machine().cable(1).set_observer(nullptr);
  machine().cable(2).set_observer(nullptr);
  // The peers go before the machine whose queue still holds their events.
  run_.reset();
  player_.reset();
  board_.reset();
  player_link_.reset();
  board_link_.reset();
}

void Session::Run() {
  machine::Machine& m = machine();
  m.set_console_echo(config_.echo, config_.echo_to);
  if (config_.realtime) {
    auto start = std::chrono::steady_clock::now();
    // The first function gives wall time since `start`, the second sleeps until a deadline on the
    // same scale, so virtual time 0 falls on `start`.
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
  // Scheduled rather than called, so the first step runs as an event on the machine's clock. With
  // a driver the scenario is not started, though its End is still called below.
  m.events().Schedule(0, [this] {
    if (driver_) {
      driver_->Start();
    } else {
      run_->Start();
    }
  });
  if (config_.seconds) {
    m.events().Schedule(static_cast<Nanos>(*config_.seconds * 1e9), [this] { PressKey(); });
  }
  ResetInterfaceState();  // the bridge's state starts afresh in every session of a process
  bridge_status_ = pc_->RunMain(BridgeMain, config_.keywords);
  // Taken before the settling time, so the reported end does not include those 3 s.
  bridge_end_ = m.Now();
  if (config_.metrics) config_.metrics->Core(record::CoreStateNow());
  if (config_.wire_log && bridge_status_) config_.wire_log->Exit(bridge_end_, *bridge_status_);
  // Set before End and the settling time: a key press asked for from here on does nothing.
  bridge_ended_ = true;
  run_->End({bridge_end_, "the bridge ended at " + Seconds3(static_cast<double>(bridge_end_) / 1e9) + " s",
             bridge_status_.value_or(-1), true});
  // The last bytes land without pacing: the run is over for whoever watches.
  if (config_.realtime) m.SetRealTime({});
  pc_->RunFor(kSettleTime);
  if (config_.wire_log) config_.wire_log->Finish();
}

void Session::OnRecord(int com, const WireRecord& record) {
  // The observers stay on while the session settles, so bytes that cross after the bridge's end
  // are recorded too; the log is finished only after that.
  if (recorder_) recorder_->Record(com, machine().cable(com), record);
  if (config_.metrics) config_.metrics->Core(record::CoreStateNow());
  if (driver_) driver_->OnRecord(com, record);
  CheckStop();
}

void Session::CheckStop() {
  // Without real-time pacing no sleep function looks for a stop, so the call for each cable record
  // is what notices it.
  if (config_.stop && *config_.stop) PressKey();
}

bool Session::AllHeld() const { return run_->AllHeld(); }

void Session::PressKey() {
  if (key_pressed_ || bridge_ended_) return;
  // Set before the machine is told, so a nested call finds the key already pressed.
  key_pressed_ = true;
  machine().PressKey();
  if (config_.wire_log) config_.wire_log->Key(machine().Now());
}

}  // namespace vantor::sim
