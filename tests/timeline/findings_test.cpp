// The findings from the wire logs of the simulator's fault matrix: every
// injected fault, for every player kind, leads the findings with its own
// diagnosis, and a clean session of every kind has none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/findings.h"
#include "record/session_stats.h"
#include "sim/log_file.h"
#include "tests/sim/fault_matrix.h"
#include "tests/timeline/timeline_support.h"

namespace vantor::testing {
namespace {

using record::Finding;

// What a fault's log must be diagnosed as, and a word its fix must name.
struct Diagnosis {
  // Matched by address against the fault of a matrix row, so it must point at the same object the
  // rows point at. A copy with equal contents would not be found.
  const Fault* fault;
  // The kind that must stand first among the findings. Further findings may follow it.
  Finding::Kind kind;
  // Looked for as a plain, case-sensitive substring of the first finding's fix, so rewording a fix
  // can break a row here.
  const char* fix;
};
// Maps a fault to its expected diagnosis. kDrop and kGarble share one, since lost and altered
// bytes both read as line noise. A matrix row whose fault has no entry here stops its test at the
// ASSERT_NE, so a new fault in the matrix needs a line in this table.
const Diagnosis kDiagnoses[] = {
    {&kSilent, Finding::Kind::kPlayerSilent, "cable"},
    {&kErrors, Finding::Kind::kSearchFailures, "edition"},
    {&kFailEvery, Finding::Kind::kResends, "slow"},
    {&kDrop, Finding::Kind::kLineNoise, "noise"},
    {&kGarble, Finding::Kind::kLineNoise, "noise"},
    {&kWrongRate, Finding::Kind::kPlayerLineSettings, "LDP_BR_"},
    {&kPadding, Finding::Kind::kBoardPadding, "harmless"},
};

// Runs a session with its wire log and reads the log back.
record::WireLog SessionLog(sim::SessionConfig config) {
  // Declared before the writer, whose callback holds a reference to it, so that it is destroyed
  // after the writer.
  std::string text;
  record::WireLogWriter writer([&text](const std::string& line) { text += line; });
  // config is this function's own copy, so the pointer to the local writer never reaches the
  // caller's config. The session is declared after the writer and is therefore gone before it.
  config.wire_log = &writer;
  sim::Session session(config);
  // The header is made from the session, so the session must exist first, and it is written before
  // Run so that it precedes the events in the text.
  writer.WriteHeader(sim::SessionHeader(session));
  session.Run();
  // The log is ended before its text is parsed, the same order LogBuilder::Text keeps.
  writer.Finish();
  record::WireLog log;
  std::string error;
  // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
  // that returns a log. After a failed read the caller still gets the log as the reader left it.
  EXPECT_TRUE(record::ReadWireLog(text, "session", &log, &error)) << error;
  return log;
}

// Made for failure messages: a finding per line with its title, evidence and fix, or " none", so
// that "the findings:" reads on correctly when the list is empty.
std::string Listed(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += "\n  " + f.title + ": " + f.evidence + "; try: " + f.fix;
  return text.empty() ? " none" : text;
}

// Carries no state; it only gives the tests a Row as their parameter. The instantiation adds its
// own prefix to the suite name, which keeps these tests apart from the plain TEST below that is
// also called FaultFindings.
class FaultFindings : public ::testing::TestWithParam<Row> {};

// Replays the row's fault in a session, reads the log back and judges the first finding alone: its
// kind, a word of its fix, and a figure in its evidence.
TEST_P(FaultFindings, LeadWithTheFaultsOwnDiagnosis) {
  const Row& row = GetParam();
  const Diagnosis* expected = nullptr;
  for (const Diagnosis& d : kDiagnoses) {
    if (d.fault == row.fault) expected = &d;
  }
  // Stops here when the table has no entry, because expected is dereferenced further down.
  ASSERT_NE(expected, nullptr) << "no diagnosis for the fault of " << row.name;
  sim::SessionConfig config;
  std::string error;
  ASSERT_TRUE(FaultSession(row, &config, &error)) << error;
  record::WireLog log = SessionLog(config);
  std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
  // front() on an empty vector is undefined, so an empty result has to end the test at this point.
  ASSERT_FALSE(findings.empty()) << row.name << ": no findings";
  EXPECT_EQ(findings.front().kind, expected->kind) << row.name << ", the findings:" << Listed(findings);
  EXPECT_NE(findings.front().fix.find(expected->fix), std::string::npos) << findings.front().fix;
  // Asks for a digit somewhere in the evidence, which tells a measured statement from a general
  // one without fixing its wording.
  EXPECT_NE(findings.front().evidence.find_first_of("0123456789"), std::string::npos)
      << "evidence with counts or times: " << findings.front().evidence;
}

// The row's name becomes part of the test's name, so names in kRows must be unique and made of
// letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(EveryKindEveryFault, FaultFindings, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// A player at 4800 bit/s behind a bridge at 9600: the fix names the rate
// the bytes came at.
TEST(FaultFindings, WrongRateNamesTheRateToTry) {
  for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER"}) {
    // A row made by hand, so that the session differs from the matrix only in what is written
    // here.
    Row row{"wrong_rate", kind, &kWrongRate, Outcome::kGivesUp};
    sim::SessionConfig config;
    std::string error;
    ASSERT_TRUE(FaultSession(row, &config, &error)) << error;
    record::WireLog log = SessionLog(config);
    // The rate is worked out from the log, where the session's configuration is not at hand.
    EXPECT_EQ(record::GuessPlayerRate(log), 4800u) << kind;
    std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
    ASSERT_FALSE(findings.empty()) << kind;
    // Stricter than the table above, which is content with "LDP_BR_": here the number must be
    // right as well.
    EXPECT_NE(findings.front().fix.find("LDP_BR_4800"), std::string::npos) << kind << ": " << findings.front().fix;
  }
}

TEST(CleanSession, HasNoFindings) {
  for (const char* scenario : {"default", "play"}) {
    for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
      // Goes through the whole program and a log file on disk, where SessionLog above runs the
      // session in process.
      record::WireLog log = timelinetest::SimLog({"--scenario", scenario, kind, "DEBUG"});
      std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
      EXPECT_TRUE(findings.empty()) << kind << " " << scenario << ":" << Listed(findings);
    }
  }
}

// The findings no fault of the simulator's makes, from small logs.
TEST(Findings, FromTheBoardsLineAndThePortsDevices) {
  using timelinetest::LogBuilder;
  constexpr record::Direction kFromBoard = record::Direction::kBoardToBridge;
  constexpr record::Direction kToBoard = record::Direction::kBridgeToBoard;
  constexpr record::Direction kToPlayer = record::Direction::kBridgeToPlayer;
  constexpr record::Direction kFromPlayer = record::Direction::kPlayerToBridge;
  // A Pioneer session that runs: CTS, the power-up, one answered search.
  auto running = [&](LogBuilder& b) {
    // The search is answered at 2.5 s and the board gets its A0 at 2.51 s, so the cases add their
    // trouble after that. A case that quotes the last good answer relies on the 2.500 s.
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Send(1.51, kFromPlayer, "R\r");
    b.Send(2.0, kFromBoard, "F00166R\r").Send(2.01, kToPlayer, "00166SE\r").Send(2.5, kFromPlayer, "R\r");
    b.Send(2.51, kToBoard, "A0\r");
  };
  struct Case {
    const char* name;
    // Owns the text, since the builder that made it goes out of scope before the logs are read.
    std::string log;
    Finding::Kind kind;
    const char* evidence;
  };
  std::vector<Case> cases;
  {
    LogBuilder b({"PIONEER"});
    // No CTS line is logged here, and the key at 200 s makes the wait for it long.
    b.Send(2.0, kFromBoard, "X\r").Key(200.0);
    cases.push_back({"board never ready", b.Text(), Finding::Kind::kBoardNotReady, "never came on"});
  }
  {
    LogBuilder b({"PIONEER"});
    running(b);
    b.Device(10.0, kToPlayer, "gone").Device(12.5, kToPlayer, "back").Key(20.0);
    cases.push_back({"device gone", b.Text(), Finding::Kind::kDeviceGone, "COM1 (the player's) device went away 1 time, "
                                                                          "the first at 10.000 s; back at 12.500 s"});
  }
  {
    LogBuilder b({"PIONEER"});
    running(b);
    // The drop counts as one because running() raised CTS at 1.0 s. The evidence must give the
    // time of the fall, 30 s, and not of the return.
    b.Line(30.0, kFromBoard, "CTS", false).Line(31.0, kFromBoard, "CTS", true).Key(40.0);
    cases.push_back({"CTS dropped", b.Text(), Finding::Kind::kBoardCtsDropped, "the first at 30.000 s"});
  }
  {
    LogBuilder b({"PIONEER"});
    running(b);
    // Four searches go out at 10, 16, 22 and 28 s and none is answered, so the last answer stays
    // the one at 2.5 s from running().
    for (int i = 0; i < 4; ++i) b.Send(10.0 + 6 * i, kToPlayer, "00154SE\r");
    b.Key(60.0);
    cases.push_back({"player stopped", b.Text(), Finding::Kind::kPlayerStopped, "its last answer came at 2.500 s"});
  }
  {
    LogBuilder b({"PIONEER"});
    running(b);
    // The search leaves at 10.01 s and is answered at 14.0 s, nearly 4 s later and over the 3.000
    // s limit. The search in running() took about half a second, so the count is 1.
    b.Send(10.0, kFromBoard, "F00154R\r").Send(10.01, kToPlayer, "00154SE\r").Send(14.0, kFromPlayer, "R\r");
    b.Send(14.01, kToBoard, "A0\r").Key(20.0);
    cases.push_back({"late reply", b.Text(), Finding::Kind::kResends, "1 reply took longer than 3.000 s"});
  }
  for (const Case& c : cases) {
    record::WireLog log;
    std::string error;
    ASSERT_TRUE(record::ReadWireLog(c.log, c.name, &log, &error)) << error;
    std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
    ASSERT_FALSE(findings.empty()) << c.name;
    EXPECT_EQ(findings.front().kind, c.kind) << c.name << ":" << Listed(findings);
    EXPECT_NE(findings.front().evidence.find(c.evidence), std::string::npos) << c.name << ": " << findings.front().evidence;
  }
}

}  // namespace
}  // namespace vantor::testing
