// vantor-timeline on a log of months: the simulated hour of a player kind
// (bench/timeline/hour_log.h) repeated with shifted times, one session,
// until the log is VANTOR_BENCH_LOG_MB megabytes (default 1024), written to
// the temporary folder once. Each view (--text, --overview, the page, the
// picture) is a run of the program of this build; what counts is its peak
// resident size (the child's ru_maxrss), with the time it took. Goal: under
// 100 MB for any length, the time in proportion to the log.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timeline/hour_log.h"

namespace {

const char* const kKinds[] = {"SONY", "PIONEER"};
const char* const kViews[] = {"text", "overview", "html", "svg"};

size_t LogMegabytes() {
  const char* mb = std::getenv("VANTOR_BENCH_LOG_MB");
  return mb && *mb ? std::strtoull(mb, nullptr, 10) : 1024;
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// The hour's header once, then its lines again and again, each time later
// by the hour's length; the key and exit lines of the hour left out.
std::string LongLog(int kind) {
  std::string path = TempFolder() + "/vantor_long_log_bench_" + std::to_string(getpid()) + "_" + kKinds[kind] + ".log";
  std::string hour = vantor::bench::HourLog(kKinds[kind]);
  std::string header;
  std::vector<std::pair<long long, std::string>> lines;  // microseconds, the rest of the line
  size_t pos = 0;
  while (pos < hour.size()) {
    size_t end = hour.find('\n', pos);
    std::string line = hour.substr(pos, end - pos);
    pos = end == std::string::npos ? hour.size() : end + 1;
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.rfind("# key:", 0) != 0 && line.rfind("# exit:", 0) != 0) header += line + "\n";
      continue;
    }
    size_t dot = line.find('.'), space = line.find(' ');
    lines.push_back({std::stoll(line.substr(0, dot)) * 1000000 + std::stoll(line.substr(dot + 1, 6)), line.substr(space)});
  }
  long long period = (lines.back().first / 1000000 + 1) * 1000000;
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fputs(header.c_str(), out);
  size_t size = header.size(), target = LogMegabytes() << 20;
  char time[32];
  for (long long shift = 0; size < target; shift += period) {
    for (const auto& [t, rest] : lines) {
      int n = std::snprintf(time, sizeof time, "%lld.%06lld", (t + shift) / 1000000, (t + shift) % 1000000);
      std::fwrite(time, 1, static_cast<size_t>(n), out);
      std::fwrite(rest.data(), 1, rest.size(), out);
      std::fputc('\n', out);
      size += static_cast<size_t>(n) + rest.size() + 1;
    }
  }
  std::fclose(out);
  return path;
}

const std::string& LongLogOf(int kind) {
  static std::string paths[2];
  if (paths[kind].empty()) paths[kind] = LongLog(kind);
  return paths[kind];
}

// Runs vantor-timeline; its peak resident size in KiB, -1 when it failed.
long RunTimeline(std::vector<std::string> args) {
  std::vector<std::string> line = {VANTOR_LAUNCHER};
  line.push_back(VANTOR_TIMELINE_EXECUTABLE);
  line.insert(line.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : line) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void BM_LongLogPeakRss(benchmark::State& state) {
  int kind = static_cast<int>(state.range(0)), view = static_cast<int>(state.range(1));
  const std::string& log = LongLogOf(kind);
  std::string out = TempFolder() + "/vantor_long_log_bench_" + std::to_string(getpid()) + "." + kViews[view];
  std::vector<std::string> args = {log};
  if (view == 0) args.push_back("--text");
  if (view == 1) args.push_back("--overview");
  if (view >= 2) args.insert(args.end(), {"-o", out});
  long peak = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    peak = RunTimeline(args);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (peak < 0) {
      state.SkipWithError("vantor-timeline failed");
      break;
    }
  }
  std::remove(out.c_str());
  state.SetLabel(std::string(kKinds[kind]) + " " + kViews[view]);
  state.counters["log_mb"] = static_cast<double>(LogMegabytes());
  state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024;
}

BENCHMARK(BM_LongLogPeakRss)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* kind : kKinds) {
    std::remove((TempFolder() + "/vantor_long_log_bench_" + std::to_string(getpid()) + "_" + kind + ".log").c_str());
  }
  return 0;
}
