// The metrics file of the `vantor` executable (VANTOR_METRICS_FILE) on
// pseudo-terminals: live while the bridge runs, final after it ends, its
// counts as the wire log shows them, a file that cannot be written (or must
// not be replaced) ends the program before it touches a port, and a write
// that fails during the run is said once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "record/wire_log.h"
#include "tests/host/bridge_on_ptys.h"
#include "tests/support/bridge_texts.h"

namespace vantor::hosttest {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool Says(const std::string& text, const std::string& sample) {
  return text.find("\n" + sample + "\n") != std::string::npos;
}

class MetricsRun : public BridgeOnPtys {
 protected:
  void SetUp() override {
    BridgeOnPtys::SetUp();
    // A Pioneer player: every command line completes at once.
    player_->on_receive = [this](const std::string& chunk) {
      for (char c : chunk) {
        if (c == '\r') player_->Send("R\r");
      }
    };
  }
  bool FileSays(const std::string& sample) {
    return Until([&] { return Says(ReadFile(Path("metrics.prom")), sample); });
  }
  // The board sends `message` and waits for the reply's CR, `count` times;
  // false when a reply did not come within `wait`.
  bool Exchange(const std::string& message, int count, std::chrono::milliseconds wait = 15s) {
    bool all = true;
    for (int i = 0; i < count; ++i) {
      size_t replies = CarriageReturns(board_->received);
      board_->Send(message);
      all = Until([&] { return CarriageReturns(board_->received) > replies; }, wait) && all;
    }
    return all;
  }
  static size_t CarriageReturns(const std::string& text) { return std::count(text.begin(), text.end(), '\r'); }
  // Ends the run with SIGTERM; its exit status.
  int Stop() {
    vantor_->Signal(SIGTERM);
    EXPECT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running";
    return vantor_->Poll().value_or(-1000);
  }
};

TEST_F(MetricsRun, FollowsTheSessionLiveAndKeepsItsEnd) {
  Start({"PIONEER", "DEBUG"}, {{"VANTOR_METRICS_FILE", Path("metrics.prom")}});
  ASSERT_TRUE(Until([&] { return OutHas(testing::kActivated) && ErrHas(testing::kTranslating); })) << "stderr: " << vantor_->err;
  EXPECT_TRUE(FileSays("vantor_player_ready 1")) << ReadFile(Path("metrics.prom"));
  EXPECT_TRUE(FileSays("vantor_board_ready 1")) << "a pseudo-terminal shows CTS asserted";
  EXPECT_TRUE(FileSays("vantor_info{player=\"pioneer\",disc=\"philips_1983_pal\",game=\"not_detected\"} 1"));
  board_->Send("F00166N\r");
  ASSERT_TRUE(Until([&] { return board_->received.size() >= 3; })) << "board got " << board_->received;
  // Within the second the counters are written without a change of state.
  EXPECT_TRUE(FileSays("vantor_board_replies_total{kind=\"A1\"} 1")) << ReadFile(Path("metrics.prom"));
  EXPECT_TRUE(FileSays("vantor_info{player=\"pioneer\",disc=\"philips_1983_pal\",game=\"dragons_lair\"} 1"));
  vantor_->Signal(SIGTERM);
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); }, 20s)) << "still running";
  EXPECT_EQ(vantor_->Poll(), 0) << vantor_->err;
  std::string text = ReadFile(Path("metrics.prom"));
  EXPECT_TRUE(Says(text, "vantor_board_messages_total 1")) << text;
  EXPECT_TRUE(Says(text, "vantor_reply_seconds_count 1")) << text;
}

// A pseudo-terminal hands the bridge each message whole, and the bridge's
// replies to messages that come back to back run together: the metrics
// count every reply the wire log shows, each for its message.
TEST_F(MetricsRun, RepliesAreCountedAsTheWireLogShowsThem) {
  Start({"PIONEER", "DEBUG"}, {{"VANTOR_METRICS_FILE", Path("metrics.prom")}, {"VANTOR_WIRE_LOG", Path("wire.log")}});
  ASSERT_TRUE(Until([&] { return OutHas(testing::kActivated) && ErrHas(testing::kTranslating); })) << "stderr: " << vantor_->err;
  EXPECT_TRUE(Exchange("F00166N\r", 40)) << "board got " << Printable(board_->received);
  // What the bridge answers is not under test here, only that the file
  // counts it as the log shows it: a sync message it leaves unanswered on
  // a busy machine is a message without a reply in both.
  Exchange("X\r", 20, 3s);
  EXPECT_EQ(Stop(), 0) << vantor_->err;
  record::WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLogFile(Path("wire.log"), &log, &error)) << error;
  size_t messages = 0, replies = 0;
  std::string to_board;  // the bursts to the board, for a failure's message
  for (const record::Event& e : log.events) {
    if (e.kind != record::Event::Kind::kBytes) continue;
    if (e.direction == record::Direction::kBoardToBridge) messages += CarriageReturns(e.bytes);
    if (e.direction == record::Direction::kBridgeToBoard) {
      replies += CarriageReturns(e.bytes);
      to_board += " " + std::to_string(e.time) + ":" + Printable(e.bytes);
    }
  }
  EXPECT_EQ(messages, 60u);
  ASSERT_LE(replies, messages);
  std::string text = ReadFile(Path("metrics.prom"));
  auto value = [&](const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + series.size() + 2));
  };
  EXPECT_EQ(value("vantor_board_messages_total"), static_cast<long>(messages)) << text;
  EXPECT_EQ(value("vantor_reply_seconds_count"), static_cast<long>(replies)) << text;
  EXPECT_EQ(value("vantor_board_replies_total{kind=\"A1\"}") + value("vantor_board_replies_total{kind=\"A0\"}"),
            static_cast<long>(replies))
      << text << to_board;
  // Each message without a reply is N, but the last, whose reply may still come.
  long unanswered = value("vantor_board_replies_total{kind=\"N\"}");
  EXPECT_GE(unanswered + static_cast<long>(replies) + 1, static_cast<long>(messages)) << text;
  EXPECT_LE(unanswered + static_cast<long>(replies), static_cast<long>(messages)) << text;
}

// What the metrics file must not replace ends the program before it
// touches a port (status 1, the reason said, the name made printable), and
// is left as it was: not a regular file, or the wire log by any name.
TEST_F(MetricsRun, WhatItMustNotReplaceEndsTheProgramAtOnce) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", Path("null").c_str()), 0);
  std::ofstream(Path("target")) << "keep\n";
  ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink(Path("log-in-metrics.prom").c_str(), Path("log-link").c_str()), 0);
  struct Case {
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{{"VANTOR_METRICS_FILE", Path("fifo")}}, "the metrics file '" + Path("fifo") + "': a FIFO, not a regular file\n"},
      {{{"VANTOR_METRICS_FILE", Path("null")}}, "the metrics file '" + Path("null") + "': a symbolic link, not a regular file"},
      {{{"VANTOR_METRICS_FILE", Path("link")}}, "the metrics file '" + Path("link") + "': a symbolic link, not a regular file"},
      {{{"VANTOR_METRICS_FILE", Path("folder")}}, "the metrics file '" + Path("folder") + "': a folder, not a regular file\n"},
      {{{"VANTOR_METRICS_FILE", Path("wire.log")}, {"VANTOR_WIRE_LOG", Path("wire.log")}},
       "the metrics file '" + Path("wire.log") + "': the same file as the wire log\n"},
      {{{"VANTOR_METRICS_FILE", Path("wire.log")}, {"VANTOR_WIRE_LOG", dir_ + "/folder/../wire.log"}},
       "the same file as the wire log\n"},
      // The log is a link to where the metrics file would be: it is opened
      // (and so made) first, and its file then refused as the metrics file.
      {{{"VANTOR_METRICS_FILE", Path("log-in-metrics.prom")}, {"VANTOR_WIRE_LOG", Path("log-link")}},
       "the same file as the wire log\n"},
      {{{"VANTOR_METRICS_FILE", Path("no\x1b[2J/m\n.prom")}},
       "the metrics file '" + Path("no\\x1b[2J/m\\n.prom") + "': cannot create a file in its folder: No such file"},
  };
  for (const Case& c : cases) {
    Start({"PIONEER"}, c.env);
    ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); })) << "still running: " << c.err;
    EXPECT_EQ(vantor_->Poll(), 1) << c.err;
    EXPECT_TRUE(ErrHas(c.err)) << vantor_->err;
    EXPECT_EQ(vantor_->err.find('\x1b'), std::string::npos) << "a raw escape byte";
    EXPECT_TRUE(player_->received.empty()) << "the player got bytes";
  }
  struct stat st;
  ASSERT_EQ(lstat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(Path("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(Path("target")), "keep\n");
  EXPECT_EQ(ReadFile(Path("log-in-metrics.prom")), "") << "the log was written or replaced";
}

// A file that cannot be replaced during the run (a FIFO put in its place)
// is said once, as a warning, and once when it is written again; the FIFO
// is left alone and the run goes on.
TEST_F(MetricsRun, AFailedUpdateIsSaidOnceAndOnceWhenItWorksAgain) {
  StartOptions journal;
  journal.journal_stream = true;
  Start({"PIONEER", "DEBUG"}, {{"VANTOR_METRICS_FILE", Path("metrics.prom")}}, journal);
  ASSERT_TRUE(Until([&] { return OutHas(testing::kActivated) && ErrHas(testing::kTranslating); })) << "stderr: " << vantor_->err;
  ASSERT_EQ(unlink(Path("metrics.prom").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("metrics.prom").c_str(), 0644), 0);
  const std::string warning = "<4>vantor: the metrics file '" + Path("metrics.prom") +
                              "': a FIFO, not a regular file; it is left as it was until it can be written again\n";
  // Each board message is news for the file, answered or not.
  Exchange("X\r", 1, 3s);
  EXPECT_TRUE(Until([&] { return ErrHas(warning); })) << vantor_->err;
  Exchange("X\r", 5, 3s);
  EXPECT_FALSE(vantor_->Poll().has_value()) << "the run goes on";
  struct stat st;
  ASSERT_EQ(lstat(Path("metrics.prom").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  ASSERT_EQ(unlink(Path("metrics.prom").c_str()), 0);
  Exchange("X\r", 1, 3s);
  EXPECT_TRUE(Until([&] { return ErrHas("<5>vantor: the metrics file '" + Path("metrics.prom") + "' is written again\n"); }))
      << vantor_->err;
  EXPECT_EQ(Stop(), 0) << vantor_->err;
  size_t said = 0;
  for (size_t at = 0; (at = vantor_->err.find(warning, at)) != std::string::npos; at += warning.size()) ++said;
  EXPECT_EQ(said, 1u) << vantor_->err;
  EXPECT_TRUE(Says(ReadFile(Path("metrics.prom")), "vantor_board_messages_total 7")) << ReadFile(Path("metrics.prom"));
}

TEST_F(MetricsRun, AFileThatCannotBeWrittenEndsTheProgramAtOnce) {
  Start({"PIONEER"}, {{"VANTOR_METRICS_FILE", Path("no/such/folder/metrics.prom")}});
  ASSERT_TRUE(Until([&] { return vantor_->Poll().has_value(); })) << "still running";
  EXPECT_EQ(vantor_->Poll(), 1);
  EXPECT_TRUE(ErrHas("the metrics file")) << vantor_->err;
  EXPECT_TRUE(player_->received.empty()) << "the player got bytes";
}

}  // namespace
}  // namespace vantor::hosttest
