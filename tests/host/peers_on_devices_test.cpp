// The Linux program `vantor` between the simulator's emulated board and
// player on devices (`vantor-sim --board-on A --player-on B`), each pair of
// ports joined by a null-modem cable of pseudo-terminals that the test
// carries bytes across; then what a bench user meets when something is
// wrong with a device or the far end. Both programs run with the time warp,
// so a scenario of minutes takes seconds.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/cable.h"
#include "record/wire_log.h"
#include "sim/games.h"
#include "sim/scenario.h"
#include "tests/host/pty_cable.h"
#include "tests/host/vantor_process.h"
#include "tests/support/bridge_texts.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Virtual seconds per second of both programs: the longest built-in
// scenario (ten minutes of play) takes some 6 s.
constexpr int kTimeScale = 100;

// The board's messages and the replies it got, in the order they were
// complete, from a wire log: "> F00166R", "< A0". The X that a sync step
// sends until the bridge answers counts once: how many went unanswered
// depends on when the bridge started.
std::vector<std::string> BoardDialogue(const std::string& log_text) {
  record::WireLog log;
  std::string error;
  std::vector<std::string> dialogue;
  if (!record::ReadWireLog(log_text, "log", &log, &error)) return {"unreadable log: " + error};
  std::string line[2];  // from the board, to the board
  for (const record::Event& e : log.events) {
    if (e.kind != record::Event::Kind::kBytes || !record::IsBoardSide(e.direction)) continue;
    int i = e.direction == record::Direction::kBoardToBridge ? 0 : 1;
    for (char c : e.bytes) {
      if (c != '\r') {
        if (c != '\0') line[i] += c;
        continue;
      }
      if (line[i].empty()) continue;
      std::string item = (i == 0 ? "> " : "< ") + line[i];
      line[i].clear();
      if (item == "> X" && !dialogue.empty() && dialogue.back() == "> X") continue;
      dialogue.push_back(item);
    }
  }
  return dialogue;
}

// Whether two dialogues are the same but for the last rounds of the
// board's attract loop or play, which one of them has at the end of a
// routine. A routine starts rounds until its time is up, and on devices
// every exchange takes a little longer than on the emulated PC (under the
// time warp some tens of milliseconds of scenario time each, more on a busy
// machine: a ten-minute play ends seconds later), so a round that began
// close to the routine's end is in one run only. The rounds are a stretch
// that begins with a round's first message and is followed in both by the
// same rest.
bool SameButForLastRounds(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a == b) return true;
  const sim::GameInfo& game = sim::GetGame(sim::Game::kDragonsLair);
  const std::string starts[] = {"> " + sim::FrameCommand(game.attract_frame, false),
                                "> " + sim::FrameCommand(game.ready_frame, false)};
  const std::vector<std::string>& longer = a.size() > b.size() ? a : b;
  const std::vector<std::string>& shorter = a.size() > b.size() ? b : a;
  size_t i = static_cast<size_t>(std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin());
  size_t k = longer.size() - shorter.size();
  if (k == 0 || (longer[i] != starts[0] && longer[i] != starts[1])) return false;
  return std::equal(shorter.begin() + static_cast<ptrdiff_t>(i), shorter.end(),
                    longer.begin() + static_cast<ptrdiff_t>(i + k));
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\n";
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PeersOnDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-peers-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(Path("lock"));
  }
  void TearDown() override {
    vantor_.reset();
    sim_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Both programs: their locks in the scratch folder, time warped.
  std::map<std::string, std::string> Env() const {
    const char* asan = getenv("ASAN_OPTIONS");  // a sanitizer runtime would refuse the preload
    return {{"VANTOR_LOCK_DIR", Path("lock")},
            {"LD_PRELOAD", VANTOR_TIME_WARP},
            {"VANTOR_TEST_TIME_SCALE", std::to_string(time_scale_)},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  }

  // vantor-sim with its wire log in the scratch folder.
  void StartSim(std::vector<std::string> args, const std::map<std::string, std::string>& more_env = {}) {
    args.insert(args.begin(), {"--wire-log", Path("sim.log")});
    std::map<std::string, std::string> env = Env();
    env.insert(more_env.begin(), more_env.end());
    sim_ = std::make_unique<VantorProcess>(VANTOR_SIM_EXECUTABLE, args, env);
  }
  // vantor on the far ends of the cables, once vantor-sim holds its ends
  // (its log's header is written then), with board messages carried only
  // once the bridge translates; or on `board`, `player`, peers that the
  // test plays itself.
  void StartVantor(std::vector<std::string> keywords, PtyPeer* board = nullptr, PtyPeer* player = nullptr) {
    ASSERT_TRUE(Pump([&] { return ReadAll(Path("sim.log")).find("# start:") != std::string::npos; }, 20s))
        << "vantor-sim did not open its devices; stderr: " << sim_->err;
    board_.passes[0] = false;
    for (PtyPeer* peer : {board, player}) {
      if (peer) real_peers_.push_back(peer);
    }
    keywords.insert(keywords.begin(), {"--board", (board ? *board : board_.end(1)).device(), "--player",
                                       (player ? *player : player_.end(1)).device()});
    vantor_ = std::make_unique<VantorProcess>(VANTOR_EXECUTABLE, keywords, Env());
  }

  // Carries bytes and reads both programs' output until `done` holds or
  // `timeout` passes. When vantor ends, the cables' far ends are closed:
  // for vantor-sim the bridge's line goes dead.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    auto end = Clock::now() + timeout;
    std::vector<PtyPeer*> ends = {&board_.end(0), &board_.end(1), &player_.end(0), &player_.end(1)};
    ends.insert(ends.end(), real_peers_.begin(), real_peers_.end());
    for (;;) {
      for (VantorProcess* p : {sim_.get(), vantor_.get()}) {
        if (p) p->ReadOutput();
      }
      if (vantor_ && !board_.passes[0] && vantor_->err.find(testing::kTranslating) != std::string::npos) {
        board_.passes[0] = true;
      }
      if (vantor_ && vantor_->Poll() && !far_ends_closed_) {
        for (PtyPeer* peer : ends) peer->ReadAvailable();
        board_.end(0).Close();
        player_.end(0).Close();
        far_ends_closed_ = true;
      }
      if (done()) return true;
      if (Clock::now() >= end) return false;
      std::vector<pollfd> fds;
      for (PtyPeer* peer : ends) {
        if (peer->master() >= 0) fds.push_back({peer->master(), POLLIN, 0});
      }
      for (VantorProcess* p : {sim_.get(), vantor_.get()}) {
        if (p && p->out_fd() >= 0) fds.push_back({p->out_fd(), POLLIN, 0});
        if (p) fds.push_back({p->err_fd(), POLLIN, 0});
      }
      int ready = poll(fds.data(), fds.size(), 5);
      bool any = false;
      for (PtyPeer* peer : ends) any |= peer->ReadAvailable();
      // A master with no one on its slave side reports a hang-up at once.
      if (ready > 0 && !any) std::this_thread::sleep_for(1ms);
    }
  }

  // The exit status of a program, once it has ended by itself.
  int ExitOf(VantorProcess& p, std::chrono::milliseconds timeout = 60s) {
    EXPECT_TRUE(Pump([&] { return p.Poll().has_value(); }, timeout))
        << "still running; stdout: " << p.out << "\nstderr: " << p.err;
    return p.Poll().value_or(-1000);
  }

  std::string dir_;
  PtyCable board_;   // end 0 vantor-sim's, end 1 vantor's
  PtyCable player_;  // the same
  std::unique_ptr<VantorProcess> sim_, vantor_;
  std::vector<PtyPeer*> real_peers_;  // played by the test
  int time_scale_ = kTimeScale;
  bool far_ends_closed_ = false;
};

// With the board alone, the player is the real one at the bridge (here
// the test's Pioneer, which completes every command at once): the scenario
// runs through the bridge to it.
TEST_F(PeersOnDevicesTest, TheBoardAloneDrivesARealPlayer) {
  PtyPeer player;
  PlayPioneer(player);
  StartSim({"--board-on", board_.end(0).device(), "--scenario", "attract", "PIONEER"});
  StartVantor({"PIONEER"}, nullptr, &player);
  EXPECT_EQ(ExitOf(*sim_), 0) << sim_->out << sim_->err;
  EXPECT_NE(sim_->out.find("with the real player at its COM1"), std::string::npos) << sim_->out;
  EXPECT_NE(sim_->out.find("result: 2 of 2 expectations held\n"), std::string::npos) << sim_->out;
  EXPECT_NE(player.received.find("00166SE\r"), std::string::npos) << Printable(player.received);
}

// With the player alone, the board is the real one at the bridge (here the
// test): the player answers the bridge until a stop signal.
TEST_F(PeersOnDevicesTest, ThePlayerAloneAnswersARealBoard) {
  PtyPeer board;
  StartSim({"--player-on", player_.end(0).device(), "PIONEER"});
  StartVantor({"PIONEER"}, &board, nullptr);
  ASSERT_TRUE(Pump([&] { return vantor_->err.find(testing::kTranslating) != std::string::npos; })) << vantor_->err;
  board.Send("F00166R\r");
  EXPECT_TRUE(Pump([&] { return board.received.find("A0\r") != std::string::npos; }))
      << "the board got: " << Printable(board.received);
  sim_->Signal(SIGTERM);
  EXPECT_EQ(ExitOf(*sim_), 0) << sim_->out << sim_->err;
  EXPECT_NE(sim_->out.find("with the real board at its COM2"), std::string::npos) << sim_->out;
  EXPECT_NE(sim_->out.find("player>bridge  "), std::string::npos) << sim_->out;
  EXPECT_NE(sim_->out.find("result: no expectations\n"), std::string::npos) << sim_->out;
}

// --- every player kind and every built-in scenario ---

struct BenchCase {
  const char* keyword;
  const char* scenario;
  int time_scale;
};

class BenchRun : public PeersOnDevicesTest, public ::testing::WithParamInterface<BenchCase> {};

// Every expectation holds, and the board's messages and replies are those
// of the emulated run of the same scenario and seed (but for rounds at a
// routine's end, see SameButForLastRounds).
TEST_P(BenchRun, GoesAsTheEmulatedRunGoes) {
  const BenchCase& c = GetParam();
  time_scale_ = c.time_scale;
  VantorProcess emulated(VANTOR_SIM_EXECUTABLE,
                         {"--quiet", "--wire-log", Path("emulated.log"), "--scenario", c.scenario, c.keyword}, {});
  ASSERT_EQ(ExitOf(emulated), 0) << emulated.out << emulated.err;

  StartSim({"--board-on", board_.end(0).device(), "--player-on", player_.end(0).device(), "--scenario", c.scenario,
            "--metrics-file", Path("metrics.prom"), "--timeline", Path("session.svg"), c.keyword});
  StartVantor({c.keyword});
  int sim_status = ExitOf(*sim_);
  // The bridge ends by itself when its player never answers its power-up
  // (the older Philips never does, and the bridge goes on without it).
  bool player_silent = std::string(c.scenario) == "silent-player" && std::string(c.keyword) != "PHILIPS_OLD";
  if (!player_silent) vantor_->Signal(SIGTERM);
  int vantor_status = ExitOf(*vantor_);

  EXPECT_EQ(sim_status, 0) << sim_->out << sim_->err;
  EXPECT_NE(sim_->out.find("expectations held\n"), std::string::npos) << sim_->out;
  EXPECT_EQ(sim_->out.find("FAILED"), std::string::npos) << sim_->out;
  EXPECT_EQ(sim_->out.find("not reached"), std::string::npos) << sim_->out;
  EXPECT_EQ(vantor_status, player_silent ? 11 : 0) << vantor_->err;
  // The metrics file and the picture are made from the same records.
  std::smatch messages;
  ASSERT_TRUE(std::regex_search(sim_->out, messages, std::regex("board>bridge +([0-9]+) message")));
  EXPECT_NE(ReadAll(Path("metrics.prom")).find("vantor_board_messages_total " + messages[1].str() + "\n"),
            std::string::npos)
      << ReadAll(Path("metrics.prom"));
  EXPECT_NE(ReadAll(Path("session.svg")).find("<svg xmlns"), std::string::npos);
  std::vector<std::string> on_devices = BoardDialogue(ReadAll(Path("sim.log")));
  std::vector<std::string> emulated_run = BoardDialogue(ReadAll(Path("emulated.log")));
  EXPECT_TRUE(SameButForLastRounds(on_devices, emulated_run))
      << "on devices:\n" << Joined(on_devices) << "emulated:\n" << Joined(emulated_run);
}

// Every built-in scenario, and a scenario file: the golden sessions'. That
// one sends S and X a video field (20 ms) apart, and the bridge must have
// handled the S when the X comes: on a pseudo-terminal the board can't see
// the bridge's DTR, and at 100 times the clock a wake-up that a busy
// machine delays by a fifth of a millisecond is 20 ms of scenario time.
// At twice the clock the bridge may be held up 10 ms (at 10 times, 2 ms
// were too few for a sanitizer build on a busy 2-core machine); it takes
// 5 to 16 s.
std::vector<BenchCase> BenchCases() {
  std::vector<BenchCase> cases;
  for (const char* keyword : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
    for (const sim::BuiltIn& b : sim::BuiltInScenarios()) cases.push_back({keyword, b.name, kTimeScale});
    cases.push_back({keyword, VANTOR_SOURCE_DIR "/tests/sim/golden/session.scn", 2});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPlayerAndScenario, BenchRun, ::testing::ValuesIn(BenchCases()),
                         [](const auto& p) {
                           std::string name = std::string(p.param.keyword) + "_" +
                                              fs::path(p.param.scenario).filename().string();
                           for (char& c : name) c = c == '-' || c == '.' ? '_' : c;
                           return name;
                         });

// Ctrl-C or SIGTERM ends the run the normal way: the summary, the log's
// last lines, the devices' own settings back, their locks gone; a second
// one ends it at once, and still gives the devices back.
class StopSignals : public PeersOnDevicesTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignals, EndTheRunAndGiveTheDevicesBack) {
  const int signals = GetParam();
  StartSim({"--board-on", board_.end(0).device(), "--player-on", player_.end(0).device(), "PIONEER"});
  StartVantor({"PIONEER"});
  ASSERT_TRUE(Pump([&] { return board_.passes[0]; })) << vantor_->err;
  // Two of one kind may arrive as one: Ctrl-C, then SIGTERM.
  sim_->Signal(signals == 1 ? SIGTERM : SIGINT);
  if (signals == 2) sim_->Signal(SIGTERM);
  int status = ExitOf(*sim_);
  if (signals == 1) {
    EXPECT_EQ(status, 1) << sim_->err;  // the expectations were cut short
    EXPECT_NE(sim_->out.find(" s (a stop signal)\n"), std::string::npos) << sim_->out;
    EXPECT_NE(sim_->out.find("not reached"), std::string::npos) << sim_->out;
  } else {
    EXPECT_LT(status, 0) << "not ended by the signal: " << sim_->out << sim_->err;
  }
  for (PtyCable* cable : {&board_, &player_}) {
    PtyPeer& end = cable->end(0);
    EXPECT_TRUE(SameSettings(end.settings(), end.own_settings())) << end.device();
    EXPECT_FALSE(fs::exists(Path("lock/LCK.." + fs::path(end.device()).filename().string()))) << end.device();
  }
}

INSTANTIATE_TEST_SUITE_P(OneOrTwo, StopSignals, ::testing::Values(1, 2),
                         [](const auto& p) { return p.param == 1 ? std::string("One") : std::string("Two"); });

// On a device with modem lines (a pseudo-terminal that the time warp makes
// read as one, the test at its far end playing the bridge): the board's
// ready line is the device's RTS, it holds its message while the bridge's
// DTR (its DSR or DCD) is off, and the bridge is taken to have ended once
// its DTR has been off for 30 s while an expect-exit step waits.
TEST_F(PeersOnDevicesTest, TheBoardsLinesAreThoseOfANullModemCable) {
  PtyPeer bridge;
  real_peers_.push_back(&bridge);
  auto set_far_lines = [&](int bits) {
    std::ofstream(Path("lines.new")) << bits << "\n";
    fs::rename(Path("lines.new"), Path("lines"));
  };
  auto driven = [&] {
    int bits = -1;
    std::istringstream(ReadAll(Path("lines.out"))) >> bits;
    return bits;
  };
  set_far_lines(0);
  std::ofstream(Path("exit.scn")) << "wait 1\ncts on\nsend X\nexpect A0 within 60\nexpect-exit 0 within 200\n";
  StartSim({"--board-on", bridge.device(), "--scenario", Path("exit.scn"), "PIONEER"},
           {{"VANTOR_TEST_LINES", bridge.device()}, {"VANTOR_TEST_LINES_FILE", Path("lines")}});
  ASSERT_TRUE(Pump([&] { return driven() == TIOCM_RTS; })) << "the board's lines: " << driven() << sim_->err;
  // The message waits for the bridge's DTR, which the board reads on DCD too.
  EXPECT_EQ(bridge.received, "");
  set_far_lines(TIOCM_CAR);
  ASSERT_TRUE(Pump([&] { return bridge.received == "X\r"; })) << Printable(bridge.received);
  bridge.Send("A0\r");
  set_far_lines(TIOCM_DSR);
  ASSERT_TRUE(Pump([&] { return ReadAll(Path("sim.log")).find("A0") != std::string::npos; }));
  set_far_lines(0);
  EXPECT_EQ(ExitOf(*sim_), 0) << sim_->out << sim_->err;
  for (const char* text : {"held         line 4: expect A0", "held         line 5: expect-exit 0 within 200: the "
                           "bridge's line went dead at ", "(its DTR off since)",
                           "the board held 1 message until the bridge raised DTR"}) {
    EXPECT_NE(sim_->out.find(text), std::string::npos) << text << "\n" << sim_->out;
  }
  EXPECT_EQ(sim_->err.find("no modem lines"), std::string::npos) << sim_->err;
  std::string log = ReadAll(Path("sim.log"));
  for (const char* text : {"board>bridge  CTS on", "bridge>board  DTR on", "bridge>board  DTR off"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
}

// --- what a bench user meets ---

struct TroubleCase {
  const char* name;
  enum Kind { kAbsent, kBusy, kNotSerial, kUnplugged, kNobodyThere, kBridgeAtAnotherRate } kind;
  const char* said;  // on standard error (the device is refused) or in the summary
};

class Trouble : public PeersOnDevicesTest, public ::testing::WithParamInterface<TroubleCase> {};

// Each ends with status 1 and says what happened, naming the device.
TEST_P(Trouble, IsSaidAndEndsWithStatus1) {
  const TroubleCase& c = GetParam();
  std::string board = board_.end(0).device(), player = player_.end(0).device();
  int held = -1;  // a descriptor of the test's own that holds the board's device
  switch (c.kind) {
    case TroubleCase::kAbsent:
      board = Path("no-such-device");
      break;
    case TroubleCase::kBusy:
      held = open(board.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
      break;
    case TroubleCase::kNotSerial:
      std::ofstream(Path("a-file")) << "not a device\n";
      board = Path("a-file");
      break;
    default:
      break;
  }
  std::vector<std::string> keywords = {"PIONEER"};
  if (c.kind == TroubleCase::kNobodyThere) {
    std::ofstream(Path("greet.scn")) << "wait 2\ncts on\nsync within 60\n";
    StartSim({"--board-on", board, "--scenario", Path("greet.scn"), "PIONEER"});
  } else {
    StartSim({"--board-on", board, "--player-on", player, "PIONEER"});
  }
  if (c.kind == TroubleCase::kUnplugged) {
    StartVantor({"PIONEER"});
    // Unplugged once the bridge translates: its far end closed, the
    // player's device hangs up for vantor-sim.
    ASSERT_TRUE(Pump([&] { return board_.passes[0]; })) << vantor_->err;
    player_.end(0).Close();
  } else if (c.kind == TroubleCase::kBridgeAtAnotherRate) {
    StartVantor({"PIONEER", "LDP_BR_4800"});
  }
  int status = ExitOf(*sim_);
  if (held >= 0) close(held);
  EXPECT_EQ(status, 1) << sim_->out << sim_->err;
  std::string said = c.kind <= TroubleCase::kNotSerial ? sim_->err : sim_->out;
  EXPECT_NE(said.find(c.said), std::string::npos) << "wanted: " << c.said << "\nstdout: " << sim_->out
                                                  << "\nstderr: " << sim_->err;
}

INSTANTIATE_TEST_SUITE_P(
    OnTheBench, Trouble,
    ::testing::Values(
        TroubleCase{"DeviceAbsent", TroubleCase::kAbsent, "the board's device '/tmp/"},
        TroubleCase{"DeviceBusy", TroubleCase::kBusy, "': in use by another program"},
        TroubleCase{"NotASerialDevice", TroubleCase::kNotSerial, "a-file': not a serial device"},
        TroubleCase{"UnpluggedDuringTheRun", TroubleCase::kUnplugged, "the player's device '/dev/pts/"},
        TroubleCase{"NothingAnswers", TroubleCase::kNobodyThere, "the bridge never replied on /dev/pts/"},
        TroubleCase{"BridgeAtAnotherRate", TroubleCase::kBridgeAtAnotherRate,
                    "the bridge's line to the player runs at another rate or format than the player's"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::hosttest
