// vantor-timeline on the wire log of one simulated hour (the default
// session, then the attract loop until the hour is up) of every player kind,
// for each of its outputs: the picture (SVG), the page (HTML), the
// transcript and the overview. The log is made by the simulator once, before
// timing. Goal: reading the hour and writing any of them under one second.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/timeline/hour_log.h"
#include "record/timeline.h"
#include "record/wire_log.h"

namespace {

const char* const kKinds[] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};
const char* const kViews[] = {"svg", "html", "text", "overview"};

const std::string& HourLog(int kind) {
  static std::string logs[4];
  if (logs[kind].empty()) logs[kind] = vantor::bench::HourLog(kKinds[kind]);
  return logs[kind];
}

// What vantor-timeline does between reading the file and writing its
// output: parse the log, then draw or write it.
void BM_TimelineOneHour(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0)), view = static_cast<int>(state.range(1));
  const std::string& text = HourLog(kind);
  size_t out_bytes = 0, events = 0;
  for (auto _ : state) {
    vantor::record::WireLog log;
    std::string error;
    if (!vantor::record::ReadWireLog(text, "hour.log", &log, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::string out = view == 0   ? vantor::record::RenderTimeline(log)
                      : view == 1 ? vantor::record::RenderTimelineHtml(log)
                      : view == 2 ? vantor::record::RenderTranscript(log)
                                  : vantor::record::RenderOverview(log);
    benchmark::DoNotOptimize(out.data());
    out_bytes = out.size();
    events = log.events.size();
  }
  state.SetLabel(std::string(kKinds[kind]) + " " + kViews[view]);
  state.counters["log_bytes"] = static_cast<double>(text.size());
  state.counters["events"] = static_cast<double>(events);
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}

BENCHMARK(BM_TimelineOneHour)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
