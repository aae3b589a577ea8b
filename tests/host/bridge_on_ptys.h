// The fixture of the end-to-end tests of `vantor`: two pseudo-terminals
// for the player (COM1) and the board (COM2), opened by the program through
// links in a scratch folder, as it would open /dev/serial/by-id names, with
// its lock files in that folder. The test executable defines
// VANTOR_EXECUTABLE and VANTOR_TIME_WARP.
#ifndef VANTOR_TESTS_HOST_BRIDGE_ON_PTYS_H
#define VANTOR_TESTS_HOST_BRIDGE_ON_PTYS_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/vantor_process.h"

namespace vantor::hosttest {

class BridgeOnPtys : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-host-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(Path("lock"));
    player_ = std::make_unique<PtyPeer>();
    board_ = std::make_unique<PtyPeer>();
    Link("player", player_->device());
    Link("board", board_->device());
  }

  void TearDown() override {
    vantor_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The lock file of a pseudo-terminal /dev/pts/N.
  std::string LockOf(const PtyPeer& peer) const {
    return Path("lock/LCK.." + peer.device().substr(peer.device().rfind('/') + 1));
  }

  // Points the link `name` at `target` in one step, as udev does.
  void Link(const std::string& name, const std::string& target) {
    std::string temporary = Path(name + ".new");
    ASSERT_EQ(symlink(target.c_str(), temporary.c_str()), 0);
    ASSERT_EQ(rename(temporary.c_str(), Path(name).c_str()), 0);
  }

  std::map<std::string, std::string> Env() const {
    return {{"VANTOR_COM1", Path("player")},
            {"VANTOR_COM2", Path("board")},
            {"VANTOR_COM3", Path("no-com3")},
            {"VANTOR_COM4", Path("no-com4")},
            {"VANTOR_LOCK_DIR", Path("lock")}};
  }

  // Starts the program with Env(), some variables changed.
  void Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& changes = {},
             const StartOptions& options = {}) {
    std::map<std::string, std::string> env = Env();
    for (const auto& [name, value] : changes) env[name] = value;
    vantor_ = std::make_unique<VantorProcess>(VANTOR_EXECUTABLE, args, env, options);
  }

  // Moves bytes between the program and both devices until `done` holds.
  bool Until(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::vector<PtyPeer*> peers;
    for (PtyPeer* peer : {player_.get(), board_.get()}) {
      if (peer) peers.push_back(peer);
    }
    return PumpUntil(*vantor_, peers, done, timeout);
  }

  // The environment of a run whose time passes `scale` times as fast (the
  // start-up waits, the reopening of a device that went away), with the
  // board's CTS off when `board_ready` is false.
  std::map<std::string, std::string> Warped(int scale, bool board_ready) const {
    // A sanitizer runtime would refuse the preload.
    const char* asan = getenv("ASAN_OPTIONS");
    std::map<std::string, std::string> env = {
        {"LD_PRELOAD", VANTOR_TIME_WARP},
        {"VANTOR_TEST_TIME_SCALE", std::to_string(scale)},
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
    if (!board_ready) env["VANTOR_TEST_NO_CTS"] = board_->device();
    return env;
  }

  bool OutHas(const std::string& text) const { return vantor_->out.find(text) != std::string::npos; }
  bool ErrHas(const std::string& text) const { return vantor_->err.find(text) != std::string::npos; }

  std::string dir_;
  std::unique_ptr<PtyPeer> player_, board_;
  std::unique_ptr<VantorProcess> vantor_;
};

}  // namespace vantor::hosttest

#endif  // VANTOR_TESTS_HOST_BRIDGE_ON_PTYS_H
