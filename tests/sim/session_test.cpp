// Whole sessions of the real bridge against the emulated board and players,
// through vantor-sim as a user runs it: every player kind, disc edition and
// game, the fault scenarios, the command line and the scenario files.
#include <gtest/gtest.h>

#include <tuple>

#include "sim/scenario.h"
#include "sim/session.h"
#include "sim/summary.h"
#include "tests/sim/sim_run.h"
#include "vantor_version.h"

namespace vantor::testing {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- every player kind, disc edition and game, with the default session ---

struct PlayerRow {
  const char* keyword;
  const char* final_state;  // a line of the player's state after the shut-down
};
const PlayerRow kPlayers[] = {
    {"PHILIPS", "motion: parked"},  // ",0" stops it
    {"PHILIPS_OLD", "key lock off"},  // "I1" gives the keys back
    {"PIONEER", "motion: parked"},  // "0KLRJ"
    {"SONY", "key lock off"},       // 't' enables the eject again
};
const char* const kDiscs[] = {"", "SC", "NTSC_1983", "NTSC_1991"};
const char* const kGames[] = {"dl", "dl-modified", "space-ace"};

class DefaultSession : public ::testing::TestWithParam<std::tuple<PlayerRow, const char*, const char*>> {};

TEST_P(DefaultSession, ExpectationsHold) {
  const auto& [player, disc, game] = GetParam();
  std::vector<std::string> args = {"--game", game, player.keyword, "DEBUG"};
  if (*disc) args.push_back(disc);
  SimRun run = RunSim(args);
  EXPECT_EQ(run.status, 0) << run.out;
  bool incompatible = std::string(game) != "space-ace" && std::string(disc).rfind("NTSC", 0) == 0;
  if (incompatible) {
    // A Dragon's Lair board cannot play from an NTSC disc: the bridge says so
    // and ends with status 1 at the board's first frame command.
    EXPECT_TRUE(Has(run.out, "bridge exit status: 1 ")) << run.out;
    EXPECT_TRUE(Has(run.out, "You can't use a NTSC laserdisc with the euro version of Dragon's lair.")) << run.out;
  } else {
    EXPECT_TRUE(Has(run.out, "bridge exit status: 0 ")) << run.out;
    EXPECT_TRUE(Has(run.out, "held         line 9: attract 75:")) << run.out;
    EXPECT_TRUE(Has(run.out, "held         line 10: play 180:")) << run.out;
    EXPECT_TRUE(Has(run.out, player.final_state)) << run.out;
  }
  EXPECT_TRUE(Has(run.out, "result: ")) << run.out;
  EXPECT_FALSE(Has(run.out, "FAILED")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Matrix, DefaultSession,
                         ::testing::Combine(::testing::ValuesIn(kPlayers), ::testing::ValuesIn(kDiscs),
                                            ::testing::ValuesIn(kGames)),
                         [](const auto& p) {
                           std::string name = std::string(std::get<0>(p.param).keyword) + "_" +
                                              (*std::get<1>(p.param) ? std::get<1>(p.param) : "PAL1983") + "_" +
                                              std::get<2>(p.param);
                           for (char& c : name) c = (c == '-') ? '_' : c;
                           return name;
                         });

// --- every built-in scenario, for every player kind, disc edition and game ---

class BuiltInSession
    : public ::testing::TestWithParam<std::tuple<const char*, const char*, const char*, const char*>> {};

// Each built-in holds, or says that it does not apply and runs nothing.
TEST_P(BuiltInSession, HoldsOrDoesNotApply) {
  const auto& [scenario, player, disc, game] = GetParam();
  std::vector<std::string> args = {"--quiet", "--scenario", scenario, "--game", game, player};
  if (*disc) args.push_back(disc);
  SimRun run = RunSim(args);
  bool dragons_lair_on_ntsc = std::string(game) != "space-ace" && std::string(disc).rfind("NTSC", 0) == 0;
  if (std::string(scenario) == "failing-player" && dragons_lair_on_ntsc) {
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "does not apply to a Dragon's Lair board with an NTSC disc")) << run.err;
    EXPECT_EQ(run.out, "");
    return;
  }
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "result: ")) << run.out;
  EXPECT_FALSE(Has(run.out, "FAILED")) << run.out;
  EXPECT_FALSE(Has(run.out, "not reached")) << run.out;
}

std::vector<const char*> BuiltInNames() {
  std::vector<const char*> names;
  for (const sim::BuiltIn& b : sim::BuiltInScenarios()) names.push_back(b.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Matrix, BuiltInSession,
                         ::testing::Combine(::testing::ValuesIn(BuiltInNames()),
                                            ::testing::Values("PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"),
                                            ::testing::ValuesIn(kDiscs), ::testing::ValuesIn(kGames)),
                         [](const auto& p) {
                           const char* disc = std::get<2>(p.param);
                           std::string name = std::string(std::get<0>(p.param)) + "_" + std::get<1>(p.param) + "_" +
                                              (*disc ? disc : "PAL1983") + "_" + std::get<3>(p.param);
                           for (char& c : name) c = (c == '-') ? '_' : c;
                           return name;
                         });

// --- sessions read straight from the Session, for times and traffic ---

sim::SessionConfig Config(const std::vector<std::string>& keywords, const std::string& scenario,
                          sim::Game game = sim::Game::kDragonsLair) {
  sim::SessionConfig config;
  config.keywords = keywords;
  config.game = game;
  sim::BridgeSetup setup = sim::ReadBridgeKeywords(keywords);
  std::string does_not_apply;
  std::string text = sim::BuiltInScenarioText(scenario, sim::GetGame(game), setup.player, setup.ntsc, &does_not_apply);
  EXPECT_EQ(does_not_apply, "");
  if (text.empty()) text = scenario;  // the scenario's text itself
  std::string error;
  EXPECT_TRUE(sim::ParseScenario(text, "test", &config.scenario, &error)) << error;
  return config;
}

std::string SentToPlayer(sim::Session& s) {
  std::string bytes;
  for (const auto& r : s.player_link().log()) {
    if (r.kind == machine::WireRecord::Kind::kToPeer) bytes += static_cast<char>(r.value);
  }
  return bytes;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SilentPlayer : public ::testing::TestWithParam<const char*> {};

// Start-up gives up on a player that never answers after 180 s, and the
// bridge ends by itself with status 0.
TEST_P(SilentPlayer, StartUpGivesUpAndEndsWithStatusZero) {
  sim::Session s(Config({GetParam(), "DEBUG"}, "silent-player"));
  s.Run();
  EXPECT_EQ(s.bridge_status(), 0);
  EXPECT_GE(s.bridge_end(), 182 * sim::kSecond);  // CTS at 2 s, then 180 s of attempts
  EXPECT_LT(s.bridge_end(), 300 * sim::kSecond);
  EXPECT_TRUE(Has(s.machine().console(), "Unable to turn ON the laserdisc player !"));
  EXPECT_FALSE(Has(s.machine().console(), "LDP turned ON and ready"));
  EXPECT_TRUE(s.AllHeld());
}
INSTANTIATE_TEST_SUITE_P(Kinds, SilentPlayer, ::testing::Values("PHILIPS", "PIONEER", "SONY"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

struct Failing {
  const char* keyword;
  const char* command;  // the player command for the board's "F00166R"
};
class FailingPlayer : public ::testing::TestWithParam<Failing> {};

// A player that fails every command: the bridge sends the command three
// more times and then answers the board "AN".
TEST_P(FailingPlayer, ThreeResendsThenAn) {
  sim::Session s(Config({GetParam().keyword, "DEBUG"}, "failing-player"));
  s.Run();
  EXPECT_TRUE(s.AllHeld());
  EXPECT_EQ(Count(SentToPlayer(s), GetParam().command), 4);
  const std::string& console = s.machine().console();
  EXPECT_TRUE(Has(console, "Retry 1 -->  ") && Has(console, "Retry 2 -->  ") && Has(console, "Retry 3 -->  "));
  EXPECT_FALSE(Has(console, "Retry 4"));
  ASSERT_FALSE(s.board().replies().empty());
  EXPECT_EQ(s.board().replies().back().text, "AN");
}
INSTANTIATE_TEST_SUITE_P(Kinds, FailingPlayer,
                         ::testing::Values(Failing{"PHILIPS", "F00166R\r\r\r"}, Failing{"PHILIPS_OLD", "F00166R\r\r\r"},
                                           Failing{"PIONEER", "00166SE\r"}, Failing{"SONY", "C166@"}),
                         [](const auto& p) { return std::string(p.param.keyword); });

// A player set to another rate than the bridge's: its answers reach the
// bridge with framing errors, which the bridge reports under DEBUG. (The
// older Philips model is the one that comes up without answering.)
TEST(WrongPlayerRate, FramingErrorsReportedUnderDebug) {
  SimRun run = RunSim({"--player-rate", "4800", "--seconds", "40", "--scenario", "attract", "PHILIPS_OLD", "DEBUG"});
  EXPECT_TRUE(Has(run.out, "Framing error on COM1 !")) << run.out;
  EXPECT_TRUE(Has(run.out, "player at 4800 8N1: the rates differ")) << run.out;
  EXPECT_TRUE(Has(run.out, "of the player's frames reached the bridge with framing or parity errors")) << run.out;
  EXPECT_EQ(run.status, 1);  // the attract loop's searches got no answer
  SimRun quiet = RunSim({"--player-rate", "4800", "--seconds", "40", "--scenario", "attract", "PHILIPS_OLD"});
  EXPECT_FALSE(Has(quiet.out, "Framing error"));
}

// Dragon's Lair's attract fault: after two attract starts the board goes
// quiet; 41 s later the bridge sends the player a search of its own.
TEST(AttractStall, BridgeSearchesOnItsOwn) {
  sim::Session s(Config({"PIONEER", "DEBUG"},
                        "wait 2\ncts on\nsync\nsend F00166R\nexpect A0\nsend U\nwait 1\nsend U\n"
                        "expect-none for 45\n"));
  s.Run();
  EXPECT_TRUE(s.AllHeld());
  std::string sent = SentToPlayer(s);
  size_t second_u = sent.rfind("00166SE\rPL\r");
  ASSERT_NE(second_u, std::string::npos);
  EXPECT_NE(sent.find("00154SE\r", second_u), std::string::npos) << sent;
  EXPECT_EQ(s.player().deck().MotionText(), "parked");  // the shut-down's reject came last
}

// --- scenario files ---

TEST(ScenarioFile, BadLineReportedAndNothingRuns) {
  std::string path = TempPath("bad.scn");
  WriteAll(path, "wait 2\ncts on\nexpect A0 within later\nkey\n");
  SimRun run = RunSim({"--scenario", path, "PIONEER", "DEBUG"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run.err, path + ":3: 'later' is not a number of seconds")) << run.err;
  EXPECT_EQ(run.out, "");  // not even the bridge's banner
  std::remove(path.c_str());
}

TEST(ScenarioFile, MessageWaitsWhileCtsIsOff) {
  std::string path = TempPath("cts.scn");
  WriteAll(path,
           "wait 2\ncts on\nsync\n"
           "# the bridge takes board messages only while CTS is on\n"
           "cts off\nsend X\nexpect-none for 2\ncts on\nexpect A0 within 1\n");
  SimRun run = RunSim({"--quiet", "--scenario", path, "PIONEER"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run.out, "held         line 7: expect-none for 2: no reply for 2.000 s")) << run.out;
  EXPECT_TRUE(Has(run.out, "held         line 9: expect A0 within 1:")) << run.out;
  std::remove(path.c_str());
}

TEST(ScenarioFile, FailedAndUnreachedExpectationsGiveStatusOne) {
  std::string path = TempPath("fail.scn");
  WriteAll(path, "wait 2\ncts on\nsync\nsend X\nexpect A1\nkey\nexpect A0\n");
  SimRun run = RunSim({"--quiet", "--scenario", path, "SONY"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.out, "FAILED       line 5: expect A1: got \"A0\"")) << run.out;
  EXPECT_TRUE(Has(run.out, "FAILED       line 7: expect A0: cut short: the bridge ended at")) << run.out;
  EXPECT_TRUE(Has(run.out, "result: 1 of 3 expectations held, 2 FAILED\n")) << run.out;
  std::remove(path.c_str());
}

TEST(ScenarioFile, PaddingAndEscapesReachTheBridge) {
  std::string path = TempPath("pad.scn");
  WriteAll(path,
           "wait 2\ncts on\nsync\npadding 2\nsend F00166R\nexpect A0\nsend F01203N\nexpect A1\n"
           "send \\x00F00210R\nexpect A0\n");
  SimRun run = RunSim({"--quiet", "--scenario", path, "PHILIPS"});
  EXPECT_EQ(run.status, 0) << run.out;
  std::remove(path.c_str());
}

// A reply that comes after its expectation has given up belongs to its own
// message: it is listed as late, and the next expectation waits for the
// reply to the board's next message.
TEST(ScenarioFile, LateReplyIsKeptForItsOwnMessage) {
  std::string path = TempPath("late.scn");
  WriteAll(path,
           "wait 2\ncts on\nsync\n"
           "# the search takes longer than 50 ms; its A0 comes during the wait\n"
           "send F00166R\nexpect A0 within 0.05\nwait 1\nsend F01203N\nexpect A1\n");
  SimRun run = RunSim({"--quiet", "--scenario", path, "PHILIPS"});
  EXPECT_TRUE(Has(run.out, "FAILED       line 6: expect A0 within 0.05: no reply within 0.050 s\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "held         line 9: expect A1: \"A1\" at")) << run.out;
  EXPECT_TRUE(Has(run.out, "1 reply came late, after the wait for it had ended:\n"
                           "  \"A0\" at 10.247 s, to \"F00166R\" sent at 10.022 s\n"))
      << run.out;
  EXPECT_EQ(run.status, 1);
  std::remove(path.c_str());
}

// A fault in one routine does not carry over into the next: once the player
// is normal again, every reply is judged against the message it answers.
TEST(Session, RepliesAfterAFaultAreJudgedAgainstTheirOwnMessages) {
  for (const char* keyword : {"PHILIPS", "PIONEER", "SONY"}) {
    for (const char* fault : {"errors", "silent", "drop 20", "garble 20"}) {
      sim::Session s(Config({keyword},
                            std::string("wait 2\ncts on\nsync\nplayer ") + fault +
                                "\nplay 60\nplayer normal\nsync\nplay 120\n"));
      s.Run();
      ASSERT_EQ(s.outcomes().size(), 4u);
      for (size_t i : {2, 3}) {
        EXPECT_EQ(s.outcomes()[i].state, sim::Outcome::State::kHeld)
            << keyword << ", " << fault << ": " << s.outcomes()[i].step << ": " << s.outcomes()[i].detail;
      }
    }
  }
}

// Steps after the bridge has ended: expect-exit is judged by the status the
// bridge ended with; steps that need a running bridge were not reached.
TEST(ScenarioFile, StepsAfterTheEnd) {
  std::string path = TempPath("after.scn");
  WriteAll(path, "player silent\nwait 2\ncts on\nwait 300\nexpect-exit 0\nexpect-exit 1\nsend X\nexpect A0\n");
  SimRun run = RunSim({"--quiet", "--scenario", path, "PIONEER"});
  EXPECT_TRUE(Has(run.out, "held         line 5: expect-exit 0: exit status 0: the bridge ended at 232.")) << run.out;
  EXPECT_TRUE(Has(run.out, "FAILED       line 6: expect-exit 1: exit status 0: the bridge ended at")) << run.out;
  EXPECT_TRUE(Has(run.out, "not reached  line 8: expect A0: the bridge ended at")) << run.out;
  EXPECT_TRUE(Has(run.out, "result: 1 of 3 expectations held, 1 FAILED, 1 not reached\n")) << run.out;
  EXPECT_EQ(run.status, 1);
  std::remove(path.c_str());
}

// The result line counts every expectation it lists, and the labels keep
// one column.
TEST(Summary, ResultCountsEveryListedExpectation) {
  struct Case {
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {{"--absent", "com1", "PIONEER"}, "result: 0 of 3 expectations held, 3 not reached\n"},
      {{"--seconds", "5", "PIONEER"}, "result: 2 of 3 expectations held, 1 not reached\n"},
      {{"PIONEER"}, "result: 3 of 3 expectations held\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--quiet");
    SimRun run = RunSim(args);
    EXPECT_TRUE(Has(run.out, c.result)) << run.out;
    size_t listed = 0;
    for (size_t at = run.out.find("\n  ", run.out.find("expectations:\n")); at != std::string::npos;
         at = run.out.find("\n  ", at + 1)) {
      size_t end = run.out.find('\n', at + 1);
      std::string line = run.out.substr(at + 1, end - at - 1);
      if (line.find(" line ") == std::string::npos) break;
      EXPECT_EQ(line.find(" line "), 14u) << line;
      ++listed;
    }
    EXPECT_EQ(listed, 3u) << run.out;
  }
}

// A line of any length is whole, with its newline.
TEST(Summary, LongLinesAreWhole) {
  std::string path = TempPath("long.scn");
  std::string reply(700, 'Q');
  WriteAll(path, "wait 2\ncts on\nsync\nsend X\nexpect " + reply + " within 1\n");
  SimRun run = RunSim({"--quiet", "--scenario", path, "SONY"});
  EXPECT_TRUE(Has(run.out, "FAILED       line 5: expect " + reply + " within 1: got \"A0\" at 4.")) << run.out;
  EXPECT_TRUE(Has(run.out, " s\nboard message to reply: ")) << run.out;
  std::remove(path.c_str());
}

TEST(Summary, ReplyTimesByNearestRank) {
  struct Case {
    std::vector<double> seconds;
    double median, p90;
  } cases[] = {
      {{0.5}, 0.5, 0.5},
      {{0.3, 0.1, 0.2}, 0.2, 0.3},
      {{0.4, 0.1, 0.3, 0.2}, 0.2, 0.4},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5, 9},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 6, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::NearestRank(c.seconds, 0.5), c.median);
    EXPECT_EQ(sim::NearestRank(c.seconds, 0.9), c.p90);
  }
  SimRun run = RunSim({"--quiet", "--scenario", "play", "--seconds", "60", "PIONEER"});
  EXPECT_TRUE(Has(run.out, " messages answered; median 0.")) << run.out;
  EXPECT_TRUE(Has(run.out, " s, 90th percentile ")) << run.out;
}

// --- the command line ---

struct BadCommandLine {
  std::vector<std::string> args;
  const char* why;
};

TEST(CommandLine, BadOnesExitWithTwo) {
  const BadCommandLine kBad[] = {
      {{}, "give the bridge's keywords"},
      {{"DEBUG", "SC"}, "name no player"},
      // Every command line the bridge would refuse, with the reason.
      {{"PIONEER", "FOO"}, "the bridge refuses 'FOO': not one of its keywords"},
      {{"PIONER"}, "the bridge refuses 'PIONER': not one of its keywords"},
      {{"Pioneer"}, "the bridge refuses 'Pioneer': not one of its keywords"},
      {{"PIONEER", "pioneer"}, "the bridge refuses 'pioneer': it repeats 'PIONEER'"},
      {{"--", "PIONEER", "SONY"}, "the bridge refuses 'SONY': it conflicts with 'PIONEER'"},
      {{"SONY", "SC", "NTSC_1983"}, "the bridge refuses 'NTSC_1983': it conflicts with 'SC'"},
      {{"SONY", "LDP_BR_9600", "DEBUG", "LDP_BR_4800"}, "'LDP_BR_4800': it conflicts with 'LDP_BR_9600'"},
      {{"SONY", "BOGUS", "SONY"}, "the bridge refuses 'BOGUS'"},  // the parse stops at the first
      {{"--game", "pacman", "PIONEER"}, "--game takes dl, dl-modified or space-ace, not 'pacman'"},
      {{"--seconds", "-3", "PIONEER"}, "--seconds takes"},
      {{"--seconds", "soon", "PIONEER"}, "--seconds takes"},
      {{"--uart", "9999", "PIONEER"}, "--uart takes"},
      {{"--absent", "com3", "PIONEER"}, "--absent takes com1 or com2"},
      {{"--player-rate", "fast", "PIONEER"}, "--player-rate takes"},
      {{"--seed", "-1", "PIONEER"}, "--seed takes"},
      {{"--bogus", "PIONEER"}, "unknown option '--bogus'"},
      {{"--quiet=yes", "PIONEER"}, "option '--quiet' takes no value"},
      {{"--se", "5", "PIONEER"}, "option '--se' is ambiguous"},
      {{"--scenario", ".", "PIONEER"}, "no such file readable: Is a directory"},
      {{"PIONEER", "--seconds"}, "option '--seconds' needs a value"},  // options anywhere
      {{"--seconds"}, "needs a value"},
      {{"--uart", "absentee", "PIONEER"}, "--uart takes 8250, 16450, 16550, 16550A, 16650, 16750 or absent"},
      {{"--scenario", "/nonexistent/x.scn", "PIONEER"}, "no built-in scenario '/nonexistent/x.scn'"},
      // Peers on devices: what only the emulated PC has, and steps of a
      // peer that is the real one, are refused before a device is opened.
      {{"--board-on", "", "PIONEER"}, "--board-on needs a device"},
      {{"--board-on", "/dev/null", "--replay", "x.log"}, "--replay runs the bridge on the emulated PC"},
      {{"--board-on", "/dev/null", "--uart", "8250", "PIONEER"}, "--uart is the emulated PC's"},
      {{"--player-on", "/dev/null", "--absent", "com1", "PIONEER"}, "--absent is the emulated PC's"},
      {{"--board-on", "/dev/null", "--player-rate", "4800", "PIONEER"}, "--player-rate is the emulated player's"},
      {{"--board-on", "/dev/null", "--player-on", "/dev/null", "PIONEER"}, "name the same device ('/dev/null')"},
      {{"--board-on", "/dev/null", "--scenario", "silent-player", "PIONEER"},
       "silent-player:3: 'player silent' is the emulated player's, and the player is the real one"},
      {{"--player-on", "/dev/null", "--scenario", "attract", "PIONEER"},
       "attract:4: 'cts on' is the board's, and the board is the real one"},
  };
  for (const BadCommandLine& bad : kBad) {
    SimRun run = RunSim(bad.args);
    EXPECT_EQ(run.status, 2) << bad.why;
    EXPECT_TRUE(Has(run.err, bad.why)) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLine, HelpListsTheOptionsAndScenarios) {
  SimRun run = RunSim({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--game", "--scenario", "--seconds", "--wire-log", "--uart", "--absent",
                             "--player-rate", "--seed", "--quiet", "--realtime", "--help", "--version", "--board-on",
                             "--player-on"}) {
    EXPECT_TRUE(Has(run.out, option)) << option;
  }
  for (const sim::BuiltIn& b : sim::BuiltInScenarios()) EXPECT_TRUE(Has(run.out, b.name)) << b.name;
  // Every line fits a terminal of 80 columns, the scenarios' summaries too.
  size_t start = 0;
  while (start < run.out.size()) {
    size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    EXPECT_LE(end - start, 80u) << run.out.substr(start, end - start);
    start = end + 1;
  }
}

// Options stand anywhere among the keywords; after "--" every word is a
// keyword, and one that begins with '-' is no keyword of the bridge's.
TEST(CommandLine, OptionsAnywhereAndDashDashEndsThem) {
  SimRun after = RunSim({"PIONEER", "--quiet", "--seconds", "5"});
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(Has(after.out, "bridge keywords: PIONEER\n")) << after.out;
  EXPECT_FALSE(Has(after.out, "VANTOR INTERFACE")) << "--quiet after the keyword is taken";
  SimRun between = RunSim({"--seconds", "5", "PIONEER", "--quiet", "DEBUG"});
  EXPECT_TRUE(Has(between.out, "bridge keywords: PIONEER DEBUG\n")) << between.out;
  SimRun ended = RunSim({"--seconds", "5", "PIONEER", "--", "--quiet"});
  EXPECT_EQ(ended.status, 2);
  EXPECT_TRUE(Has(ended.err, "the bridge refuses '--quiet': not one of its keywords")) << ended.err;
  EXPECT_EQ(ended.out, "");
}

TEST(CommandLine, VersionIsTheProjects) {
  SimRun run = RunSim({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("vantor-sim ") + kVantorVersion + "\n");
}

// Listed by the BIOS, but no UART behind the address: the probe says so and
// the port cannot be opened.
TEST(CommandLine, UartAbsent) {
  SimRun run = RunSim({"--uart", "absent", "PIONEER", "DEBUG"});
  EXPECT_TRUE(Has(run.out, " Base address COM 1 : 3f8 ; IRQ = 4 ;\n UART not present !\n"
                           "Unable to open serial port 1 !\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "bridge exit status: 1 ")) << run.out;
  EXPECT_EQ(run.status, 1);
}

TEST(CommandLine, AbsentPort) {
  SimRun run = RunSim({"--absent", "com2", "PIONEER", "DEBUG"});
  EXPECT_TRUE(Has(run.out, " COM 2 not present !")) << run.out;
  EXPECT_TRUE(Has(run.out, "bridge exit status: 1 ")) << run.out;
  EXPECT_EQ(run.status, 1);
}

TEST(CommandLine, OlderUartStillCarriesTheSession) {
  SimRun run = RunSim({"--uart", "8250", "PIONEER", "DEBUG"});
  EXPECT_TRUE(Has(run.out, "UART type = 8250")) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;
}

// Paced to the wall clock, the run is paced only while the bridge runs: the
// last bytes land without a wait once it has ended.
TEST(CommandLine, RealtimePacesOnlyTheBridgesRun) {
  sim::SessionConfig config;
  config.keywords = {"SONY"};
  config.realtime = true;
  std::string error;
  ASSERT_TRUE(sim::ParseScenario("key\n", "key.scn", &config.scenario, &error)) << error;
  sim::Session session(config);
  session.Run();
  EXPECT_FALSE(session.machine().real_time());
  EXPECT_TRUE(session.AllHeld());
}

// --- the wire log and the seed ---

TEST(WireLog, SameSeedSameLogOtherSeedOtherLog) {
  auto log = [](const char* seed) {
    std::string path = TempPath(std::string("seed") + seed + ".wire");
    SimRun run = RunSim({"--quiet", "--seed", seed, "--wire-log", path, "--scenario", "play", "SONY"});
    EXPECT_EQ(run.status, 0);
    std::string text = WithoutStartTime(ReadAll(path));
    std::remove(path.c_str());
    return text;
  };
  std::string a = log("5");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, log("5"));
  EXPECT_NE(a, log("6"));  // another seed plays another game
}

TEST(WireLog, LinesTellTimeDirectionBytesAndLineChanges) {
  std::string path = TempPath("lines.wire");
  std::string scenario = TempPath("lines.scn");
  WriteAll(scenario, "wait 2\ncts on\nsync\n");
  RunSim({"--quiet", "--scenario", scenario, "--wire-log", path, "PIONEER"});
  std::string text = ReadAll(path);
  EXPECT_TRUE(Has(text, "2.000000 board>bridge  CTS on\n")) << text;
  EXPECT_TRUE(Has(text, "2.000000 board>bridge  58 0D |X.|\n")) << text;
  EXPECT_TRUE(Has(text, " bridge>player 43 4C 0D |CL.|\n")) << text;
  EXPECT_TRUE(Has(text, " player>bridge 52 0D |R.|\n")) << text;
  EXPECT_TRUE(Has(text, " bridge>board  41 30 0D |A0.|\n")) << text;
  EXPECT_TRUE(Has(text, " bridge>board  DTR off\n")) << text;
  std::remove(path.c_str());
  std::remove(scenario.c_str());
}

}  // namespace
}  // namespace vantor::testing
