// The wire-log writer (lines in time order, written as soon as their place
// is certain) and the reader (the parsed log, and bad logs refused with the
// file and line).
#include "record/wire_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor::record {
namespace {

// Feeds a WireLogWriter hand-made events at exact nanosecond times and compares the text it emits,
// then gives text to ReadWireLog and checks the parsed log or the error message. The writer's
// lines arrive through a callback, so the tests also see when a line comes out, not just what it
// says. One test passes the writer's output to the reader, which holds the two to the same format.
// Times given to the writer are nanoseconds; the log text and the reader's times are whole
// microseconds.
constexpr Nanos kUs = 1000;
// One frame at 9600 8N1 is 1041.7 us; bytes of a burst come one frame apart.
constexpr Nanos kFrame = 1041667;
// The longest distance between two bytes of one burst, 1562500 ns in whole-number arithmetic. A
// byte exactly this far from the last one may still join; one nanosecond more starts a new burst.
constexpr Nanos kGap = kFrame * 3 / 2;

// The callback keeps the address of this object, so a Collect must stay where it was made. The
// text is declared before the writer so that it is there before the callback can run and is
// destroyed after the writer.
struct Collect {
  std::string text;
  WireLogWriter writer{[this](const std::string& line) { text += line; }};
};

TEST(WireLogWriter, BurstsLinesAndTheirOrder) {
  Collect c;
  WireLogWriter& w = c.writer;
  w.Settings(0, 2, {9600, 8, 'N', 1});
  w.LineChange(10 * kUs, Direction::kBridgeToBoard, "DTR", true);
  w.Byte(2000000 * kUs, Direction::kBoardToBridge, 'X', kGap);
  // The player's line changes while the board's burst is under way: its
  // line comes after the burst, which started first.
  w.LineChange(2000000 * kUs + kFrame / 2, Direction::kBridgeToPlayer, "RTS", false);
  w.Byte(2000000 * kUs + kFrame, Direction::kBoardToBridge, '\r', kGap);
  // More than one and a half frames later: a burst of its own.
  w.Byte(2000000 * kUs + kFrame + kGap + 1, Direction::kBoardToBridge, 0xFF, kGap);
  w.Byte(3000000 * kUs, Direction::kPlayerToBridge, 'R', kGap);
  // An error splits the burst it falls in: 'S' comes one frame after 'R', well within kGap, and
  // still gets a line of its own below the error.
  w.Error(3000000 * kUs, Direction::kPlayerToBridge, "framing");
  w.Byte(3000000 * kUs + kFrame, Direction::kPlayerToBridge, 'S', kGap);
  w.Device(4000000 * kUs, Direction::kBoardToBridge, "gone", "hung up");
  w.Device(5000000 * kUs, Direction::kBoardToBridge, "back");
  // Nothing later follows the last device line, so it is still held back until Finish lets it out.
  w.Finish();
  // Times are cut to microseconds, not rounded: RTS changes 520833 ns after the second and shows
  // as .000520, and 'S' at 1041667 ns shows as .001041.
  EXPECT_EQ(c.text,
            "# COM2 9600 8N1\n"
            "0.000010 bridge>board  DTR on\n"
            "2.000000 board>bridge  58 0D |X.|\n"
            "2.000520 bridge>player RTS off\n"
            "2.002604 board>bridge  FF |.|\n"
            "3.000000 player>bridge 52 |R|\n"
            "3.000000 player>bridge error framing\n"
            "3.001041 player>bridge 53 |S|\n"
            "4.000000 board>bridge  device gone (hung up)\n"
            "5.000000 board>bridge  device back\n");
}

TEST(WireLogWriter, WritesEachLineOnceItsPlaceIsCertain) {
  Collect c;
  WireLogWriter& w = c.writer;
  w.Byte(1000 * kUs, Direction::kBridgeToPlayer, 'P', kGap);
  w.Advance(1000 * kUs + kGap);
  EXPECT_EQ(c.text, "") << "the burst may still go on";
  // The deadline is the first moment at which the burst is surely over, one nanosecond past the
  // gap. A caller that advances the writer then gets the line without waiting for more traffic.
  EXPECT_EQ(w.NextDeadline(), 1000 * kUs + kGap + 1);
  w.Advance(1000 * kUs + kGap + 1);
  EXPECT_EQ(c.text, "0.001000 bridge>player 50 |P|\n");
  // A line at the latest time waits: a record of the board's cable at the
  // same time would come before it.
  w.LineChange(5000 * kUs, Direction::kPlayerToBridge, "CTS", true);
  // Given second but written first: at equal times the board's cable goes before the player's,
  // whatever the order of the calls.
  w.LineChange(5000 * kUs, Direction::kBoardToBridge, "CTS", true);
  EXPECT_EQ(c.text, "0.001000 bridge>player 50 |P|\n");
  w.Advance(5001 * kUs);
  EXPECT_EQ(c.text,
            "0.001000 bridge>player 50 |P|\n"
            "0.005000 board>bridge  CTS on\n"
            "0.005000 player>bridge CTS on\n");
  // With no line held back there is nothing to wake up for, which shows as the largest possible
  // time.
  EXPECT_EQ(w.NextDeadline(), INT64_MAX);
}

TEST(WireLogReader, ReadsWhatTheWriterWrites) {
  Collect c;
  WireLogWriter& w = c.writer;
  w.WriteHeader({"vantor", "1.2.3", {"PIONEER", "DEBUG"}, "/dev/ttyUSB0", "/dev/ttyS1", "2026-12-23T23:30:00+01:00"});
  w.Settings(0, 1, {4800, 7, 'E', 2});
  w.LineChange(5 * kUs, Direction::kBoardToBridge, "CTS", true);
  w.Byte(7 * kUs, Direction::kBoardToBridge, '|', kGap);
  // One frame after the bar, so both bytes share a burst and its text column reads "|| |". The
  // column cannot be read by stopping at the next bar.
  w.Byte(7 * kUs + kFrame, Direction::kBoardToBridge, ' ', kGap);
  w.Error(8 * kUs + kFrame, Direction::kBoardToBridge, "overrun");
  w.Key(9 * kUs + kFrame);
  w.Device(20 * kUs + kFrame, Direction::kPlayerToBridge, "gone", "end of file");
  w.Exit(30 * kUs + kFrame, 0);
  w.Finish();
  WireLog log;
  std::string error;
  // The added comment and the empty line must be skipped without an error and without becoming
  // events.
  ASSERT_TRUE(ReadWireLog(c.text + "# anything else\n\n", "t.log", &log, &error)) << error << "\n" << c.text;
  EXPECT_EQ(log.header.program, "vantor");
  EXPECT_EQ(log.header.version, "1.2.3");
  EXPECT_EQ(log.header.keywords, (std::vector<std::string>{"PIONEER", "DEBUG"}));
  EXPECT_EQ(log.header.com1, "/dev/ttyUSB0");
  EXPECT_EQ(log.header.com2, "/dev/ttyS1");
  EXPECT_EQ(log.header.start, "2026-12-23T23:30:00+01:00");
  // 9000 + 1041667 ns is 1050667 ns, cut to 1050 us. The key and the exit have fields of their own
  // in the log, so seven records give only five events.
  EXPECT_EQ(log.key, 9 + 1041);
  EXPECT_EQ(log.exit_status, 0);
  ASSERT_EQ(log.events.size(), 5u);
  const Event& s = log.events[0];
  EXPECT_EQ(s.kind, Event::Kind::kSettings);
  EXPECT_EQ(s.com, 1);
  EXPECT_EQ(s.settings, (LineSettings{4800, 7, 'E', 2}));
  EXPECT_EQ(log.events[1].kind, Event::Kind::kLine);
  EXPECT_EQ(log.events[1].name, "CTS");
  EXPECT_TRUE(log.events[1].on);
  EXPECT_EQ(log.events[1].time, 5);
  // Line numbers count from 1 and include the header lines and the settings line above this one.
  EXPECT_EQ(log.events[1].line, 7);
  EXPECT_EQ(log.events[2].kind, Event::Kind::kBytes);
  EXPECT_EQ(log.events[2].bytes, "| ") << "bars and spaces in the text column";
  EXPECT_EQ(log.events[2].direction, Direction::kBoardToBridge);
  EXPECT_EQ(log.events[3].kind, Event::Kind::kError);
  EXPECT_EQ(log.events[3].name, "overrun");
  EXPECT_EQ(log.events[4].kind, Event::Kind::kDevice);
  EXPECT_EQ(log.events[4].name, "gone");
  EXPECT_EQ(log.events[4].detail, "end of file");
  EXPECT_EQ(log.events[4].direction, Direction::kPlayerToBridge);
}

TEST(WireLogReader, RefusesLinesNotInTheFormat) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"hello", "not a wire-log line"},
      {"1.5 board>bridge  58 |X|", "is not a time in seconds with six decimals"},
      {"1.000000 board>player 58 |X|", "is not a direction"},
      {"0.500000 board>bridge  58 |X|", "before the time of the line above"},
      {"1.000000 board>bridge  58 0D X.", "must end with its text between bars"},
      {"1.000000 board>bridge  58 0D |X|", "must end with its text between bars"},
      {"1.000000 board>bridge  DTR on", "'DTR' is not a line the far end drives"},
      {"1.000000 bridge>board  CTS off", "'CTS' is not a line the bridge drives"},
      {"1.000000 board>bridge  error noise", "an error line names framing"},
      {"1.000000 board>bridge  device lost", "a device line says gone or back"},
      {"1.000000 board>bridge  CTS maybe", "not a wire-log line"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("# program: vantor-sim 0.10.0\n1.000000 board>bridge  CTS on\n") + c.line + "\n";
    WireLog log;
    std::string error;
    EXPECT_FALSE(ReadWireLog(text, "bad.log", &log, &error)) << c.line;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind("bad.log:3: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " gave: " << error;
  }
}

// A further "# program:" line starts the log afresh: the SONY keyword and the event at 5 s are
// dropped, and the time may go back to 1 s without being refused.
TEST(WireLogReader, AnAppendedLogGivesItsLastSession) {
  std::string text =
      "# program: vantor 0.10.0\n# keywords: SONY\n5.000000 board>bridge  CTS on\n"
      "# program: vantor 0.10.0\n# keywords: PIONEER\n1.000000 board>bridge  CTS on\n";
  WireLog log;
  std::string error;
  ASSERT_TRUE(ReadWireLog(text, "two.log", &log, &error)) << error;
  EXPECT_EQ(log.header.keywords, std::vector<std::string>{"PIONEER"});
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].time, 1000000);
  // The number still counts from the top of the whole text, not from the start of the session.
  EXPECT_EQ(log.events[0].line, 6);
}

TEST(WireLogReader, NamesAFileItCannotRead) {
  WireLog log;
  std::string error;
  EXPECT_FALSE(ReadWireLogFile("/nonexistent/x.log", &log, &error));
  EXPECT_EQ(error, "/nonexistent/x.log: No such file or directory");
  // On Linux a directory can be opened for reading and the read then fails, so this is a different
  // failure from a missing file.
  EXPECT_FALSE(ReadWireLogFile("/tmp", &log, &error));
  EXPECT_EQ(error, "/tmp: Is a directory");
}

}  // namespace
}  // namespace vantor::record
