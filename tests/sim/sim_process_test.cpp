// vantor-sim as a process: Ctrl-C ends the session the normal way, with the
// summary and a closed wire log; a log that fails in the middle of a run is
// reported once and the session goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/host/vantor_process.h"
#include "tests/sim/sim_run.h"

namespace vantor::testing {
namespace {

using namespace std::chrono_literals;
using hosttest::PumpUntil;
using hosttest::VantorProcess;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SimProcess, InterruptWritesTheSummaryAndClosesTheLog) {
  std::string log = TempPath("interrupt.wire");
  VantorProcess sim(VANTOR_SIM_EXECUTABLE, {"--realtime", "--quiet", "--wire-log", log, "PIONEER"}, {});
  // The board raises CTS 2 s into the default session; the line is in the
  // file as soon as it happened.
  ASSERT_TRUE(PumpUntil(sim, {}, [&] { return Has(ReadAll(log), " board>bridge  CTS on\n"); }, 20s))
      << "the log so far:\n" << ReadAll(log) << "\nstderr: " << sim.err;
  sim.Signal(SIGINT);
  ASSERT_TRUE(PumpUntil(sim, {}, [&] { return sim.Poll().has_value(); }, 20s)) << "still running";
  EXPECT_EQ(sim.Poll(), 1) << "the scenario's expectations were not reached\n" << sim.err;
  EXPECT_TRUE(Has(sim.out, "vantor-sim summary")) << sim.out;
  EXPECT_TRUE(Has(sim.out, "not reached")) << sim.out;
  std::string text = ReadAll(log);
  EXPECT_TRUE(Has(text, "\n# key: ")) << text;
  EXPECT_EQ(text.substr(text.size() - 10), "# exit: 0\n") << "the bridge shut down and the log was closed:\n" << text;
  std::remove(log.c_str());
}

TEST(SimProcess, ALogThatFailsLaterIsReportedOnceAndTheSessionGoesOn) {
  std::string log = TempPath("limited.wire");
  // A file size limit of 4 KiB (dash counts 512-byte blocks): the header
  // fits, the session's lines do not.
  hosttest::StartOptions shell;
  shell.machine_program = true;
  VantorProcess sim("/bin/sh",
                    {"-c", "trap '' XFSZ; ulimit -f 8; exec " + hosttest::LauncherWords() + VANTOR_SIM_EXECUTABLE +
                               " --quiet --wire-log " + log + " PIONEER"},
                    {}, shell);
  ASSERT_TRUE(PumpUntil(sim, {}, [&] { return sim.Poll().has_value(); }, 60s)) << "still running";
  EXPECT_EQ(sim.Poll(), 0) << sim.out << sim.err;
  std::string failed = "vantor-sim: the wire log '" + log + "': File too large; the session goes on without it\n";
  EXPECT_EQ(sim.err, failed);
  EXPECT_TRUE(Has(sim.out, "wire log: '" + log + "' could not be written from ")) << sim.out;
  EXPECT_TRUE(Has(sim.out, " s on: File too large\n")) << sim.out;
  EXPECT_TRUE(Has(sim.out, "result: 3 of 3 expectations held")) << sim.out;
  std::remove(log.c_str());
}

}  // namespace
}  // namespace vantor::testing
