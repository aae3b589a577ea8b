// vantor between the emulated board (vantor-sim --board-on) and
// vantor-player on pseudo-terminals: the player makes its own (--port-pty),
// which vantor takes as its player port; the board's is a cable of two
// pseudo-terminals that the test carries bytes across. For every player
// kind and every built-in scenario that needs no fault of the player (the
// player from a video file has none to give): the scenario's expectations
// hold, every still the player wrote is the picture of the frame it is
// named by, and every frame the board searched for has its still.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/scenario.h"
#include "tests/host/pty_cable.h"
#include "tests/host/vantor_process.h"
#include "tests/player-video/test_disc.h"
#include "tests/support/bridge_texts.h"
#include "tests/support/child_process.h"

namespace vantor::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hosttest::PtyCable;
using hosttest::PtyPeer;
using hosttest::VantorProcess;

// Virtual seconds per second of the three programs: ten minutes of play
// in 24 s. A search of the player takes some milliseconds, more on a busy
// machine, and the board waits 5 s for it: at this pace 200 ms.
constexpr int kTimeScale = 25;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Case {
  const char* keyword;
  const char* scenario;
};

class PlayerEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-player-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(Path("lock"));
    fs::create_directory(Path("stills"));
  }
  void TearDown() override {
    vantor_.reset();
    sim_.reset();
    player_.reset();
    std::error_code ignored;
    // A failed run's files (the wire logs, the stills) stay for a look.
    if (HasFailure()) {
      std::cerr << "the run's files are kept in " << dir_ << "\n";
    } else {
      fs::remove_all(dir_, ignored);
    }
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::map<std::string, std::string> Env() const {
    const char* asan = getenv("ASAN_OPTIONS");
    return {{"VANTOR_LOCK_DIR", Path("lock")},
            {"LD_PRELOAD", VANTOR_TIME_WARP},
            {"VANTOR_TEST_TIME_SCALE", std::to_string(kTimeScale)},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
  }
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 120s) {
    auto end = Clock::now() + timeout;
    for (;;) {
      for (VantorProcess* p : {player_.get(), sim_.get(), vantor_.get()}) {
        if (p) p->ReadOutput();
      }
      if (vantor_ && !board_.passes[0] && vantor_->err.find(kTranslating) != std::string::npos) board_.passes[0] = true;
      if (done()) return true;
      if (Clock::now() >= end) return false;
      std::vector<pollfd> fds;
      for (int i : {0, 1}) {
        if (board_.end(i).master() >= 0) fds.push_back({board_.end(i).master(), POLLIN, 0});
      }
      poll(fds.data(), fds.size(), 5);
      for (int i : {0, 1}) board_.end(i).ReadAvailable();
    }
  }
  int ExitOf(VantorProcess& p) {
    EXPECT_TRUE(Pump([&] { return p.Poll().has_value(); })) << "still running; stderr: " << p.err;
    return p.Poll().value_or(-1000);
  }

  std::string dir_;
  PtyCable board_;  // end 0 vantor-sim's, end 1 vantor's
  std::unique_ptr<VantorProcess> player_, sim_, vantor_;
};

TEST_P(PlayerEndToEnd, TheStillsAreTheFramesTheBoardAskedFor) {
  const Case& c = GetParam();
  std::string disc = TestDisc({"pal-side.mkv", 54000, 1, "25", kH264});
  player_ = std::make_unique<VantorProcess>(
      VANTOR_PLAYER_EXECUTABLE,
      std::vector<std::string>{"--kind", c.keyword, "--port-pty", Path("com1"), "--disc", disc, "--video", "none",
                               "--audio", "none", "--stills", Path("stills")},
      Env());
  struct stat info;
  ASSERT_TRUE(Pump([&] { return lstat(Path("com1").c_str(), &info) == 0 || player_->Poll(); }, 30s))
      << "no pseudo-terminal link; stderr: " << player_->err;
  ASSERT_FALSE(player_->Poll()) << player_->err;
  sim_ = std::make_unique<VantorProcess>(
      VANTOR_SIM_EXECUTABLE,
      std::vector<std::string>{"--wire-log", Path("sim.log"), "--board-on", board_.end(0).device(), "--scenario",
                               c.scenario, c.keyword},
      Env());
  ASSERT_TRUE(Pump([&] { return ReadAll(Path("sim.log")).find("# start:") != std::string::npos; }, 20s))
      << "vantor-sim did not open its device; stderr: " << sim_->err;
  board_.passes[0] = false;
  auto env = Env();
  env["VANTOR_WIRE_LOG"] = Path("vantor.log");
  vantor_ = std::make_unique<VantorProcess>(
      VANTOR_EXECUTABLE, std::vector<std::string>{"--board", board_.end(1).device(), "--player", Path("com1"), c.keyword},
      env);
  int sim_status = ExitOf(*sim_);
  vantor_->Signal(SIGTERM);
  int vantor_status = ExitOf(*vantor_);
  player_->Signal(SIGTERM);
  int player_status = ExitOf(*player_);
  EXPECT_EQ(sim_status, 0) << sim_->out << sim_->err;
  EXPECT_NE(sim_->out.find("expectations held\n"), std::string::npos) << sim_->out << "\nvantor-player:\n" << player_->err;
  EXPECT_EQ(vantor_status, 0) << vantor_->err;
  EXPECT_EQ(player_status, 0) << player_->err;
  EXPECT_NE(lstat(Path("com1").c_str(), &info), 0) << "the link stays after the player's end";

  // Every still is the picture of the frame it is named by (a search's, or
  // where a halt stopped the play), and every frame the board searched for
  // to stand still at has its still.
  std::set<int> searched;
  std::string log = ReadAll(Path("sim.log"));
  for (size_t at = log.find("|F"); at != std::string::npos; at = log.find("|F", at + 1)) {
    std::string digits = log.substr(at + 2, 5);
    if (digits.find_first_not_of("0123456789") == std::string::npos && log.compare(at + 7, 1, "R") == 0) {
      searched.insert(std::stoi(digits));
    }
  }
  std::set<int> stills;
  for (const auto& entry : fs::directory_iterator(Path("stills"))) {
    std::string name = entry.path().filename();
    int frame = std::stoi(name.substr(0, name.find('.')));
    player_video::Picture still = ReadPng(entry.path());
    EXPECT_EQ(std::make_pair(still.width, still.height), std::make_pair(160, 120)) << "the size of the still " << name;
    EXPECT_EQ(NumberOf(still), frame) << "the still " << name;
    stills.insert(frame);
  }
  EXPECT_FALSE(searched.empty()) << "the board searched for nothing";
  for (int frame : searched) EXPECT_TRUE(stills.count(frame)) << "no still of frame " << frame << ", searched for";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* keyword : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
    for (const char* scenario : {"default", "attract", "play"}) cases.push_back({keyword, scenario});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryPlayerAndScenario, PlayerEndToEnd, ::testing::ValuesIn(Cases()), [](const auto& p) {
  std::string name = std::string(p.param.keyword) + "_" + p.param.scenario;
  for (char& ch : name) ch = ch == '-' ? '_' : ch;
  return name;
});

}  // namespace
}  // namespace vantor::testing
