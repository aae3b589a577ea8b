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
  // Matched by address against Row::fault, so an entry works for the rows that point at this same
  // Fault object; a copy with equal contents would not match.
  const Fault* fault;
  // The kind the first finding must have. Other kinds may follow it in the list without failing
  // the test.
  Finding::Kind kind;
  // Looked for as a case-sensitive substring of the fix, so the rest of the sentence can be
  // reworded freely as long as this word stays.
  const char* fix;
};
// One entry per fault. A fault used in kRows without an entry here stops its tests at the
// ASSERT_NE below, so a new fault needs its diagnosis added. Two faults may share a kind, as kDrop
// and kGarble do.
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
  // The writer's callback appends to this string by reference, so it is declared before the writer
  // and outlives it.
  std::string text;
  record::WireLogWriter writer([&text](const std::string& line) { text += line; });
  // The pointer goes into this function's own copy of the config, before the session is built from
  // it. The caller's config is left without a pointer to a writer that dies on return.
  config.wire_log = &writer;
  sim::Session session(config);
  // The header is made from the built session and written before Run, so it stands ahead of the
  // traffic in the text.
  writer.WriteHeader(sim::SessionHeader(session));
  session.Run();
  // The log is finished before its text is parsed below; reading it earlier would mean reading a
  // log still being written.
  writer.Finish();
  record::WireLog log;
  std::string error;
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
  // void. After a failed read the failure is recorded and the log is returned as it stands.
  EXPECT_TRUE(record::ReadWireLog(text, "session", &log, &error)) << error;
  return log;
}

// Formats findings for a failure message that ends in a colon: each goes on its own indented line,
// and an empty list gives " none", so the message reads well either way.
std::string Listed(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += "\n  " + f.title + ": " + f.evidence + "; try: " + f.fix;
  return text.empty() ? " none" : text;
}

// An empty fixture that just carries the Row parameter. Its parameterised tests are registered
// under the EveryKindEveryFault prefix, which keeps them apart from the plain TEST below with the
// same suite name.
class FaultFindings : public ::testing::TestWithParam<Row> {};

TEST_P(FaultFindings, LeadWithTheFaultsOwnDiagnosis) {
  const Row& row = GetParam();
  const Diagnosis* expected = nullptr;
  for (const Diagnosis& d : kDiagnoses) {
    if (d.fault == row.fault) expected = &d;
  }
  // Fatal, since expected is dereferenced further down.
  ASSERT_NE(expected, nullptr) << "no diagnosis for the fault of " << row.name;
  sim::SessionConfig config;
  std::string error;
  ASSERT_TRUE(FaultSession(row, &config, &error)) << error;
  record::WireLog log = SessionLog(config);
  std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
  ASSERT_FALSE(findings.empty()) << row.name << ": no findings";
  // Order is part of what is tested: the fault's own diagnosis has to come first, ahead of any
  // side effects the fault also causes in the log.
  EXPECT_EQ(findings.front().kind, expected->kind) << row.name << ", the findings:" << Listed(findings);
  EXPECT_NE(findings.front().fix.find(expected->fix), std::string::npos) << findings.front().fix;
  // A single digit anywhere is enough here. The exact wording and numbers of the evidence are
  // checked on small hand-built logs further down.
  EXPECT_NE(findings.front().evidence.find_first_of("0123456789"), std::string::npos)
      << "evidence with counts or times: " << findings.front().evidence;
}

// The row's name becomes the test's name, so names in kRows must be unique and made of letters,
// digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(EveryKindEveryFault, FaultFindings, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// A player at 4800 bit/s behind a bridge at 9600: the fix names the rate
// the bytes came at.
TEST(FaultFindings, WrongRateNamesTheRateToTry) {
  // Rows are built by hand here instead of taken from kRows, so these three kinds are covered
  // whatever the matrix holds.
  for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER"}) {
    Row row{"wrong_rate", kind, &kWrongRate, Outcome::kGivesUp};
    sim::SessionConfig config;
    std::string error;
    ASSERT_TRUE(FaultSession(row, &config, &error)) << error;
    record::WireLog log = SessionLog(config);
    // The guess is checked by itself first, which tells a wrong estimate of the rate apart from
    // wrong wording of the fix.
    EXPECT_EQ(record::GuessPlayerRate(log), 4800u) << kind;
    std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
    ASSERT_FALSE(findings.empty()) << kind;
    // The whole sentence is compared, where the matrix test above is content with the prefix
    // LDP_BR_.
    EXPECT_EQ(findings.front().fix,
              "the bytes came about 4800 bit/s apart: give the keyword LDP_BR_4800, or set the player to 9600 8N1")
        << kind;
  }
}

// Guards against false alarms: two scenarios for each of four kinds, eight sessions, and one
// finding of any sort in any of them fails the test.
TEST(CleanSession, HasNoFindings) {
  for (const char* scenario : {"default", "play"}) {
    for (const char* kind : {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"}) {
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
    // Times are seconds into the log. The player's last answer here is at 2.5, which the "player
    // stopped" case quotes, so moving these times changes the evidence expected below.
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Send(1.51, kFromPlayer, "R\r");
    b.Send(2.0, kFromBoard, "F00166R\r").Send(2.01, kToPlayer, "00166SE\r").Send(2.5, kFromPlayer, "R\r");
    b.Send(2.51, kToBoard, "A0\r");
  };
  struct Case {
    const char* name;
    std::string log;
    Finding::Kind kind;
    // A substring of the first finding's evidence, so a case names just the part that matters to
    // it.
    const char* evidence;
  };
  std::vector<Case> cases;
  {
    LogBuilder b({"PIONEER"});
    // The board sends a message but no CTS line event is logged, and the key ends the session at
    // 200 s.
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
    // Both changes come before the key at 40 s, so the drop counts as one during the session.
    b.Line(30.0, kFromBoard, "CTS", false).Line(31.0, kFromBoard, "CTS", true).Key(40.0);
    cases.push_back({"CTS dropped", b.Text(), Finding::Kind::kBoardCtsDropped, "the first at 30.000 s"});
  }
  {
    LogBuilder b({"PIONEER"});
    running(b);
    // Commands at 10, 16, 22 and 28 s with nothing back. The silence has to last: three unanswered
    // commands within a few seconds are expected to give no finding in the evidence test below.
    for (int i = 0; i < 4; ++i) b.Send(10.0 + 6 * i, kToPlayer, "00154SE\r");
    b.Key(60.0);
    cases.push_back({"player stopped", b.Text(), Finding::Kind::kPlayerStopped, "its last answer came at 2.500 s"});
  }
  {
    LogBuilder b({"PIONEER"});
    running(b);
    // The command goes out at 10.01 and the answer comes at 14.0, which is 3.99 s and so over the
    // 3.000 s limit the evidence quotes.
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

using timelinetest::LogBuilder;
constexpr record::Direction kFromBoard = record::Direction::kBoardToBridge;
constexpr record::Direction kToBoard = record::Direction::kBridgeToBoard;
constexpr record::Direction kToPlayer = record::Direction::kBridgeToPlayer;
constexpr record::Direction kFromPlayer = record::Direction::kPlayerToBridge;

std::vector<Finding> FindingsOf(const std::string& text) {
  record::WireLog log;
  std::string error;
  // Non-fatal because the function returns a value; a text that cannot be read still marks the
  // calling test as failed.
  EXPECT_TRUE(record::ReadWireLog(text, "fixture", &log, &error)) << error;
  return record::FindProblems(log, record::ReadSession(log));
}

// A Pioneer session that runs: CTS, the power-up, one answered search.
void Running(LogBuilder& b) {
  // Leaves the player's last answer at 2.500 s and the board answered by 2.51. Cases that start
  // with this put their own events after that, and some quote the 2.500 in their evidence.
  b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Send(1.51, kFromPlayer, "R\r");
  b.Send(2.0, kFromBoard, "F00166R\r").Send(2.01, kToPlayer, "00166SE\r").Send(2.5, kFromPlayer, "R\r");
  b.Send(2.51, kToBoard, "A0\r");
}

// A search of `frame` that the player fails `failures` times (each resent,
// the fourth answered AN), then does, from `at` on.
void Search(LogBuilder& b, double at, const std::string& frame, int failures) {
  // The frame is the bare five digits: "00154" becomes F00154R from the board and 00154SE to the
  // player.
  std::string command = frame + "SE\r";
  b.Send(at, kFromBoard, "F" + frame + "R\r").Send(at + 0.01, kToPlayer, command);
  // With at = 10 and four failures, E04 comes at 10.2, 10.4, 10.6 and 10.8, with resends 0.01 s
  // after the first three and AN at 10.81. With one failure, R comes at 10.4 and A0 at 10.41.
  double t = at + 0.2;
  for (int i = 1; i <= failures; ++i, t += 0.2) {
    b.Send(t, kFromPlayer, "E04\r");
    // The fourth failure ends the search with no resend and no R, so a count above 4 acts like 4.
    // The cast to void drops the builder reference that Send returns.
    if (i == 4) return void(b.Send(t + 0.01, kToBoard, "AN\r"));
    b.Send(t + 0.01, kToPlayer, command);
  }
  b.Send(t, kFromPlayer, "R\r").Send(t + 0.01, kToBoard, "A0\r");
}

// Every finding's evidence word for word, all the findings of each log in
// their order: the counts, the times ("the first at", "from ... to") and
// the frames they quote.
TEST(Findings, EvidenceQuotesTheTimesCountsAndFrames) {
  struct Case {
    const char* name;
    std::string log;
    Finding::Kind kind;  // the first finding's
    // The complete list, in order. An empty one means the log must give no findings at all, and
    // then the kind above is not looked at.
    std::vector<std::string> evidence;
  };
  std::vector<Case> cases;
  {
    LogBuilder b({"PIONEER"});
    // Framing and parity errors are counted together: 1.6, 6.61 and 6.62 make three, and the first
    // gives the time quoted.
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Error(1.6, kFromPlayer, "framing");
    b.Send(6.5, kToPlayer, "CL\r").Error(6.61, kFromPlayer, "parity").Error(6.62, kFromPlayer, "framing").Key(9.0);
    cases.push_back({"line errors", b.Text(), Finding::Kind::kPlayerLineSettings,
                     {"3 framing, parity or break errors on the player's line (COM1), the first at 1.600 s"}});
  }
  {
    LogBuilder b({"PIONEER"});
    b.Line(1.0, kFromBoard, "CTS", true);
    // Differs from the stopped cases in that no byte ever comes from the player, so there is no
    // last answer to quote.
    for (double t : {1.5, 6.5, 11.5}) b.Send(t, kToPlayer, "CL\r");
    b.Key(20.0);
    cases.push_back({"silent", b.Text(), Finding::Kind::kPlayerSilent,
                     {"the bridge sent 3 commands from 1.500 s to 11.500 s; not one byte came back"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    for (int i = 0; i < 4; ++i) b.Send(10.0 + 6 * i, kToPlayer, "00154SE\r");
    b.Key(60.0);
    cases.push_back({"stopped", b.Text(), Finding::Kind::kPlayerStopped,
                     {"its last answer came at 2.500 s; the 4 commands after it, to 28.000 s, got none"}});
  }
  {
    // A Sony that acknowledged one byte, then nothing more.
    LogBuilder b({"SONY"});
    // The single 0x0A at 1.51 is enough to make this "stopped" rather than "silent". The commands
    // that follow are at 7, 12 and 17 s.
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "V").Send(1.51, kFromPlayer, "\x0A");
    for (int i = 0; i < 3; ++i) b.Send(7.0 + 5 * i, kToPlayer, "V");
    b.Key(30.0);
    cases.push_back({"stopped after one byte", b.Text(), Finding::Kind::kPlayerStopped,
                     {"its last answer came at 1.510 s; the 3 commands after it, to 17.000 s, got none"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // Four searches fail four times and one fails once, 17 failures in all. Four AN are counted
    // but three frames are quoted, so F00421R is left out. The search for 00210, done after one
    // resend, becomes a second finding of its own.
    Search(b, 10.0, "00154", 4);
    Search(b, 20.0, "00210", 1);
    Search(b, 30.0, "01203", 4);
    Search(b, 40.0, "00088", 4);
    Search(b, 50.0, "00421", 4);
    b.Key(60.0);
    cases.push_back({"AN", b.Text(), Finding::Kind::kSearchFailures,
                     {"17 failure answers; the board got AN 4 times (for F00154R, F01203R, F00088R), the first at "
                      "10.810 s",
                      "1 command was resent after a failure and then done"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // Without an AN, the resend and the late reply share one finding. The quoted 4.005 s is not a
    // plain difference of the times given here: command to answer is 3.99 s, and board message to
    // A0 is 4.01 s.
    Search(b, 10.0, "00154", 1);
    b.Send(20.0, kFromBoard, "F00210R\r").Send(20.01, kToPlayer, "00210SE\r").Send(24.0, kFromPlayer, "R\r");
    b.Send(24.01, kToBoard, "A0\r").Key(30.0);
    cases.push_back({"resent and late", b.Text(), Finding::Kind::kResends,
                     {"1 command was resent after a failure and then done; 1 reply took longer than 3.000 s (longest "
                      "4.005 s)"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // "P\r" is the answer that is not Pioneer's language. The command at 20.01 is the lost one:
    // nothing comes back before the board's next message, ten seconds later.
    b.Send(10.0, kFromBoard, "F00154R\r").Send(10.01, kToPlayer, "00154SE\r").Send(10.5, kFromPlayer, "P\r");
    b.Send(20.0, kFromBoard, "F00210R\r").Send(20.01, kToPlayer, "00210SE\r");
    b.Send(30.0, kFromBoard, "F00166R\r").Send(30.01, kToPlayer, "00166SE\r").Send(30.5, kFromPlayer, "R\r");
    b.Send(30.51, kToBoard, "A0\r").Key(40.0);
    cases.push_back({"noise", b.Text(), Finding::Kind::kLineNoise,
                     {"1 answer was not the player's language (bytes cut or changed); 1 command got no answer at all"}});
  }
  {
    // A power-up command the player missed is no lost answer: the bridge
    // sends it again until one comes.
    LogBuilder b({"PIONEER"});
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Send(6.5, kToPlayer, "CL\r");
    b.Send(6.51, kFromPlayer, "R\r");
    // The garbled "P\r" gives the one finding; the first CL, unanswered at 1.5, must not add a
    // "got no answer" part to its evidence.
    b.Send(8.0, kFromBoard, "F00154R\r").Send(8.01, kToPlayer, "00154SE\r").Send(8.5, kFromPlayer, "P\r").Key(20.0);
    cases.push_back({"noise, a power-up answer missed", b.Text(), Finding::Kind::kLineNoise,
                     {"1 answer was not the player's language (bytes cut or changed)"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // Two drops before the key at 40 s. The one at 41 s must not raise the count to three.
    b.Line(30.0, kFromBoard, "CTS", false).Line(31.0, kFromBoard, "CTS", true);
    b.Line(35.0, kFromBoard, "CTS", false).Line(36.0, kFromBoard, "CTS", true).Key(40.0);
    b.Line(41.0, kFromBoard, "CTS", false);  // the board turned off after the key
    cases.push_back({"CTS dropped", b.Text(), Finding::Kind::kBoardCtsDropped,
                     {"CTS went off 2 times, the first at 30.000 s; the bridge takes no message while it is off"}});
  }
  {
    LogBuilder b({"PIONEER"});
    b.Send(2.0, kFromBoard, "X\r").Key(200.0);
    cases.push_back({"never ready", b.Text(), Finding::Kind::kBoardNotReady,
                     {"the board's CTS (on COM2) never came on in 200.000 s"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // The device goes a second time at 15 s and stays away, yet the evidence gives the first loss
    // and the first return.
    b.Device(10.0, kFromBoard, "gone").Device(11.0, kFromBoard, "back").Device(15.0, kFromBoard, "gone").Key(20.0);
    cases.push_back({"device gone twice", b.Text(), Finding::Kind::kDeviceGone,
                     {"COM2 (the board's) device went away 2 times, the first at 10.000 s; back at 11.000 s"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // The length is given because a plain C string would end at the NUL: eight characters of
    // message and one NUL make nine.
    b.Send(10.0, kFromBoard, std::string("F00154R\r\0", 9)).Send(10.02, kToPlayer, "00154SE\r");
    b.Send(10.5, kFromPlayer, "R\r").Send(10.51, kToBoard, "A0\r").Key(20.0);
    cases.push_back({"padding", b.Text(), Finding::Kind::kBoardPadding,
                     {"1 NUL byte came after the CRs of the board's messages"}});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // CTS drops a second before the device goes, yet the device comes first in the expected list:
    // findings are not ordered by time.
    b.Line(9.0, kFromBoard, "CTS", false).Line(9.5, kFromBoard, "CTS", true);
    b.Device(10.0, kToPlayer, "gone").Key(20.0);
    cases.push_back({"CTS dropped, device gone", b.Text(), Finding::Kind::kDeviceGone,
                     {"COM1 (the player's) device went away 1 time, the first at 10.000 s; it did not come back",
                      "CTS went off 1 time, the first at 9.000 s; the bridge takes no message while it is off"}});
  }
  {
    // Each port's device on its own: counts, first times and returns not mixed.
    LogBuilder b({"PIONEER"});
    Running(b);
    // The COM1 device never returns. The return at 13 s belongs to COM2 and must not be credited
    // to COM1.
    b.Device(10.0, kToPlayer, "gone").Device(12.0, kFromBoard, "gone").Device(13.0, kFromBoard, "back");
    b.Device(14.0, kFromBoard, "gone").Key(20.0);
    cases.push_back({"both ports' devices gone", b.Text(), Finding::Kind::kDeviceGone,
                     {"COM1 (the player's) device went away 1 time, the first at 10.000 s; it did not come back",
                      "COM2 (the board's) device went away 2 times, the first at 12.000 s; back at 13.000 s"}});
  }
  {
    // Commands with nothing back, but for a few seconds only: not stopped.
    LogBuilder b({"PIONEER"});
    Running(b);
    // The three commands span two seconds and the key follows one second later, against 18 s of
    // unanswered commands in the "stopped" case.
    for (double t : {3.0, 4.0, 5.0}) b.Send(t, kToPlayer, "1DS\r");
    cases.push_back({"a short silence", b.Key(6.0).Text(), Finding::Kind::kPlayerStopped, {}});
  }
  {
    // A search the bridge moved on from within its wait, for the board's
    // next message; a command just before the key: no answer missing.
    LogBuilder b({"PIONEER"});
    Running(b);
    // The first search is overtaken after about 3 s by the board's next message, and 1DS goes out
    // one second before the key. CTS going off at 30 s is after the key, so it must not count
    // either.
    b.Send(10.0, kFromBoard, "F00154R\r").Send(10.01, kToPlayer, "00154SE\r");
    b.Send(13.0, kFromBoard, "F00210R\r").Send(13.01, kToPlayer, "00210SE\r").Send(13.5, kFromPlayer, "R\r");
    b.Send(13.51, kToBoard, "A0\r").Send(19.0, kToPlayer, "1DS\r").Key(20.0);
    b.Line(30.0, kFromBoard, "CTS", false);
    cases.push_back({"no answer missing", b.Text(), Finding::Kind::kLineNoise, {}});
  }
  for (Case& c : cases) {
    std::vector<Finding> findings = FindingsOf(c.log);
    // The kind is read from the first finding, so it is checked just for cases that expect one,
    // after making sure the list is not empty.
    if (!c.evidence.empty()) {
      ASSERT_FALSE(findings.empty()) << c.name;
      EXPECT_EQ(findings.front().kind, c.kind) << c.name << ":" << Listed(findings);
    }
    std::vector<std::string> evidence;
    for (const Finding& f : findings) evidence.push_back(f.evidence);
    EXPECT_EQ(evidence, c.evidence) << c.name;
  }
}

// The fix names the rate the bytes came at only when their spacing is
// near a standard rate other than the bridge's; else it says how to match
// the two.
TEST(Findings, TheRateFixIsGuessedOnlyFromTheBytes) {
  const std::string generic =
      "set the player to the bridge's 9600 8N1, or give the LDP_BR_ keyword of the player's rate "
      "(LDP_BR_4800, LDP_BR_1200 ...)";
  struct Case {
    // A byte at 8N1 takes ten bit times, so the rate is 10 divided by the spacing: 10 / 0.002083 s
    // is about 4800, 10 / 0.008333 about 1200 and 10 / 0.00104 about 9600.
    std::vector<double> spacing;  // seconds between the player's bytes after each command
    // 0 means no rate could be told. A guess of 9600 still leads to the generic fix, as naming the
    // bridge's own rate would not help.
    uint32_t guess;
    std::string fix;
  } cases[] = {
      {{0.002083, 0.002083, 0.002083}, 4800,
       "the bytes came about 4800 bit/s apart: give the keyword LDP_BR_4800, or set the player to 9600 8N1"},
      {{0.008333, 0.008333, 0.008333}, 1200,
       "the bytes came about 1200 bit/s apart: give the keyword LDP_BR_1200, or set the player to 9600 8N1"},
      {{0.00104, 0.002083, 0.002083}, 4800,  // the usual spacing, not the shortest
       "the bytes came about 4800 bit/s apart: give the keyword LDP_BR_4800, or set the player to 9600 8N1"},
      {{0.003, 0.003, 0.003}, 0, generic},        // 3333 bit/s: no rate of a player's
      {{0.00104, 0.00104, 0.00104}, 9600, generic},  // the bridge's own rate: the format differs
      {{0.5, 0.5, 0.5}, 0, generic},              // bytes too far apart to tell
  };
  for (const Case& c : cases) {
    LogBuilder b({"PIONEER"});
    b.Line(1.0, kFromBoard, "CTS", true);
    for (double at : {1.5, 6.5}) {
      b.Send(at, kToPlayer, "CL\r");
      double t = at + 0.1;
      // Sends one byte more than there are gaps, so three spacings give four bytes after each
      // command.
      for (size_t i = 0; i <= c.spacing.size(); ++i) {
        b.Send(t, kFromPlayer, "\x80");
        // Every second byte gets a framing error, four in the log, which makes the diagnosis one
        // of line settings. The 0.5 ms offset keeps the error before the next byte even at the
        // shortest gap, 1.04 ms.
        if (i % 2) b.Error(t + 0.0005, kFromPlayer, "framing");
        if (i < c.spacing.size()) t += c.spacing[i];
      }
    }
    record::WireLog log = b.Key(9.0).Log();
    EXPECT_EQ(record::GuessPlayerRate(log), c.guess) << c.spacing[0];
    std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
    ASSERT_FALSE(findings.empty()) << c.spacing[0];
    EXPECT_EQ(findings.front().kind, Finding::Kind::kPlayerLineSettings) << Listed(findings);
    EXPECT_EQ(findings.front().fix, c.fix) << c.spacing[0];
  }
  LogBuilder noise({"PIONEER"});
  // No error lines this time: two bytes and then one, to two commands. The evidence must then rest
  // on the bytes not being valid answers.
  noise.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Send(1.6, kFromPlayer, "\x80\x80");
  noise.Send(6.5, kToPlayer, "CL\r").Send(6.6, kFromPlayer, "\x80").Key(9.0);
  std::vector<Finding> findings = FindingsOf(noise.Text());
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.front().evidence,
            "the player sent 3 bytes to the bridge's 2 commands, not one of them a valid answer");
}

// VANTOR_TIMELINE_FIXTURES is the fixtures' directory, a string macro the build has to define; the
// slash is added here.
std::string FixturePath(const char* name) { return std::string(VANTOR_TIMELINE_FIXTURES) + "/" + name; }

// The board's cable on COM1 and the player's on COM2: what comes in on each
// port is the other's language, and the finding says so instead of a rate.
TEST(Findings, SwappedPortsAreNamed) {
  record::WireLog log;
  std::string error;
  ASSERT_TRUE(record::ReadWireLogFile(FixturePath("swapped-ports-pioneer.wire"), &log, &error)) << error;
  std::vector<Finding> findings = record::FindProblems(log, record::ReadSession(log));
  // Exactly one finding: the other complaints a crossed pair of cables could cause must not be
  // listed beside it.
  ASSERT_EQ(findings.size(), 1u) << Listed(findings);
  EXPECT_EQ(findings.front().kind, Finding::Kind::kPortsSwapped);
  EXPECT_EQ(findings.front().title, "the ports look swapped");
  // The count and the time come from the recorded fixture, so replacing that recording means
  // updating them.
  EXPECT_EQ(findings.front().evidence, "116 board messages (X) came in on COM1, the player's port, the first at 0.700 s");
  // Finding the text at position 0 makes this a test of how the fix begins, leaving its ending
  // free.
  EXPECT_EQ(findings.front().fix.rfind("exchange VANTOR_COM1 and VANTOR_COM2", 0), 0u) << findings.front().fix;

  struct Case {
    const char* name;
    std::string log;
    const char* evidence;  // "": not swapped
  };
  std::vector<Case> cases;
  for (const char* kind : {"PHILIPS", "SONY"}) {
    LogBuilder b({kind});
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, kind[0] == 'S' ? "V" : "X\r\r\r");
    // The message starts with a NUL, hence the explicit length, and is split over two bursts that
    // must be joined into one F00166R. With X at 4, 6 and 8 s that makes the four messages in the
    // evidence.
    b.Send(2.0, kFromPlayer, std::string("\0F00", 4)).Send(2.01, kFromPlayer, "166R\r");  // in two bursts
    for (double t = 4.0; t < 10; t += 2) b.Send(t, kFromPlayer, "X\r");
    cases.push_back({kind, b.Key(10.0).Text(),
                     "4 board messages (F00166R, X) came in on COM1, the player's port, the first at 2.000 s"});
  }
  {
    LogBuilder b({"PIONEER"});
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r");
    // The crossing seen from the other side: R and E04 are a Pioneer's answers, arriving on the
    // board's port.
    b.Send(2.0, kFromBoard, "R\r").Send(4.0, kFromBoard, "E04\r").Key(6.0);
    cases.push_back({"answers on COM2", b.Text(),
                     "2 answers of a Pioneer player came in on COM2, the board's port, the first at 2.000 s"});
  }
  {
    LogBuilder b({"SONY"});
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "V");
    for (double t : {2.0, 2.5, 3.0}) b.Send(t, kFromBoard, "\x0A");
    cases.push_back({"a Sony's answers on COM2", b.Key(6.0).Text(),
                     "3 answers of a Sony player came in on COM2, the board's port, the first at 2.000 s"});
  }
  {
    LogBuilder b({"SONY"});
    b.Line(1.0, kFromBoard, "CTS", true);
    // Three proper acknowledgements against two board messages on the same port: the player is
    // evidently there, so the ports are not called swapped.
    for (double t : {1.5, 2.5, 3.5}) b.Send(t, kToPlayer, "V").Send(t + 0.003, kFromPlayer, "\x0A");
    b.Send(4.0, kFromPlayer, "X\r").Send(5.0, kFromPlayer, "U\r").Key(6.0);
    cases.push_back({"a Sony's answers and board messages on COM1", b.Text(), ""});
  }
  {
    LogBuilder b({"PIONEER"});
    // One stray board message is too little; the log with a lost device below shows that two, with
    // no answers, are enough.
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r").Send(3.0, kFromPlayer, "X\r");
    b.Send(6.5, kToPlayer, "CL\r").Key(10.0);
    cases.push_back({"one board message on COM1", b.Text(), ""});
  }
  {
    LogBuilder b({"PIONEER"});
    Running(b);
    // Two board messages against three answers, the two from Running and the one at 7 s.
    b.Send(5.0, kFromPlayer, "X\r").Send(6.0, kFromPlayer, "X\r").Send(7.0, kFromPlayer, "R\r").Key(10.0);
    cases.push_back({"more answers than board messages on COM1", b.Text(), ""});
  }
  {
    LogBuilder b({"PHILIPS"});
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "X\r\r\r");
    for (double t = 2.0; t < 10; t += 2) b.Send(t, kFromPlayer, "S\r");
    cases.push_back({"a Philips player's S", b.Key(10.0).Text(), ""});
  }
  {
    // A loopback on COM1: the bridge's own Philips commands come back.
    LogBuilder b({"PHILIPS"});
    b.Line(1.0, kFromBoard, "CTS", true);
    // Each echo arrives 4 ms after the command and is identical to it. X is also a board message,
    // so without telling echoes apart this would look like a crossing.
    for (double t = 2.0; t < 10; t += 2) b.Send(t, kToPlayer, "X\r\r\r").Send(t + 0.004, kFromPlayer, "X\r\r\r");
    cases.push_back({"the bridge's commands echoed", b.Key(10.0).Text(), ""});
  }
  {
    // A device that went away is no consequence of the crossing: it stays.
    LogBuilder b({"PIONEER"});
    b.Line(1.0, kFromBoard, "CTS", true).Send(1.5, kToPlayer, "CL\r");
    b.Send(2.0, kFromPlayer, "X\r").Send(4.0, kFromPlayer, "X\r").Device(5.0, kToPlayer, "gone").Key(10.0);
    // Checked on the spot because the loop below looks at the first finding alone, and here the
    // second matters too.
    std::vector<Finding> found = FindingsOf(b.Text());
    ASSERT_EQ(found.size(), 2u) << Listed(found);
    EXPECT_EQ(found[0].kind, Finding::Kind::kPortsSwapped);
    EXPECT_EQ(found[1].kind, Finding::Kind::kDeviceGone);
  }
  for (Case& c : cases) {
    std::vector<Finding> found = FindingsOf(c.log);
    // A case that expects no swap may still have other findings; just the kind of the first one
    // decides.
    bool swapped = !found.empty() && found.front().kind == Finding::Kind::kPortsSwapped;
    EXPECT_EQ(swapped, *c.evidence != 0) << c.name << ":" << Listed(found);
    if (swapped) {
      EXPECT_EQ(found.front().evidence, c.evidence) << c.name;
    }
  }
}

}  // namespace
// A log of the emulated player on a device (recorded at the peers' end):
// the settings are the player's, and the framing errors are in what it got
// from a bridge at 4800 bit/s, which its bytes' spacing tells.
TEST(Findings, AtThePlayersEndTheBridgeIsTheOneAtAnotherRate) {
  // The "recorded at: the peers" line turns the view round: the 9600 8N1 is now the player's
  // setting, and the bytes judged are those the player received from the bridge.
  std::string text =
      "# program: vantor-sim 0.11.0\n# keywords: PIONEER\n"
      "# COM1: emulated Pioneer player on /dev/pts/1 at 9600 8N1\n# COM2: the real board at the bridge\n"
      "# start: 2026-12-23T23:30:00+00:00\n# recorded at: the peers\n# COM1 9600 8N1\n";
  for (int i = 0; i < 20; ++i) {
    char line[128];
    // Spacing of 2.083 ms is ten bits at 4800 bit/s. Twenty rounds give the twenty errors in the
    // evidence, the first at 1.000 s.
    double t = 1.0 + i * 0.002083;
    // Each round writes a byte and its framing error at the same time. The two lines come to 67
    // characters, well within the buffer.
    std::snprintf(line, sizeof line, "%.6f bridge>player 43 |C|\n%.6f bridge>player error framing\n", t, t);
    text += line;
  }
  std::vector<Finding> findings = FindingsOf(text);
  ASSERT_FALSE(findings.empty());
  const Finding& f = findings.front();
  EXPECT_EQ(f.kind, Finding::Kind::kPlayerLineSettings);
  EXPECT_EQ(f.title, "the bridge's line to the player runs at another rate or format than the player's");
  EXPECT_EQ(f.evidence, "20 framing, parity or break errors in what the player received (COM1), the first at 1.000 s");
  // The keyword names the player's 9600, not the 4800 that was measured, since the advice is to
  // bring the bridge to the player's rate.
  EXPECT_NE(f.fix.find("the bridge's bytes came about 4800 bit/s apart: give the bridge the keyword LDP_BR_9600"),
            std::string::npos)
      << f.fix;
}

}  // namespace vantor::testing
