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

#include <ostream>
#include <string>

#include "sim/scenario.h"
#include "sim/session.h"

namespace vantor::testing {
namespace {

using sim::kSecond;
using sim::Nanos;

enum class Outcome { kGivesUp, kRunsUntilKey, kAn, kAnswered, kSurvives };

// A fault as a session sets it up.
struct Fault {
  const char* scenario;      // after the power-up (CTS at 2 s, then sync) unless `own_power_up`
  bool own_power_up;
  uint32_t player_rate;      // 0: the bridge's
  double seconds;            // the key; 0: after the last step
};

const Fault kSilent = {"player silent\nwait 2\ncts on\nwait 30\nsend F00166R\nexpect-none for 20\n", true, 0, 400};
const Fault kWrongRate = {"wait 2\ncts on\nwait 30\nsend F00166R\nexpect-none for 20\n", true, 4800, 400};
const Fault kErrors = {"player errors\nsend F00166R\nexpect AN within 30\n", false, 0, 0};
const Fault kFailEvery = {"player fail-every 2\nsend F00166R\nexpect A0 within 30\nsend F01203N\nexpect A1 within 30\n"
                          "send F00210R\nexpect A0 within 30\n",
                          false, 0, 0};
const Fault kDrop = {"player drop 10\nattract 60\n", false, 0, 100};
const Fault kGarble = {"player garble 10\nattract 60\n", false, 0, 100};
const Fault kPadding = {"padding 3\nsend F00166R\nexpect A0\nsend F01203N\nexpect A1 within 10\nsend F00210R\nexpect A0\n",
                        false, 0, 0};

struct Row {
  const char* name;
  const char* keyword;
  const Fault* fault;
  Outcome outcome;
  const char* console = "";  // what the bridge's console shows of it, when anything
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A failed command sent again, then answered.
const char* const kResent = "Retry 1 -->  ";

const Row kRows[] = {
    {"Philips_silent", "PHILIPS", &kSilent, Outcome::kGivesUp},
    {"Philips_errors", "PHILIPS", &kErrors, Outcome::kAn},
    {"Philips_fail_every_2", "PHILIPS", &kFailEvery, Outcome::kAnswered, kResent},
    {"Philips_drop_10", "PHILIPS", &kDrop, Outcome::kSurvives},
    {"Philips_garble_10", "PHILIPS", &kGarble, Outcome::kSurvives},
    {"Philips_wrong_rate", "PHILIPS", &kWrongRate, Outcome::kGivesUp},
    {"Philips_padding", "PHILIPS", &kPadding, Outcome::kAnswered},

    {"PhilipsOld_silent", "PHILIPS_OLD", &kSilent, Outcome::kRunsUntilKey},
    {"PhilipsOld_errors", "PHILIPS_OLD", &kErrors, Outcome::kAn},
    {"PhilipsOld_fail_every_2", "PHILIPS_OLD", &kFailEvery, Outcome::kAnswered, kResent},
    {"PhilipsOld_drop_10", "PHILIPS_OLD", &kDrop, Outcome::kSurvives},
    {"PhilipsOld_garble_10", "PHILIPS_OLD", &kGarble, Outcome::kSurvives},
    {"PhilipsOld_wrong_rate", "PHILIPS_OLD", &kWrongRate, Outcome::kRunsUntilKey, "Framing error on COM1 !"},
    {"PhilipsOld_padding", "PHILIPS_OLD", &kPadding, Outcome::kAnswered},

    {"Pioneer_silent", "PIONEER", &kSilent, Outcome::kGivesUp},
    {"Pioneer_errors", "PIONEER", &kErrors, Outcome::kAn},
    {"Pioneer_fail_every_2", "PIONEER", &kFailEvery, Outcome::kAnswered, kResent},
    {"Pioneer_drop_10", "PIONEER", &kDrop, Outcome::kSurvives},
    {"Pioneer_garble_10", "PIONEER", &kGarble, Outcome::kSurvives},
    {"Pioneer_wrong_rate", "PIONEER", &kWrongRate, Outcome::kGivesUp},
    {"Pioneer_padding", "PIONEER", &kPadding, Outcome::kAnswered},

    {"Sony_silent", "SONY", &kSilent, Outcome::kGivesUp},
    {"Sony_errors", "SONY", &kErrors, Outcome::kAn},
    {"Sony_fail_every_2", "SONY", &kFailEvery, Outcome::kAnswered, kResent},
    {"Sony_drop_10", "SONY", &kDrop, Outcome::kSurvives},
    {"Sony_garble_10", "SONY", &kGarble, Outcome::kSurvives},
    {"Sony_wrong_rate", "SONY", &kWrongRate, Outcome::kGivesUp},
    {"Sony_padding", "SONY", &kPadding, Outcome::kAnswered},
};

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
  config.keywords = {row.keyword, "DEBUG"};
  config.player_rate = fault.player_rate;
  if (fault.seconds > 0) config.seconds = fault.seconds;
  std::string text = fault.own_power_up ? "" : "wait 2\ncts on\nsync\n";
  text += fault.scenario;
  std::string error;
  ASSERT_TRUE(sim::ParseScenario(text, row.name, &config.scenario, &error)) << error;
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
