// vantor-web on loopback, serving a bridge's metrics file (as a simulated
// session writes it) and a wire log:
//   MetricsRequests: GET /metrics, each on a connection of its own, from
//     four client threads for three seconds; requests per second (goal:
//     over 1000) and vantor-web's peak resident size (goal: under 10 MiB).
//   IdleConnections: 200 connections open and silent (from ten clients, as
//     one client may hold 32 at most), then GET /metrics one after the other
//     on fresh connections; every one answered, the median and 99th
//     percentile time, and the peak resident size.
//   MetricsWhileStatusIsPolled: a 3.6 MB wire log of a dense session, growing
//     as the bridge writes it, and 16 clients polling /status.json as fast as
//     they can; GET /metrics one after the other: the median and 99th
//     percentile time (goal: p99 under 10 ms), the polls answered a second.
//   ViewersThatDoNotRead: the same dense log; 50 clients, each from an
//     address of its own, ask for /timeline and read nothing: the page's
//     size and the peak resident size (goal: under the unit's 64 MiB).
//
//   build/bench/web/web_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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
using vantor::webtest::DenseLog;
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

// GET /metrics on a fresh connection each iteration, timed: the median and
// 99th percentile of those answered, and how many were not, as counters.
void TimeScrapes(benchmark::State& state, int port) {
  std::vector<double> samples;
  uint64_t unanswered = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    bool ok = Get(port, "/metrics", "GET", std::chrono::seconds(5)).status == 200;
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
  state.counters["unanswered"] = static_cast<double>(unanswered);
}

void IdleConnections(benchmark::State& state) {
  Files files;
  WebProcess web(files.dir + "/metrics.prom", files.dir + "/wire.log");
  if (!web.port()) {
    state.SkipWithError("vantor-web did not start");
    return;
  }
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 200; ++i) {
    std::string from = "127.0.2." + std::to_string(i % 10 + 1);
    idle.push_back(std::make_unique<Connection>(web.port(), from.c_str()));
    // Half say nothing, half begin a request and stop.
    if (i % 2) idle.back()->Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
  }
  size_t open = 0;
  for (const auto& c : idle) open += c->open();
  TimeScrapes(state, web.port());
  state.counters["idle_open"] = static_cast<double>(open);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(web.process().pid()));
}
BENCHMARK(IdleConnections)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

void MetricsWhileStatusIsPolled(benchmark::State& state) {
  Files files;
  std::string log = DenseLog(560);
  std::ofstream(files.dir + "/wire.log", std::ios::binary | std::ios::trunc) << log;
  WebProcess web(files.dir + "/metrics.prom", files.dir + "/wire.log");
  if (!web.port()) {
    state.SkipWithError("vantor-web did not start");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> polls{0};
  // The bridge goes on writing: a burst every 10 ms.
  std::thread writer([&] {
    std::FILE* out = std::fopen((files.dir + "/wire.log").c_str(), "a");
    for (int i = 0; out && !stop; ++i) {
      std::fprintf(out, "%.6f board>bridge  58 0D |X.|\n", 561 + i * 0.01);
      std::fflush(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (out) std::fclose(out);
  });
  std::vector<std::thread> pollers;
  for (int i = 0; i < 16; ++i) {
    pollers.emplace_back([&] {
      while (!stop) polls += Get(web.port(), "/status.json").status == 200;
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto start = Clock::now();
  uint64_t polls_before = polls;
  TimeScrapes(state, web.port());
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.counters["status_polls_per_s"] = static_cast<double>(polls - polls_before) / seconds;
  stop = true;
  for (std::thread& t : pollers) t.join();
  writer.join();
  state.counters["log_mib"] = static_cast<double>(log.size()) / (1 << 20);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(web.process().pid()));
}
BENCHMARK(MetricsWhileStatusIsPolled)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

void ViewersThatDoNotRead(benchmark::State& state) {
  Files files;
  std::ofstream(files.dir + "/wire.log", std::ios::binary | std::ios::trunc) << DenseLog(600);
  WebProcess web(files.dir + "/metrics.prom", files.dir + "/wire.log");
  if (!web.port()) {
    state.SkipWithError("vantor-web did not start");
    return;
  }
  size_t page = Get(web.port(), "/timeline").body.size();
  uint64_t answered = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Connection>> viewers;
    for (int i = 0; i < 50; ++i) {
      std::string from = "127.0.1." + std::to_string(i + 1);
      viewers.push_back(std::make_unique<Connection>(web.port(), from.c_str(), 4096));
      viewers.back()->Send("GET /timeline HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (const auto& v : viewers) answered += v->Answered(std::chrono::seconds(30)) && v->Peek(12) == "HTTP/1.1 200";
    state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(web.process().pid()));
  }
  state.counters["page_kib"] = static_cast<double>(page) / 1024;
  state.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(ViewersThatDoNotRead)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
