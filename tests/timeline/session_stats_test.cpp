// What the reading of a session makes of its log: where the start-up's
// parts end for every player kind, and which commands are resends of a
// failed one, up to the failure the bridge answers with AN.
#include <gtest/gtest.h>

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
    cases.push_back({"PIONEER", steps, 4, 1});
  }
  {
    // A Sony's command byte by byte, each acknowledged; the resend repeats
    // every byte since the last answer that was more than an ACK.
    std::vector<Step> steps = {{1.0, kFromBoard, "F00166R\r", false}};
    double t = 1.01;
    for (int round = 0; round < 3; ++round) {
      for (char c : std::string("C166@")) {
        steps.push_back({t, kToPlayer, std::string(1, c), round == 1});
        steps.push_back({t + 0.003, kFromPlayer, "\x0A", false});
        t += 0.006;
      }
      steps.push_back({t + 0.2, kFromPlayer, round == 0 ? "\x0B" : "\x01", false});
      t += 0.3;
      if (round == 1) {
        steps.push_back({t, kToBoard, "A0\r", false});
        steps.push_back({t + 0.5, kFromBoard, "F00166R\r", false});
        t += 0.51;
      }
    }
    cases.push_back({"SONY", steps, 1, 0});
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

}  // namespace
}  // namespace vantor
