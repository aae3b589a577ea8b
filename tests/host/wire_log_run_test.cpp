// The wire log of the `vantor` executable (VANTOR_WIRE_LOG) on
// pseudo-terminals: what the log holds after a run, appending with a fresh
// header, a log that cannot be opened or written, a FIFO, a log that is one
// of the ports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <regex>
#include <string>

#include "record/wire_log.h"
#include "tests/host/vantor_process.h"
#include "tests/sim/sim_run.h"
#include "tests/support/bridge_texts.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using record::Direction;
using record::Event;
using record::WireLog;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class WireLogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantor-wire-log-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A Pioneer player: every command line completes at once.
    player_.on_receive = [this](const std::string& chunk) {
      for (char c : chunk) {
        if (c == '\r') player_.Send("R\r");
      }
    };
  }
  void TearDown() override {
    vantor_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string LogPath() const { return dir_ + "/wire.log"; }

  // COM1 is the player's device, or the name `com1` given for it.
  void Start(const std::string& log, const std::string& com1 = "") {
    vantor_ = std::make_unique<VantorProcess>(
        VANTOR_EXECUTABLE, std::vector<std::string>{"PIONEER", "DEBUG"},
        std::map<std::string, std::string>{{"VANTOR_COM1", com1.empty() ? player_.device() : com1},
                                           {"VANTOR_COM2", board_.device()},
                                           {"VANTOR_COM3", dir_ + "/no-com3"},
                                           {"VANTOR_COM4", dir_ + "/no-com4"},
                                           {"VANTOR_WIRE_LOG", log}});
  }
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
    return PumpUntil(*vantor_, {&player_, &board_}, done, timeout);
  }
  // Power-up, one frame command answered, a stop by SIGTERM.
  void OneRun(const std::string& log) {
    player_.received.clear();
    board_.received.clear();
    Start(log);
    ASSERT_TRUE(Until([&] { return vantor_->out.find(testing::kActivated) != std::string::npos &&
                                 vantor_->err.find(testing::kTranslating) != std::string::npos; }))
        << "console: " << Printable(vantor_->out) << "\nstderr: " << vantor_->err;
    // The board's message comes a little after the bridge is ready, so that
    // a replay with the emulated player, which answers the power-up some
    // 40 ms slower than this test does, is ready for it too.
    Until([] { return false; }, 300ms);
    board_.Send("F00166N\r");
    ASSERT_TRUE(Until([&] { return board_.received.size() >= 3; })) << "board got " << Printable(board_.received);
    vantor_->Signal(SIGTERM);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running";
    EXPECT_EQ(vantor_->Poll(), 0) << vantor_->err;
  }

  // The bytes of every burst one way, in order.
  static std::string Bytes(const WireLog& log, Direction d) {
    std::string bytes;
    for (const Event& e : log.events) {
      if (e.kind == Event::Kind::kBytes && e.direction == d) bytes += e.bytes;
    }
    return bytes;
  }

  std::string dir_;
  PtyPeer player_, board_;
  std::unique_ptr<VantorProcess> vantor_;
};

TEST_F(WireLogRun, RecordsBothPortsAndAppendsWithAFreshHeader) {
  OneRun(LogPath());
  WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLogFile(LogPath(), &log, &error)) << error;
  EXPECT_EQ(log.header.program, "vantor");
  EXPECT_EQ(log.header.keywords, (std::vector<std::string>{"PIONEER", "DEBUG"}));
  EXPECT_EQ(log.header.com1, player_.device());
  EXPECT_EQ(log.header.com2, board_.device());
  EXPECT_NE(log.header.start.find('T'), std::string::npos) << log.header.start;
  EXPECT_EQ(Printable(Bytes(log, Direction::kBoardToBridge)), "F00166N\\r");
  EXPECT_EQ(Printable(Bytes(log, Direction::kBridgeToBoard)), "A1\\r");
  EXPECT_EQ(Printable(Bytes(log, Direction::kBridgeToPlayer)),
            Printable("CL\r1DS\r3AD\r1VD\r1KL\rPL\r00166SE\rPL\r0KLRJ\r"));
  EXPECT_EQ(Bytes(log, Direction::kPlayerToBridge).substr(0, 4), "R\rR\r");
  bool cts = false, dtr = false, settings[3] = {false, false, false};
  for (const Event& e : log.events) {
    if (e.kind == Event::Kind::kLine && e.name == "CTS" && e.direction == Direction::kBoardToBridge) cts = e.on;
    if (e.kind == Event::Kind::kLine && e.name == "DTR" && e.direction == Direction::kBridgeToBoard) dtr = true;
    if (e.kind == Event::Kind::kSettings) settings[e.com] = e.settings == record::LineSettings{9600, 8, 'N', 1};
  }
  EXPECT_TRUE(cts) << "a pseudo-terminal shows CTS asserted";
  EXPECT_TRUE(dtr);
  EXPECT_TRUE(settings[1] && settings[2]) << "both ports' settings";
  ASSERT_TRUE(log.key.has_value()) << "the stop signal";
  EXPECT_EQ(log.exit_status, 0);

  // A second run appends: the file holds both, the reader gives the last.
  std::string first = ReadFile(LogPath());
  OneRun(LogPath());
  std::string both = ReadFile(LogPath());
  EXPECT_EQ(both.compare(0, first.size(), first), 0) << "the first run's lines were changed";
  size_t headers = 0;
  for (size_t at = both.find("# program: vantor "); at != std::string::npos; at = both.find("# program: vantor ", at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 2u);
  ASSERT_TRUE(record::ReadWireLogFile(LogPath(), &log, &error)) << error;
  EXPECT_EQ(Printable(Bytes(log, Direction::kBoardToBridge)), "F00166N\\r");
}

// The simulator replays the captured run: its board from the log, the
// player from the log or emulated, and the bridge sends the same bytes.
// The emulated Pioneer takes its time to search where this test's player
// answers at once, so its replay is given seconds of tolerance.
TEST_F(WireLogRun, ACapturedRunReplaysInTheSimulatorWithNoDifference) {
  OneRun(LogPath());
  for (const char* player : {"recorded", "emulated"}) {
    testing::SimRun run = testing::RunSim({"--quiet", "--replay", LogPath(), "--replay-player", player,
                                           "--replay-tolerance", player[0] == 'r' ? "0.1" : "5"});
    EXPECT_EQ(run.status, 0) << player << "\n" << run.out << run.err << "\nthe log:\n" << ReadFile(LogPath());
    // Every burst to the board matched (on a loaded machine the pty may
    // hand one reply over in two bursts, so the count is not fixed).
    EXPECT_TRUE(std::regex_search(run.out, std::regex("bridge>board +([1-9][0-9]*) of \\1 bursts matched")))
        << run.out;
    EXPECT_NE(run.out.find("result: no difference"), std::string::npos) << run.out;
  }
}

TEST_F(WireLogRun, ADeviceThatGoesAwayHasItsLine) {
  // The player by a name that goes before the device, as a /dev/serial/by-id
  // link does: the freed pseudo-terminal number soon belongs to another test
  // running beside this one, and the bridge, trying the name again, must not
  // take that test's device.
  const std::string name = dir_ + "/player";
  ASSERT_EQ(symlink(player_.device().c_str(), name.c_str()), 0);
  Start(LogPath(), name);
  ASSERT_TRUE(Until([&] { return vantor_->out.find(testing::kActivated) != std::string::npos &&
                                 vantor_->err.find(testing::kTranslating) != std::string::npos; }))
      << "console: " << Printable(vantor_->out) << "\nstderr: " << vantor_->err;
  ASSERT_EQ(unlink(name.c_str()), 0);
  player_.Close();
  ASSERT_TRUE(Until([&] { return vantor_->err.find("went away") != std::string::npos; })) << vantor_->err;
  vantor_->Signal(SIGTERM);
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running";
  WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLogFile(LogPath(), &log, &error)) << error;
  const Event* gone = nullptr;
  bool cts_off = false;
  for (const Event& e : log.events) {
    if (e.kind == Event::Kind::kDevice && e.name == "gone") gone = &e;
    if (gone && e.kind == Event::Kind::kLine && e.name == "CTS" && !e.on) cts_off = e.direction == gone->direction;
  }
  ASSERT_NE(gone, nullptr) << ReadFile(LogPath());
  EXPECT_EQ(gone->direction, Direction::kPlayerToBridge);
  EXPECT_FALSE(gone->detail.empty()) << "the reason";
  EXPECT_TRUE(cts_off) << "the gone device's lines read dropped\n" << ReadFile(LogPath());
}

// A log that takes nothing (a pipe that is full and nobody reads) holds up
// only the log's own thread: the bridge answers as always, and the lines
// that could not be written are counted at exit.
TEST_F(WireLogRun, ALogThatBlocksDoesNotHoldUpTheBridge) {
  std::string fifo = dir_ + "/stuck";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  std::string block(4096, 'x');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  close(filler);
  OneRun(fifo);
  EXPECT_EQ(Printable(board_.received), "A1\\r");
  EXPECT_NE(vantor_->err.find("vantor: the wire log '" + fifo + "': "), std::string::npos) << vantor_->err;
  EXPECT_NE(vantor_->err.find(" lines were dropped"), std::string::npos) << vantor_->err;
  close(reader);
}

// A FIFO is a fair wire log: a pipe into another program. An open for
// writing waits for its reader; the bridge never waits: with no program
// reading, it says so and runs without its log; with one, the log goes down
// the pipe.
TEST_F(WireLogRun, AFifoGetsTheLogWhileReadAndIsLeftOutOtherwise) {
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  OneRun(fifo);
  EXPECT_NE(vantor_->err.find("vantor: the wire log '" + fifo +
                              "': a FIFO that no program reads; going on without the log\n"),
            std::string::npos)
      << vantor_->err;

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OneRun(fifo);  // a short run's log fits in the pipe
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(reader);
  EXPECT_EQ(vantor_->err.find("wire log"), std::string::npos) << vantor_->err;
  WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLog(text, fifo, &log, &error)) << error << "\n" << text;
  EXPECT_EQ(Printable(Bytes(log, Direction::kBridgeToBoard)), "A1\\r");
  EXPECT_EQ(log.exit_status, 0);
}

// A log that is one of the ports, by its name or another, would send its
// text down that port's line: it is refused before anything is written.
TEST_F(WireLogRun, ALogThatIsOneOfThePortsIsRefused) {
  const std::string link = dir_ + "/board-by-another-name";
  ASSERT_EQ(symlink(board_.device().c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    std::string log;
    std::string why;
  } cases[] = {
      {"the player's device", player_.device(), "the same device as COM1 (" + player_.device() + ")"},
      {"the board's device by another name", link, "the same device as COM2 (" + board_.device() + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.log);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); })) << "still running; " << vantor_->err;
    EXPECT_EQ(vantor_->Poll(), 1);
    EXPECT_NE(vantor_->err.find("vantor: the wire log '" + c.log + "': " + c.why + "\n"), std::string::npos)
        << vantor_->err;
    EXPECT_EQ(Printable(player_.received), "") << "written to the player";
    EXPECT_EQ(Printable(board_.received), "") << "written to the board";
  }
}

TEST_F(WireLogRun, ALogThatCannotBeOpenedEndsTheRunBeforeThePortsAreTouched) {
  std::string path = dir_ + "/no-such-dir/wire.log";
  Start(path);
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running";
  EXPECT_EQ(vantor_->Poll(), 1);
  EXPECT_NE(vantor_->err.find("vantor: the wire log '" + path + "': No such file or directory"), std::string::npos)
      << vantor_->err;
  EXPECT_EQ(player_.received, "") << "the player was touched";
}

TEST_F(WireLogRun, AFullDiskLeavesTheBridgeRunningAndIsReportedOnce) {
  OneRun("/dev/full");
  const std::string& err = vantor_->err;
  std::string failed = "vantor: the wire log '/dev/full': No space left on device";
  size_t at = err.find(failed);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(failed, at + 1), std::string::npos) << "reported more than once:\n" << err;
  EXPECT_NE(err.find("vantor: the wire log '/dev/full': "), std::string::npos);
  EXPECT_NE(err.find(" lines were dropped"), std::string::npos) << err;
  EXPECT_EQ(Printable(board_.received), "A1\\r");
}

}  // namespace
}  // namespace vantor::hosttest
