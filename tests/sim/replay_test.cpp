// vantor-sim's wire log as a file (standard output, unwritable files) and
// its replay: every session replays against its own log with no
// difference; a log that was changed is caught with its first difference;
// a log that cannot be replayed is refused with its file and line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_run.h"

namespace vantor::testing {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A log of a session, written by vantor-sim.
std::string Record(const std::string& name, const std::vector<std::string>& args) {
  std::string path = TempPath(name);
  std::vector<std::string> all = {"--quiet", "--wire-log", path};
  all.insert(all.end(), args.begin(), args.end());
  SimRun run = RunSim(all);
  // A failed run is reported here but does not stop the caller: ASSERT needs a function that
  // returns void, and this one returns the path. The caller removes the file when it is done with
  // it.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return path;
}

// --- the log as a file ---

TEST(WireLogFile, StandardOutputCarriesTheLogAndTheRestGoesToStandardError) {
  SimRun run = RunSim({"--quiet", "--wire-log", "-", "PIONEER"});
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the start of the text, so this checks a prefix:
  // nothing may come before the log's header on standard output.
  EXPECT_EQ(run.out.rfind("# program: vantor-sim ", 0), 0u) << run.out;
  EXPECT_TRUE(Has(run.out, "# keywords: PIONEER\n# COM1: emulated Pioneer player\n")) << run.out;
  EXPECT_TRUE(Has(run.out, " board>bridge  CTS on\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "summary")) << run.out;
  EXPECT_TRUE(Has(run.err, "vantor-sim summary")) << run.err;
}

TEST(WireLogFile, FramesThePcReceivesWithErrorsAreMarked) {
  // The player sends at 4800 while the PC's port keeps the board's rate, so the player's stop bits
  // fall in the wrong place and its bytes arrive with framing errors. The board's bytes must stay
  // unmarked, which shows that an error is logged against the side that sent the byte.
  SimRun run = RunSim({"--quiet", "--wire-log", "-", "--player-rate", "4800", "PIONEER"});
  EXPECT_TRUE(Has(run.out, "# COM1: emulated Pioneer player at 4800 8N1\n")) << run.out;
  EXPECT_TRUE(Has(run.out, " player>bridge error framing\n")) << run.out;
  EXPECT_FALSE(Has(run.out, " board>bridge  error ")) << "the board's rate is the PC's";
}

TEST(WireLogFile, OneThatCannotBeWrittenIsNamedWithItsReasonAndNothingRuns) {
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/dev/full", "No space left on device"},
      {"/nonexistent/w.log", "No such file or directory"},
      {"/tmp", "Is a directory"},
  };
  // The paths fail at different points. /dev/full can be opened and refuses the first write that
  // reaches it, while the other two already fail on opening. A log that is opened but not written
  // to before the session starts would therefore miss the first case. The reasons are the Linux
  // texts for these errors, compared in full.
  for (const Case& c : cases) {
    SimRun run = RunSim({"--quiet", "--wire-log", c.path, "PIONEER"});
    EXPECT_EQ(run.status, 2) << c.path;
    EXPECT_EQ(run.err, std::string("vantor-sim: the wire log '") + c.path + "': " + c.reason + "\n");
    EXPECT_EQ(run.out, "") << "the session ran";
  }
}

// --- replay ---

struct SelfCase {
  const char* keyword;
  const char* scenario;
  const char* player;  // emulated or recorded
};
std::ostream& operator<<(std::ostream& os, const SelfCase& c) {
  return os << c.keyword << " " << c.scenario << " " << c.player;
}

class SelfReplay : public ::testing::TestWithParam<SelfCase> {};

TEST_P(SelfReplay, NoDifference) {
  const SelfCase& c = GetParam();
  // The session's keywords are recorded in the log's header, and the replay below is given none of
  // its own, so it has to find the player there.
  std::string log = Record(std::string("self_") + c.keyword + "_" + c.scenario + ".wire",
                           {"--scenario", c.scenario, c.keyword, "DEBUG"});
  SimRun run = RunSim({"--quiet", "--replay", log, "--replay-player", c.player});
  std::remove(log.c_str());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(Has(run.out, "result: no difference")) << run.out;
  // A replay that compared no bytes from the bridge to the player would also find no difference.
  // This line keeps such an empty run from passing.
  EXPECT_FALSE(Has(run.out, "bridge>player  0 of 0 bursts")) << "nothing compared:\n" << run.out;
}

// Every player kind and built-in scenario: the recorded player replays
// them all; the emulated one those where the player works (a silent or
// failing player is the scenario's, not the kind's).
std::vector<SelfCase> SelfCases() {
  std::vector<SelfCase> cases;
  for (const char* k : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
    for (const char* s : {"default", "attract", "play", "silent-player", "failing-player"}) {
      cases.push_back({k, s, "recorded"});
      // Only silent-player and failing-player contain "-player", so they run with the recorded
      // player alone. That makes 4 keywords x 5 scenarios = 20 recorded cases and 4 x 3 = 12
      // emulated ones, 32 in all.
      if (std::string(s).find("-player") == std::string::npos) cases.push_back({k, s, "emulated"});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sessions, SelfReplay, ::testing::ValuesIn(SelfCases()), [](const auto& p) {
  std::string name = std::string(p.param.keyword) + "_" + p.param.scenario + "_" + p.param.player;
  // GoogleTest takes only letters, digits and underscores in a parameter's name, so PIONEER with
  // silent-player becomes PIONEER_silent_player_recorded. Names must also differ from each other,
  // which is why all three fields go in.
  for (char& ch : name) ch = ch == '-' ? '_' : ch;
  return name;
});

// Replaces the first occurrence of `from` in the file.
void Edit(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = ReadAll(path);
  size_t at = text.find(from);
  // Without this check a missing text would make replace throw, as npos lies past the end. The
  // ASSERT leaves only this function, so the calling test goes on with the file unedited.
  ASSERT_NE(at, std::string::npos) << "no '" << from << "' in " << path;
  WriteAll(path, text.replace(at, from.size(), to));
}

TEST(Replay, AChangedLogShowsItsFirstDifferenceAndExitsWithOne) {
  // In each message "expected" is the edited log and "got" is what the bridge sends in the replay.
  // In the missing case the search line is gone, so the next burst, the 4 bytes of 0AD and its CR,
  // is held against the first 4 bytes of the search, 0016. The times and log line numbers belong
  // to this one session: a change in its timing or in the log's header means new values here.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* says;
  } cases[] = {
      {"bytes", "bridge>player 30 30 31 36 36 53 45 0D |00166SE.|", "bridge>player 30 30 31 36 37 53 45 0D |00167SE.|",
       "bridge>player at 4.030433 s (log line 32): expected 30 30 31 36 37 53 45 0D |00167SE.|, got 30 30 31 36 36 53 "
       "45 0D |00166SE.| at 4.030433 s"},
      {"time", "4.030433 bridge>player", "4.030533 bridge>player",
       "bridge>player at 4.030533 s (log line 32): 30 30 31 36 36 53 45 0D |00166SE.| came at 4.030433 s, 0.000100 s "
       "early"},
      {"missing", "4.030433 bridge>player 30 30 31 36 36 53 45 0D |00166SE.|\n", "",
       "bridge>player at 6.189424 s (log line 42): expected 30 41 44 0D |0AD.|, got 30 30 31 36 |0016| at 4.030433 s"},
      {"exit", "# exit: 0", "# exit: 1", "the bridge ended at 299.767925 s with status 0, the log's with 1"},
  };
  std::string original = Record("changed.wire", {"PIONEER", "DEBUG"});
  std::string text = ReadAll(original);
  for (const Case& c : cases) {
    // The edits are made in place, so each case starts by restoring the recorded text. Otherwise
    // an earlier case's edit would remain and be reported as the first difference.
    WriteAll(original, text);
    Edit(original, c.from, c.to);
    // The time case moves a line by 4.030533 - 4.030433 = 0.000100 s, so the tolerance is set just
    // below that.
    SimRun run = RunSim({"--quiet", "--replay", original, "--replay-tolerance", "0.00009"});
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out << run.err;
    EXPECT_TRUE(Has(run.out, std::string("first difference: ") + c.says)) << c.name << "\n" << run.out;
    EXPECT_TRUE(Has(run.out, "result: DIFFERENT\n")) << c.name;
  }
  // Within the tolerance (0.1 s by default) a time that moved is no difference.
  WriteAll(original, text);
  Edit(original, "4.030433 bridge>player", "4.030533 bridge>player");
  EXPECT_EQ(RunSim({"--quiet", "--replay", original}).status, 0);
  std::remove(original.c_str());
}

// A refused log exits with 2, which keeps it apart from a replay that ran and found a difference,
// which exits with 1.
TEST(Replay, BadLogsAreRefusedWithFileAndLine) {
  const std::string board = "1.000000 board>bridge  CTS on\n";
  struct Case {
    const char* name;
    std::string text;
    std::string says;  // after "vantor-sim: FILE:"
  } cases[] = {
      {"format", "# keywords: PIONEER\n" + board + "1.500000 bridge>board  hello\n", "3: not a wire-log line"},
      {"backwards", "# keywords: PIONEER\n" + board + "0.500000 board>bridge  58 0D |X.|\n",
       "3: the time 0.500000 is before the time of the line above"},
      {"no board", "# keywords: PIONEER\n1.000000 bridge>player 43 4C 0D |CL.|\n",
       "2: the log has no board traffic (no board>bridge line) to replay"},
      {"no player", "# program: vantor 0.10.0\n# keywords: DEBUG\n" + board,
       "2: the header's keywords: the bridge's keywords name no player"},
      {"no keywords", board, "1: the header has no '# keywords:' line naming the player"},
  };
  std::string path = TempPath("bad.wire");
  for (const Case& c : cases) {
    WriteAll(path, c.text);
    SimRun run = RunSim({"--quiet", "--replay", path});
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.err.rfind("vantor-sim: " + path + ":" + c.says, 0), 0u) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  // Keywords on the command line stand in for the header's.
  WriteAll(path, board + "3.000000 board>bridge  58 0D |X.|\n");
  SimRun run = RunSim({"--quiet", "--replay", path, "PIONEER"});
  // This log was refused above for its lack of keywords. Only the refusal is ruled out here: the
  // log holds no bridge traffic, so whether the replay matches it is left open.
  EXPECT_NE(run.status, 2) << run.err;
  std::remove(path.c_str());
  // The file has to be removed before this run. With no file to read there is no line to name, so
  // the message carries the path alone.
  EXPECT_EQ(RunSim({"--replay", path}).err, "vantor-sim: " + path + ": No such file or directory\n");
  EXPECT_EQ(RunSim({"--replay", path, "--scenario", "play"}).status, 2);
  EXPECT_EQ(RunSim({"--replay-player", "recorded", "PIONEER"}).status, 2);
  EXPECT_EQ(RunSim({"--replay", path, "--replay-player", "both"}).status, 2);
}

}  // namespace
}  // namespace vantor::testing
