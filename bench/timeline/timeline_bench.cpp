// vantor-timeline on the wire log of one simulated hour (the default
// session, then the attract loop until the hour is up), for the Pioneer and
// the Sony (whose commands go byte by byte: the most bursts). The log is
// made by the simulator once, before timing. Goal: reading and drawing the
// hour under one second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "record/timeline.h"
#include "record/wire_log.h"
#include "sim/sim_main.h"

namespace {

const char* const kKinds[] = {"PIONEER", "SONY"};

// The wire log of an hour of `kind`, written by vantor-sim.
const std::string& HourLog(int kind) {
  static std::string logs[2];
  if (logs[kind].empty()) {
    std::string path = "/tmp/vantor_timeline_bench_" + std::to_string(getpid()) + ".log";
    std::string args[] = {"vantor-sim", "--quiet", "--seconds", "3600", "--wire-log", path, kKinds[kind], "DEBUG"};
    char* argv[9];
    for (int i = 0; i < 8; ++i) argv[i] = args[i].data();
    argv[8] = nullptr;
    std::FILE* sink = std::fopen("/dev/null", "w");
    vantor::sim::SimMain(8, argv, sink, sink);
    std::fclose(sink);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    logs[kind] = all.str();
    std::remove(path.c_str());
  }
  return logs[kind];
}

// What vantor-timeline does between reading the file and writing the
// picture: parse the log, draw it.
void BM_TimelineOneHour(benchmark::State& state) {
  const std::string& text = HourLog(static_cast<int>(state.range(0)));
  size_t svg_bytes = 0, events = 0;
  for (auto _ : state) {
    vantor::record::WireLog log;
    std::string error;
    if (!vantor::record::ReadWireLog(text, "hour.log", &log, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::string svg = vantor::record::RenderTimeline(log);
    benchmark::DoNotOptimize(svg.data());
    svg_bytes = svg.size();
    events = log.events.size();
  }
  state.SetLabel(kKinds[state.range(0)]);
  state.counters["log_bytes"] = static_cast<double>(text.size());
  state.counters["events"] = static_cast<double>(events);
  state.counters["svg_bytes"] = static_cast<double>(svg_bytes);
}

BENCHMARK(BM_TimelineOneHour)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
