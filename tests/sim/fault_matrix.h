// Every player kind against every fault the simulator offers: one row per
// pair, with the outcome the bridge documents for it (fault_matrix_test.cpp)
// and what the session's wire log shows of it (the timeline's findings).
#ifndef VANTOR_TESTS_SIM_FAULT_MATRIX_H
#define VANTOR_TESTS_SIM_FAULT_MATRIX_H

#include <ostream>
#include <string>

#include "sim/scenario.h"
#include "sim/session.h"

namespace vantor::testing {

enum class Outcome { kGivesUp, kRunsUntilKey, kAn, kAnswered, kSurvives };

// A fault as a session sets it up.
struct Fault {
  const char* scenario;      // after the power-up (CTS at 2 s, then sync) unless `own_power_up`
  bool own_power_up;
  uint32_t player_rate;      // 0: the bridge's
  double seconds;            // the key; 0: after the last step
};

inline const Fault kSilent = {"player silent\nwait 2\ncts on\nwait 30\nsend F00166R\nexpect-none for 20\n", true, 0, 400};
inline const Fault kWrongRate = {"wait 2\ncts on\nwait 30\nsend F00166R\nexpect-none for 20\n", true, 4800, 400};
inline const Fault kErrors = {"player errors\nsend F00166R\nexpect AN within 30\n", false, 0, 0};
inline const Fault kFailEvery = {"player fail-every 2\nsend F00166R\nexpect A0 within 30\nsend F01203N\nexpect A1 within 30\n"
                          "send F00210R\nexpect A0 within 30\n",
                          false, 0, 0};
inline const Fault kDrop = {"player drop 10\nattract 60\n", false, 0, 100};
inline const Fault kGarble = {"player garble 10\nattract 60\n", false, 0, 100};
inline const Fault kPadding = {"padding 3\nsend F00166R\nexpect A0\nsend F01203N\nexpect A1 within 10\nsend F00210R\nexpect A0\n",
                        false, 0, 0};

struct Row {
  const char* name;
  const char* keyword;
  const Fault* fault;
  Outcome outcome;
  const char* console = "";  // what the bridge's console shows of it, when anything
};
inline void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A failed command sent again, then answered.
inline const char* const kResent = "Retry 1 -->  ";

inline const Row kRows[] = {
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

// The session of a row, its scenario after the power-up unless the fault
// has its own; false with *error when the scenario does not parse.
inline bool FaultSession(const Row& row, sim::SessionConfig* config, std::string* error) {
  const Fault& fault = *row.fault;
  config->keywords = {row.keyword, "DEBUG"};
  config->player_rate = fault.player_rate;
  if (fault.seconds > 0) config->seconds = fault.seconds;
  std::string text = fault.own_power_up ? "" : "wait 2\ncts on\nsync\n";
  text += fault.scenario;
  return sim::ParseScenario(text, row.name, &config->scenario, error);
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SIM_FAULT_MATRIX_H
