// vantor-web on loopback, serving a bridge's metrics file (as a simulated
// session writes it) and a wire log:
//   MetricsRequests: GET /metrics, each on a connection of its own, from
//     four client threads for three seconds; requests per second (goal:
//     over 1000) and vantor-web's peak resident size (goal: under 10 MiB).
//   IdleConnections: 200 connections open and silent, then GET /metrics
//     one after the other on fresh connections; every one answered, the
//     median and 99th percentile time, and the peak resident size.
//
//   build/bench/web/web_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/peak_rss.h"
#include "tests/web/web_support.h"

namespace {

using vantor::bench::PeakRssKib;
using vantor::webtest::Clock;
using vantor::webtest::Connection;
using vantor::webtest::Get;
using vantor::webtest::WebProcess;

// A scratch folder with a session's metrics file and wire log.
struct Files {
  std::string dir;
  Files() {
    char pattern[] = "/tmp/vantor-web-bench-XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    std::string command = std::string(VANTOR_SIM_EXECUTABLE) + " --quiet --seconds 600 --metrics-file " + dir +
                          "/metrics.prom --wire-log " + dir + "/wire.log PIONEER >/dev/null 2>&1";
    if (std::system(command.c_str()) < 0) dir.clear();
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void MetricsRequests(benchmark::State& state) {
  Files files;
  WebProcess web(files.dir + "/metrics.prom", files.dir + "/wire.log");
  if (!web.port()) {
    state.SkipWithError("vantor-web did not start");
    return;
  }
  uint64_t answered = 0, failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::atomic<uint64_t> ok{0}, bad{0};
    auto end = Clock::now() + std::chrono::seconds(3);
    auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
      clients.emplace_back([&] {
        while (Clock::now() < end) (Get(web.port(), "/metrics").status == 200 ? ok : bad)++;
      });
    }
    for (std::thread& t : clients) t.join();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    answered += ok;
    failed += bad;
  }
  state.counters["requests_per_s"] = static_cast<double>(answered) / seconds;
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(web.process().pid()));
}
BENCHMARK(MetricsRequests)->Iterations(1)->Unit(benchmark::kSecond);

void IdleConnections(benchmark::State& state) {
  Files files;
  WebProcess web(files.dir + "/metrics.prom", files.dir + "/wire.log");
  if (!web.port()) {
    state.SkipWithError("vantor-web did not start");
    return;
  }
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<Connection>(web.port()));
    // Half say nothing, half begin a request and stop.
    if (i % 2) idle.back()->Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
  }
  size_t open = 0;
  for (const auto& c : idle) open += c->open();
  std::vector<double> samples;
  uint64_t unanswered = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    bool ok = Get(web.port(), "/metrics", "GET", std::chrono::seconds(5)).status == 200;
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    state.SetIterationTime(us / 1e6);
    if (ok) {
      samples.push_back(us);
    } else {
      ++unanswered;
    }
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  }
  state.counters["idle_open"] = static_cast<double>(open);
  state.counters["unanswered"] = static_cast<double>(unanswered);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(web.process().pid()));
}
BENCHMARK(IdleConnections)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
