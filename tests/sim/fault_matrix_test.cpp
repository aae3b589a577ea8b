// Every player kind against every fault the simulator offers, each with the
// outcome the bridge documents for it: one row per pair.
//
// The outcomes:
//   gives up         the power-up never succeeds: the bridge ends by itself,
//                    status 0, one attempt after the 180 s limit at most,
//                    and never sends the player its stop sequence;
//   runs until key   the older Philips model is powered up without an answer,
//                    so the bridge runs; the board gets no reply (nothing
//                    comes back to relay); it ends at the key, status 0;
//   AN               the command is sent three more times, then the board
//                    hears "AN";
//   answered         every board command gets its reply; no "AN";
//   survives         lost or garbled bytes: whatever the replies, no crash,
//                    no hang, status 0 promptly after the key.
#include <gtest/gtest.h>

#include <string>

#include "tests/sim/fault_matrix.h"

namespace vantor::testing {
namespace {

using sim::kSecond;
using sim::Nanos;

// CTS comes at 2 s; the start-up waits 180 s for the player; the attempt
// under way at the limit runs to its end (at most five paced commands of 5 s
// and the 90 s wait for the answer, the Sony's six: 120 s).
constexpr Nanos kPowerUpLimit = 182 * kSecond;
constexpr Nanos kOneAttempt = 125 * kSecond;
// From the key to the bridge's end: the translation under way and the
// shut-down's stop sequence.
constexpr Nanos kShutDown = 30 * kSecond;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, DocumentedOutcome) {
  const Row& row = GetParam();
  const Fault& fault = *row.fault;
  sim::SessionConfig config;
  std::string error;
  ASSERT_TRUE(FaultSession(row, &config, &error)) << error;
  sim::Session s(config);
  s.Run();

  const std::string& console = s.machine().console();
  ASSERT_TRUE(s.bridge_status().has_value()) << "the bridge returned instead of ending";
  EXPECT_EQ(*s.bridge_status(), 0) << console;
  for (const sim::Board::Reply& reply : s.board().replies()) {
    EXPECT_TRUE(reply.text == "A0" || reply.text == "A1" || reply.text == "AN") << "reply \"" << reply.text << "\"";
  }
  EXPECT_TRUE(Has(console, row.console)) << console;
  Nanos key = static_cast<Nanos>(fault.seconds * 1e9);
  switch (row.outcome) {
    case Outcome::kGivesUp:
      EXPECT_GE(s.bridge_end(), kPowerUpLimit);
      EXPECT_LE(s.bridge_end(), kPowerUpLimit + kOneAttempt);
      EXPECT_TRUE(Has(console, "Unable to turn ON the laserdisc player !")) << console;
      EXPECT_FALSE(Has(console, "LDP turned ON and ready")) << console;
      EXPECT_FALSE(Has(console, "LDP stop") || Has(console, "LDP keys enabled")) << console;
      EXPECT_TRUE(s.board().replies().empty());
      break;
    case Outcome::kRunsUntilKey:
      EXPECT_GE(s.bridge_end(), key);
      EXPECT_LE(s.bridge_end(), key + kShutDown);
      EXPECT_TRUE(Has(console, "LDP turned ON and ready")) << console;
      EXPECT_TRUE(s.board().replies().empty());
      break;
    case Outcome::kAn:
      EXPECT_TRUE(Has(console, "Retry 3 -->  ")) << console;
      EXPECT_FALSE(Has(console, "Retry 4")) << console;
      ASSERT_FALSE(s.board().replies().empty());
      EXPECT_EQ(s.board().replies().back().text, "AN");
      break;
    case Outcome::kAnswered:
      for (const sim::Board::Reply& reply : s.board().replies()) EXPECT_NE(reply.text, "AN");
      break;
    case Outcome::kSurvives:
      EXPECT_GE(s.bridge_end(), key);
      EXPECT_LE(s.bridge_end(), key + kShutDown);
      break;
  }
  // The scenario's own expectations; a session with lost bytes may miss
  // some replies, which is what the fault does.
  if (row.outcome != Outcome::kSurvives) {
    EXPECT_TRUE(s.AllHeld()) << console;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKindEveryFault, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantor::testing
