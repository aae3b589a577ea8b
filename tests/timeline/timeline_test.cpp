// The timeline picture: what it draws from a log (lanes, labels, red marks,
// reply waits, shading, gaps, windows), that it is well-formed XML, and the
// command lines of vantor-timeline and vantor-sim --timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "record/language.h"
#include "record/timeline.h"
#include "record/timeline_main.h"
#include "tests/sim/sim_run.h"
#include "tests/timeline/timeline_support.h"

namespace vantor {
namespace {

using record::Direction;
using timelinetest::ClassesOf;
using timelinetest::LogBuilder;
using timelinetest::Texts;
using testing::ReadAll;
using testing::TempPath;
using testing::WriteAll;

// Directions are named from the bridge's side: kTo... is what the bridge sends, kFrom... what it
// receives. Line changes, errors and device events take one as well, to say which cable they
// belong to; the board's is COM2, the player's COM1.
constexpr Direction kToBoard = Direction::kBridgeToBoard;
constexpr Direction kFromBoard = Direction::kBoardToBridge;
constexpr Direction kToPlayer = Direction::kBridgeToPlayer;
constexpr Direction kFromPlayer = Direction::kPlayerToBridge;

// A Pioneer session in brief: a search that fails once and is resent, 41.2
// quiet seconds, an X, a framing error, a search that fails four times and
// gets AN, the player's device gone and back, odd bytes, a key.
std::string PioneerLog() {
  LogBuilder b({"PIONEER", "DEBUG"});
  b.Settings(0.0001, 2).Line(0.0001, kToBoard, "DTR", true).Settings(0.0001, 1);
  b.Line(1.0, kFromBoard, "CTS", true);
  // Eight bytes of 1.041667 ms end at 2.008333, so DTR drops at 2.009, just after the closing CR.
  b.Send(2.0, kFromBoard, "F00166N\r").Line(2.009, kToBoard, "DTR", false);
  b.Send(2.010, kToPlayer, "00166SE\r").Send(2.5, kFromPlayer, "E12\r");
  b.Send(2.51, kToPlayer, "00166SE\r").Send(3.0, kFromPlayer, "R\r");
  b.Send(3.01, kToPlayer, "PL\r").Send(3.03, kFromPlayer, "R\r");
  // DTR rising at 3.1 is the last event before the X at 44.3, so the quiet stretch is 44.3 - 3.1 =
  // 41.2 s. An event put in between would split it.
  b.Send(3.04, kToBoard, "A1\r").Line(3.1, kToBoard, "DTR", true);
  b.Send(44.3, kFromBoard, "X\r").Send(44.303, kToBoard, "A0\r");
  // The lone byte ends at 45.001042, so the error at 45.0011 follows it directly. Without a
  // closing CR it stays a burst of its own.
  b.Send(45.0, kFromBoard, "\xFF").Error(45.0011, kFromBoard, "framing");
  b.Send(46.0, kFromBoard, "F00154R\r").Send(46.01, kToPlayer, "00154SE\r");
  // Failures come at 46.2, 46.4, 46.6 and 46.8; the first three are followed by a resend 10 ms
  // later. With the send at 46.01 that makes four 00154SE and four E04, the counts the label table
  // expects.
  for (double t = 46.2; t < 47; t += 0.2) {
    b.Send(t, kFromPlayer, "E04\r");
    if (t < 46.7) b.Send(t + 0.01, kToPlayer, "00154SE\r");
  }
  b.Send(46.9, kToBoard, "AN\r");
  b.Device(48.0, kToPlayer, "gone").Device(49.0, kToPlayer, "back");
  // The last byte is LF, not CR, so neither line end counts as the closing CR and both show in
  // hex.
  b.Send(49.5, kFromPlayer, "R\r\n");
  b.Key(50.0).Exit(50.1, 0);
  return b.Text();
}

// Reads the log back from its text before drawing, so the reader is tested along with the picture.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value;
// after a failed read it still draws what `log` holds.
std::string Render(const std::string& log_text, const record::TimelineOptions& options = {}) {
  record::WireLog log;
  std::string error;
  EXPECT_TRUE(record::ReadWireLog(log_text, "fixture", &log, &error)) << error;
  return record::RenderTimeline(log, options);
}

// Looks for a whole word in a class attribute, whose classes are separated by spaces: "red" is
// found in "w red" but would not be in "bored". `name` goes into the pattern as it is, so it must
// hold no regex characters.
bool HasClass(const std::string& classes, const std::string& name) {
  std::regex word("(^| )" + name + "( |$)");
  return std::regex_search(classes, word);
}

// Moves on by one character after a find, so overlapping finds count too: "aa" is in "aaa" twice.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Has xmllint parse the picture. Where it is not installed this returns without a skip, so the
// caller's other checks still run; in CI that is a failure, but again not the end of the test.
void ExpectWellFormed(const std::string& svg) {
  std::string xmllint = timelinetest::FindOnPath("xmllint");
  if (xmllint.empty()) {
    if (timelinetest::InCI()) ADD_FAILURE() << "xmllint not installed in CI (tests/timeline/install-deps.sh)";
    return;
  }
  // xmllint is given a path, so the picture goes through a file. With --noout it prints its
  // complaints alone, and these become the failure message; a program that could not be started
  // gives 127 or -1 and fails here too.
  std::string path = TempPath("wellformed.svg"), output;
  WriteAll(path, svg);
  EXPECT_EQ(timelinetest::RunProgram({xmllint, "--noout", path}, &output), 0) << output;
  std::remove(path.c_str());
}

// Draws the whole session and checks the texts by their classes, then the shaded spans and gaps by
// counting tags in the SVG source. The expected values follow from the times in PioneerLog, so a
// change there has to be carried over here.
TEST(TimelinePicture, LanesLabelsAndMarks) {
  std::string svg = Render(PioneerLog());
  ExpectWellFormed(svg);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos) << "nothing outside the file";
  std::vector<timelinetest::Text> texts = Texts(svg);

  // Texts returns the elements in document order, so the comparison below fixes the order of the
  // lanes as well as their names.
  std::vector<std::string> lanes;
  for (const auto& t : texts) {
    if (HasClass(t.cls, "lane")) lanes.push_back(t.text);
  }
  EXPECT_EQ(lanes, (std::vector<std::string>{"board", "bridge", "player"}));

  // Each burst's label and whether it is red: the closing CR left out,
  // other bytes apart in hex, the first send black, its resends red.
  struct Case {
    const char* label;
    // The length is also the expected number of arrows. 00154SE goes out at 46.01, then again at
    // 46.21, 46.41 and 46.61: one black, three red.
    std::vector<bool> red;  // one per arrow with that label, in time order
  } cases[] = {
      {"F00166N", {false}},
      {"00166SE", {false, true}},
      {"E12", {true}},
      {"R", {false, false}},
      {"PL", {false}},
      {"A1", {false}},
      {"X", {false}},
      {"A0", {false}},
      {"\u27E8FF\u27E9", {false}},
      {"F00154R", {false}},
      {"00154SE", {false, true, true, true}},
      {"E04", {true, true, true, true}},
      {"AN", {true}},
      {"R\u27E80D\u27E9\u27E80A\u27E9", {false}},
  };
  // Labels are compared whole, so "R" finds the replies at 3.0 and 3.03 but not the one at 49.5
  // with its line ends in hex.
  for (const Case& c : cases) {
    std::vector<std::string> classes = ClassesOf(texts, c.label);
    // An ASSERT, because the loop below indexes both vectors with the same i.
    ASSERT_EQ(classes.size(), c.red.size()) << c.label;
    for (size_t i = 0; i < classes.size(); ++i) {
      EXPECT_TRUE(HasClass(classes[i], "lbl")) << c.label << ": " << classes[i];
      EXPECT_EQ(HasClass(classes[i], "red"), c.red[i]) << c.label << " #" << i;
    }
  }

  // Notes: the framing error and the lost device red, the rest plain.
  EXPECT_TRUE(HasClass(ClassesOf(texts, "framing error").at(0), "red"));
  // at(0) throws when the text is missing, which gtest reports as a failed test; [0] on an empty
  // vector would be undefined.
  EXPECT_TRUE(HasClass(ClassesOf(texts, "COM1 device gone").at(0), "red"));
  EXPECT_FALSE(HasClass(ClassesOf(texts, "COM1 device back").at(0), "red"));
  EXPECT_EQ(ClassesOf(texts, "the bridge ended with status 0").size(), 1u);

  // Reply waits, from the end of the message (8 bytes: 8.333 ms) to the
  // end of the reply's CR (3 bytes: 3.125 ms): F00166N 3.043125 - 2.008333;
  // X 44.306125 - 44.302083; AN, in red, 46.903125 - 46.008333.
  EXPECT_EQ(ClassesOf(texts, "1.035 s"), (std::vector<std::string>{"w"}));
  // 4.042 ms is rounded to 4 ms and 894.792 ms to 895 ms, while the 1.034792 s above keeps three
  // decimals. Comparing whole lists also makes sure that no second wait carries the same text.
  EXPECT_EQ(ClassesOf(texts, "4 ms"), (std::vector<std::string>{"w"}));
  EXPECT_EQ(ClassesOf(texts, "895 ms"), (std::vector<std::string>{"w red"}));

  // The one quiet stretch, 3.1 s to 44.3 s; CTS up once, DTR low once.
  EXPECT_EQ(ClassesOf(texts, "... 41.2 s ...").size(), 1u);
  // Shorter pauses, such as the second between the device's going and coming back, must not be
  // drawn as gaps.
  EXPECT_EQ(Count(svg, "class=\"gap\""), 1u);
  EXPECT_EQ(Count(svg, "<rect class=\"cts\""), 2u);  // the span and the legend's
  // This rectangle stands for DTR being low, here from 2.009 to 3.1 s, whereas the cts one stands
  // for the line being up.
  EXPECT_EQ(Count(svg, "<rect class=\"dtr\""), 2u);
}

TEST(TimelinePicture, WindowKeepsLineStatesAndLeavesTheRestOut) {
  record::TimelineOptions options;
  // Option times are in microseconds, so the window runs from 40 s to 46.5 s.
  options.from = 40000000;
  options.to = 46500000;
  std::string svg = Render(PioneerLog(), options);
  ExpectWellFormed(svg);
  std::vector<timelinetest::Text> texts = Texts(svg);
  EXPECT_TRUE(ClassesOf(texts, "F00166N").empty());
  // AN is sent at 46.9, past the end of the window, though the F00154R it answers lies inside.
  EXPECT_TRUE(ClassesOf(texts, "AN").empty());
  EXPECT_EQ(ClassesOf(texts, "X").size(), 1u);
  EXPECT_EQ(ClassesOf(texts, "F00154R").size(), 1u);
  EXPECT_EQ(ClassesOf(texts, "from 40.000 s to 46.500 s").size(), 1u);
  // Cut at the window's start, the quiet stretch is down to 40 to 44.3 s, and 4.3 s is not drawn
  // as a gap.
  EXPECT_EQ(Count(svg, "class=\"gap\""), 0u);
  EXPECT_EQ(Count(svg, "<rect class=\"cts\""), 2u) << "CTS went up before the window and stays up in it";
}

TEST(TimelinePicture, EmptyWindowAndEmptyLog) {
  record::TimelineOptions options;
  // 1000 s, long after the last event at 50.1 s. The second log has a header and no events at all,
  // which must draw as well.
  options.from = 1000000000;
  std::string svg = Render(PioneerLog(), options);
  ExpectWellFormed(svg);
  EXPECT_EQ(ClassesOf(Texts(svg), "nothing crossed the cables here").size(), 1u);
  std::string empty = Render(LogBuilder({"SONY"}).Text());
  ExpectWellFormed(empty);
  EXPECT_EQ(ClassesOf(Texts(empty), "no board message was answered").size(), 1u);
}

TEST(TimelinePicture, TextIsEscaped) {
  LogBuilder b({"PHILIPS"});
  // Of the three CRs the last is the closing one and is left out of the label; the two before it
  // show in hex.
  b.Send(1.0, kFromBoard, "<&>\"\r").Send(1.1, kToBoard, "A1\r\r\r");
  std::string svg = Render(b.Text());
  ExpectWellFormed(svg);
  std::vector<timelinetest::Text> texts = Texts(svg);
  // Texts leaves entities as they stand, so the escaped form is what to look for.
  EXPECT_EQ(ClassesOf(texts, "&lt;&amp;&gt;&quot;").size(), 1u);
  EXPECT_EQ(ClassesOf(texts, "A1\u27E80D\u27E9\u27E80D\u27E9").size(), 1u) << "a Philips reply with its two extra CRs";
}

// Sony failures (NAK and the rest) and the resend byte by byte.
TEST(TimelinePicture, SonyResendByteByByte) {
  LogBuilder b({"SONY"});
  b.Send(1.0, kFromBoard, "F00166R\r");
  std::string command = "C166@";
  for (int round = 0; round < 2; ++round) {
    // The rounds start at 1.01 and 1.51. Five characters at 6 ms take 30 ms, so the closing
    // answers come at 1.24 and 1.74, the first round's ahead of the resend.
    double t = 1.01 + round * 0.5;
    for (char c : command) {
      // The player answers 0A between two characters, so the command reaches the log as five
      // separate bursts with a label apiece.
      b.Send(t, kToPlayer, std::string(1, c)).Send(t + 0.003, kFromPlayer, "\x0A");
      t += 0.006;
    }
    b.Send(t + 0.2, kFromPlayer, round == 0 ? "\x0B" : "\x01");
  }
  std::vector<timelinetest::Text> texts = Texts(Render(b.Text()));
  std::vector<std::string> c_classes = ClassesOf(texts, "C");
  // One C per round. The second is red although its burst is a single byte, so a resend has to be
  // recognised across bursts.
  ASSERT_EQ(c_classes.size(), 2u);
  EXPECT_FALSE(HasClass(c_classes[0], "red"));
  EXPECT_TRUE(HasClass(c_classes[1], "red"));
  // C166@ holds two 6s and is sent twice.
  EXPECT_EQ(ClassesOf(texts, "6").size(), 4u);
  EXPECT_TRUE(HasClass(ClassesOf(texts, "\u27E80B\u27E9").at(0), "red"));
  EXPECT_FALSE(HasClass(ClassesOf(texts, "\u27E801\u27E9").at(0), "red"));
  EXPECT_FALSE(HasClass(ClassesOf(texts, "\u27E80A\u27E9").at(0), "red"));
}

// The reply waits agree with the simulator's own count of the longest one,
// for every player kind.
TEST(TimelineExchanges, LongestWaitAgreesWithTheSummary) {
  for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
    std::string summary;
    record::WireLog log = timelinetest::SimLog({kind, "DEBUG"}, &summary);
    std::vector<record::Exchange> exchanges = record::BoardExchanges(log);
    const record::Exchange* longest = nullptr;
    for (const record::Exchange& x : exchanges) {
      // The strict comparison keeps the earliest of equal waits. Messages without a reply are
      // passed over.
      if (x.answered && (!longest || x.Wait() > longest->Wait())) longest = &x;
    }
    // Ends the test if nothing was answered, since `longest` is dereferenced next.
    ASSERT_NE(longest, nullptr) << kind;
    char expected[128];
    // Builds the start of the summary's line from the log alone. The message loses its last byte,
    // the CR, and the microseconds are divided down to seconds with three decimals, so both sides
    // have to round alike.
    std::snprintf(expected, sizeof expected, "longest board message to reply: %.3f s (\"%s\" sent at %.3f s",
                  static_cast<double>(longest->Wait()) / 1e6,
                  longest->message.substr(0, longest->message.size() - 1).c_str(),
                  static_cast<double>(longest->sent) / 1e6);
    EXPECT_NE(summary.find(expected), std::string::npos) << kind << ": " << expected << "\n" << summary;
  }
}

using TimelineRun = testing::CapturedRun;

// Callers give the arguments without a program name; it is put in front here, as argv[0].
TimelineRun RunTimeline(std::vector<std::string> args) {
  args.insert(args.begin(), "vantor-timeline");
  return testing::RunCaptured(record::TimelineMain, args);
}

TEST(TimelineCommand, WritesThePicture) {
  std::string log = TempPath("cmd.log"), svg = TempPath("cmd.svg");
  WriteAll(log, PioneerLog());
  TimelineRun to_file = RunTimeline({log, "-o", svg, "--from", "40"});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  std::string picture = ReadAll(svg);
  // "--from 40" in seconds is 40000000 in the options, and no --to means up to the end of the log.
  // The comparison is byte for byte, so nothing in a picture may depend on the time of drawing or
  // the log's path.
  EXPECT_EQ(picture, Render(PioneerLog(), {40000000, std::nullopt}));
  TimelineRun to_out = RunTimeline({log});
  EXPECT_EQ(to_out.status, 0) << to_out.err;
  EXPECT_EQ(to_out.out, Render(PioneerLog()));
  std::remove(log.c_str());
  std::remove(svg.c_str());
}

TEST(TimelineCommand, BadInputIsNamed) {
  std::string log = TempPath("bad.log"), good = TempPath("good.log");
  WriteAll(log, "# program: vantor-sim 0.10.0\n1.000000 board>bridge  58 0D |X.|\nnot a line\n");
  WriteAll(good, PioneerLog());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "give the wire log to draw"},
      {{good, good}, "one wire log at a time"},
      {{"--from", "soon", good}, "--from takes seconds from 0 on, not 'soon'"},
      {{"--to", "-1", good}, "--to takes seconds from 0 on, not '-1'"},
      {{"--from", "5", "--to", "2", good}, "--from comes after --to"},
      {{"--colour", good}, "unknown option '--colour'"},
      {{good, "-o"}, "option '-o' needs a value"},
      {{TempPath("absent.log")}, "absent.log: No such file or directory"},
      {{log}, log + ":3: "},
      {{good, "-o", "/nonexistent-dir/x.svg"}, "cannot write '/nonexistent-dir/x.svg': No such file or directory"},
  };
  // For each case the status is 2, the message is on the error stream and standard output stays
  // empty, so a redirected picture is never half written.
  for (const Case& c : cases) {
    TimelineRun run = RunTimeline(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << c.message;
  }
  std::remove(log.c_str());
  std::remove(good.c_str());
}

TEST(SimTimeline, DrawsTheSessionAtTheEnd) {
  std::string svg = TempPath("sim.svg");
  testing::SimRun run = testing::RunSim({"--quiet", "--timeline", svg, "PIONEER", "DEBUG"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string picture = ReadAll(svg);
  ExpectWellFormed(picture);
  std::vector<timelinetest::Text> texts = Texts(picture);
  for (const char* label : {"X", "A0", "F00166R", "00166SE", "R", "PL", "U", "ST"}) {
    EXPECT_FALSE(ClassesOf(texts, label).empty()) << label;
  }
  // The program's name from the log's header is shown in the picture.
  EXPECT_NE(picture.find("vantor-sim " ), std::string::npos);
  std::remove(svg.c_str());

  // The path has to be tried before the session starts: a run prints its summary even with
  // --quiet, so empty output shows that there was none.
  testing::SimRun bad = testing::RunSim({"--quiet", "--timeline", "/nonexistent-dir/x.svg", "PIONEER"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("cannot write the timeline '/nonexistent-dir/x.svg': No such file or directory"),
            std::string::npos)
      << bad.err;
  EXPECT_EQ(bad.out, "") << "nothing ran";
}

// The transcript of the default session of every kind: a line for every
// board message, with its bytes, its meaning, its reply and the wait, then
// the summary and the findings.
TEST(TimelineTranscript, EveryBoardMessageWithItsReplyAndWait) {
  for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
    record::WireLog log = timelinetest::SimLog({kind, "DEBUG"});
    std::string text = record::RenderTranscript(log);
    std::vector<std::string> lines;
    // `end` is set in the loop's condition; text after the last newline would be dropped.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    // `line` moves forward through the whole log and is not set back, so the transcript must list
    // the messages in the order BoardExchanges gives them.
    size_t line = 0, answered = 0;
    for (const record::Exchange& x : record::BoardExchanges(log)) {
      char time[32];
      std::snprintf(time, sizeof time, "%10.3f  ", static_cast<double>(x.sent) / 1e6);
      // The start of the expected line: time, label and meaning, two spaces apart. The search
      // below accepts it at the beginning of a line alone.
      std::string head = time + record::PlainLabel(x.message) + "  " +
                         record::DescribeBurst(kFromBoard, record::PlayerKindOf(log.header), x.message);
      while (line < lines.size() && lines[line].rfind(head, 0) != 0) ++line;
      ASSERT_LT(line, lines.size()) << kind << ": no line for " << head << "\n" << text;
      if (x.answered) {
        ++answered;
        std::string tail = "\u2192 " + record::PlainLabel(x.reply) + "  " + record::FormatWait(x.Wait());
        // Compares the end of the line with the tail. std::min keeps the subtraction from wrapping
        // round when the line is shorter than the tail.
        EXPECT_EQ(lines[line].substr(lines[line].size() - std::min(tail.size(), lines[line].size())), tail)
            << kind << ": " << lines[line];
      }
    }
    // Without a lower bound a log with no exchanges would pass the loop above unchecked.
    EXPECT_GT(answered, 40u) << kind;
    EXPECT_NE(text.find("\nsummary:\n  program: vantor-sim"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfindings: none\n"), std::string::npos) << text;
  }
}

// The first lines of a Pioneer session, as a reader of the log sees them.
TEST(TimelineTranscript, PioneerSessionReads) {
  // A log with no header values and no events must still give a transcript with its findings
  // section.
  std::string text = record::RenderTranscript(record::WireLog());
  EXPECT_NE(text.find("findings:"), std::string::npos);
  LogBuilder b({"PIONEER"});
  b.Line(1.0, kFromBoard, "CTS", true);
  b.Send(2.0, kToPlayer, "CL\r").Send(2.01, kFromPlayer, "R\r");
  b.Send(4.022, kFromBoard, "F00166R\r").Send(4.03, kToPlayer, "00166SE\r").Send(6.16, kFromPlayer, "R\r");
  // The wait runs from the end of the message, 4.022 + 0.008333, to the end of this reply, 6.162 +
  // 0.003125: 2.134792, shown as 2.135 s.
  b.Send(6.162, kToBoard, "A0\r");
  b.Send(7.0, kFromBoard, "F00154N\r").Send(7.01, kToPlayer, "00154SE\r").Send(7.5, kFromPlayer, "E04\r");
  // The stray 07 after the CR makes this answer garbled, so the search stays without a reply to
  // the board.
  b.Send(7.51, kToPlayer, "00154SE\r").Send(7.9, kFromPlayer, "R\r\x07");
  b.Key(9.0);
  record::WireLog log = b.Log();
  text = record::RenderTranscript(log);
  // What crosses before the first board message is gathered in one start-up line.
  EXPECT_NE(text.find("     1.000  start-up  [CTS on]  \u2192 CL  \u2190 R\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     4.022  F00166R  search frame 166  \u2192 00166SE  [disc frame 166]  \u2190 R  \u2192 A0  "
                      "2.135 s\n"),
            std::string::npos)
      << text;
  // The disc is shown going from 166, where the search before this one left it, to 154.
  EXPECT_NE(text.find("\u2192 00154SE  [disc frame 166 \u2192 154]  \u2190 E04  resent:  \u2192 00154SE  "
                      "\u2190 R\u27E80D\u27E9\u27E807\u27E9  [garbled]  (no reply)"),
            std::string::npos)
      << "a resend marked; a control byte never reaches the terminal raw\n" << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_NE(text.find("     9.000  shut-down"), std::string::npos) << text;
}

// What happened to each board message, in the transcript and the picture:
// an X that got no reply is not said to be answered; an answer garbled on
// the way (P for R) is marked where it came, and its message has no reply.
TEST(TimelineTranscript, SaysWhatHappenedToEachMessage) {
  LogBuilder b({"PIONEER"});
  // This X comes before the bridge has sent CL to the player, so it is put down to starting up and
  // not as a missing reply.
  b.Line(1.0, kFromBoard, "CTS", true).Send(1.2, kFromBoard, "X\r");
  b.Send(2.0, kToPlayer, "CL\r").Send(2.01, kFromPlayer, "R\r");
  // X ends at 4.002083 and A0 at 4.006125, hence the 4 ms below.
  b.Send(4.0, kFromBoard, "X\r").Send(4.003, kToBoard, "A0\r");
  b.Send(5.0, kFromBoard, "F00154R\r").Send(5.01, kToPlayer, "00154SE\r").Send(5.5, kFromPlayer, "P\r");
  b.Send(12.0, kFromBoard, "X\r").Key(13.0);
  record::WireLog log = b.Log();
  std::string text = record::RenderTranscript(log);
  for (const char* line : {"     1.200  X  sync  (the bridge is starting up)\n",
                           "     4.000  X  sync  \u2192 A0  4 ms\n",
                           "     5.000  F00154R  search frame 154  \u2192 00154SE  [disc frame 154]  "
                           "\u2190 P  [garbled]  (no reply)\n",
                           "    12.000  X  sync  (no reply)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("answered"), std::string::npos) << text;
  std::vector<timelinetest::Text> texts = Texts(record::RenderTimeline(log));
  ASSERT_EQ(ClassesOf(texts, "P").size(), 1u);
  EXPECT_TRUE(HasClass(ClassesOf(texts, "P")[0], "red"));
  EXPECT_FALSE(HasClass(ClassesOf(texts, "R")[0], "red"));
  // Each of the three X has its meaning beside it, whether or not it got a reply.
  EXPECT_EQ(ClassesOf(texts, "sync").size(), 3u);
  // The garbled P alone counts as red; the two X without a reply add no mark.
  EXPECT_EQ(ClassesOf(texts, "red marks (1)").size(), 1u) << "the garbled answer on the overview";
}

// Bursts that start with padding or line ends keep their meanings in the
// picture and the transcript, and the overview counts them.
TEST(TimelinePicture, BurstsStartingWithPaddingOrLineEnds) {
  // The first case gives its length, 10, because the string starts with NUL bytes, at which a
  // plain literal would end.
  struct Case {
    Direction direction;
    std::string bytes;
    const char* meaning;
  } cases[] = {
      {kFromBoard, std::string("\0\0F00166R\r", 10), "search frame 166"},
      {kFromBoard, "\r\nU\r", "attract start"},
      {kFromBoard, "\n*\r", "still (*)"},
      {kToPlayer, "\r00154SE\r", "search frame 154"},
      {kFromPlayer, "\r\nE04\r", "failure: error 04"},
  };
  LogBuilder b({"PIONEER"});
  double t = 1.0;
  // t grows before it is used, so the bursts start at 2, 3, 4, 5 and 6 s, far enough apart to stay
  // separate.
  for (const Case& c : cases) b.Send(t += 1.0, c.direction, c.bytes);
  record::WireLog log = b.Key(t + 1.0).Log();
  std::vector<timelinetest::Text> texts = Texts(record::RenderTimeline(log));
  std::string transcript = record::RenderTranscript(log);
  for (const Case& c : cases) {
    std::vector<std::string> classes = ClassesOf(texts, c.meaning);
    // The whole list is compared: the meaning occurs once, with the plain class, even for the
    // player's failure.
    EXPECT_EQ(classes, std::vector<std::string>{"m"}) << c.meaning;
    if (c.direction == kFromBoard) {
      EXPECT_NE(transcript.find(c.meaning), std::string::npos) << c.meaning << transcript;
    }
  }
  // Three of the five cases come from the board.
  EXPECT_NE(record::RenderOverview(log).find("board \u2192 bridge (3)"), std::string::npos);
}

TEST(TimelineCommand, RefusesToWriteSvgIntoATerminal) {
  // A pseudo-terminal stands in for the user's. The slave can be opened after grantpt and
  // unlockpt, and O_NOCTTY keeps it from becoming the test's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The stream takes over the slave's descriptor, so closing `terminal` at the end closes both.
  std::FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  std::string log = TempPath("tty.log");
  WriteAll(log, PioneerLog());
  std::string err_path = TempPath("tty.err");
  std::FILE* err = std::fopen(err_path.c_str(), "w");
  std::vector<std::string> args = {"vantor-timeline", log};
  std::vector<char*> argv;
  // argv points into the strings of `args`, so it has to be rebuilt whenever `args` is replaced,
  // as it is for the second call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(record::TimelineMain(2, argv.data(), terminal, err), 2);
  // Closed before it is read back, so that what is still buffered reaches the file.
  std::fclose(err);
  EXPECT_NE(ReadAll(err_path).find("not for a terminal: give -o FILE.svg or -o FILE.html, --text"),
            std::string::npos)
      << ReadAll(err_path);
  // Nothing reached the terminal; --text is for it.
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[256];
  // The master was made non-blocking just above; otherwise a read with nothing to fetch would hang
  // the test. Here it returns -1.
  EXPECT_LE(read(master, buffer, sizeof buffer), 0);
  args = {"vantor-timeline", "--text", log};
  argv.clear();
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  err = std::fopen(err_path.c_str(), "w");
  // Nothing reads the master while this runs, so the transcript must be short enough for the
  // terminal's own buffer.
  EXPECT_EQ(record::TimelineMain(3, argv.data(), terminal, err), 0);
  std::fclose(err);
  // Read while the slave is still open; one byte is enough to show that the transcript arrived.
  EXPECT_GT(read(master, buffer, sizeof buffer), 0) << "the transcript on the terminal";
  std::fclose(terminal);
  close(master);
  std::remove(log.c_str());
  std::remove(err_path.c_str());
}

TEST(TimelineCommand, WritesThePageTheTranscriptAndTheOverview) {
  std::string log = TempPath("views.log"), html = TempPath("views.html");
  WriteAll(log, PioneerLog());
  record::WireLog wire;
  std::string error;
  // The same text read directly gives the log against which the command's output is compared.
  ASSERT_TRUE(record::ReadWireLog(PioneerLog(), "fixture", &wire, &error)) << error;
  TimelineRun page = RunTimeline({log, "-o", html});
  EXPECT_EQ(page.status, 0) << page.err;
  std::string text = ReadAll(html);
  EXPECT_EQ(text.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(Count(text, "<script"), 1u) << "its own script alone";
  EXPECT_EQ(text.find("src="), std::string::npos) << "nothing from outside the file";
  EXPECT_EQ(text.find("http://"), text.find("http://www.w3.org/2000/svg")) << "no address but the SVG namespace";
  EXPECT_EQ(RunTimeline({log, "--text"}).out, record::RenderTranscript(wire));
  TimelineRun overview = RunTimeline({log, "--overview"});
  EXPECT_EQ(overview.out, record::RenderOverview(wire));
  ExpectWellFormed(overview.out);
  // The two views exclude each other on one command line.
  EXPECT_EQ(RunTimeline({log, "--text", "--overview"}).status, 2);
  std::remove(log.c_str());
  std::remove(html.c_str());
}

// The overview of an hour of every kind, and of a day, fits one screen.
TEST(TimelineOverview, AnHourOrADayFitsOneScreen) {
  for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
    record::WireLog log = timelinetest::SimLog({"--seconds", "3600", kind, "DEBUG"});
    // The hour has to come first: the second pass replaces `log` with the day made from it.
    for (int days : {0, 1}) {
      if (days) {
        // The same hour 24 times over: a day's log.
        record::WireLog day = log;
        for (int h = 1; h < 24; ++h) {
          // Reads from `log` and appends to the copy, so the vector being walked does not grow.
          // With the 23 added hours the day has 24.
          for (const record::Event& e : log.events) {
            day.events.push_back(e);
            day.events.back().time += h * 3600000000LL;
          }
        }
        // A key press copied from the hour's log would lie near the start of the day, so it is
        // dropped.
        day.key.reset();
        log = day;
      }
      std::string svg = record::RenderOverview(log);
      std::smatch size;
      // `size` refers into `svg`, which must stay unchanged while the matches are used. The ASSERT
      // guards the conversions below.
      ASSERT_TRUE(std::regex_search(svg, size, std::regex("width=\"(\\d+)\" height=\"(\\d+)\"")));
      EXPECT_LE(std::stoi(size[1]), 1600) << kind;
      EXPECT_LE(std::stoi(size[2]), 1000) << kind;
      EXPECT_LT(svg.size(), 400000u) << kind << (days ? " day" : " hour") << ": one point a pixel, not a burst";
      ExpectWellFormed(svg);
    }
  }
}

// Every byte from a log reaches the picture and the page as data.
TEST(TimelinePicture, MarkupInALogIsEscaped) {
  LogBuilder b({"SONY"});
  b.Send(1.0, kFromBoard, "</script><script>alert(1)</script>\r");
  b.Send(2.0, kFromPlayer, "<svg onload=alert(2)>");
  // A control byte, DEL, a C3 with no continuation byte after it and an FF: not valid UTF-8, so
  // copied raw they would make xmllint reject the picture.
  b.Send(3.0, kFromBoard, std::string("\x01\x7F\xC3(\xFF'\"\r", 8));
  record::WireLog log = b.Log();
  // Header fields are set after the log was read, so these bytes come to the drawing code without
  // passing through the writer.
  log.header.com1 = "<svg onload=alert(3)>";
  log.header.program = "'\"&<>";
  for (const std::string& out : {record::RenderTimeline(log), record::RenderOverview(log)}) {
    ExpectWellFormed(out);
    EXPECT_EQ(out.find("<script"), std::string::npos);
    EXPECT_EQ(out.find("<svg onload"), std::string::npos);
  }
  std::string svg = record::RenderTimeline(log);
  EXPECT_NE(svg.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(svg.find("&lt;svg onload=alert(3)&gt;"), std::string::npos);
  std::string page = record::RenderTimelineHtml(log);
  // One opening and one closing tag, the page's own: a </script> from the log left as it is would
  // end the page's script early.
  EXPECT_EQ(Count(page, "<script"), 1u);
  EXPECT_EQ(Count(page, "</script"), 1u);
  EXPECT_EQ(page.find("<svg onload"), std::string::npos);
  EXPECT_NE(page.find("&#39;&quot;&amp;&lt;&gt;"), std::string::npos) << "the header's bytes, escaped";
}

}  // namespace
}  // namespace vantor
