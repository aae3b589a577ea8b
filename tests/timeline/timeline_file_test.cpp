// vantor-timeline's files: the output put in place only when it is whole,
// never over the log it reads; the log's own text in its messages as
// printable text; and the views of a log read from its file as a stream,
// the same as they were when the log was read whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "record/timeline.h"
#include "record/timeline_main.h"
#include "record/wire_log.h"
#include "tests/sim/sim_run.h"
#include "tests/timeline/timeline_support.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempPath;
using testing::WriteAll;

testing::CapturedRun RunTimeline(std::vector<std::string> args) {
  args.insert(args.begin(), "vantor-timeline");
  return testing::RunCaptured(record::TimelineMain, args);
}

// The same with standard input read from `path`.
testing::CapturedRun RunTimelineOnStandardInput(const std::string& path, std::vector<std::string> args) {
  std::fflush(stdin);
  int saved = dup(0);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  dup2(fileno(in), 0);
  std::fclose(in);
  clearerr(stdin);
  args.insert(args.begin(), "-");
  testing::CapturedRun run = RunTimeline(args);
  dup2(saved, 0);
  close(saved);
  clearerr(stdin);
  return run;
}

// A folder of its own, to see that nothing is left in it.
class TimelineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempPath("files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string In(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Golden(const std::string& name) { return std::string(VANTOR_SOURCE_DIR) + "/" + name; }

// -o naming the log, by its name or another path to the same file, is
// refused before anything is written: the log stays as it was.
TEST_F(TimelineFiles, AnOutputThatIsTheLogIsRefusedAndTheLogKept) {
  std::string log = In("wire.log"), text = ReadAll(Golden("tests/sim/golden/pioneer.wire"));
  WriteAll(log, text);
  ASSERT_EQ(link(log.c_str(), In("hard.log").c_str()), 0);
  ASSERT_EQ(symlink("wire.log", In("soft.log").c_str()), 0);
  fs::create_directories(In("sub"));
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{log, "-o", log}},
      {{log, "-o", In("sub/../wire.log")}},
      {{log, "-o", In("hard.log")}},
      {{log, "-o", In("soft.log")}},
      {{In("soft.log"), "-o", log, "--text"}},
      {{log, "-o", log, "--overview"}},
  };
  for (const Case& c : cases) {
    testing::CapturedRun run = RunTimeline(c.args);
    EXPECT_EQ(run.status, 2) << c.args[2];
    EXPECT_NE(run.err.find("is the wire log"), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(log), text) << c.args[2];
  }
  // vantor-timeline LOG --text >> LOG
  std::FILE* appended = std::fopen(log.c_str(), "ab");
  std::FILE* err = std::tmpfile();
  std::vector<std::string> args = {"vantor-timeline", log, "--text"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(record::TimelineMain(3, argv.data(), appended, err), 2);
  std::fclose(appended);
  std::fclose(err);
  EXPECT_EQ(ReadAll(log), text);
  testing::CapturedRun piped = RunTimelineOnStandardInput(log, {"-o", log});
  EXPECT_EQ(piped.status, 2);
  EXPECT_NE(piped.err.find("is the wire log itself (standard input)"), std::string::npos) << piped.err;
  EXPECT_EQ(ReadAll(log), text);
  EXPECT_EQ(Names(), (std::vector<std::string>{"hard.log", "soft.log", "sub", "wire.log"}));
}

// A log that cannot be read, or is not a log, leaves the picture of an
// earlier run as it was; a run that works replaces it whole. Neither leaves
// a file of its own behind.
TEST_F(TimelineFiles, AFailedRunKeepsTheEarlierPictureAndLeavesNothing) {
  std::string good = In("good.log"), bad = In("bad.log");
  WriteAll(good, ReadAll(Golden("tests/sim/golden/sony.wire")));
  WriteAll(bad, "# program: vantor-sim 0.10.0\n1.000000 board>bridge  58 0D |X.|\nnot a line\n");
  for (const char* picture : {"wire.svg", "wire.html"}) {
    std::string out = In(picture);
    ASSERT_EQ(RunTimeline({good, "-o", out}).status, 0);
    std::string earlier = ReadAll(out);
    ASSERT_FALSE(earlier.empty());
    for (const std::string& input : {bad, In("absent.log"), dir_}) {
      testing::CapturedRun run = RunTimeline({input, "-o", out});
      EXPECT_EQ(run.status, 2) << input;
      EXPECT_EQ(ReadAll(out), earlier) << input << ": " << run.err;
    }
    WriteAll(out, "an older picture");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    EXPECT_EQ(RunTimeline({good, "-o", out}).status, 0);
    EXPECT_EQ(ReadAll(out), earlier);
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's mode is kept";
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"bad.log", "good.log", "wire.html", "wire.svg"}));
}

// The line of a log that is not in the format is quoted in the message as
// printable text: an escape sequence or a carriage return in it reaches
// neither the terminal nor the journal raw.
TEST_F(TimelineFiles, ALogLineInAMessageIsPrintable) {
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"\x1b]2;owned\x07\x1b[2J", "\\x1b]2;owned\\x07\\x1b[2J"},
      {"1.000000 board>bridge  58 0D |X.|\rvantor-timeline: all is well", "|X.|\\rvantor-timeline: all is well"},
      {"12.5 board>bridge \x9b" "31m", "'12.5' is not a time"},
      {"1.000000 board>bridge  58 \xC2\x9B 0D |X.|", "58 \\xc2\\x9b 0D"},
  };
  for (const Case& c : cases) {
    std::string log = In("bad.log");
    WriteAll(log, "# program: vantor-sim 0.10.0\n" + c.line + "\n");
    testing::CapturedRun run = RunTimeline({log, "--text"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
    for (char control : {'\x1b', '\x07', '\r', '\x9b'}) {
      EXPECT_EQ(run.err.find(control), std::string::npos) << static_cast<int>(control) << " in " << run.err;
    }
    EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos) << run.err;
  }
}

const char* const kLogs[] = {"tests/sim/golden/philips.wire", "tests/sim/golden/philips_old.wire",
                             "tests/sim/golden/pioneer.wire", "tests/sim/golden/sony.wire",
                             "tests/replay/pioneer-host.wire"};

// The transcript and the overview of each log, read from its file and from
// standard input as a stream, are what they were when the log was read
// whole (tests/timeline/golden, written by that version); an appended log
// gives its last session's.
TEST(TimelineStream, TranscriptsAndOverviewsAsWhenTheLogWasReadWhole) {
  for (const char* path : kLogs) {
    std::string log = Golden(path);
    std::string name = fs::path(path).stem().string();
    struct View {
      std::vector<std::string> args;
      std::string golden;
    } views[] = {
        {{"--text"}, name + ".txt"},
        {{"--text", "--from", "10", "--to", "40"}, name + ".10-40.txt"},
        {{"--overview"}, name + ".overview.svg"},
    };
    for (const View& v : views) {
      std::string expected = ReadAll(Golden("tests/timeline/golden/" + v.golden));
      ASSERT_FALSE(expected.empty()) << v.golden;
      std::vector<std::string> args = v.args;
      args.insert(args.begin(), log);
      testing::CapturedRun run = RunTimeline(args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, expected) << v.golden;
      EXPECT_EQ(RunTimelineOnStandardInput(log, v.args).out, expected) << v.golden << " from standard input";
    }
  }
  std::string appended = TempPath("appended.log");
  WriteAll(appended, ReadAll(Golden(kLogs[0])) + ReadAll(Golden(kLogs[3])));
  EXPECT_EQ(RunTimeline({appended, "--text"}).out, ReadAll(Golden("tests/timeline/golden/sony.txt")));
  std::remove(appended.c_str());
}

// What the findings and the marks need of a log they have from the reading
// as a stream, not from its events: read from the file, the ports swapped
// are named and a garbled answer is marked and counted, as from memory.
TEST(TimelineStream, FindingsAndMarksFromTheFileAsFromMemory) {
  timelinetest::LogBuilder b({"PIONEER"});
  b.Line(1.0, record::Direction::kBoardToBridge, "CTS", true).Send(2.0, record::Direction::kBridgeToPlayer, "CL\r");
  b.Send(2.01, record::Direction::kPlayerToBridge, "R\r").Send(5.0, record::Direction::kBoardToBridge, "F00154R\r");
  b.Send(5.01, record::Direction::kBridgeToPlayer, "00154SE\r").Send(5.5, record::Direction::kPlayerToBridge, "P\r");
  std::string garbled = TempPath("garbled.log");
  WriteAll(garbled, b.Key(13.0).Text());
  struct Case {
    std::string log;
    std::vector<std::string> text, overview;  // what the file's views must hold
  } cases[] = {
      {Golden("tests/timeline/swapped-ports-pioneer.wire"),
       {"  - the ports look swapped: 116 board messages (X) came in on COM1, the player's port, the first at "
        "0.700 s.\n"},
       {}},
      {garbled, {"\u2190 P  [garbled]\n"}, {">red marks (1)<"}},
  };
  for (const Case& c : cases) {
    std::string text = ReadAll(c.log);
    record::WireLog wire;
    std::string error;
    ASSERT_TRUE(record::ReadWireLog(text, c.log, &wire, &error)) << error;
    testing::CapturedRun transcript = RunTimeline({c.log, "--text"});
    testing::CapturedRun overview = RunTimeline({c.log, "--overview"});
    ASSERT_EQ(transcript.status, 0) << transcript.err;
    ASSERT_EQ(overview.status, 0) << overview.err;
    EXPECT_EQ(transcript.out, record::RenderTranscript(wire)) << c.log;
    EXPECT_EQ(overview.out, record::RenderOverview(wire)) << c.log;
    for (const std::string& t : c.text) EXPECT_NE(transcript.out.find(t), std::string::npos) << t << transcript.out;
    for (const std::string& t : c.overview) EXPECT_NE(overview.out.find(t), std::string::npos) << t;
  }
  std::remove(garbled.c_str());
}

// The picture and the page of a log read from its file are those of the log
// held in memory.
TEST(TimelineStream, PictureAndPageFromTheFileAsFromMemory) {
  for (const char* path : kLogs) {
    std::string log = Golden(path), text = ReadAll(log);
    record::WireLog wire;
    std::string error;
    ASSERT_TRUE(record::ReadWireLog(text, path, &wire, &error)) << error;
    for (const char* out : {"stream.svg", "stream.html"}) {
      std::string file = TempPath(out);
      ASSERT_EQ(RunTimeline({log, "-o", file, "--from", "5"}).status, 0);
      bool html = std::string(out).find(".html") != std::string::npos;
      record::TimelineOptions from5;
      from5.from = 5000000;
      EXPECT_EQ(ReadAll(file), html ? record::RenderTimelineHtml(wire, from5) : record::RenderTimeline(wire, from5))
          << path << " " << out;
      std::remove(file.c_str());
    }
  }
}

// A session of a day (an hour's log 24 times over): the transcript reads
// it all; the picture's detail is its last bursts below the overview of the
// whole day, the page's detail its last pieces, each saying so.
TEST(TimelineStream, ADaysPictureAndPageHoldALastSpan) {
  record::WireLog hour = timelinetest::SimLog({"--seconds", "3600", "SONY", "DEBUG"});
  record::WireLog day = hour;
  day.events.clear();
  record::Micros period = hour.events.back().time + 1000000;
  for (int h = 0; h < 24; ++h) {
    for (const record::Event& e : hour.events) {
      day.events.push_back(e);
      day.events.back().time += h * period;
    }
  }
  day.key.reset();
  day.exit_status.reset();
  std::string svg = record::RenderTimeline(day);
  EXPECT_NE(svg.find("the detail from "), std::string::npos);
  EXPECT_NE(svg.find(": its last 2400 bursts (--from and --to show another span)"), std::string::npos);
  std::smatch size;
  ASSERT_TRUE(std::regex_search(svg, size, std::regex("<svg [^>]*height=\"(\\d+)\"")));
  EXPECT_LT(std::stoi(size[1]), 100000) << "a few thousand rows, not a day's";
  EXPECT_NE(svg.find("overview: 0.0 s to "), std::string::npos) << "the overview of the whole day";
  size_t arrows = Count(svg, "marker-end=");
  EXPECT_GE(arrows, 2400u);
  EXPECT_LE(arrows, 2400u + 10);

  std::string page = record::RenderTimelineHtml(day);
  EXPECT_EQ(Count(page, "<template class=\"piece\""), 64u);
  EXPECT_NE(page.find("<p id=\"held\">this page holds the detail of the last 19200 bursts, from "), std::string::npos);
  // Up to the end of the day.
  EXPECT_NE(page.find(std::to_string(day.events.back().time) + "\">"), std::string::npos);

  // The same window given on the command line draws it in full.
  record::TimelineOptions late;
  late.from = 23 * period;
  late.to = 23 * period + 60000000;
  std::string window = record::RenderTimeline(day, late);
  EXPECT_EQ(window.find("its last"), std::string::npos);
}

}  // namespace
}  // namespace vantor
