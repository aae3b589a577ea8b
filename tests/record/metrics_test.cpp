// The metrics file: what a session's wire-log lines and the bridge's state
// make of the counters, the format as promtool reads it, the file replaced
// whole, the publisher's thread, and vantor-sim --metrics-file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Replies are matched to messages by the order of the events. A
// pseudo-terminal, or an adapter that hands over a whole message in one
// read, shows the reply before the message's nominal end on the wire (8
// bytes at 9600 bit/s are 8.3 ms).
TEST(SessionMetrics, RepliesAreMatchedByTheOrderOfEvents) {
  std::string log;
  record::WireLogWriter writer([&](const std::string& line) { log += line; });
  writer.WriteHeader(record::Header{"vantor", "0.10.0", {"PIONEER"}, "player", "board", "2027-01-01T00:00:00+00:00"});
  // Each burst handed over whole, as a pseudo-terminal does.
  auto burst = [&](double seconds, Direction d, const std::string& bytes) {
    for (char c : bytes) writer.Byte(static_cast<record::Nanos>(seconds * 1e9), d, static_cast<uint8_t>(c), 1500000);
  };
  writer.Settings(0, 2, record::LineSettings());
  writer.LineChange(500000000, Direction::kBoardToBridge, "CTS", true);
  for (int i = 0; i < 5; ++i) {
    double t = 1 + i;
    burst(t, Direction::kBoardToBridge, "F00166N\r");
    burst(t + 0.0001, Direction::kBridgeToPlayer, "00166SE\r");
    burst(t + 0.0002, Direction::kPlayerToBridge, "R\r");
    burst(t + 0.0003, Direction::kBridgeToBoard, "A1\r");
  }
  // The metrics of the whole log so far, every reply given out.
  auto Metered = [&] {
    writer.Finish();
    SessionMetrics m("vantor", "0.10.0", 1798000000);
    m.SetCore(Pioneer(true));
    m.FeedLines(log);
    m.Finish();
    return m.Text(1798000100);
  };
  std::string text = Metered();
  EXPECT_EQ(Sample(text, "vantor_board_messages_total"), "5") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"A1\"}"), "5") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"N\"}"), "0") << text;
  EXPECT_EQ(Sample(text, "vantor_reply_seconds_count"), "5") << text;
  EXPECT_EQ(Sample(text, "vantor_reply_seconds_bucket{le=\"0.001\"}"), "5") << "never below zero, so within 1 ms";
  EXPECT_EQ(Sample(text, "vantor_reply_seconds_sum"), "0.000000") << text;

  // Messages back to back, their replies in one burst to the board: each
  // reply begins where the one before it ended, or later.
  burst(20, Direction::kBoardToBridge, "X\r");
  burst(20.0001, Direction::kBridgeToBoard, "A0\rA0\rA0\r");
  burst(20.0035, Direction::kBoardToBridge, "X\r");
  burst(20.0067, Direction::kBoardToBridge, "X\r");
  text = Metered();
  EXPECT_EQ(Sample(text, "vantor_board_messages_total"), "8") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"A0\"}"), "3") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"N\"}"), "0") << text;
  EXPECT_EQ(Sample(text, "vantor_reply_seconds_count"), "8") << text;

  // A reply in two bursts (the bridge held up between its bytes) is one
  // reply, of its kind.
  burst(30, Direction::kBoardToBridge, "F00166N\r");
  burst(30.0001, Direction::kBridgeToBoard, "A");
  burst(30.01, Direction::kBridgeToBoard, "1\r");
  // ... also when its message's successor began before its rest came.
  burst(40, Direction::kBoardToBridge, "X\r");
  burst(40.0001, Direction::kBridgeToBoard, "A0\rA");
  burst(40.004, Direction::kBoardToBridge, "X\r");
  burst(40.02, Direction::kBridgeToBoard, "0\r");
  text = Metered();
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"A1\"}"), "6") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"A0\"}"), "5") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"other\"}"), "0") << text;
  EXPECT_EQ(Sample(text, "vantor_board_replies_total{kind=\"N\"}"), "0") << text;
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

// What a path may be instead of a regular file. A symbolic link is never
// followed nor replaced, whatever it points at (here /dev/null, the device a
// root bridge once replaced).
TEST_F(MetricsFile, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
  std::string target = dir_ + "/target";
  testing::WriteAll(target, "keep\n");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
    mode_t type;  // what stays there
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "a FIFO, not a regular file",
       S_IFIFO},
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, "a folder, not a regular file",
       S_IFDIR},
      {"link-to-file", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); },
       "a symbolic link, not a regular file (links are never followed)", S_IFLNK},
      {"link-to-device", [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
       "a symbolic link, not a regular file (links are never followed)", S_IFLNK},
      {"socket",
       [](const std::string& p) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       },
       "a socket, not a regular file", S_IFSOCK},
  };
  for (const Case& c : cases) {
    std::string path = dir_ + "/" + c.name, error;
    c.make(path);
    EXPECT_FALSE(record::ReplaceFile(path, "new\n", &error)) << c.name;
    EXPECT_EQ(error, "'" + path + "': " + c.reason) << c.name;
    record::MetricsPublisher publisher(path, SessionMetrics("vantor", "0.10.0", 0));
    EXPECT_FALSE(publisher.Start(&error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(record::CanReplace(path, nullptr, &error)) << c.name;
    EXPECT_EQ(error, c.reason) << c.name;
    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name << " is gone";
    EXPECT_EQ(after.st_mode & S_IFMT, c.type) << c.name << " was replaced";
  }
  EXPECT_EQ(testing::ReadAll(target), "keep\n") << "a link's target is not written";
  struct stat null_device;
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  EXPECT_TRUE(S_ISCHR(null_device.st_mode));
  EXPECT_EQ(record::WhyNotReplaceable("/dev/null"), "a character device, not a regular file");
  // Only the files above are in the folder: every refusal left no temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 6);
}

// The wire log is never replaced, whichever name it goes by.
TEST_F(MetricsFile, TheWireLogIsNeverReplaced) {
  std::string log = dir_ + "/wire.log", error;
  testing::WriteAll(log, "# program: vantor\n");
  struct stat log_file;
  ASSERT_EQ(stat(log.c_str(), &log_file), 0);
  ASSERT_EQ(link(log.c_str(), (dir_ + "/hard.log").c_str()), 0);
  EXPECT_FALSE(record::ReplaceFile(dir_ + "/hard.log", "x\n", &error, &log_file));
  EXPECT_NE(error.find("the same file as the wire log"), std::string::npos) << error;
  EXPECT_EQ(testing::ReadAll(log), "# program: vantor\n");
  ASSERT_EQ(symlink(log.c_str(), (dir_ + "/soft.log").c_str()), 0);
  for (const std::string& other : {log, dir_ + "/./wire.log", dir_ + "/hard.log", dir_ + "/soft.log",
                                   dir_ + "/../" + fs::path(dir_).filename().string() + "/wire.log"}) {
    EXPECT_TRUE(record::SameFileName(log, other)) << other;
  }
  // Names of files that do not exist yet.
  EXPECT_TRUE(record::SameFileName(dir_ + "/new.log", dir_ + "/sub/../new.log"));
  EXPECT_FALSE(record::SameFileName(log, dir_ + "/metrics.prom"));
  EXPECT_FALSE(record::SameFileName(dir_ + "/a.prom", dir_ + "/b.prom"));
}

// The temporary file gets a fresh name each time: whatever another user
// planted beside the file stops nothing.
TEST_F(MetricsFile, APlantedTemporaryNameStopsNothing) {
  std::string path = dir_ + "/metrics.prom", error;
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((path + ".XXXXXX").c_str(), 0644), 0);
  record::MetricsPublisher publisher(path, SessionMetrics("vantor", "0.10.0", 0));
  ASSERT_TRUE(publisher.Start(&error)) << error;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(record::ReplaceFile(path, "n " + std::to_string(i) + "\n", &error)) << error;
  EXPECT_EQ(testing::ReadAll(path), "n 19\n");
  publisher.Stop();
  EXPECT_EQ(publisher.error(), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3) << "no temporary left";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask) << "readable by vantor-web as with open(..., 0644)";
}

// A file that cannot be replaced any more (here a FIFO put in its place
// while the bridge runs) is reported once, and once when it can again;
// the FIFO is left alone.
TEST_F(MetricsFile, AFailedUpdateIsReportedOnceAndOnceWhenItWorksAgain) {
  std::string path = dir_ + "/metrics.prom", error;
  record::PublisherTiming fast;
  fast.batch = fast.touch = fast.refresh = std::chrono::milliseconds(5);
  record::MetricsPublisher publisher(path, SessionMetrics("vantor", "0.10.0", 0), fast);
  std::mutex mutex;
  std::vector<std::string> reports;
  publisher.OnReport([&](const std::string& report) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.push_back(report);
  });
  auto reported = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  };
  auto until = [&](size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reported().size() < count && std::chrono::steady_clock::now() < deadline) {
      publisher.Line("1.000000 board>bridge  58 0D |X.|\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Many more tries while the state holds: no second report.
    for (int i = 0; i < 50; ++i) {
      publisher.Line("1.000000 board>bridge  58 0D |X.|\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  ASSERT_TRUE(publisher.Start(&error)) << error;
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  until(1);
  EXPECT_EQ(reported(), std::vector<std::string>{"'" + path + "': a FIFO, not a regular file"});
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  ASSERT_EQ(unlink(path.c_str()), 0);
  until(2);
  EXPECT_EQ(reported(), (std::vector<std::string>{"'" + path + "': a FIFO, not a regular file", ""}));
  publisher.Stop();
  EXPECT_NE(Sample(testing::ReadAll(path), "vantor_board_messages_total"), "");
  EXPECT_EQ(publisher.error(), "'" + path + "': a FIFO, not a regular file") << "the first failure";
}

// What the writer does on its own: each row fails when that behaviour changes.
TEST_F(MetricsFile, WriterBehaviours) {
  std::string path = dir_ + "/metrics.prom", error;
  // A write that fails (the file-size limit: EFBIG) ends the attempt with
  // its reason, in a child whose alarm ends a write that loops on it.
  {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {16, 16};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::string why;
      bool ok = record::ReplaceFile(path, std::string(4096, 'x'), &why);
      ssize_t ignored = write(pipe_fds[1], why.data(), why.size());
      (void)ignored;
      _exit(ok ? 1 : 0);
    }
    close(pipe_fds[1]);
    std::string why;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) why.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": the write looped";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed write counted as written";
    EXPECT_EQ(why, "'" + path + "': File too large");
    EXPECT_FALSE(fs::exists(path)) << "nothing renamed into place";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0) << "the temporary is removed";
  }
  // With every period an hour long, only a change of state is written
  // before the stop: a change of the core's state at once, a CTS line at
  // once, the counters of a message not.
  record::PublisherTiming slow;
  slow.batch = slow.touch = slow.refresh = std::chrono::hours(1);
  record::MetricsPublisher publisher(path, SessionMetrics("vantor", "0.10.0", 0), slow);
  ASSERT_TRUE(publisher.Start(&error)) << error;
  publisher.Core(Pioneer(true));
  EXPECT_TRUE(FileSays(path, "vantor_player_ready", "1")) << "a change of the core's state";
  publisher.Line("1.000000 board>bridge  CTS on\n");
  EXPECT_TRUE(FileSays(path, "vantor_board_ready", "1")) << "a CTS line";
  publisher.Line("2.000000 board>bridge  58 0D |X.|\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Sample(testing::ReadAll(path), "vantor_board_messages_total"), "0") << "a message is no change of state";
  publisher.Stop();
  EXPECT_EQ(Sample(testing::ReadAll(path), "vantor_board_messages_total"), "1") << "the last write";
}

// While nothing changes the file keeps its text and gets the time
// (vantor-web's age), and is rewritten at the refresh (its written
// timestamp, for the stale-file alert).
TEST_F(MetricsFile, AnIdleFileIsTouchedAndRefreshed) {
  std::string path = dir_ + "/metrics.prom", error;
  record::PublisherTiming touching;
  touching.touch = std::chrono::milliseconds(20);
  touching.refresh = std::chrono::hours(1);
  record::MetricsPublisher publisher(path, SessionMetrics("vantor", "0.10.0", 0), touching);
  ASSERT_TRUE(publisher.Start(&error)) << error;
  struct stat first;
  ASSERT_EQ(stat(path.c_str(), &first), 0);
  std::string text = testing::ReadAll(path);
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), std::array<timespec, 2>{{{0, 0}, {0, 0}}}.data(), 0), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat now = first;
  while (std::chrono::steady_clock::now() < deadline && (stat(path.c_str(), &now) != 0 || now.st_mtime == 0)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(now.st_mtime, 0) << "the time was not set anew";
  EXPECT_EQ(now.st_ino, first.st_ino) << "rewritten, not touched";
  EXPECT_EQ(testing::ReadAll(path), text);
  publisher.Stop();

  record::PublisherTiming refreshing;
  refreshing.refresh = std::chrono::milliseconds(20);
  record::MetricsPublisher refreshed(path, SessionMetrics("vantor", "0.10.0", 0), refreshing);
  ASSERT_TRUE(refreshed.Start(&error)) << error;
  std::string stamp = Sample(testing::ReadAll(path), "vantor_metrics_written_timestamp_seconds");
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline &&
         Sample(testing::ReadAll(path), "vantor_metrics_written_timestamp_seconds") == stamp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(Sample(testing::ReadAll(path), "vantor_metrics_written_timestamp_seconds"), stamp);
}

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

// What the simulator refuses as its metrics file, before the session: a
// FIFO, a link, the wire log itself; the name printed with its control
// bytes escaped.
TEST_F(MetricsFile, TheSimulatorRefusesWhatItMustNotReplace) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (dir_ + "/null").c_str()), 0);
  const std::string log = dir_ + "/wire.log";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--metrics-file", dir_ + "/fifo"}, "the metrics file '" + dir_ + "/fifo': a FIFO, not a regular file\n"},
      {{"--metrics-file", dir_ + "/null"}, "the metrics file '" + dir_ + "/null': a symbolic link, not a regular file"},
      {{"--wire-log", log, "--metrics-file", log}, "the metrics file '" + log + "': the same file as the wire log\n"},
      {{"--wire-log", log, "--metrics-file", dir_ + "/./wire.log"}, "the same file as the wire log\n"},
      {{"--metrics-file", dir_ + "/no\x1b[2J/m\n.prom"}, "the metrics file '" + dir_ + "/no\\x1b[2J/m\\n.prom': "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--quiet", "--seconds", "60"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("PIONEER");
    testing::SimRun run = testing::RunSim(args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("messages answered"), std::string::npos) << "the session ran: " << c.err;
  }
  struct stat st;
  ASSERT_EQ(lstat((dir_ + "/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat((dir_ + "/null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(fs::exists(log)) << "refused before the log was opened";
}

}  // namespace
}  // namespace vantor
