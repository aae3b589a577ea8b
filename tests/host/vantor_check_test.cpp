// `vantor --check` on pseudo-terminals: one line per item, OK or FAIL (not
// a terminal), status 0 when a run could start and 1 naming the failed
// items; nothing sent to either device, no lock left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/host/bridge_on_ptys.h"
#include "tests/host/vantor_process.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;

// Runs the real program with --check against two pseudo-terminals and compares its report and exit
// status with what a run could or could not do. Each test passes arguments and environment to
// Check(), which starts the process and waits for its end; the report is then read from
// vantor_->out. Failures are provoked from outside: a preloaded library, a lock file, bad paths,
// odd keywords. The tests also look at the peers' received bytes and at the test folder, since a
// check must leave both untouched.
class VantorCheckTest : public BridgeOnPtys {
 protected:
  // Runs the check to its end; returns its status.
  int Check(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> all = {"--check"};
    all.insert(all.end(), args.begin(), args.end());
    Start(all, env);
    EXPECT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 15s)) << vantor_->out;
    // -1000 stands for a program still running after the wait. Poll() yields an exit status, or -1
    // minus the signal number (SIGKILL gives -10), so no real ending is mistaken for it.
    return vantor_->Poll().value_or(-1000);
  }

  // "pty_slave 136:N" for the pseudo-terminal of `peer`.
  static std::string Identity(const PtyPeer& peer) {
    // The number is what follows the last slash: /dev/pts/7 gives "pty_slave 136:7".
    return "pty_slave 136:" + peer.device().substr(peer.device().rfind('/') + 1);
  }

  void ExpectNothingSentOrLeft() {
    EXPECT_EQ(player_->received, "") << "the check sends nothing";
    EXPECT_EQ(board_->received, "") << "the check sends nothing";
    // is_empty() throws if the folder is missing, so the lock folder itself has to exist.
    EXPECT_TRUE(std::filesystem::is_empty(Path("lock"))) << "the check leaves no lock behind";
  }
};

// LDP_BR_19200 changes the player's line only: COM1 is reported at 19200 bit/s while COM2 stays at
// 9600. The whole output is compared, so an extra, missing or reordered line fails the test.
TEST_F(VantorCheckTest, EveryItemPassesOnTwoPseudoTerminals) {
  EXPECT_EQ(Check({"PIONEER", "LDP_BR_19200"}), 0);
  EXPECT_EQ(vantor_->out,
            "OK   keywords: PIONEER LDP_BR_19200\n"
            "OK   COM1 player: " + Path("player") + " opened: " + Identity(*player_) + "\n"
            "OK   COM1 line settings: 19200 bit/s 8N1\n"
            "OK   COM2 board: " + Path("board") + " opened: " + Identity(*board_) + "\n"
            "OK   COM2 line settings: 9600 bit/s 8N1\n"
            "OK   COM2 board CTS: no modem lines (a pseudo-terminal): taken as ready\n"
            "A run could start.\n");
  EXPECT_EQ(vantor_->err, "");
  ExpectNothingSentOrLeft();
}

// A pseudo-terminal alone passes the CTS item as having no modem lines. The preloaded ioctl()
// answers TIOCMGET for the board's device with DSR, DCD, DTR and RTS but no CTS, which makes it
// look like a real port with the board off.
TEST_F(VantorCheckTest, BoardWithoutCtsFails) {
  // In an AddressSanitizer build the runtime refuses to start when another library is loaded ahead
  // of it, as LD_PRELOAD does. The option that lifts this is appended, so options already set for
  // the test run stay in force.
  const char* asan = getenv("ASAN_OPTIONS");
  EXPECT_EQ(Check({"--board", Path("board"), "SONY"},
                  {{"LD_PRELOAD", VANTOR_TIME_WARP},
                   {"VANTOR_TEST_NO_CTS", board_->device()},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}}),
            1);
  EXPECT_NE(vantor_->out.find("OK   COM2 line settings: 9600 bit/s 8N1\n"
                              "FAIL COM2 board CTS: not ready: the board is off, or its CTS is not wired through\n"
                              "A run could not start: COM2 board CTS.\n"),
            std::string::npos)
      << vantor_->out;
  ExpectNothingSentOrLeft();
}

// Every item is tried, whatever failed before it; the last line names each
// failed one.
TEST_F(VantorCheckTest, FailedItemsAreNamedWithWhatToChange) {
  // The lock names the test's own process, which is alive, so it can't count as stale. The pid is
  // right-aligned to ten characters: 4321 gets six blanks before it.
  std::ofstream(Path("lock/LCK.." + player_->device().substr(player_->device().rfind('/') + 1)))
      << std::string(10 - std::to_string(getpid()).size(), ' ') << getpid() << "\n";
  EXPECT_EQ(Check({"PIONER"}, {{"VANTOR_COM2", Path("absent")}}), 1);
  // The COM1 message is split in two around the lock file's path, which is not compared. Each
  // piece is searched for by itself, so this loop does not check their order.
  const std::string expected[] = {
      "FAIL keywords: 'PIONER' is not a keyword (players: PHILIPS, PHILIPS_OLD, PIONEER, SONY); did you mean "
      "PIONEER?\n",
      "FAIL COM1 player: " + Path("player") + ": in use by another program (process " + std::to_string(getpid()) +
          ", lock file ",
      "; set VANTOR_COM1 in /etc/default/vantor or give --com1; 'vantor --list' shows the serial devices\n",
      "FAIL COM2 board: " + Path("absent") + ": No such file or directory; set VANTOR_COM2 in /etc/default/vantor "
      "or give --com2; 'vantor --list' shows the serial devices\n",
      "A run could not start: keywords, COM1 player, COM2 board.\n",
  };
  for (const std::string& line : expected) EXPECT_NE(vantor_->out.find(line), std::string::npos) << line;
  EXPECT_EQ(vantor_->out.find("CTS"), std::string::npos) << "no board port, no CTS item";

  // The test has not removed the lock on the player, so COM2 must be recognised as the same device
  // even though COM1 is refused.
  Check({"PIONEER"}, {{"VANTOR_COM2", Path("player")}});
  EXPECT_NE(vantor_->out.find("FAIL COM2 board: " + Path("player") + ": the same device as COM1; set VANTOR_COM2"),
            std::string::npos)
      << vantor_->out;
}

// A keyword with a line feed or an escape sequence in it is shown escaped:
// it can neither forge an item's line nor drive the terminal.
TEST_F(VantorCheckTest, KeywordsAreShownWithTheirControlBytesEscaped) {
  EXPECT_EQ(Check({"PIONEER", "x\nOK   keywords: PIONEER\x1b[2J"}), 1);
  // rfind() with position 0 can match only at the very start, so this means "begins with". The
  // doubled backslashes stand for the visible text \n and \x1b, not for the bytes.
  EXPECT_EQ(vantor_->out.rfind("FAIL keywords: 'x\\nOK   keywords: PIONEER\\x1b[2J' is not a keyword (", 0), 0u)
      << vantor_->out;
  EXPECT_EQ(vantor_->out.find("\nOK   keywords"), std::string::npos) << vantor_->out;
  EXPECT_EQ(vantor_->out.find('\x1b'), std::string::npos) << vantor_->out;
  EXPECT_EQ(vantor_->err, "");
}

// The wire log and the metrics file are tried as a run tries them before
// its first byte, and neither is written: a file the check made is gone
// again, one that was there keeps its text.
TEST_F(VantorCheckTest, TheFilesARunWritesAreTriedWithoutWritingThem) {
  // Nothing here opens the FIFO's other end, so a check that did a blocking open on it would hang
  // until Check() gives up after 15 s.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::ofstream(Path("old.log")) << "# program: vantor\n";
  struct Case {
    std::map<std::string, std::string> env;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {{{"VANTOR_WIRE_LOG", Path("no/such/wire.log")}},
       1,
       {"FAIL wire log: " + Path("no/such/wire.log") + ": No such file or directory\n",
        "A run could not start: wire log.\n"}},
      {{{"VANTOR_METRICS_FILE", Path("no/such/metrics.prom")}},
       1,
       {"FAIL metrics file: " + Path("no/such/metrics.prom") +
            ": cannot create a file in its folder: No such file or directory\n",
        "A run could not start: metrics file.\n"}},
      {{{"VANTOR_WIRE_LOG", Path("wire.log")}, {"VANTOR_METRICS_FILE", Path("metrics.prom")}},
       0,
       {"OK   wire log: " + Path("wire.log") + ": can be created\n",
        "OK   metrics file: " + Path("metrics.prom") + ": can be written\nA run could start.\n"}},
      {{{"VANTOR_WIRE_LOG", Path("old.log")}}, 0, {"OK   wire log: " + Path("old.log") + ": can be appended to\n"}},
      {{{"VANTOR_WIRE_LOG", Path("fifo")}}, 0, {"OK   wire log: " + Path("fifo") + ": a FIFO; "}},
      {{{"VANTOR_WIRE_LOG", Path("player")}},
       1,
       {"FAIL wire log: " + Path("player") + ": the same device as COM1\n"}},
      {{{"VANTOR_WIRE_LOG", Path("old.log")}, {"VANTOR_METRICS_FILE", Path("old.log")}},
       1,
       {"FAIL metrics file: " + Path("old.log") + ": the same file as the wire log\n"}},
      {{{"VANTOR_METRICS_FILE", Path("fifo")}}, 1, {"FAIL metrics file: " + Path("fifo") + ": a FIFO, not a regular file\n"}},
  };
  // The cases share one folder, so the order matters: a file left by one run would be there for
  // the next.
  for (const Case& c : cases) {
    EXPECT_EQ(Check({"PIONEER"}, c.env), c.status) << vantor_->out;
    for (const std::string& line : c.lines) EXPECT_NE(vantor_->out.find(line), std::string::npos) << line << vantor_->out;
    ExpectNothingSentOrLeft();
  }
  EXPECT_FALSE(std::filesystem::exists(Path("wire.log")));
  EXPECT_FALSE(std::filesystem::exists(Path("metrics.prom")));
  std::ifstream old(Path("old.log"));
  std::string text((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "# program: vantor\n");
  std::vector<std::string> left;
  // The iterator does not descend into folders and skips the dot entries, so the lock folder
  // counts as one.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 5u) << "a temporary file was left behind";  // lock, player, board, fifo, old.log
}

}  // namespace
}  // namespace vantor::hosttest
