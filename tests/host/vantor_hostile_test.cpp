// The real `vantor` executable on pseudo-terminals against hostile input
// and the wrong devices: floods on either port, a different device under a
// port's name after the first went away or while it is reopened, a port
// that is the program's own terminal or another port's file, and UUCP lock
// files, also ones that are not lock files at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/bridge_on_ptys.h"
#include "tests/host/vantor_process.h"
#include "tests/support/bridge_texts.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Bytes from a fixed seed; `allowed` says which may occur.
std::string RandomBytes(std::mt19937& random, size_t size, bool (*allowed)(uint8_t) = nullptr) {
  std::string bytes;
  while (bytes.size() < size) {
    uint8_t byte = static_cast<uint8_t>(random());
    if (!allowed || allowed(byte)) bytes += static_cast<char>(byte);
  }
  return bytes;
}

// Noise the board intake ignores: no carriage return, none of the command
// letters, and not the 'R' or 'N' that game detection looks before.
bool IsNoise(uint8_t byte) {
  return std::string("\rFUS*XRN").find(static_cast<char>(byte)) == std::string::npos;
}

// Bytes written into a pseudo-terminal as fast as it takes them, whatever
// the line's rate: the kernel holds what the program has not read yet.
struct Flood {
  PtyPeer& peer;
  std::string pending;
  size_t written = 0;
  void Feed() {
    size_t n = peer.Offer(pending);
    pending.erase(0, n);
    written += n;
  }
};

class VantorHostileTest : public BridgeOnPtys {
 protected:
  // The last of what each side saw, for a failure message.
  std::string Seen() const {
    auto tail = [](const std::string& text) {
      return Printable(text.substr(text.size() - std::min<size_t>(text.size(), 600)));
    };
    return "\nconsole: ..." + tail(vantor_->out) + "\nstderr: " + vantor_->err +
           "\nplayer got: ..." + tail(player_->received) + "\nboard got: ..." + tail(board_->received);
  }

  void StartPioneerAndWait() {
    PlayPioneer(*player_);
    Start({"PIONEER", "DEBUG"});
    ASSERT_TRUE(Until([&] { return OutHas(testing::kActivated) && ErrHas(testing::kTranslating); })) << Seen();
    player_->received.clear();
  }

  int StopWith(int signo) {
    vantor_->Signal(signo);
    EXPECT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running" << Seen();
    return vantor_->Poll().value_or(-1000);
  }

};

// Many times faster than 9600 bit/s, noise with frame commands in it: the
// board port takes it at its line's rate, every message is seen at its
// carriage return and translated, none is lost. As the board does, each
// command (with the noise before it) goes out once the last one has its
// answer: one that came while the bridge was still busy with the last
// would be cleared with it, and how long the bridge is busy depends on
// this machine's speed.
TEST_F(VantorHostileTest, BoardFloodWithFrameCommandsInterleavedLosesNone) {
  StartPioneerAndWait();
  constexpr size_t kCommands = 12;
  std::mt19937 random(13);
  std::vector<std::string> bursts;
  for (size_t i = 0; i < kCommands; ++i) bursts.push_back(RandomBytes(random, 400, IsNoise) + "F00166N\r");
  Flood flood{*board_};
  size_t sent = 0;  // bursts handed to the flood
  ASSERT_TRUE(Until(
      [&] {
        const size_t answered = Count(board_->received, "A1\r");
        if (answered == sent && sent < kCommands) flood.pending += bursts[sent++];
        flood.Feed();
        return answered == kCommands;
      },
      120s))
      << "awaited " << kCommands << " answers; " << sent << " commands sent, the pseudo-terminal took "
      << flood.written << " bytes, " << flood.pending.size() << " waiting" << Seen();
  EXPECT_EQ(Count(player_->received, "00166SE\r"), kCommands) << Seen();
  EXPECT_EQ(Count(player_->received, "PL\r"), kCommands) << Seen();
  EXPECT_EQ(StopWith(SIGTERM), 0);
}

// Random bytes of every value on the board port without a pause: the main
// loop still runs, so a stop is taken in and the player gets its stop
// sequence as the last thing.
TEST_F(VantorHostileTest, BoardFloodOfRandomBytesStillStopsTheNormalWay) {
  StartPioneerAndWait();
  FloodThread flood(board_->master(), 7);
  // 16 KiB are more than 9600 bit/s carry in 15 s: the pseudo-terminal is full.
  ASSERT_TRUE(Until([&] { return flood.written() > 16384; }, 20s)) << "the flood did not start";
  vantor_->Signal(SIGTERM);
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running" << Seen();
  EXPECT_EQ(vantor_->Poll(), 0);
  const std::string stop = "0KLRJ\r";
  ASSERT_GE(player_->received.size(), stop.size()) << Seen();
  EXPECT_EQ(Printable(player_->received.substr(player_->received.size() - stop.size())), Printable(stop));
}

// The player port flooded with random bytes: board commands are still
// translated, each in its turn. The board sends a command again after a
// second without its search, as a command that comes while the bridge is
// busy with the last one is cleared with it.
TEST_F(VantorHostileTest, PlayerFloodWhileBoardCommandsAreTranslated) {
  StartPioneerAndWait();
  player_->on_receive = nullptr;  // the flood is all the player says
  FloodThread flood(player_->master(), 11);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("command " + std::to_string(i));
    const std::string frame = "0" + std::to_string(1200 + i);
    Clock::time_point sent{};
    EXPECT_TRUE(Until(
        [&] {
          if (Clock::now() - sent > 1s) {
            board_->Send("F" + frame + "N\r");
            sent = Clock::now();
          }
          return player_->received.find(frame + "SE\r") != std::string::npos;
        },
        30s))
        << "awaited the search for frame " << frame << Seen();
  }
  EXPECT_EQ(StopWith(SIGTERM), 0);
}

// A pid that no process has: a child that has ended and been reaped.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void WriteLock(const std::string& path, pid_t pid) {
  std::ofstream(path) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Ports the bridge must not take, refused at start as a missing port.
TEST_F(VantorHostileTest, PortsThatMustNotBeTakenAreRefusedAtStart) {
  PtyPeer terminal(PtyPeer::kTerminal);
  std::ofstream(Path("plain-file")) << "x";
  WriteLock(LockOf(*player_), getpid());
  StartOptions plain, on_terminal;
  on_terminal.terminal = terminal.device();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    StartOptions options;
    const char* console;
    std::vector<std::string> why;
  } cases[] = {
      {"the program's own terminal",
       {{"VANTOR_COM1", terminal.device()}},
       on_terminal,
       "\n COM 1 not present !\n",
       {"COM1 (" + terminal.device() + "): this program's own terminal"}},
      {"/dev/null, which standard input is too: not a terminal",
       {{"VANTOR_COM1", "/dev/null"}},
       {},
       "\n COM 1 not present !\n",
       {"COM1 (/dev/null): not a serial device"}},
      {"one regular file for both ports",
       {{"VANTOR_COM1", Path("plain-file")}, {"VANTOR_COM2", Path("plain-file")}},
       plain,
       "\n COM 1 not present !\n",
       {"COM1 (" + Path("plain-file") + "): not a serial device",
        "COM2 (" + Path("plain-file") + "): the same file as COM1"}},
      {"a lock file of a live process",
       {},
       plain,
       "\n COM 1 not present !\n",
       {"COM1 (" + Path("player") + "): in use by another program (process " + std::to_string(getpid()) +
        ", lock file " + LockOf(*player_) + ")"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({"PIONEER"}, c.env, c.options);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); })) << Seen();
    EXPECT_EQ(vantor_->Poll(), 1);
    EXPECT_EQ(vantor_->out, testing::kBanner + c.console);
    for (const std::string& why : c.why) EXPECT_TRUE(ErrHas(why)) << "awaited: " << why << Seen();
  }
  termios mode;
  ASSERT_EQ(tcgetattr(terminal.master(), &mode), 0);
  EXPECT_TRUE(mode.c_lflag & ICANON) << "the terminal was left as it was";
  EXPECT_EQ(terminal.received, "") << "nothing was written to the terminal";
  EXPECT_TRUE(fs::exists(LockOf(*player_))) << "the live lock stays";
}

// Anyone may create files in the lock folder. What stands under a lock's
// name and is not a regular file is neither waited for (a FIFO blocks an
// open for reading until a writer comes) nor followed (a link to another
// program's terminal would become the controlling terminal of a program
// without one, as a service is): the port is refused, the file named, and
// left where it is.
TEST_F(VantorHostileTest, WhatIsNotALockFileUnderTheLocksNameRefusesThePort) {
  PtyPeer victim(PtyPeer::kTerminal);  // another program's terminal
  victim.Send("x\n");                  // a line to read: a read through the link would not wait
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* kind;
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, "a FIFO"},
      {"a link to another program's terminal",
       [&](const std::string& path) { ASSERT_EQ(symlink(victim.device().c_str(), path.c_str()), 0); },
       "a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string lock = LockOf(*player_);
    fs::remove(lock);
    c.make(lock);
    StartOptions service;
    service.new_session = true;
    Start({"PIONEER"}, {}, service);
    bool took_a_terminal = false;
    ASSERT_TRUE(Until([&] {
      took_a_terminal |= vantor_->ControllingTerminal() != 0;
      return vantor_->Poll().has_value();
    })) << "still running" << Seen();
    EXPECT_FALSE(took_a_terminal);
    EXPECT_EQ(vantor_->Poll(), 1);
    EXPECT_EQ(vantor_->out, testing::kBanner + "\n COM 1 not present !\n");
    const std::string why = "COM1 (" + Path("player") + "): the lock file " + lock + " is " + c.kind +
                            ", not a lock; remove it to use the port";
    EXPECT_TRUE(ErrHas(why)) << "awaited: " << why << Seen();
    EXPECT_NE(fs::symlink_status(lock).type(), fs::file_type::not_found) << "left where it was";
    EXPECT_EQ(player_->received, "");
  }
}

// A stale lock is replaced by the bridge's own while it holds the port; at
// exit its locks are gone.
TEST_F(VantorHostileTest, LockFilesWhileThePortsAreHeld) {
  WriteLock(LockOf(*player_), DeadPid());
  StartPioneerAndWait();
  std::string own = std::string(10 - std::to_string(vantor_->pid()).size(), ' ') +
                    std::to_string(vantor_->pid()) + "\n";
  EXPECT_EQ(ReadFile(LockOf(*player_)), own) << "the stale lock was replaced";
  EXPECT_EQ(ReadFile(LockOf(*board_)), own);
  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(LockOf(*player_)));
  EXPECT_FALSE(fs::exists(LockOf(*board_)));
}

// After the player's device went away, another pseudo-terminal under its
// name is refused, once, and nothing is written to it; the first one, back
// under its own number, is taken back.
TEST_F(VantorHostileTest, AnotherDeviceUnderThePortsNameIsRefusedUntilTheRightOneIsBack) {
  StartPioneerAndWait();
  const std::string first = player_->device();
  // With DEBUG, one notice at start for both ports.
  EXPECT_TRUE(ErrHas("COM1 (" + Path("player") + ") is pty_slave 136:" + first.substr(first.rfind('/') + 1) +
                     ", COM2 (" + Path("board") + ") is pty_slave 136:"))
      << Seen();
  EXPECT_EQ(Count(vantor_->err, "can't be told apart"), 1u) << Seen();
  PtyPeer other;  // a pseudo-terminal with another number
  Link("player", Path("unplugged"));
  if (!player_->HangUp()) GTEST_SKIP() << "needs root, to hang the device up";
  ASSERT_TRUE(Until([&] { return ErrHas("went away"); })) << Seen();

  Link("player", other.device());
  const std::string refused = "COM1 (" + Path("player") + "): a different device under this name";
  ASSERT_TRUE(Until([&] { return ErrHas(refused); })) << Seen();
  Until([] { return false; }, 2500ms);  // two more attempts
  EXPECT_EQ(Count(vantor_->err, refused), 1u) << "said once" << Seen();
  EXPECT_FALSE(fs::exists(LockOf(other))) << "the other device was not taken";
  other.ReadAvailable();
  EXPECT_EQ(other.received, "");

  // The first device back, under its own number.
  player_->received.clear();
  Link("player", first);
  ASSERT_TRUE(Until([&] { return ErrHas("is back"); })) << Seen();
  board_->Send("F00166N\r");
  EXPECT_TRUE(Until([&] { return board_->received.find("A1\r") != std::string::npos; })) << Seen();
  EXPECT_EQ(Printable(player_->received), Printable("00166SE\rPL\r"));
  EXPECT_EQ(StopWith(SIGTERM), 0);
}

// The player's name flipped between its device and another one as fast as
// the test can, while the bridge reopens the device after each of 200
// hang-ups. Whatever the name leads to at the moment of each open, the
// bridge must take only the device it had: the other one is never set up,
// written to or locked, and the lock is the device's own.
TEST_F(VantorHostileTest, ANameFlippedBetweenTwoDevicesWhileReopeningNeverYieldsTheOther) {
  PlayPioneer(*player_);
  // The reopen interval of a second passes in 10 ms.
  Start({"PIONEER", "DEBUG"}, Warped(100, true));
  ASSERT_TRUE(Until([&] { return OutHas(testing::kActivated) && ErrHas(testing::kTranslating); })) << Seen();
  PtyPeer other;
  const std::string first = player_->device();
  // Flips until it goes, also when an assertion ends the test.
  struct Flipper {
    std::atomic<bool> stop{false};
    std::atomic<long> flips{0};
    std::thread thread;
    ~Flipper() { Stop(); }
    void Stop() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } flipper;
  flipper.thread = std::thread([&] {
    for (bool to_other = true; !flipper.stop; to_other = !to_other, ++flipper.flips) {
      Link("player", to_other ? other.device() : first);
    }
  });
  constexpr int kReopens = 200;
  for (int reopen = 0; reopen < kReopens; ++reopen) {
    SCOPED_TRACE("reopen " + std::to_string(reopen));
    const size_t backs = Count(vantor_->err, "is back");
    const bool hung_up = player_->HangUp();
    if (reopen == 0 && !hung_up) GTEST_SKIP() << "needs root, to hang the device up";
    ASSERT_TRUE(hung_up);
    ASSERT_TRUE(Until([&] { return Count(vantor_->err, "is back") > backs; })) << Seen();
    ASSERT_TRUE(SameSettings(other.settings(), other.own_settings())) << "the other device was set up" << Seen();
    ASSERT_FALSE(fs::exists(LockOf(other))) << "the other device was locked";
    ASSERT_TRUE(fs::exists(LockOf(*player_))) << "the lock is not the device's own";
  }
  flipper.Stop();
  EXPECT_GT(flipper.flips.load(), 2 * kReopens) << "the name hardly moved";
  EXPECT_GT(Count(vantor_->err, "a different device under this name"), 0u) << "no open met the other device";
  Link("player", first);
  // Still the first device: a command goes through.
  player_->received.clear();
  board_->Send("F00166N\r");
  EXPECT_TRUE(Until([&] { return board_->received.find("A1\r") != std::string::npos; })) << Seen();
  EXPECT_EQ(Printable(player_->received), Printable("00166SE\rPL\r"));
  other.ReadAvailable();
  EXPECT_EQ(Printable(other.received), "") << "written to the other device";
  EXPECT_EQ(StopWith(SIGTERM), 0);
}

}  // namespace
}  // namespace vantor::hosttest
