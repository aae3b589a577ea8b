// The scenario language: what each step reads as, and the bad lines with
// what is wrong with them.
#include "sim/scenario.h"

#include <gtest/gtest.h>

namespace vantor::testing {
namespace {

using sim::Step;

TEST(ScenarioParse, ReadsEveryStep) {
  const char* text =
      "# a comment\n"
      "\n"
      "wait 2.5\n"
      "cts on\n"
      "send F00166R\\x00 # kept: send takes the rest of the line\n"
      "expect A0 within 10   # a trailing comment\n"
      "expect-none\n"
      "expect-none for 3\n"
      "player fail-every 4\n"
      "player garble 12.5\r\n"
      "key\n"
      "expect-exit 1 within 20\n"
      "sync\n"
      "attract 75\n"
      "play 180\n"
      "padding 2\n"
      "cts off\n";
  sim::Scenario s;
  std::string error;
  ASSERT_TRUE(sim::ParseScenario(text, "t.scn", &s, &error)) << error;
  // This has to be an ASSERT, since the checks below index up to steps[14]. The text has 17 lines,
  // and the comment and the blank line give no step.
  ASSERT_EQ(s.steps.size(), 15u);
  EXPECT_EQ(s.steps[0].kind, Step::Kind::kWait);
  EXPECT_EQ(s.steps[0].seconds, 2.5);
  EXPECT_EQ(s.steps[0].line, 3);
  EXPECT_TRUE(s.steps[1].on);
  EXPECT_EQ(s.steps[2].kind, Step::Kind::kSend);
  // The length is given because the text holds a NUL, at which a plain C string would end after 7
  // characters. F00166R is 7, the NUL 1 and the rest 40, which makes 48.
  EXPECT_EQ(s.steps[2].text, std::string("F00166R\0 # kept: send takes the rest of the line", 48));
  EXPECT_EQ(s.steps[3].text, "A0");
  EXPECT_EQ(s.steps[3].seconds, 10);
  // The source keeps the step as written, without the trailing comment and the spaces before it.
  EXPECT_EQ(s.steps[3].source, "expect A0 within 10");
  EXPECT_EQ(s.steps[4].seconds, 5);  // the default
  EXPECT_EQ(s.steps[5].seconds, 3);
  EXPECT_EQ(s.steps[6].change, Step::PlayerChange::kFailEvery);
  EXPECT_EQ(s.steps[6].amount, 4);
  EXPECT_EQ(s.steps[7].change, Step::PlayerChange::kGarble);
  // This line ends in CR LF, and the CR must not become part of the number. A percentage may have
  // a fraction, while the count of fail-every may not.
  EXPECT_EQ(s.steps[7].amount, 12.5);
  EXPECT_EQ(s.steps[8].kind, Step::Kind::kKey);
  // For expect-exit the amount is the status and the seconds are the time allowed.
  EXPECT_EQ(s.steps[9].amount, 1);
  EXPECT_EQ(s.steps[9].seconds, 20);
  EXPECT_EQ(s.steps[10].seconds, 240);  // sync's default
  EXPECT_EQ(s.steps[11].kind, Step::Kind::kAttract);
  EXPECT_EQ(s.steps[12].kind, Step::Kind::kPlay);
  EXPECT_EQ(s.steps[13].amount, 2);
  EXPECT_FALSE(s.steps[14].on);
  EXPECT_EQ(s.steps[14].line, 17);
}

TEST(ScenarioParse, Escapes) {
  sim::Scenario s;
  std::string error;
  // C++ halves the backslashes first, so the parser reads a\r\n\t\\\x41\x7f and turns it into 7
  // characters, \x41 becoming A.
  ASSERT_TRUE(sim::ParseScenario("send a\\r\\n\\t\\\\\\x41\\x7f\n", "t", &s, &error)) << error;
  EXPECT_EQ(s.steps[0].text, "a\r\n\t\\A\x7f");
}

struct BadLine {
  const char* line;
  const char* why;  // part of the message
};

TEST(ScenarioParse, BadLinesSayWhereAndWhat) {
  // Several entries sit just outside a limit: 0 for fail-every, 101 percent, exit status 256 and
  // padding 17. A negative time gets the same message as a word that is no number.
  const BadLine kBad[] = {
      {"wiat 2", "unknown step 'wiat'"},
      {"wait", "wait takes one number of seconds"},
      {"wait two", "wait takes one number of seconds"},
      {"wait -1", "wait takes one number of seconds"},
      {"wait 1 2", "wait takes one number of seconds"},
      {"cts maybe", "cts takes 'on' or 'off'"},
      {"send", "send needs the text to send"},
      {"send a\\q", "unknown escape '\\q'"},
      {"send a\\x4", "\\x needs two hexadecimal digits"},
      {"send a\\", "escapes nothing"},
      {"expect", "expect needs the reply"},
      {"expect A1 in 5", "'within SECONDS'"},
      {"expect A1 within soon", "'soon' is not a number of seconds"},
      {"expect-none during 5", "'for SECONDS'"},
      {"player", "player takes silent, normal"},
      {"player asleep", "unknown player fault 'asleep'"},
      {"player silent now", "player silent takes nothing more"},
      {"player fail-every 0", "1 or more"},
      {"player fail-every 2.5", "whole number"},
      {"player drop 101", "percentage from 0 to 100"},
      {"key now", "key takes nothing more"},
      {"expect-exit", "exit status"},
      {"expect-exit 256", "exit status"},
      {"sync 5", "'within SECONDS'"},
      {"attract", "attract takes one number of seconds"},
      {"play forever", "play takes one number of seconds"},
      {"padding 17", "from 0 to 16"},
  };
  for (const BadLine& bad : kBad) {
    sim::Scenario s;
    std::string error;
    // The bad line is always the third, after a good step and a comment and before another good
    // step. The parser must therefore count the comment, and must fail even though the lines
    // around it are fine.
    std::string text = std::string("wait 1\n# fine so far\n") + bad.line + "\nwait 1\n";
    EXPECT_FALSE(sim::ParseScenario(text, "my.scn", &s, &error)) << bad.line;
    EXPECT_EQ(error.rfind("my.scn:3: ", 0), 0u) << error;
    EXPECT_NE(error.find(bad.why), std::string::npos) << bad.line << " -> " << error;
  }
}

TEST(ScenarioBuiltIn, EveryBuiltInParsesOrSaysWhyNot) {
  using sim::PlayerKind;
  for (const sim::BuiltIn& b : sim::BuiltInScenarios()) {
    for (sim::Game g : {sim::Game::kDragonsLair, sim::Game::kDragonsLairModified, sim::Game::kSpaceAce}) {
      for (PlayerKind kind : {PlayerKind::kPhilips, PlayerKind::kPhilipsOld, PlayerKind::kPioneer, PlayerKind::kSony}) {
        for (bool ntsc : {false, true}) {
          // Declared afresh for each combination, so that a reason from an earlier one cannot be
          // taken for this one's. Each built-in is tried with 3 games x 4 players x 2 video
          // settings = 24 combinations.
          std::string does_not_apply;
          std::string text = sim::BuiltInScenarioText(b.name, sim::GetGame(g), kind, ntsc, &does_not_apply);
          // Exactly one of the two must be filled: a scenario text, or the reason why there is
          // none. Both filled or both empty fails.
          EXPECT_NE(text.empty(), does_not_apply.empty()) << b.name;
          if (text.empty()) continue;
          sim::Scenario s;
          std::string error;
          EXPECT_TRUE(sim::ParseScenario(text, b.name, &s, &error)) << error;
        }
      }
    }
  }
  std::string does_not_apply;
  EXPECT_EQ(sim::BuiltInScenarioText("nonesuch", sim::GetGame(sim::Game::kSpaceAce), PlayerKind::kSony, false,
                                     &does_not_apply),
            "");
  EXPECT_EQ(does_not_apply, "");
}

}  // namespace
}  // namespace vantor::testing
