// Wall time of whole simulator sessions: the default session (power-up, over
// a minute of attract loop, a few minutes of play) and one virtual hour, for
// each player kind. Goals: the default session under one second, the hour
// under ten.
#include <benchmark/benchmark.h>

#include "sim/scenario.h"
#include "sim/session.h"

namespace {

const char* const kKinds[] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};

void RunSession(benchmark::State& state, double seconds) {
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
  for (auto _ : state) {
    vantor::sim::Session session(config);
    session.Run();
    virtual_seconds = static_cast<double>(session.bridge_end()) / 1e9;
    if (!session.AllHeld()) state.SkipWithError("an expectation failed");
  }
  state.SetLabel(kKinds[state.range(0)]);
  state.counters["virtual_s"] = virtual_seconds;
  state.counters["virtual_s_per_wall_s"] =
      benchmark::Counter(virtual_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DefaultSession(benchmark::State& state) { RunSession(state, 0); }
void BM_OneHourSession(benchmark::State& state) { RunSession(state, 3600); }

BENCHMARK(BM_DefaultSession)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneHourSession)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
