// Golden wire transcripts: one session per player kind, compared byte for
// byte and to the microsecond with the files in tests/sim/golden/ (all but
// the header's wall-clock start time).
//
// After a deliberate change of what crosses the cables, regenerate them with
//   cmake --build BUILD --target update-sim-golden
// (which runs these tests with VANTOR_UPDATE_GOLDEN=1) and review the diff.
#include <gtest/gtest.h>

#include "tests/sim/sim_run.h"

#ifndef VANTOR_SIM_GOLDEN_DIR
#error "VANTOR_SIM_GOLDEN_DIR must name tests/sim/golden"
#endif

namespace vantor::testing {
namespace {

struct GoldenCase {
  const char* keyword;
  const char* file;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, WireTranscript) {
  const std::string dir = VANTOR_SIM_GOLDEN_DIR;
  std::string produced = TempPath(std::string(GetParam().file));
  SimRun run = RunSim({"--quiet", "--scenario", dir + "/session.scn", "--wire-log", produced, GetParam().keyword,
                       "DEBUG"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string text = WithoutStartTime(ReadAll(produced));
  std::remove(produced.c_str());
  std::string golden = dir + "/" + GetParam().file;
  if (std::getenv("VANTOR_UPDATE_GOLDEN")) {
    WriteAll(golden, text);
    GTEST_SKIP() << "wrote " << golden;
  }
  std::string expected = ReadAll(golden);
  ASSERT_FALSE(expected.empty()) << "no golden transcript " << golden;
  // Line by line, so a difference says where it is.
  std::istringstream want(expected), got(text);
  std::string w, g;
  int line = 0;
  while (true) {
    bool more_w = static_cast<bool>(std::getline(want, w));
    bool more_g = static_cast<bool>(std::getline(got, g));
    ++line;
    if (!more_w && !more_g) break;
    ASSERT_EQ(g, w) << golden << " line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Golden,
                         ::testing::Values(GoldenCase{"PHILIPS", "philips.wire"},
                                           GoldenCase{"PHILIPS_OLD", "philips_old.wire"},
                                           GoldenCase{"PIONEER", "pioneer.wire"}, GoldenCase{"SONY", "sony.wire"}),
                         [](const auto& p) { return std::string(p.param.keyword); });

}  // namespace
}  // namespace vantor::testing
