// Whole runs of the real `vantor` executable on pseudo-terminals, with the
// test playing the game board (COM2) and the laserdisc player (COM1) in
// real time: start-up, commands, the stop signals, devices that are
// missing, taken, or unplugged in the middle of a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/bridge_on_ptys.h"
#include "tests/host/vantor_process.h"
#include "tests/support/bridge_texts.h"
#include "vantor_version.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::kActivated;
using testing::kBanner;
using testing::kDeactivated;
using testing::kUsage;

class VantorRunTest : public BridgeOnPtys {
 protected:
  // Unplugs the player's device: its name goes first, as a
  // /dev/serial/by-id link does, then the device hangs up and stays, with
  // its number, to come back under the name (Link). Were it closed, its
  // number would soon belong to another test running beside this one.
  // Returns false where the device can't be hung up (not root).
  bool UnplugPlayer() { return unlink(Path("player").c_str()) == 0 && player_->HangUp(); }

  // Waits until `peer` has received as many bytes as `expected` holds (or
  // the program has ended and its last bytes are in), then compares them.
  ::testing::AssertionResult Received(PtyPeer& peer, const std::string& expected) {
    bool enough = Until([&] { return peer.received.size() >= expected.size(); });
    if (enough && peer.received == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (enough ? "" : "still waiting after 15 s: ") << "awaited \"" << Printable(expected)
           << "\", received \"" << Printable(peer.received) << "\"";
  }

  // Standard error without the notices at start that a pseudo-terminal
  // can't be told apart from another one that takes its name, nor, unless
  // `progress`, those of the start-up's progress.
  std::string Err(bool progress = false) const {
    std::string kept;
    const std::string& err = vantor_->err;
    for (size_t at = 0; at < err.size();) {
      size_t end = err.find('\n', at);
      end = end == std::string::npos ? err.size() : end + 1;
      std::string line = err.substr(at, end - at);
      if (line.find("can't be told apart from it") == std::string::npos &&
          (progress || (line != kPowerUpNotice && line != kTranslatingNotice))) {
        kept += line;
      }
      at = end;
    }
    return kept;
  }

  static inline const std::string kPowerUpNotice =
      "vantor: the board is ready (CTS on COM2); powering up the player on COM1\n";
  static inline const std::string kTranslatingNotice =
      "vantor: the player on COM1 answered its power-up; the bridge is translating\n";

  // What a run left behind on the devices: a lock file, settings other
  // than their own, the device kept for exclusive use. Empty when nothing.
  std::string LeftBehind() const {
    std::string left;
    for (const PtyPeer* peer : {player_.get(), board_.get()}) {
      if (fs::exists(LockOf(*peer))) left += "the lock file " + LockOf(*peer) + "; ";
      if (!SameSettings(peer->settings(), peer->own_settings())) left += "the settings of " + peer->device() + "; ";
      if (peer->Exclusive()) left += "exclusive use of " + peer->device() + "; ";
    }
    return left;
  }

  // Waits until the bridge runs its main loop (it says so under DEBUG).
  void WaitActivated() {
    ASSERT_TRUE(Until([&] { return OutHas(kActivated) && ErrHas(testing::kTranslating); }))
        << "console: " << Printable(vantor_->out) << "\nstderr: " << vantor_->err
        << "\nplayer got: " << Printable(player_->received);
  }

  // Stops the run with `signo`; returns the exit status.
  int StopWith(int signo) {
    vantor_->Signal(signo);
    return WaitForExit(15s);
  }

  // The exit status, once the program has ended by itself.
  int WaitForExit(std::chrono::milliseconds timeout = 15s) {
    EXPECT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, timeout))
        << "still running; console: " << Printable(vantor_->out) << "\nstderr: " << vantor_->err;
    return vantor_->Poll().value_or(-1000);
  }
};

TEST_F(VantorRunTest, HelpAndVersionAreTheLinuxProgramsOwn) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"PIONEER", "--help"}, {"--check", "-h"}}) {
    SCOPED_TRACE(args.back());
    Start(args);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(vantor_->out.rfind("Usage: vantor [PORT OPTIONS] KEYWORD...\n", 0), 0u) << vantor_->out;
    for (const char* text : {"PIONEER", "NTSC_1991", "LDP_BR_115200", "DEBUG", "VANTOR_COM1", "VANTOR_COM4",
                             "/dev/ttyS0", "VANTOR_WIRE_LOG              the wire log file (default: none)", "VANTOR_LOCK_DIR",
                             "--com1 DEVICE ... --com4 DEVICE", "--player DEVICE", "--board DEVICE", "--list",
                             "--check", "\n  2   refused command line", "\n  10  the board did not signal ready",
                             "\n  11  the player on COM1 did not answer", "man vantor"}) {
      EXPECT_TRUE(OutHas(text)) << "help lacks: " << text;
    }
    for (size_t at = 0, end; at < vantor_->out.size(); at = end + 1) {
      end = vantor_->out.find('\n', at);
      EXPECT_LE(end - at, 80u) << "wider than 80 columns: " << vantor_->out.substr(at, end - at);
    }
    EXPECT_EQ(Err(), "");
    EXPECT_EQ(player_->received, "") << "no device is opened";
  }
  Start({"--version"});
  EXPECT_EQ(WaitForExit(), 0);
  EXPECT_EQ(vantor_->out, std::string("vantor ") + kVantorVersion + "\n");
}

// The bridge's usage on standard output as the bridge prints it, the reason
// in one line on standard error, status 2, and no device touched.
TEST_F(VantorRunTest, RefusedCommandLineSaysWhyAndEndsWith2) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } refused[] = {
      {{}, "no keywords (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY; 'vantor --help' shows the rest)"},
      {{"DEBUG"}, "no player among the keywords (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY; "
                  "'vantor --help' shows the rest)"},
      {{"PIONER"}, "'PIONER' is not a keyword (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY); did you mean PIONEER?"},
      {{"Pioneer", "9600"},
       "'Pioneer' is not a keyword (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY); did you mean PIONEER?"},
      {{"PIONEER", "9600"}, "'9600' is not a keyword (bit rates: LDP_BR_600 ... LDP_BR_115200); "
                            "did you mean LDP_BR_9600?"},
      {{"PIONEER", "xyzzy"}, "'xyzzy' is not a keyword (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY; discs: SC, "
                             "NTSC_1983, NTSC_1991; bit rates: LDP_BR_600 ... LDP_BR_115200; DEBUG)"},
      {{"SONY", "SONY", "DEBUG"}, "'SONY' is given twice"},
      {{"PIONEER", "SC", "NTSC_1983"}, "'NTSC_1983' conflicts with 'SC': one disc only"},
      {{"PIONEER", "--verbose"}, "unknown option '--verbose'; 'vantor --help' lists the options"},
      {{"--", "--help"}, "unknown option '--help'; 'vantor --help' lists the options"},
      {{"PIONEER", "x\nvantor: OK\x1b[2J"},
       "'x\\nvantor: OK\\x1b[2J' is not a keyword (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY; discs: SC, "
       "NTSC_1983, NTSC_1991; bit rates: LDP_BR_600 ... LDP_BR_115200; DEBUG)"},
  };
  for (const auto& c : refused) {
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    SCOPED_TRACE("arguments: " + line);
    Start(c.args);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }));
    EXPECT_EQ(vantor_->Poll(), 2);
    // The usage text has no line feed at its end; on Linux one follows.
    EXPECT_EQ(vantor_->out, kBanner + kUsage + "\n");
    EXPECT_EQ(vantor_->err, "vantor: " + c.why + "\n");
  }
}

// Devices by option, in place of the environment's; an empty name is
// refused before anything runs, not taken for /dev/ttyS0.
TEST_F(VantorRunTest, PortOptionsOverrideTheEnvironment) {
  PlayPioneer(*player_);
  Start({"--player", Path("player"), "PIONEER", "--board=" + Path("board"), "DEBUG"},
        {{"VANTOR_COM1", Path("absent")}, {"VANTOR_COM2", Path("absent")}});
  WaitActivated();
  EXPECT_EQ(StopWith(SIGTERM), 0);
  player_->received.clear();
  Start({"PIONEER", "--com2", Path("absent")});
  EXPECT_EQ(WaitForExit(), 1);
  EXPECT_TRUE(ErrHas("vantor: COM2 (" + Path("absent") + "): No such file or directory; set VANTOR_COM2 in "
                     "/etc/default/vantor or give --com2; 'vantor --list' shows the serial devices\n"))
      << vantor_->err;
  EXPECT_EQ(vantor_->err.find("told apart"), std::string::npos) << "that notice comes only with DEBUG";

  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string why;
  } refused[] = {
      {{"PIONEER"}, {{"VANTOR_COM1", ""}}, "VANTOR_COM1 is empty; set it to a device"},
      {{"PIONEER"}, {{"VANTOR_COM4", ""}}, "VANTOR_COM4 is empty; set it to a device"},
      {{"--com2=", "PIONEER"}, {}, "--com2 is empty; give a device"},
      {{"PIONEER", "--board"}, {}, "option '--board' needs a device, for example --board /dev/ttyUSB0"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    Start(c.args, c.env);
    EXPECT_EQ(WaitForExit(), 2);
    EXPECT_EQ(vantor_->out, "");
    EXPECT_EQ(vantor_->err.rfind("vantor: " + c.why, 0), 0u) << vantor_->err;
    EXPECT_EQ(std::count(vantor_->err.begin(), vantor_->err.end(), '\n'), 1) << vantor_->err;
  }
  EXPECT_EQ(player_->received, "") << "a refused command line opens no device";
}

TEST_F(VantorRunTest, DeviceThatCannotBeOpenedIsAMissingPort) {
  std::FILE* file = std::fopen(Path("plain-file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* console;
    std::string why;
  } cases[] = {
      {"player device missing", {{"VANTOR_COM1", Path("absent")}}, "\n COM 1 not present !\n",
       "COM1 (" + Path("absent") + "): No such file or directory; set VANTOR_COM1 in /etc/default/vantor or "
       "give --com1; 'vantor --list' shows the serial devices"},
      {"board device missing", {{"VANTOR_COM2", Path("absent")}}, "\n COM 2 not present !\n",
       "COM2 (" + Path("absent") + "): No such file or directory; set VANTOR_COM2"},
      {"player device a plain file", {{"VANTOR_COM1", Path("plain-file")}},
       "\n COM 1 not present !\n", "COM1 (" + Path("plain-file") + "): not a serial device"},
      {"board on the player's device", {{"VANTOR_COM2", player_->device()}},
       "\n COM 2 not present !\n", "COM2 (" + player_->device() + "): the same device as COM1; set VANTOR_COM2"},
      // Raw, the name would write a forged line into the journal and clear
      // the screen of a terminal that shows the messages.
      {"a name with a line feed and escape sequences",
       {{"VANTOR_COM1", Path("x\nvantor: COM1 is back\x1b[2J\x1b]0;t\x07")}}, "\n COM 1 not present !\n",
       "COM1 (" + Path("x\\nvantor: COM1 is back\\x1b[2J\\x1b]0;t\\x07") + "): No such file or directory; set VANTOR_COM1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({"PIONEER"}, c.env);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }));
    EXPECT_EQ(vantor_->Poll(), 1);
    EXPECT_EQ(vantor_->out, kBanner + c.console);
    EXPECT_TRUE(ErrHas(c.why)) << "stderr: " << Printable(vantor_->err);
    const std::string err = Err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << Printable(err);
    EXPECT_EQ(err.find_first_of("\x1b\x07\r"), std::string::npos) << Printable(err);
  }
}

TEST_F(VantorRunTest, DeviceWithoutPermissionIsAMissingPort) {
  // A pseudo-terminal belongs to its maker and the tty group: run by root,
  // the bridge runs as "nobody", who may not open it; run by another user,
  // the test takes its own permission away.
  StartOptions options;
  if (geteuid() == 0) {
    options.as_nobody = true;
  } else {
    ASSERT_EQ(chmod(player_->device().c_str(), 0), 0);
  }
  Start({"PIONEER"}, {{"VANTOR_COM1", player_->device()}, {"VANTOR_COM2", board_->device()}}, options);
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }));
  if (vantor_->out.empty() && (vantor_->Poll() == 126 || vantor_->Poll() == 127)) {
    GTEST_SKIP() << "user nobody cannot run the executable where it was built";
  }
  EXPECT_EQ(vantor_->Poll(), 1);
  EXPECT_EQ(vantor_->out, kBanner + "\n COM 1 not present !\n");
  EXPECT_TRUE(ErrHas("COM1 (" + player_->device() + "): permission denied"))
      << "stderr: " << vantor_->err;
}

TEST_F(VantorRunTest, DeviceInUseByAnotherProgramIsAMissingPort) {
  int holder = open(player_->device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  Start({"PIONEER"});
  // The holder keeps the player's device open, so it never hangs up: wait
  // for the exit without waiting for the devices' last bytes.
  ASSERT_TRUE(PumpUntil(*vantor_, {}, [&] { return vantor_->Poll().has_value(); }, 15s));
  close(holder);
  EXPECT_EQ(vantor_->Poll(), 1);
  EXPECT_EQ(vantor_->out, kBanner + "\n COM 1 not present !\n");
  EXPECT_TRUE(ErrHas("COM1 (" + Path("player") + "): in use by another program"))
      << "stderr: " << vantor_->err;
}

// What the UART is programmed with reaches the device as termios settings:
// the player's rate from the command line, the board's fixed 9600, both
// 8N1, raw, errors marked, no flow control, no hang-up on close.
TEST_F(VantorRunTest, LineSettingsReachTheDevices) {
  struct Case {
    std::vector<std::string> args;
    speed_t player_speed;
  } cases[] = {
      {{"PIONEER"}, B9600},
      {{"PIONEER", "LDP_BR_600"}, B600},
      {{"PIONEER", "LDP_BR_115200"}, B115200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    player_->received.clear();
    Start(c.args);
    // The first byte of the power-up is sent with the settings in force.
    ASSERT_TRUE(Until([&] { return !player_->received.empty(); }));
    for (PtyPeer* peer : {player_.get(), board_.get()}) {
      const bool is_player = peer == player_.get();
      SCOPED_TRACE(is_player ? "player" : "board");
      termios mode;
      ASSERT_EQ(tcgetattr(peer->master(), &mode), 0);  // the device's own settings
      EXPECT_EQ(cfgetospeed(&mode), is_player ? c.player_speed : B9600);
      EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL), CS8);
      EXPECT_EQ(mode.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL);
      EXPECT_EQ(mode.c_iflag, PARMRK | INPCK);
      EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
      EXPECT_EQ(mode.c_oflag & OPOST, 0u);
      EXPECT_EQ(mode.c_cc[VMIN], 1);
    }
    // The normal end, which gives the devices back for the next case: a
    // pseudo-terminal outlives a killed program's close, exclusive use
    // with it, and only root could open it again.
    EXPECT_EQ(StopWith(SIGTERM), 0);
  }
}

TEST_F(VantorRunTest, PioneerPowerUpFrameCommandAndStopOnSigterm) {
  PlayPioneer(*player_);
  Start({"PIONEER", "DEBUG"});
  WaitActivated();
  EXPECT_TRUE(Received(*player_, "CL\r1DS\r3AD\r1VD\r1KL\rPL\r"));
  player_->received.clear();

  // Dragon's Lair's attract start frame with play, on the Philips 1983 disc.
  board_->Send("F00166N\r");
  EXPECT_TRUE(Received(*board_, "A1\r"));
  EXPECT_TRUE(Received(*player_, "00166SE\rPL\r"));
  player_->received.clear();

  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_TRUE(Received(*player_, "0KLRJ\r")) << "the player's stop sequence";
  EXPECT_TRUE(OutHas(kDeactivated));
}

TEST_F(VantorRunTest, SonyPowerUpFrameCommandAndStopOnSigterm) {
  PlaySony(*player_);
  Start({"SONY", "DEBUG"});
  WaitActivated();
  // Seven one-byte commands, each acknowledged before the next.
  EXPECT_TRUE(Received(*player_, "VP%'FHu"));  // '%' (0x25): audio mute off
  player_->received.clear();

  board_->Send("F00166N\r");
  EXPECT_TRUE(Received(*board_, "A1\r"));
  // The search byte by byte, then the play command on its completion.
  EXPECT_TRUE(Received(*player_, "C166@:"));
  player_->received.clear();

  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_TRUE(Received(*player_, "t"));
  EXPECT_TRUE(OutHas(kDeactivated));
}

TEST_F(VantorRunTest, PhilipsGetsTwoExtraCarriageReturnsOnBothLinks) {
  PlayPhilips(*player_);
  Start({"PHILIPS", "DEBUG"});
  WaitActivated();
  EXPECT_TRUE(Received(*player_, "X\r\r\rD1\r\r\rA1\r\r\rB1\r\r\rE1\r\r\rI0\r\r\r,1\r\r\r"));
  player_->received.clear();

  // 'X' is answered by the bridge itself, on the board link, with the CRs too.
  board_->Send("X\r");
  EXPECT_TRUE(Received(*board_, "A0\r\r\r"));
  board_->received.clear();

  // A frame command is forwarded; the player's "1" goes back as "A1".
  board_->Send("F00166N\r");
  EXPECT_TRUE(Received(*board_, "A1\r\r\r"));
  EXPECT_TRUE(Received(*player_, "F00166N\r\r\r"));
  player_->received.clear();

  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_TRUE(Received(*player_, "I1\r\r\r,0\r\r\r"));
}

TEST_F(VantorRunTest, InterruptAndHangUpStopTheRunTheNormalWay) {
  for (int signo : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo == SIGINT ? "SIGINT" : "SIGHUP");
    player_->received.clear();
    PlayPioneer(*player_);
    Start({"PIONEER", "DEBUG"});
    WaitActivated();
    player_->received.clear();
    EXPECT_EQ(StopWith(signo), 0);
    EXPECT_TRUE(Received(*player_, "0KLRJ\r"));
    EXPECT_TRUE(OutHas(kDeactivated));
  }
}

TEST_F(VantorRunTest, SecondStopSignalEndsTheRunAtOnceAndLeavesNothingBehind) {
  // The older Philips model's power-up begins with a 20-second pause that
  // nothing ends; a stop signal is taken in after it. A second one ends the
  // program at once, and still the lock files go and the devices get their
  // own settings back.
  for (int first : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(first == SIGTERM ? "SIGTERM, SIGTERM" : "SIGINT, SIGTERM");
    Start({"PHILIPS_OLD", "DEBUG"});
    ASSERT_TRUE(Until([&] { return OutHas("Cinematronics board ready"); }));
    ASSERT_TRUE(fs::exists(LockOf(*player_)) && fs::exists(LockOf(*board_)));
    // Into the pause: the two beeps take 0.9 s after that line, and the
    // pause then lasts 20 s; the middle of that span leaves room on a
    // loaded machine.
    Until([] { return false; }, 3s);
    vantor_->Signal(first);
    EXPECT_FALSE(Until([&] { return vantor_->Poll().has_value(); }, 500ms))
        << "the first signal waits for the pause to end";
    vantor_->Signal(SIGTERM);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); })) << "the second signal ended nothing";
    EXPECT_EQ(vantor_->Poll(), -1 - SIGTERM);
    EXPECT_EQ(player_->received, "") << "nothing was sent during the pause";
    EXPECT_EQ(LeftBehind(), "");
  }

  // 2 ms apart in a running bridge: the second may come while the normal
  // stop is under way.
  PlayPioneer(*player_);
  Start({"PIONEER", "DEBUG"});
  WaitActivated();
  vantor_->Signal(SIGTERM);
  std::this_thread::sleep_for(2ms);
  vantor_->Signal(SIGTERM);
  const int status = WaitForExit();
  EXPECT_TRUE(status == 0 || status == -1 - SIGTERM) << status;
  EXPECT_EQ(LeftBehind(), "");
}

// Whatever ends the run, the devices get back the settings they had before
// it, as terminal programs leave a port: here 4800 bit/s, two stop bits,
// breaks and parity errors ignored, a read timing out after 0.5 s. (A
// pseudo-terminal keeps neither parity nor a word length other than 8.)
TEST_F(VantorRunTest, DevicesGetTheirOwnSettingsBackAtEveryEnd) {
  termios own = player_->own_settings();
  cfsetspeed(&own, B4800);
  own.c_cflag |= CSTOPB;
  own.c_iflag = IGNBRK | IGNPAR;
  own.c_cc[VMIN] = 0;
  own.c_cc[VTIME] = 5;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool stop;  // by SIGTERM once the bridge runs; else it ends by itself
    int status;
  } cases[] = {
      {"stopped by a signal", {"PIONEER", "DEBUG"}, {}, true, 0},
      {"the board's port missing", {"PIONEER"}, {{"VANTOR_COM2", Path("absent")}}, false, 1},
      {"the board never ready", {"PIONEER"}, Warped(1000, false), false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (PtyPeer* peer : {player_.get(), board_.get()}) ASSERT_EQ(tcsetattr(peer->master(), TCSANOW, &own), 0);
    PlayPioneer(*player_);
    Start(c.args, c.env);
    if (c.stop) {
      WaitActivated();
      EXPECT_EQ(StopWith(SIGTERM), c.status);
    } else {
      EXPECT_EQ(WaitForExit(), c.status);
    }
    EXPECT_TRUE(SameSettings(player_->settings(), own)) << "the player's device";
    EXPECT_TRUE(SameSettings(board_->settings(), own)) << "the board's device";
  }
}

TEST_F(VantorRunTest, KeyOnTheTerminalStopsTheRunAndTheTerminalIsRestored) {
  PtyPeer keyboard(PtyPeer::kTerminal);
  termios before;
  ASSERT_EQ(tcgetattr(keyboard.master(), &before), 0);  // the terminal's side, as a shell left it
  ASSERT_TRUE(before.c_lflag & ICANON);
  PlayPioneer(*player_);
  Start({"PIONEER", "DEBUG"}, {}, {keyboard.device()});
  WaitActivated();
  termios during;
  ASSERT_EQ(tcgetattr(keyboard.master(), &during), 0);
  EXPECT_FALSE(during.c_lflag & ICANON) << "a single key must be seen, without Enter";
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C still stops the bridge";

  player_->received.clear();
  keyboard.Send("q");
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 15s)) << "still running";
  EXPECT_EQ(vantor_->Poll(), 0);
  EXPECT_TRUE(Received(*player_, "0KLRJ\r"));
  termios after;
  ASSERT_EQ(tcgetattr(keyboard.master(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(VantorRunTest, ClosedStandardOutputStopsTheRunTheNormalWay) {
  // With DEBUG the bridge writes and finds the pipe closed; without, it
  // writes nothing more after its banner and must notice all the same.
  for (bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "DEBUG" : "without DEBUG");
    player_->received.clear();
    PlayPioneer(*player_);
    Start(debug ? std::vector<std::string>{"PIONEER", "DEBUG"} : std::vector<std::string>{"PIONEER"});
    // An answered board command: the main loop runs. (The board's device
    // is raw once the player has its power-up; the start-up clears what the
    // board sent before the main loop.)
    ASSERT_TRUE(Until([&] { return player_->received.find("PL\r") != std::string::npos; }));
    auto answered = [&] { return board_->received.find("A1\r") != std::string::npos; };
    board_->received.clear();
    for (int tries = 0; tries < 30 && !answered(); ++tries) {
      board_->Send("F00166N\r");
      Until(answered, 500ms);
    }
    ASSERT_TRUE(answered()) << "board got: " << Printable(board_->received) << "\nstderr: " << vantor_->err;
    // The player's answers to the commands still under way.
    Until([] { return false; }, 200ms);
    player_->received.clear();
    vantor_->CloseOutput();
    EXPECT_EQ(WaitForExit(), 0) << "not ended by SIGPIPE (" << -1 - SIGPIPE << ")";
    EXPECT_EQ(Printable(player_->received), Printable("0KLRJ\r"))
        << "the player's stop sequence; console: " << Printable(vantor_->out);
    EXPECT_EQ(Err(), "");
  }
}

// The start-up waits last minutes; here they pass 1000 times as fast. The
// failure is said with what to try, and the wire log ends with the status
// the program ends with.
TEST_F(VantorRunTest, StartupThatRunsOutEndsWithAStatusOfItsOwn) {
  const std::string board_hint =
      "vantor: what to try: the board's power; its cable on COM2, with CTS wired through; COM1 and COM2 swapped; "
      "'vantor --check' reads the board's CTS; ";
  const std::string player_hint = "vantor: what to try: the player's power; its cable on COM1; whether ";
  const std::string player_hint_end = " and the bit rate given fit this player; COM1 and COM2 swapped; ";
  const std::string log_hint = "'vantor-timeline --text " + Path("wire.log") + "' shows what crossed the lines\n";
  const std::string no_log_hint = "with VANTOR_WIRE_LOG=FILE, 'vantor-timeline --text FILE' shows what crossed the lines\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool board_ready;
    bool wire_log;
    int status;
    std::string err;
    std::string console_end;
  } cases[] = {
      {"board never ready", {"PIONEER"}, false, true, 10,
       "vantor: the board did not signal ready (CTS on COM2) within 180 s\n" + board_hint + log_hint, kBanner},
      {"board never ready, DEBUG", {"PIONEER", "DEBUG"}, false, false, 10,
       "vantor: the board did not signal ready (CTS on COM2) within 180 s\n" + board_hint + no_log_hint,
       "Unable to communicate with Cinematronics board !Unable to turn ON the laserdisc player !\n"},
      {"player silent", {"PIONEER"}, true, true, 11,
       kPowerUpNotice + "vantor: the player on COM1 did not answer its power-up\n" + player_hint + "PIONEER" +
           player_hint_end + log_hint,
       kBanner},
      {"player silent, DEBUG", {"SONY", "DEBUG"}, true, false, 11,
       kPowerUpNotice + "vantor: the player on COM1 did not answer its power-up\n" + player_hint + "SONY" +
           player_hint_end + no_log_hint,
       "Unable to turn ON the laserdisc player !\n"},
      {"Philips silent", {"PHILIPS", "LDP_BR_4800"}, true, true, 11,
       kPowerUpNotice + "vantor: the player on COM1 did not answer its power-up\n" + player_hint + "PHILIPS" +
           player_hint_end + log_hint,
       kBanner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_->on_receive = nullptr;
    player_->received.clear();
    std::filesystem::remove(Path("wire.log"));
    std::map<std::string, std::string> env = Warped(1000, c.board_ready);
    if (c.wire_log) env["VANTOR_WIRE_LOG"] = Path("wire.log");
    Start(c.args, env);
    EXPECT_EQ(WaitForExit(20s), c.status);
    EXPECT_EQ(Err(true), c.err);
    if (c.wire_log) {
      std::ifstream file(Path("wire.log"));
      std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(std::regex_search(log, std::regex("\n# exit: " + std::to_string(c.status) + "\n$")))
          << "the wire log ends: " << log.substr(log.size() > 200 ? log.size() - 200 : 0);
    }
    const std::string& out = vantor_->out;
    EXPECT_TRUE(out.size() >= c.console_end.size() &&
                out.compare(out.size() - c.console_end.size(), c.console_end.size(), c.console_end) == 0)
        << "console: " << Printable(out);
    if (!c.board_ready) {
      EXPECT_EQ(player_->received, "") << "the player is not touched";
    }
  }
}

// The last line of the wire log is the status the program ends with, also
// where it is not the bridge's own (a refused command line).
TEST_F(VantorRunTest, WireLogEndsWithTheProgramsStatus) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
  } cases[] = {
      {"refused command line", {"PIONER"}, {}, 2},
      {"missing board port", {"PIONEER"}, {{"VANTOR_COM2", Path("absent")}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Path("wire.log"));
    std::map<std::string, std::string> env = c.env;
    env["VANTOR_WIRE_LOG"] = Path("wire.log");
    Start(c.args, env);
    EXPECT_EQ(WaitForExit(), c.status);
    std::ifstream file(Path("wire.log"));
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(log, std::regex("\n# exit: " + std::to_string(c.status) + "\n$"))) << log;
  }
}

// Without DEBUG the console is the banner alone; standard error says, at
// notice level, when the player's power-up begins and when the bridge
// translates, each once, so a healthy start-up and a stuck one differ.
TEST_F(VantorRunTest, StartupProgressIsSaidWithoutDebug) {
  PlayPioneer(*player_);
  StartOptions journal;
  journal.journal_stream = true;
  Start({"PIONEER"}, {}, journal);
  const std::string power_up = "<5>" + kPowerUpNotice;
  const std::string translating = "<5>" + kTranslatingNotice;
  ASSERT_TRUE(Until([&] { return ErrHas(translating); })) << "stderr: " << vantor_->err;
  EXPECT_TRUE(Received(*player_, "CL\r0DS\r3AD\r1VD\r1KL\rPL\r"));
  board_->Send("F00166N\r");
  EXPECT_TRUE(Received(*board_, "A1\r"));
  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_EQ(vantor_->err, power_up + translating);
  EXPECT_EQ(vantor_->out, kBanner) << "the console as the bridge writes it";

  // A player that never answers: the power-up is said, the bridge's
  // translating never.
  player_->on_receive = nullptr;
  Start({"SONY"}, Warped(1, true), journal);
  ASSERT_TRUE(Until([&] { return ErrHas(power_up); })) << "stderr: " << vantor_->err;
  EXPECT_FALSE(player_->received.empty()) << "said once the power-up has begun";
  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_EQ(vantor_->err, power_up);

  // A board that never signals ready: neither.
  Start({"SONY"}, Warped(1, false), journal);
  ASSERT_TRUE(Until([&] { return OutHas(kBanner); }));
  EXPECT_EQ(StopWith(SIGTERM), 0);
  EXPECT_EQ(vantor_->err, "");
}

// A stop during a start-up wait is a normal end. While the player is being
// powered up, the attempt under way is sent to its end, as the bridge does;
// then, unlike the bridge on DOS, the Linux program gives the player its
// stop sequence, so a service stopped at any moment never leaves the player
// playing with its keys locked. Before anything was sent to the player,
// nothing is.
TEST_F(VantorRunTest, StopDuringAStartupWaitIsANormalEnd) {
  struct Case {
    const char* name;
    const char* player;
    bool board_ready;  // else the wait for the board is stopped, else the player's power-up
    std::string player_gets;
  } cases[] = {
      {"waiting for the board", "PIONEER", false, ""},
      {"powering up a Pioneer", "PIONEER", true, "CL\r1DS\r3AD\r1VD\r1KL\rPL\r" "0KLRJ\r"},
      {"powering up a Sony", "SONY", true, "VP%'FHu" "t"},
      {"powering up a Philips", "PHILIPS", true,
       "X\r\r\rD1\r\r\rA1\r\r\rB1\r\r\rE1\r\r\rI0\r\r\r,1\r\r\r" "I1\r\r\r,0\r\r\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player_->received.clear();
    Start({c.player, "DEBUG"}, Warped(1, c.board_ready));
    ASSERT_TRUE(Until([&] { return OutHas("LDP communication speed"); }));
    if (c.board_ready) {
      ASSERT_TRUE(Until([&] { return !player_->received.empty(); }));
    }
    EXPECT_EQ(StopWith(SIGTERM), 0);
    EXPECT_TRUE(Received(*player_, c.player_gets));
    EXPECT_EQ(OutHas("LDP stop"), c.board_ready) << Printable(vantor_->out);
    EXPECT_EQ(Err(), "");
  }
}

TEST_F(VantorRunTest, MessagesOnStandardErrorCarryTheirLevel) {
  const std::string missing = "vantor: COM2 (" + Path("absent") + "): No such file or directory; set VANTOR_COM2 in "
                              "/etc/default/vantor or give --com2; 'vantor --list' shows the serial devices";
  StartOptions plain, journal, terminal;
  journal.journal_stream = true;
  terminal.stderr_terminal = true;
  struct Case {
    const char* name;
    StartOptions options;
    std::map<std::string, std::string> env;
    std::string prefix;  // a regular expression
    std::string line_end;
  } cases[] = {
      {"journal: the priority first", journal, {}, "<3>", "\n"},
      {"JOURNAL_STREAM naming another stream: a bare line", plain, {{"JOURNAL_STREAM", "1:2"}}, "", "\n"},
      {"terminal: the time of day first", terminal, {},
       "\\[[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}\\] ", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = c.env;
    env["VANTOR_COM2"] = Path("absent");
    Start({"PIONEER"}, env, c.options);
    EXPECT_EQ(WaitForExit(), 1);
    std::smatch prefix;
    const std::string err = Err();
    ASSERT_TRUE(std::regex_search(err, prefix, std::regex(c.prefix), std::regex_constants::match_continuous))
        << "stderr: " << Printable(err);
    EXPECT_EQ(Printable(err.substr(prefix.length())), Printable(missing + c.line_end));
  }

  // A device that went away is a warning; its return a notice.
  PlayPioneer(*player_);
  Start({"PIONEER", "DEBUG"}, {}, {"", false, false, true});
  WaitActivated();
  if (!UnplugPlayer()) GTEST_SKIP() << "needs root, to hang the device up";
  const std::string player = "COM1 (" + Path("player") + ")";
  EXPECT_TRUE(Until([&] { return ErrHas("<4>vantor: " + player + " went away"); })) << vantor_->err;
  Link("player", player_->device());
  EXPECT_TRUE(Until([&] { return ErrHas("<5>vantor: " + player + " is back"); })) << vantor_->err;
  EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(VantorRunTest, PlayerByte0xFFArrivesAsOneByte) {
  PlayPioneer(*player_);
  Start({"PIONEER", "DEBUG"});
  WaitActivated();
  // The tty doubles a 0xFF data byte (it marks errors with 0xFF); the bridge
  // must see each one once, and a 0x00 after it as data. The trace shows the
  // player's message as received, followed by a tab.
  const std::string message("\xFF\x00\xFF\xFFZ\r", 6);
  const std::string traced("\xFF\x00\xFF\xFFZ\t", 6);
  player_->Send(message);
  EXPECT_TRUE(Until([&] { return OutHas(traced); }))
      << "console: " << Printable(vantor_->out);
  EXPECT_EQ(StopWith(SIGTERM), 0);
}

TEST_F(VantorRunTest, PlayerUnpluggedAndPluggedBackDuringARun) {
  PlayPioneer(*player_);
  Start({"PIONEER", "DEBUG"});
  WaitActivated();

  // Unplugged; back later with its number (for the bridge the same
  // device) and its own settings of before the run.
  if (!UnplugPlayer()) GTEST_SKIP() << "needs root, to hang the device up";
  ASSERT_TRUE(Until([&] { return ErrHas("went away"); })) << "stderr: " << vantor_->err;
  // While the device is gone the bridge waits for it without spinning.
  double cpu_before = vantor_->CpuSeconds();
  Until([] { return false; }, 1500ms);
  EXPECT_LT(vantor_->CpuSeconds() - cpu_before, 0.5) << "busy while the device is gone";

  player_->received.clear();
  Link("player", player_->device());
  ASSERT_TRUE(Until([&] { return ErrHas("is back"); })) << "stderr: " << vantor_->err;
  // The device gets the line settings it had (its own are 38400 bit/s,
  // raw, no error marks).
  termios mode;
  ASSERT_EQ(tcgetattr(player_->master(), &mode), 0);
  EXPECT_EQ(cfgetospeed(&mode), B9600);
  EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);
  EXPECT_EQ(mode.c_iflag, PARMRK | INPCK);

  board_->Send("F00166N\r");
  EXPECT_TRUE(Received(*board_, "A1\r"));
  EXPECT_TRUE(Received(*player_, "00166SE\rPL\r"));
  EXPECT_EQ(StopWith(SIGTERM), 0);
  // Given back as it was when it was taken back.
  EXPECT_TRUE(SameSettings(player_->settings(), player_->own_settings()));
}

}  // namespace
}  // namespace vantor::hosttest
