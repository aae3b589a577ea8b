// The metrics file: what a session's wire-log lines and the bridge's state
// make of the counters, the format as promtool reads it, the file replaced
// whole, the publisher's thread, and vantor-sim --metrics-file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "record/metrics.h"
#include "tests/sim/sim_run.h"
#include "tests/timeline/timeline_support.h"
#include "vantor_version.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using record::CoreState;
using record::Direction;
using record::SessionMetrics;
using timelinetest::LogBuilder;

// The value of one sample ("name{labels}") in an exposition text; "" when absent.
std::string Sample(const std::string& text, const std::string& series) {
  // A hit counts only at the start of the text or of a line, so the same name inside a "# HELP" or
  // "# TYPE" line is passed over. The space added to `series` stops a name from matching a longer
  // one or the same name with labels: the caller must give the complete label set, in the order it
  // is written.
  size_t at = 0;
  while ((at = text.find(series + " ", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') {
      size_t start = at + series.size() + 1;
      // On a last line without a newline, find() gives npos and the oversized count makes substr()
      // take the rest of the text.
      return text.substr(start, text.find('\n', start) - start);
    }
    ++at;
  }
  return "";
}

// The numbers must agree with the label texts expected further down: type 2 is written as
// "pioneer", disc 1 as "philips_1983_pal" and game 1 as "dragons_lair".
CoreState Pioneer(bool ready) {
  CoreState c;
  c.player_ready = ready;
  c.player_type = 2;
  c.disc = 1;
  c.game = 1;
  return c;
}

// Runs a fresh counter set over a whole log in one call and renders it as of 100 s after its start
// time. Each call begins from zero, so the texts don't influence each other.
std::string TextOf(const std::string& log, const CoreState& core) {
  SessionMetrics m("vantor", "0.10.0", 1798000000);
  m.SetCore(core);
  m.FeedLines(log);
  return m.Text(1798000100);
}

TEST(SessionMetrics, CountsWhatCrossedBothCables) {
  // The log gives each counter a value that can be worked out by hand. The board sends four
  // messages (F00166N, X, S, X) and gets three replies; the S is overtaken by the second X and is
  // counted as "N". The player receives the search twice, which makes two commands of which one is
  // a resend, after the single failure answer E04. COM1 goes and comes back, so it is present and
  // reopened once; COM2 only goes.
  std::string log = LogBuilder({"PIONEER"})
                        .Settings(0, 2)
                        .Line(1, Direction::kBoardToBridge, "CTS", true)
                        // A frame command; the player fails once, the bridge resends, then A1.
                        .Send(2, Direction::kBoardToBridge, "F00166N\r")
                        .Send(2.01, Direction::kBridgeToPlayer, "00166SE\r")
                        .Send(2.1, Direction::kPlayerToBridge, "E04\r")
                        .Send(2.11, Direction::kBridgeToPlayer, "00166SE\r")
                        .Send(2.5, Direction::kPlayerToBridge, "R\r")
                        .Send(2.6, Direction::kBridgeToBoard, "A1\r")
                        // An X answered at once; an S that gets no reply before the next message.
                        .Send(3, Direction::kBoardToBridge, "X\r")
                        .Send(3.003, Direction::kBridgeToBoard, "A0\r")
                        .Send(4, Direction::kBoardToBridge, "S\r")
                        .Send(5, Direction::kBoardToBridge, "X\r")
                        .Send(45, Direction::kBridgeToBoard, "AN\r")
                        .Error(46, Direction::kPlayerToBridge, "framing")
                        .Error(46.5, Direction::kBoardToBridge, "overrun")
                        .Device(47, Direction::kPlayerToBridge, "gone")
                        .Device(48, Direction::kPlayerToBridge, "back")
                        .Device(49, Direction::kBoardToBridge, "gone")
                        .Text();
  std::string text = TextOf(log, Pioneer(true));
  // Values are compared as text, so the format counts too, as in the three decimals of the start
  // time. An expected "0" also proves that the series is written, because an absent one gives "".
  // The buckets are cumulative: the 3 ms reply is in from 0.005 on, the one of about 0.6 s joins
  // at 1, and the 40 s one appears only in +Inf. The unanswered S adds nothing to the histogram,
  // hence a count of 3 against four messages.
  struct Case {
    const char* series;
    const char* value;
  } cases[] = {
      {"vantor_build_info{program=\"vantor\",version=\"0.10.0\"}", "1"},
      {"vantor_info{player=\"pioneer\",disc=\"philips_1983_pal\",game=\"dragons_lair\"}", "1"},
      {"vantor_start_time_seconds", "1798000000.000"},
      {"vantor_board_ready", "1"},
      {"vantor_player_ready", "1"},
      {"vantor_board_messages_total", "4"},
      {"vantor_board_replies_total{kind=\"A1\"}", "1"},
      {"vantor_board_replies_total{kind=\"A0\"}", "1"},
      {"vantor_board_replies_total{kind=\"AN\"}", "1"},
      {"vantor_board_replies_total{kind=\"N\"}", "1"},  // the S
      {"vantor_player_commands_total", "2"},
      {"vantor_player_failure_answers_total", "1"},
      {"vantor_player_resends_total", "1"},
      {"vantor_line_errors_total{port=\"COM1\",kind=\"framing\"}", "1"},
      {"vantor_line_errors_total{port=\"COM2\",kind=\"overrun\"}", "1"},
      {"vantor_line_errors_total{port=\"COM2\",kind=\"framing\"}", "0"},
      {"vantor_port_present{port=\"COM1\",peer=\"player\"}", "1"},
      {"vantor_port_present{port=\"COM2\",peer=\"board\"}", "0"},
      {"vantor_device_reopened_total{port=\"COM1\",peer=\"player\"}", "1"},
      // Replies after about 0.6 s, 3 ms and 40 s (from the message's CR to the reply's).
      {"vantor_reply_seconds_bucket{le=\"0.0025\"}", "0"},
      {"vantor_reply_seconds_bucket{le=\"0.005\"}", "1"},
      {"vantor_reply_seconds_bucket{le=\"0.5\"}", "1"},
      {"vantor_reply_seconds_bucket{le=\"1\"}", "2"},
      {"vantor_reply_seconds_bucket{le=\"30\"}", "2"},
      {"vantor_reply_seconds_bucket{le=\"+Inf\"}", "3"},
      {"vantor_reply_seconds_count", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sample(text, c.series), c.value) << c.series << "\n" << text;
}

// A label longer than any buffer is written whole: a cut line would break
// the whole exposition for the scraper.
TEST(SessionMetrics, ALongLabelIsWrittenWhole) {
  const std::string program(600, 'p');
  SessionMetrics m(program, "0.10.0", 1798000000);
  std::string text = m.Text(1798000100);
  // The series searched for includes the closing quote and the version after the 600 characters,
  // so a line cut anywhere in the label would give "" here.
  EXPECT_EQ(Sample(text, "vantor_build_info{program=\"" + program + "\",version=\"0.10.0\"}"), "1");
}

TEST(SessionMetrics, StateChangesAreReportedForAnImmediateWrite) {
  SessionMetrics m("vantor", "0.10.0", 0);
  // The first state handed over counts as a change even though the player is not ready.
  EXPECT_TRUE(m.SetCore(Pioneer(false)));
  EXPECT_FALSE(m.SetCore(Pioneer(false))) << "the same state again";
  EXPECT_TRUE(m.SetCore(Pioneer(true)));
  LogBuilder log({"PIONEER"});
  std::string text = log.Line(1, Direction::kBoardToBridge, "CTS", true).Send(2, Direction::kBoardToBridge, "X\r").Text();
  // The batch holds a CTS change and then a message; one change of state among the lines is enough
  // for true.
  EXPECT_TRUE(m.FeedLines(text)) << "CTS came up";
  EXPECT_FALSE(m.FeedLines("3.000000 board>bridge  58 0D |X.|\n")) << "a message is no change of state";
  EXPECT_TRUE(m.FeedLines("4.000000 bridge>player device gone (unplugged)\n"));
  // The X sent with the CTS batch and the one fed at 3 s: messages are counted even when the call
  // reports no change.
  EXPECT_EQ(m.board_messages(), 2u);
}

TEST(SessionMetrics, PassesPromtoolsCheck) {
  std::string promtool = timelinetest::FindOnPath("promtool");
  VANTOR_REQUIRE_PROGRAM(promtool, "promtool (tests/web/install-deps.sh)");
  CoreState sony;
  sony.player_type = 3;
  sony.disc = 4;
  sony.game = 0;
  // Three shapes of exposition are checked: nothing known and nothing logged, a Sony state with
  // other disc and game numbers, and a session with an answered message, which puts a reply into
  // the histogram.
  for (const std::string& text : {TextOf("", CoreState()), TextOf("", sony),
                                  TextOf(LogBuilder({"SONY"}).Send(1, Direction::kBoardToBridge, "F00166N\r")
                                             .Send(1.5, Direction::kBridgeToBoard, "A1\r")
                                             .Text(),
                                         Pioneer(true))}) {
    std::string path = testing::TempPath("check.prom");
    testing::WriteAll(path, text);
    std::string output;
    // promtool reads the exposition from its standard input, so a shell is needed for the
    // redirection.
    int status = timelinetest::RunProgram({"sh", "-c", promtool + " check metrics < " + path}, &output);
    EXPECT_EQ(status, 0) << output << "\n" << text;
    EXPECT_EQ(output, "") << "lint remarks";
    unlink(path.c_str());
  }
}

// Gives each test its own new directory, so that a leftover temporary file or a planted link can't
// come from another test.
class MetricsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vantor-metrics-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The overload with an error code doesn't throw when the removal fails, so cleaning up can't
    // fail a test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Waits (up to 10 s) until the file says `value` for `series`.
  bool FileSays(const std::string& path, const std::string& series, const std::string& value) {
    // The publisher writes from its own thread, so the file has to be polled. The steady clock
    // keeps the limit independent of changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Sample(testing::ReadAll(path), series) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string dir_;
};

TEST_F(MetricsFile, IsReplacedWholeAndNoTemporaryStays) {
  std::string path = dir_ + "/metrics.prom", error;
  ASSERT_TRUE(record::ReplaceFile(path, "first\n", &error)) << error;
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(record::ReplaceFile(path, "second\n", &error)) << error;
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(testing::ReadAll(path), "second\n");
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old, not the old rewritten";
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A link planted under the temporary name is not followed.
  std::string target = dir_ + "/elsewhere";
  // If the writer opened the temporary name through the link, "third" would land in this file; its
  // unchanged content shows that the link was replaced, while the real target still gets the new
  // text.
  testing::WriteAll(target, "keep\n");
  ASSERT_EQ(symlink(target.c_str(), (path + ".tmp").c_str()), 0);
  ASSERT_TRUE(record::ReplaceFile(path, "third\n", &error)) << error;
  EXPECT_EQ(testing::ReadAll(target), "keep\n");
  EXPECT_EQ(testing::ReadAll(path), "third\n");

  EXPECT_FALSE(record::ReplaceFile(dir_ + "/no/such/folder/m.prom", "x", &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST_F(MetricsFile, ThePublisherWritesAChangeOfStateAtOnceAndTheRestAtStop) {
  std::string path = dir_ + "/metrics.prom", error;
  record::MetricsPublisher publisher(path, SessionMetrics("vantor", "0.10.0", 0));
  ASSERT_TRUE(publisher.Start(&error)) << error;
  // Read without polling: Start() must have written the first file before it returns.
  EXPECT_EQ(Sample(testing::ReadAll(path), "vantor_board_ready"), "0") << "written at the start";
  publisher.Line("1.000000 board>bridge  CTS on\n");
  EXPECT_TRUE(FileSays(path, "vantor_board_ready", "1"));
  publisher.Core(Pioneer(true));
  EXPECT_TRUE(FileSays(path, "vantor_player_ready", "1"));
  // A message is no change of state, so nothing here waits for it to appear; the count is read
  // straight after Stop(), which must have finished the last write by then.
  publisher.Line("2.000000 board>bridge  58 0D |X.|\n");
  publisher.Stop();
  EXPECT_EQ(Sample(testing::ReadAll(path), "vantor_board_messages_total"), "1");
  EXPECT_EQ(publisher.error(), "");

  // A path that can't be written is reported by Start() itself, not later through error().
  record::MetricsPublisher nowhere(dir_ + "/no/such/folder/m.prom", SessionMetrics("vantor", "0.10.0", 0));
  EXPECT_FALSE(nowhere.Start(&error));
}

TEST_F(MetricsFile, TheSimulatorWritesItsSession) {
  std::string path = dir_ + "/sim.prom";
  testing::SimRun run = testing::RunSim({"--quiet", "--seconds", "60", "--metrics-file", path, "PIONEER"});
  // The simulator's own summary and the reply histogram below must agree on three answered
  // messages.
  EXPECT_NE(run.out.find("3 messages answered"), std::string::npos) << run.out;
  std::string text = testing::ReadAll(path);
  EXPECT_EQ(Sample(text, "vantor_build_info{program=\"vantor-sim\",version=\"" + std::string(kVantorVersion) + "\"}"), "1")
      << text;
  EXPECT_EQ(Sample(text, "vantor_info{player=\"pioneer\",disc=\"philips_1983_pal\",game=\"dragons_lair\"}"), "1");
  EXPECT_EQ(Sample(text, "vantor_board_ready"), "1");
  EXPECT_EQ(Sample(text, "vantor_player_ready"), "1");
  EXPECT_EQ(Sample(text, "vantor_reply_seconds_count"), "3");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // An unwritable metrics path ends the simulator with status 2 and a message naming the metrics
  // file, even under --quiet.
  testing::SimRun refused = testing::RunSim({"--quiet", "--metrics-file", dir_ + "/no/such/m.prom", "PIONEER"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("the metrics file"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace vantor
