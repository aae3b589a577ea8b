// The frame on the disc as the bridge's commands to the player set it, in
// each player kind's command forms, and the overview's row that draws it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "record/disc_frames.h"
#include "record/timeline.h"
#include "tests/timeline/timeline_support.h"

namespace vantor {
namespace {

using record::DiscMove;
using record::Direction;
using timelinetest::LogBuilder;

constexpr Direction kToPlayer = Direction::kBridgeToPlayer;
constexpr Direction kFromPlayer = Direction::kPlayerToBridge;
constexpr Direction kFromBoard = Direction::kBoardToBridge;
constexpr Direction kToBoard = Direction::kBridgeToBoard;

// A move as a test writes it: S a search, P play, H still or stop; from -1
// before the first search.
struct Move {
  char kind;
  double seconds, from, frame;
};

std::vector<Move> MovesOf(const record::WireLog& log) {
  record::DiscFrames disc(record::PlayerKindOf(log.header), record::DiscOf(log.header).fps);
  std::vector<Move> moves;
  for (const record::Event& e : log.events) {
    disc.Add(e, [&](const DiscMove& m) {
      char kind = m.kind == DiscMove::Kind::kSearch ? 'S' : m.kind == DiscMove::Kind::kPlay ? 'P' : 'H';
      moves.push_back({kind, static_cast<double>(m.time) / 1e6, m.from, m.frame});
    });
  }
  return moves;
}

void ExpectMoves(const std::vector<Move>& expected, const std::vector<Move>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("move " + std::to_string(i));
    EXPECT_EQ(expected[i].kind, actual[i].kind);
    EXPECT_NEAR(expected[i].seconds, actual[i].seconds, 1e-6);
    EXPECT_NEAR(expected[i].from, actual[i].from, 1e-6);
    EXPECT_NEAR(expected[i].frame, actual[i].frame, 1e-6);
  }
}

// Each byte of `bytes` a burst of its own, 10 ms apart, as a Sony gets them.
void SonyBytes(LogBuilder& b, double seconds, const std::string& bytes) {
  for (char c : bytes) {
    b.Send(seconds, kToPlayer, std::string(1, c)).Send(seconds + 0.004, kFromPlayer, "\x0A");
    seconds += 0.01;
  }
}

struct Case {
  const char* name;
  std::vector<std::string> keywords;
  std::function<void(LogBuilder&)> session;
  std::vector<Move> moves;
};

// Sessions in brief: the power-up's commands move no known frame; each
// search is a step at its command; play runs at the edition's rate.
const Case kCases[] = {
    {"Pioneer, a PAL disc: search, play, still, a line split over two bursts, a stop in a line",
     {"PIONEER", "DEBUG"},
     [](LogBuilder& b) {
       b.Send(1.0, kToPlayer, "PL\r").Send(1.2, kFromPlayer, "R\r");
       b.Send(2.0, kToPlayer, "00166SE\r").Send(2.9, kFromPlayer, "R\r");
       b.Send(3.0, kToPlayer, "PL\r").Send(3.02, kFromPlayer, "R\r");
       b.Send(5.0, kToPlayer, "ST\r").Send(5.02, kFromPlayer, "R\r");
       b.Send(6.0, kToPlayer, "012").Send(6.5, kToPlayer, "03SE\r").Send(6.9, kFromPlayer, "R\r");
       b.Send(7.0, kToPlayer, "PL\r").Send(7.02, kFromPlayer, "R\r");
       b.Send(9.0, kToPlayer, "0KLRJ\r");
     },
     {{'S', 2.0, -1, 166}, {'P', 3.0, 166, 166}, {'H', 5.0, 216, 216}, {'S', 6.5, 216, 1203},
      {'P', 7.0, 1203, 1203}, {'H', 9.0, 1253, 1253}}},
    {"Sony, an NTSC disc: 'C' digits '@' a byte at a time or in one burst, play, still, stop",
     {"SONY", "NTSC_1991"},
     [](LogBuilder& b) {
       SonyBytes(b, 1.0, ":");
       SonyBytes(b, 2.0, "C166@");
       b.Send(2.2, kFromPlayer, "\x01");
       SonyBytes(b, 2.3, ":");
       SonyBytes(b, 4.3, "O");
       b.Send(5.0, kToPlayer, "C1203@").Send(5.4, kFromPlayer, "\x01");
       SonyBytes(b, 6.0, ":");
       SonyBytes(b, 7.0, "?");
       SonyBytes(b, 8.0, "9@");  // digits without a 'C' enter nothing
     },
     {{'S', 2.04, -1, 166}, {'P', 2.3, 166, 166}, {'H', 4.3, 166 + 2 * 29.97, 166 + 2 * 29.97},
      {'S', 5.0, 166 + 2 * 29.97, 1203}, {'P', 6.0, 1203, 1203}, {'H', 7.0, 1203 + 29.97, 1203 + 29.97}}},
    {"Philips: a search and still, a search-and-play that plays from the player's A1, still, play, stop",
     {"PHILIPS"},
     [](LogBuilder& b) {
       b.Send(1.0, kToPlayer, "X\r\r\r").Send(1.1, kToPlayer, ",1\r\r\r").Send(1.5, kFromPlayer, "S\r");
       b.Send(2.0, kToPlayer, "F00166R\r\r\r").Send(2.2, kFromPlayer, "A0\r");
       b.Send(3.0, kToPlayer, "A0\r\r\rB0\r\r\rF01203N\r\r\r").Send(3.5, kFromPlayer, "A1\r");
       b.Send(5.5, kToPlayer, "*\r\r\r");
       b.Send(6.0, kToPlayer, "N\r\r\r");
       b.Send(7.0, kToPlayer, "I1\r\r\r").Send(7.2, kToPlayer, ",0\r\r\r");
     },
     {{'S', 2.0, -1, 166}, {'S', 3.0, 166, 1203}, {'P', 3.5, 1203, 1203}, {'H', 5.5, 1253, 1253},
      {'P', 6.0, 1253, 1253}, {'H', 7.2, 1283, 1283}}},
    {"older Philips, the Software Corner disc: a failed search-and-play, resent, plays from its A1",
     {"PHILIPS_OLD", "SC"},
     [](LogBuilder& b) {
       b.Send(2.0, kToPlayer, "F00500N\r\r\r").Send(2.5, kFromPlayer, "AN\r");
       b.Send(2.6, kToPlayer, "F00500N\r\r\r").Send(3.0, kFromPlayer, "A1\r");
       b.Send(4.0, kToPlayer, "*\r\r\r");
     },
     {{'S', 2.0, -1, 500}, {'S', 2.6, 500, 500}, {'P', 3.0, 500, 500}, {'H', 4.0, 525, 525}}},
    {"Pioneer: a disc that plays on stops at the end of its side (54000 frames), between commands",
     {"PIONEER"},
     [](LogBuilder& b) {
       b.Send(2.0, kToPlayer, "53990SE\r").Send(2.5, kFromPlayer, "R\r");
       b.Send(3.0, kToPlayer, "PL\r").Send(3.02, kFromPlayer, "R\r");
       b.Send(9.0, kToPlayer, "ST\r");
     },
     {{'S', 2.0, -1, 53990}, {'P', 3.0, 53990, 53990}, {'H', 3.4, 54000, 54000}}},
};

TEST(DiscFrames, EachPlayerKindsCommandsMoveTheDisc) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LogBuilder b(c.keywords);
    c.session(b);
    ExpectMoves(c.moves, MovesOf(b.Log()));
  }
}

// The board's traffic alone, and player commands without a kind to read them by.
TEST(DiscFrames, WithoutCommandsToReadTheRowIsEmptyAndSaysWhy) {
  struct Empty {
    std::vector<std::string> keywords;
    bool player_bytes;
    const char* says;
  };
  for (const Empty& c : {Empty{{"PIONEER"}, false, "no search of the disc in the log"},
                         Empty{{"DEBUG"}, true, "no player kind among the log's keywords"}}) {
    SCOPED_TRACE(c.says);
    LogBuilder b(c.keywords);
    b.Send(2.0, kFromBoard, "F00166R\r").Send(2.01, kToBoard, "A0\r");
    if (c.player_bytes) b.Send(2.005, kToPlayer, "00166SE\r");
    record::WireLog log = b.Log();
    EXPECT_TRUE(MovesOf(log).empty());
    std::string overview = record::RenderOverview(log);
    EXPECT_NE(overview.find(c.says), std::string::npos);
    EXPECT_NE(overview.find("(0 searches;"), std::string::npos);
    EXPECT_EQ(overview.find("class=\"disc\""), std::string::npos);
    EXPECT_EQ(record::RenderTranscript(log).find("[disc frame"), std::string::npos);
  }
}

// The row's line as the points it passes through, in session seconds and
// frames, read back through the row's own axes: x from the time axis's
// ends, y from the row's frame labels.
struct Point {
  double seconds, frame;
};
std::vector<Point> RowPoints(const std::string& svg, double session_seconds) {
  size_t row = svg.find("frame on the disc"), chart = svg.find("reply time of each board message");
  EXPECT_NE(row, std::string::npos);
  EXPECT_NE(chart, std::string::npos);
  std::string part = svg.substr(row, chart - row);
  std::map<double, double> frame_at_y;
  static const std::regex label("<text class=\"t\" x=\"\\d+\" y=\"([\\d.]+)\">(\\d+)</text>");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), label); it != std::sregex_iterator(); ++it) {
    frame_at_y[std::stod((*it)[1]) - 4] = std::stod((*it)[2]);
  }
  EXPECT_GE(frame_at_y.size(), 2u);
  auto [y0, f0] = *frame_at_y.begin();
  auto [y1, f1] = *frame_at_y.rbegin();
  std::smatch path;
  EXPECT_TRUE(std::regex_search(part, path, std::regex("<path class=\"disc\"[^>]* d=\"([^\"]*)\"")));
  std::vector<Point> points;
  double x = 0;
  static const std::regex step("([MLV])([\\d.]+)(?:,([\\d.]+))?");
  std::string d = path[1];
  for (auto it = std::sregex_iterator(d.begin(), d.end(), step); it != std::sregex_iterator(); ++it) {
    double y = std::stod((*it)[(*it)[1] == "V" ? 2 : 3]);
    if ((*it)[1] != "V") x = std::stod((*it)[2]);
    // The time axis runs from x 190 (0 s) to 1560 (the session's end) in a 1600-pixel overview.
    points.push_back({(x - 190) / (1560 - 190) * session_seconds, f0 + (y - y0) / (y1 - y0) * (f1 - f0)});
  }
  return points;
}

void ExpectPoints(const std::vector<Point>& expected, const std::vector<Point>& actual, double seconds_a_pixel,
                  double frames_a_pixel) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_NEAR(expected[i].seconds, actual[i].seconds, seconds_a_pixel);
    EXPECT_NEAR(expected[i].frame, actual[i].frame, frames_a_pixel);
  }
}

// A Pioneer session drawn: flat while still, a slope while playing, a
// step at each search, a dot at each target.
TEST(DiscFrames, TheOverviewRowGoesThroughTheFramesOfTheSession) {
  LogBuilder b({"PIONEER"});
  kCases[0].session(b);
  b.Key(10.0);
  std::string svg = record::RenderOverview(b.Log());
  // 1370 pixels for 10 s; the labels of 0 to 1500 frames over 120 pixels.
  double s = 10.0 / 1370, f = 1500.0 / 120;
  ExpectPoints({{2.0, 166}, {3.0, 166}, {5.0, 216}, {6.5, 216}, {6.5, 1203}, {7.0, 1203}, {9.0, 1253}, {10.0, 1253}},
               RowPoints(svg, 10.0), s, f);
  EXPECT_NE(svg.find("(2 searches; play at 25 frames/s)"), std::string::npos);
  std::smatch dots;
  ASSERT_TRUE(std::regex_search(svg, dots, std::regex("<path class=\"dot\" stroke=\"#00796b\"[^>]* d=\"([^\"]*)\"")));
  std::string d = dots[1];
  EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 2) << d;
}

// A log of the Linux program, several commands to a burst: the search and
// its play at 2.326 s, the stop at the key.
TEST(DiscFrames, TheLinuxProgramsLogIsReadAsTheSimulatorsIs) {
  record::WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLogFile(VANTOR_SOURCE_DIR "/tests/replay/pioneer-host.wire", &log, &error)) << error;
  double end = 4.043363, held = 166 + (end - 2.326361) * 25;
  ExpectMoves({{'S', 2.326361, -1, 166}, {'P', 2.326361, 166, 166}, {'H', end, held, held}}, MovesOf(log));
  EXPECT_NE(record::RenderTranscript(log).find("00166SE\xE2\x9F\xA8" "0D\xE2\x9F\xA9PL  [disc frame 166]"),
            std::string::npos);
}

}  // namespace
}  // namespace vantor
