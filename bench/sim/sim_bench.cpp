// Wall time of whole simulator sessions: the default session (power-up, over
// a minute of attract loop, a few minutes of play) and one virtual hour, for
// each player kind. Goals: the default session under one second, the hour
// under ten. The hour also runs with the wire log written as it goes (to a
// file under $TMPDIR, as --wire-log does): goal under
// 20 % more wall time than without.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sim/log_file.h"
#include "sim/scenario.h"
#include "sim/session.h"

namespace {

const char* const kKinds[] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};

void RunSession(benchmark::State& state, double seconds, bool wire_log = false) {
  vantor::sim::SessionConfig config;
  config.keywords = {kKinds[state.range(0)], "DEBUG"};
  std::string error;
  const auto& game = vantor::sim::GetGame(vantor::sim::Game::kDragonsLair);
  std::string does_not_apply;
  vantor::sim::ParseScenario(
      vantor::sim::BuiltInScenarioText("default", game, vantor::sim::ReadBridgeKeywords(config.keywords).player,
                                       false, &does_not_apply),
      "default", &config.scenario, &error);
  if (seconds > 0) config.seconds = seconds;
  double virtual_seconds = 0;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/sim_bench_" + std::to_string(getpid()) + ".wire";
  uint64_t lines = 0;
  for (auto _ : state) {
    vantor::sim::LogFile file;
    vantor::record::WireLogWriter writer([&file, &lines](const std::string& line) {
      file.Write(line);
      ++lines;
    });
    if (wire_log) {
      // A new file each time: ext4 writes a truncated file out at close.
      std::remove(path.c_str());
      if (!file.Open(path, stdout)) state.SkipWithError("cannot write the wire log");
      config.wire_log = &writer;
    }
    vantor::sim::Session session(config);
    if (wire_log) writer.WriteHeader(vantor::sim::SessionHeader(session));
    session.Run();
    file.Close();
    if (file.error()) state.SkipWithError("writing the wire log failed");
    virtual_seconds = static_cast<double>(session.bridge_end()) / 1e9;
    if (!session.AllHeld()) state.SkipWithError("an expectation failed");
  }
  if (wire_log) {
    std::remove(path.c_str());
    state.counters["log_lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
  }
  state.SetLabel(kKinds[state.range(0)]);
  state.counters["virtual_s"] = virtual_seconds;
  state.counters["virtual_s_per_wall_s"] =
      benchmark::Counter(virtual_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DefaultSession(benchmark::State& state) { RunSession(state, 0); }
void BM_OneHourSession(benchmark::State& state) { RunSession(state, 3600); }
void BM_OneHourSessionWireLog(benchmark::State& state) { RunSession(state, 3600, true); }

BENCHMARK(BM_DefaultSession)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHourSession)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHourSessionWireLog)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
