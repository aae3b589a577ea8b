// The page of one simulated hour of every player kind in headless
// Chromium: from the navigation to the page's load event and its first
// frame drawn (the overview and the first span of the detail on screen).
// Each iteration opens the page afresh in one browser. Goal: under two
// seconds. Skipped without Chromium.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "record/timeline.h"
#include "bench/timeline/hour_log.h"
#include "tests/timeline/devtools.h"
#include "tests/timeline/find_program.h"

namespace {

namespace fs = std::filesystem;

const char* const kKinds[] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};

// The page of an hour of `kind`, in a file.
std::string HourPage(int kind, const fs::path& dir) {
  std::string page = (dir / (std::string(kKinds[kind]) + ".html")).string();
  vantor::record::WireLog wire;
  std::string error;
  if (!vantor::record::ReadWireLog(vantor::bench::HourLog(kKinds[kind]), "hour.log", &wire, &error)) return "";
  std::FILE* out = std::fopen(page.c_str(), "w");
  std::string html = vantor::record::RenderTimelineHtml(wire);
  std::fwrite(html.data(), 1, html.size(), out);
  std::fclose(out);
  return page;
}

void BM_PageOfOneHour(benchmark::State& state) {
  std::string chromium = vantor::timelinetest::FindChromium();
  if (chromium.empty()) {
    state.SkipWithError("chromium is not installed (tests/timeline/install-deps.sh installs it)");
    return;
  }
  int kind = static_cast<int>(state.range(0));
  fs::path dir = fs::temp_directory_path() / ("vantor_browser_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "profile");
  std::string page = HourPage(kind, dir);
  vantor::timelinetest::Devtools browser;
  std::string error;
  if (page.empty() || !browser.Start(chromium, (dir / "profile").string(), &error)) {
    state.SkipWithError(("the browser: " + error).c_str());
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    double load = 0;
    if (!browser.Navigate("file://" + page, &load, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    // The first frame after the load: drawn.
    browser.Evaluate("new Promise(function (done) { requestAnimationFrame(function () { done('drawn'); }); })");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(kKinds[kind]);
  state.counters["page_bytes"] = static_cast<double>(fs::file_size(page));
  browser.Stop();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

BENCHMARK(BM_PageOfOneHour)->DenseRange(0, 3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
