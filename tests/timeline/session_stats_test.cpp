// What the reading of a session makes of its log: where the start-up's
// parts end for every player kind, and which commands are resends of a
// failed one, up to the failure the bridge answers with AN.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "record/session_stats.h"
#include "tests/timeline/timeline_support.h"

namespace vantor {
namespace {

using record::Direction;
using record::Micros;
using timelinetest::LogBuilder;

constexpr Direction kFromBoard = Direction::kBoardToBridge;
constexpr Direction kToBoard = Direction::kBridgeToBoard;
constexpr Direction kToPlayer = Direction::kBridgeToPlayer;
constexpr Direction kFromPlayer = Direction::kPlayerToBridge;

Micros At(double seconds) { return static_cast<Micros>(seconds * 1e6 + 0.5); }

std::string Phases(const record::SessionStats& s) {
  std::string text;
  for (const record::Phase& p : s.phases) {
    text += p.name + " " + std::to_string(p.from) + ".." + (p.to == INT64_MAX ? "end" : std::to_string(p.to)) + "\n";
  }
  return text;
}

// Every command of a kind's power-up, each answered, then the first board
// message and what the bridge makes of it: the power-up ends with its last
// answer, and the bridge runs from its first other act.
TEST(SessionStats, ThePowerUpEndsWithItsLastCommandOrAnswer) {
  struct Case {
    const char* keyword;
    std::vector<std::string> power_up;  // the commands, in order
    std::string answer;                 // the player's answer to each
    std::string message;                // the board's first message
    std::string translation;            // the bridge's first act on it
    Direction translation_to;
  } cases[] = {
      {"PIONEER", {"CL\r", "1DS\r", "0DS\r", "3AD\r", "1VD\r", "1KL\r", "PL\r"}, "R\r", "F00166R\r", "00166SE\r",
       kToPlayer},
      {"PHILIPS",
       {"X\r\r\r", "D1\r\r\r", "D0\r\r\r", "A1\r\r\r", "B1\r\r\r", "E1\r\r\r", "I0\r\r\r", ",1\r\r\r"},
       "S\r",
       "F00166R\r",
       "F00166R\r\r\r",
       kToPlayer},
      {"PHILIPS_OLD", {"X\r\r\r", ",1\r\r\r", "I0\r\r\r", "E1\r\r\r"}, "S\r", "X\r", "A0\r\r\r", kToBoard},
      {"SONY", {"V", "P", "Q", "%", "'", "F", "H", "u"}, "\x0A", "F00166R\r", "C", kToPlayer},
  };
  for (const Case& c : cases) {
    LogBuilder b({c.keyword});
    b.Line(1.0, kFromBoard, "CTS", true);
    double t = 2.0;
    for (const std::string& command : c.power_up) {
      b.Send(t, kToPlayer, command).Send(t + 0.05, kFromPlayer, c.answer);
      t += 0.1;
    }
    double last_answer = t - 0.05;
    b.Send(4.0, kFromBoard, c.message).Send(4.01, c.translation_to, c.translation).Key(6.0);
    record::SessionStats s = record::ReadSession(b.Log());
    EXPECT_EQ(s.running, At(4.01)) << c.keyword;
    std::string expected = "start-up: waiting for the board's CTS 0.." + std::to_string(At(1.0)) + "\npower-up " +
                           std::to_string(At(1.0)) + ".." + std::to_string(At(last_answer)) + "\nshut-down " +
                           std::to_string(At(6.0)) + ".." + std::to_string(s.length) + "\n";
    EXPECT_EQ(Phases(s), expected) << c.keyword;
  }
  // A power-up that never ends, and a board that never raises CTS.
  LogBuilder silent({"PIONEER"});
  silent.Line(1.0, kFromBoard, "CTS", true).Send(2.0, kToPlayer, "CL\r").Send(7.0, kToPlayer, "CL\r").Key(9.0);
  record::SessionStats s = record::ReadSession(silent.Log());
  EXPECT_EQ(s.running, -1);
  EXPECT_EQ(Phases(s), "start-up: waiting for the board's CTS 0..1000000\n"
                       "power-up: the player never became ready 1000000..9000000\nshut-down 9000000..9000000\n");
  LogBuilder off({"PIONEER"});
  off.Send(2.0, kFromBoard, "X\r").Key(9.0);
  EXPECT_EQ(Phases(record::ReadSession(off.Log())),
            "start-up: the board never raised CTS 0..9000000\nshut-down 9000000..9000000\n");
  // No power-up at all (an older Philips): the bridge is ready at its first
  // reply; CTS on from the start: no wait for it; the player's chatter
  // before CTS: the power-up still starts with CTS.
  struct Short {
    const char* name;
    bool cts_at_start, chatter;
    const char* phases;
  } shorts[] = {
      {"no power-up", false, false, "start-up: waiting for the board's CTS 0..1000000\npower-up 1000000..2003000\n"},
      {"CTS from the start", true, false, "power-up 0..2003000\n"},
      {"chatter before CTS", false, true, "start-up: waiting for the board's CTS 0..1000000\npower-up 1000000..1000000\n"},
  };
  for (const Short& c : shorts) {
    LogBuilder b({"PHILIPS_OLD"});
    if (c.chatter) b.Send(0.5, kFromPlayer, "S\r");
    b.Line(c.cts_at_start ? 0.0 : 1.0, kFromBoard, "CTS", true);
    b.Send(2.0, kFromBoard, "X\r").Send(2.003, kToBoard, "A0\r\r\r").Key(6.0);
    EXPECT_EQ(Phases(record::ReadSession(b.Log())), std::string(c.phases) + "shut-down 6000000..6000000\n") << c.name;
  }
}

// Which of the bridge's commands repeat a failed one: each failure but the
// fourth in a row is resent (the fourth gets AN); a success starts the
// count again; once a resend or an AN is done, the same command sent
// afresh is no resend.
TEST(SessionStats, ResendsEndWithTheCommandOrWithAn) {
  struct Step {
    double time;
    Direction direction;
    std::string bytes;
    bool resend;  // for commands to the player
  };
  struct Case {
    const char* keyword;
    std::vector<Step> steps;
    size_t resends, an;
  };
  std::vector<Case> cases;
  {
    std::vector<Step> steps = {
        {1.0, kFromBoard, "F00154R\r", false}, {1.01, kToPlayer, "00154SE\r", false},
        {1.2, kFromPlayer, "E04\r", false},    {1.21, kToPlayer, "00154SE\r", true},
        {1.4, kFromPlayer, "R\r", false},      {1.41, kToBoard, "A0\r", false},
        {2.0, kFromBoard, "F00154R\r", false}, {2.01, kToPlayer, "00154SE\r", false},
        {2.2, kFromPlayer, "R\r", false},      {2.21, kToBoard, "A0\r", false},
        {3.0, kFromBoard, "F00210R\r", false}, {3.01, kToPlayer, "00210SE\r", false},
    };
    double t = 3.2;
    for (int failure = 1; failure <= 4; ++failure, t += 0.2) {
      steps.push_back({t, kFromPlayer, "E04\r", false});
      steps.push_back(failure < 4 ? Step{t + 0.01, kToPlayer, "00210SE\r", true} : Step{t + 0.01, kToBoard, "AN\r", false});
    }
    steps.push_back({5.0, kFromBoard, "F00210R\r", false});
    steps.push_back({5.01, kToPlayer, "00210SE\r", false});
    steps.push_back({5.2, kFromPlayer, "R\r", false});
    steps.push_back({5.21, kToBoard, "A0\r", false});
    // A failure, then another command first: what follows is no resend.
    steps.push_back({6.0, kFromBoard, "F00088R\r", false});
    steps.push_back({6.01, kToPlayer, "00088SE\r", false});
    steps.push_back({6.2, kFromPlayer, "E04\r", false});
    steps.push_back({6.21, kToPlayer, "ST\r", false});
    steps.push_back({6.4, kToPlayer, "00088SE\r", false});
    steps.push_back({6.6, kFromPlayer, "R\r", false});
    cases.push_back({"PIONEER", steps, 4, 1});
  }
  {
    // A Sony's command byte by byte, each acknowledged; the resend repeats
    // every byte since the last answer that was more than an ACK.
    std::vector<Step> steps;
    double t = 1.0;
    struct Round {
      const char* message;
      const char* command;
      const char* answer;
      bool resend;
    } rounds[] = {{"F00166N\r", "C166@", "\x0B", false}, {nullptr, "C166@", "\x01", true},
                  {nullptr, ":", "\x0B", false},           {nullptr, ":", "\x01", true},
                  {"F00088R\r", "C88@", "\x0B", false},   {nullptr, "C88@", "\x01", true},
                  {"F00088R\r", "C88@", "\x01", false}};
    for (const Round& r : rounds) {
      if (r.message) {
        steps.push_back({t, kFromBoard, r.message, false});
        t += 0.01;
      }
      for (char c : std::string(r.command)) {
        steps.push_back({t, kToPlayer, std::string(1, c), r.resend});
        steps.push_back({t + 0.003, kFromPlayer, "\x0A", false});
        t += 0.006;
      }
      steps.push_back({t + 0.2, kFromPlayer, r.answer, false});
      t += 0.3;
      if (r.answer[0] == '\x01') {
        steps.push_back({t, kToBoard, "A0\r", false});
        t += 0.5;
      }
    }
    cases.push_back({"SONY", steps, 3, 0});
  }
  for (const Case& c : cases) {
    LogBuilder b({c.keyword});
    b.Line(0.5, kFromBoard, "CTS", true);
    std::string expected;
    for (const Step& step : c.steps) {
      b.Send(step.time, step.direction, step.bytes);
      if (step.direction == kToPlayer) expected += step.resend ? '1' : '0';
    }
    record::WireLog log = b.Key(9.0).Log();
    record::SessionStats s = record::ReadSession(log);
    std::string resent;
    for (size_t i = 0; i < log.events.size(); ++i) {
      if (log.events[i].kind == record::Event::Kind::kBytes && log.events[i].direction == kToPlayer) {
        resent += s.resend[i] ? '1' : '0';
      }
    }
    EXPECT_EQ(resent, expected) << c.keyword;
    EXPECT_EQ(s.resends, c.resends) << c.keyword;
    EXPECT_EQ(s.an, c.an) << c.keyword;
  }
}

// Each board message with its reply: padding before a message is no part
// of it; a reply belongs to the message it follows, up to the next one,
// even when it is logged before the message's bytes would have ended (the
// bridge has the message whole, as from a pseudo-terminal).
TEST(SessionStats, EachMessageWithItsReply) {
  LogBuilder b({"PIONEER"});
  b.Send(1.0, kFromBoard, std::string("F00154R\r\0\0", 10)).Send(1.5, kToBoard, "A0\r");
  b.Send(2.0, kFromBoard, std::string("\0F00210R\r", 9)).Send(2.004, kToBoard, "A0\r");  // before its nominal end
  b.Send(3.0, kFromBoard, "F00166R\r").Send(4.0, kFromBoard, "X\r").Send(4.1, kToBoard, "A0\r");
  std::vector<record::Exchange> x = record::BoardExchanges(b.Log());
  struct Expected {
    const char* message;
    Micros sent;
    bool answered;
    Micros replied;
  } expected[] = {
      {"F00154R\r", At(1.0), true, At(1.5) + 3125},
      {"F00210R\r", At(2.0) + 1042, true, At(2.0) + 8333 + 3125},  // logged with the message's last byte
      {"F00166R\r", At(3.0), false, 0},
      {"X\r", At(4.0), true, At(4.1) + 3125},
  };
  ASSERT_EQ(x.size(), std::size(expected));
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].message, expected[i].message) << i;
    EXPECT_EQ(x[i].sent, expected[i].sent) << i;
    EXPECT_EQ(x[i].answered, expected[i].answered) << i;
    EXPECT_EQ(x[i].answered ? x[i].replied : 0, expected[i].replied) << i;
  }
}

// Replies matched by the order of the events: a reply in the same
// microsecond as its message, and the replies to two messages that came
// back to back in one burst, each to its own message, with its own end;
// the figures of a reading as a stream count them alike.
TEST(SessionStats, RepliesByTheOrderOfTheEvents) {
  const char* text =
      "# program: vantor-sim 0.10.0\n"
      "# keywords: PHILIPS_OLD\n"
      "1.000000 board>bridge  58 0D |X.|\n"
      "1.000000 bridge>board  41 30 0D 0D |A0..|\n"
      "2.000000 board>bridge  46 30 30 31 36 36 52 0D 58 0D |F00166R.X.|\n"
      "2.020000 bridge>board  41 30 0D 41 31 0D 0D |A0.A1..|\n"
      "3.000000 board>bridge  58 0D |X.|\n"
      "3.100000 bridge>board  41 30 0D |A0.|\n";
  record::WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLog(text, "fixture", &log, &error)) << error;
  std::vector<record::Exchange> x = record::BoardExchanges(log);
  struct Expected {
    const char* message;
    const char* reply;
    Micros replied;
  } expected[] = {
      {"X\r", "A0\r\r", At(1.0) + 3125},
      {"F00166R\r", "A0\r", At(2.02) + 3125},
      {"X\r", "A1\r\r", At(2.02) + 6250},
      {"X\r", "A0\r", At(3.1) + 3125},
  };
  ASSERT_EQ(x.size(), std::size(expected));
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(x[i].message, expected[i].message) << i;
    EXPECT_TRUE(x[i].answered) << i;
    EXPECT_EQ(x[i].reply, expected[i].reply) << i;
    EXPECT_EQ(x[i].replied, expected[i].replied) << i;
    EXPECT_GE(x[i].Wait(), 0) << i;
  }
  record::SessionStats streamed;
  record::SessionReader reader(log.header, log.key, &streamed, record::SessionReader::Keep::kFigures);
  for (const record::Event& e : log.events) reader.Add(e);
  reader.Finish();
  EXPECT_EQ(streamed.messages, 4u);
  EXPECT_EQ(streamed.answered, 4u);
  EXPECT_TRUE(streamed.exchanges.empty());
}

// The summary's lines: the disc from the keywords, the game from the frames
// the board asks for, the reply times by nearest rank in their units.
TEST(SessionStats, SummaryNamesDiscGameAndReplyTimes) {
  struct Case {
    std::vector<std::string> keywords;
    const char* frame;
    const char* player_line;
  } cases[] = {
      {{"PIONEER"}, "00166", "player: Pioneer at 9600 8N1; disc: Philips 1983 (PAL); game: Dragon's Lair"},
      {{"SONY", "SC"}, "00154", "player: Sony at 9600 8N1; disc: Software Corner 1991 (PAL); game: Space Ace"},
      {{"PIONEER", "NTSC_1983"}, "00088",
       "player: Pioneer at 9600 8N1; disc: Pioneer 1983 (NTSC); game: Dragon's Lair (modified ROM)"},
      {{"PHILIPS", "ntsc_1991"}, "01203", "player: Philips at 9600 8N1; disc: Pioneer 1991 (NTSC); game: not detected"},
      {{"ntsc_1983", "PIONEER"}, "00166", "player: Pioneer at 9600 8N1; disc: Pioneer 1983 (NTSC); game: Dragon's Lair"},
      {{"sc", "PHILIPS_OLD"}, "00166",
       "player: Philips (older model) at 9600 8N1; disc: Software Corner 1991 (PAL); game: Dragon's Lair"},
  };
  for (const Case& c : cases) {
    LogBuilder b(c.keywords);
    b.Settings(0.0001, 1);
    // Replies 100 ms, 200 ms ... 1 s after each message ends, and 1 s again.
    for (int i = 1; i <= 11; ++i) {
      double t = 2.0 * i, wait = 0.1 * std::min(i, 10);
      b.Send(t, kFromBoard, std::string("F") + c.frame + "R\r");
      b.Send(t + 8 * 0.001041667 + wait - 3 * 0.001041667, kToBoard, "A0\r");
    }
    std::vector<std::string> lines = record::SummaryLines(record::ReadSession(b.Log()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], c.player_line);
    EXPECT_EQ(lines[3], std::string("reply time: median 600 ms, p90 1.000 s, longest 1.000 s (F") + c.frame +
                            "R at 20.000 s)");
  }
  struct Wait {
    Micros t;
    const char* text;
  } waits[] = {{0, "0 \u00B5s"}, {999, "999 \u00B5s"}, {1000, "1 ms"}, {2135000, "2.135 s"}, {999000, "999 ms"},
               {1000000, "1.000 s"}};
  for (const Wait& w : waits) EXPECT_EQ(record::FormatWait(w.t), w.text) << w.t;
}

}  // namespace
}  // namespace vantor
