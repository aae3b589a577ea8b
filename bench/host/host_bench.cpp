// End-to-end measurements of the `vantor` executable on pseudo-terminals,
// with the bench playing the board and a Pioneer player:
//   Latency: from the board's carriage return written on its pseudo-terminal
//     to the first byte of the player's search command read on the
//     player's; median and 99th percentile over 1000 frame commands. In the
//     same loop, alternating with it, the same measure through a plain
//     poll() relay between two pseudo-terminal pairs: the floor that any
//     bridge on ptys pays.
//   LatencyWireLog: the same latency through two bridges in one loop,
//     alternating, one writing its wire log (VANTOR_WIRE_LOG, to a file
//     under /tmp) and one not; goal: medians within 5 %.
//   IdleCpu: CPU time of the bridge's threads (schedstat) over 20 s, ready
//     and with nothing sent, as a share of a core and per clock tick (18.2
//     a second), without and with a wire log; goal: at most 0.05 %, under
//     30 us a tick; and with the wire log and the metrics file
//     (VANTOR_METRICS_FILE), goal at most 0.015 %.
//   FloodOnPlayer: the same latency (to the search's first byte) while the
//     player's port receives random bytes without a pause; and the CPU.
//   FloodOnBoard: from a Philips player's answer "1" to the first byte of
//     the board's "A1" while the board's port receives random bytes (all
//     but CR, so that no board message completes) without a pause; and the
//     CPU.
// Each also reports the bridge's peak resident size (VmHWM). The soak is a
// program of its own, host_soak.
//
//   build-host/bench/host/host_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/peak_rss.h"
#include "tests/host/vantor_process.h"

namespace {

using namespace std::chrono_literals;
using vantor::bench::PeakRssKib;
using vantor::hosttest::PtyPeer;
using vantor::hosttest::PumpUntil;
using vantor::hosttest::VantorProcess;

constexpr int kCommands = 1000;

double NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Blocks until `fd` is readable, then reads what is there; returns the time
// at which the first byte was in hand, or -1 after a second.
double ReadFirstByte(int fd, std::string* into) {
  pollfd pfd = {fd, POLLIN, 0};
  if (poll(&pfd, 1, 1000) <= 0) return -1;
  char data[256];
  ssize_t n = read(fd, data, sizeof data);
  double at = NowMicros();
  if (n <= 0) return -1;
  into->append(data, static_cast<size_t>(n));
  return at;
}

void Report(benchmark::State& state, const std::string& prefix, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters[prefix + "median_us"] = samples[samples.size() / 2];
  state.counters[prefix + "p99_us"] = samples[(samples.size() * 99) / 100];
}

double CpuNanos(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  schedstat >> ns;
  return ns;
}

// A bridge for a Pioneer (or Philips) player on two fresh
// pseudo-terminals, powered up and in its main loop.
struct PioneerBridge {
  PtyPeer player, board;
  std::unique_ptr<VantorProcess> vantor;
  std::string dir;

  bool Start(bool wire_log = false, bool philips = false, bool metrics = false) {
    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    dir = pattern;
    (philips ? vantor::hosttest::PlayPhilips : vantor::hosttest::PlayPioneer)(player);
    std::map<std::string, std::string> env = {{"VANTOR_COM1", player.device()},
                                              {"VANTOR_COM2", board.device()},
                                              {"VANTOR_COM3", dir + "/none"},
                                              {"VANTOR_COM4", dir + "/none"},
                                              {"VANTOR_LOCK_DIR", dir}};
    if (wire_log) env["VANTOR_WIRE_LOG"] = dir + "/wire.log";
    if (metrics) env["VANTOR_METRICS_FILE"] = dir + "/metrics.prom";
    vantor = std::make_unique<VantorProcess>(
        VANTOR_EXECUTABLE, std::vector<std::string>{philips ? "PHILIPS" : "PIONEER"}, env);
    const char* last = philips ? ",1\r" : "PL\r";
    bool powered = PumpUntil(
        *vantor, {&player, &board},
        [this, last] { return player.received.find(last) != std::string::npos; }, 10s);
    // The three beeps, then the buffers are cleared and the main loop runs.
    PumpUntil(*vantor, {&player, &board}, [] { return false; }, 1500ms);
    player.received.clear();
    return powered && !vantor->Poll();
  }

  void Stop() {
    if (!vantor) return;
    vantor->Signal(SIGTERM);
    PumpUntil(*vantor, {&player, &board}, [this] { return vantor->Poll().has_value(); }, 10s);
    vantor.reset();
    unlink((dir + "/wire.log").c_str());
    unlink((dir + "/metrics.prom").c_str());
    rmdir(dir.c_str());
  }
};

// The plain relay: a child process that polls one pty's slave side and
// copies what it reads to another's slave side.
struct PollRelay {
  PtyPeer in, out;
  pid_t pid = -1;

  void Start() {
    pid = fork();
    if (pid == 0) {
      int from = open(in.device().c_str(), O_RDWR | O_NOCTTY);
      int to = open(out.device().c_str(), O_RDWR | O_NOCTTY);
      termios mode;
      for (int fd : {from, to}) {
        tcgetattr(fd, &mode);
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
      }
      char data[512];
      for (;;) {
        pollfd pfd = {from, POLLIN, 0};
        if (poll(&pfd, 1, -1) < 0) continue;
        ssize_t n = read(from, data, sizeof data);
        if (n <= 0) _exit(0);
        if (write(to, data, static_cast<size_t>(n)) < 0) _exit(1);
      }
    }
    std::this_thread::sleep_for(200ms);  // the relay has opened both
  }

  // One measure, taken like the bridge's: the message's first bytes, a
  // pause, then the time from its carriage return to the relayed byte.
  double Sample() {
    in.Send("F00166N");
    std::this_thread::sleep_for(3ms);
    std::string sink;
    while (sink.size() < 7 && ReadFirstByte(out.master(), &sink) >= 0) {
    }
    double sent = NowMicros();
    in.Send("\r");
    std::string first;
    double got = ReadFirstByte(out.master(), &first);
    return got < 0 ? -1 : got - sent;
  }

  ~PollRelay() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// One measure through the bridge: a Pioneer frame command with play, from
// the board's carriage return to the first byte of the search command; then
// the rest of the exchange (search, play, "A1" to the board).
double BridgeSample(PioneerBridge& bridge) {
  bridge.board.received.clear();
  bridge.player.received.clear();
  // The board's message up to its last byte, as the board sends it a byte
  // time apart; the carriage return that completes it is what is timed.
  bridge.board.Send("F00166N");
  std::this_thread::sleep_for(3ms);
  double sent = NowMicros();
  bridge.board.Send("\r");
  std::string first;
  double got = ReadFirstByte(bridge.player.master(), &first);
  if (got < 0 || first[0] != '0') return -1;
  bridge.player.received = first;
  if (first.find('\r') != std::string::npos) bridge.player.Send("R\r");
  bool answered = PumpUntil(
      *bridge.vantor, {&bridge.player, &bridge.board},
      [&] { return bridge.board.received.find("A1\r") != std::string::npos; }, 2s);
  return answered ? got - sent : -1;
}

// Both measures in one loop, alternating, so that both see the same load
// on the machine. The iteration time is the bridge's.
void Latency(benchmark::State& state) {
  PioneerBridge bridge;
  if (!bridge.Start()) {
    state.SkipWithError("the bridge did not power up");
    bridge.Stop();
    return;
  }
  PollRelay relay;
  relay.Start();
  std::vector<double> bridge_samples, relay_samples;
  for (auto _ : state) {
    double through_bridge = BridgeSample(bridge);
    double through_relay = relay.Sample();
    if (through_bridge < 0 || through_relay < 0) {
      state.SkipWithError(through_bridge < 0 ? "the bridge did not answer" : "the relay passed nothing on");
      break;
    }
    state.SetIterationTime(through_bridge / 1e6);
    bridge_samples.push_back(through_bridge);
    relay_samples.push_back(through_relay);
  }
  Report(state, "bridge_", bridge_samples);
  Report(state, "relay_", relay_samples);
  if (!relay_samples.empty()) {
    state.counters["ratio_median"] =
        state.counters["bridge_median_us"] / state.counters["relay_median_us"];
    state.counters["ratio_p99"] = state.counters["bridge_p99_us"] / state.counters["relay_p99_us"];
  }
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(bridge.vantor->pid()));
  bridge.Stop();
}
BENCHMARK(Latency)->Iterations(kCommands)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One command to each bridge in turn per iteration, the first one's time
// as the iteration's: the latency with a feature (counters NAME_...) and
// without (noNAME_...), in the same run, and their ratios.
void CompareLatency(benchmark::State& state, PioneerBridge& with, PioneerBridge& without,
                    const std::string& name) {
  std::vector<double> with_samples, without_samples;
  for (auto _ : state) {
    double a = BridgeSample(with);
    double b = BridgeSample(without);
    if (a < 0 || b < 0) {
      state.SkipWithError("a bridge did not answer");
      break;
    }
    state.SetIterationTime(a / 1e6);
    with_samples.push_back(a);
    without_samples.push_back(b);
  }
  Report(state, name + "_", with_samples);
  Report(state, "no" + name + "_", without_samples);
  if (!without_samples.empty()) {
    state.counters["ratio_median"] = state.counters[name + "_median_us"] / state.counters["no" + name + "_median_us"];
    state.counters["ratio_p99"] = state.counters[name + "_p99_us"] / state.counters["no" + name + "_p99_us"];
  }
}

void LatencyWireLog(benchmark::State& state) {
  PioneerBridge logging, plain;
  if (!logging.Start(true) || !plain.Start()) {
    state.SkipWithError("a bridge did not power up");
    logging.Stop();
    plain.Stop();
    return;
  }
  CompareLatency(state, logging, plain, "log");
  std::ifstream log(logging.dir + "/wire.log");
  size_t lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  state.counters["log_lines"] = static_cast<double>(lines);
  logging.Stop();
  plain.Stop();
}
BENCHMARK(LatencyWireLog)->Iterations(kCommands)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The CPU time of all the process's threads, in ns: the first field of each
// thread's schedstat, counted by the scheduler to the nanosecond (the
// ticks of /proc/PID/stat are 10 ms steps, too coarse for an idle program).
double TaskCpuNanos(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double thread_ns = 0;
    if (schedstat >> thread_ns) ns += thread_ns;
  }
  return ns;
}

// The PC clock's rate, ticks a second.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

void IdleCpu(benchmark::State& state) {
  PioneerBridge bridge;
  if (!bridge.Start(state.range(0) != 0, false, state.range(1) != 0)) {
    state.SkipWithError("the bridge did not power up");
    bridge.Stop();
    return;
  }
  double cpu_ns = 0, wall_ns = 0;
  for (auto _ : state) {
    double cpu_before = TaskCpuNanos(bridge.vantor->pid());
    double wall_before = NowMicros();
    PumpUntil(*bridge.vantor, {&bridge.player, &bridge.board}, [] { return false; }, 20s);
    cpu_ns = TaskCpuNanos(bridge.vantor->pid()) - cpu_before;
    wall_ns = (NowMicros() - wall_before) * 1e3;
  }
  state.counters["cpu_percent"] = 100.0 * cpu_ns / wall_ns;
  state.counters["us_per_tick"] = cpu_ns / 1e3 / (wall_ns / 1e9 * kTicksPerSecond);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(bridge.vantor->pid()));
  bridge.Stop();
}
// With the wire log and the metrics file too (goal: at most 0.015 %).
BENCHMARK(IdleCpu)
    ->ArgNames({"wire_log", "metrics_file"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Sets the bridge's CPU share over the benchmark and its peak size.
void ReportCpu(benchmark::State& state, PioneerBridge& bridge, double cpu_before, double wall_before) {
  state.counters["cpu_percent"] =
      100.0 * (CpuNanos(bridge.vantor->pid()) - cpu_before) / ((NowMicros() - wall_before) * 1e3);
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(bridge.vantor->pid()));
}

void FloodOnPlayer(benchmark::State& state) {
  PioneerBridge bridge;
  if (!bridge.Start()) {
    state.SkipWithError("the bridge did not power up");
    bridge.Stop();
    return;
  }
  // The flood is all the player says. The time each chunk from the bridge
  // came, by its offset, to time the search's first byte.
  std::vector<std::pair<size_t, double>> chunks;
  bridge.player.on_receive = [&](const std::string& chunk) {
    chunks.emplace_back(bridge.player.received.size() - chunk.size(), NowMicros());
  };
  vantor::hosttest::FloodThread flood(bridge.player.master(), 5);
  std::vector<PtyPeer*> peers = {&bridge.player, &bridge.board};
  double cpu_before = CpuNanos(bridge.vantor->pid()), wall_before = NowMicros();
  std::vector<double> samples;
  int frame = 2000;
  for (auto _ : state) {
    const std::string digits = "0" + std::to_string(frame++);
    bridge.player.received.clear();
    chunks.clear();
    bridge.board.Send("F" + digits + "N");
    std::this_thread::sleep_for(3ms);
    double sent = NowMicros();
    bridge.board.Send("\r");
    const std::string search = digits + "SE\r";
    bool translated = PumpUntil(
        *bridge.vantor, peers, [&] { return bridge.player.received.find(search) != std::string::npos; }, 10s);
    if (!translated) {
      state.SkipWithError("a search did not reach the player within 10 s");
      break;
    }
    size_t at = bridge.player.received.find(search);
    double got = 0;
    for (const auto& [offset, time] : chunks) {
      if (offset <= at) got = time;
    }
    state.SetIterationTime((got - sent) / 1e6);
    samples.push_back(got - sent);
    // The translation ends with the play command once the flood has held an
    // 'R' for the search.
    PumpUntil(*bridge.vantor, peers,
              [&] { return bridge.player.received.find("PL\r", bridge.player.received.find(search)) != std::string::npos; },
              10s);
  }
  Report(state, "bridge_", samples);
  ReportCpu(state, bridge, cpu_before, wall_before);
  state.counters["flood_kib"] = static_cast<double>(flood.written()) / 1024;
  bridge.Stop();
}
BENCHMARK(FloodOnPlayer)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Noise for the board port: every byte value but CR.
class NoiseThread {
 public:
  explicit NoiseThread(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~NoiseThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    std::string bytes;
    std::mt19937 random(3);
    while (bytes.size() < 4096) {
      char byte = static_cast<char>(random());
      if (byte != '\r') bytes += byte;
    }
    while (!stop_) {
      if (write(fd_, bytes.data(), bytes.size()) <= 0) {
        pollfd pfd = {fd_, POLLOUT, 0};
        poll(&pfd, 1, 10);
      }
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void FloodOnBoard(benchmark::State& state) {
  PioneerBridge bridge;
  if (!bridge.Start(false, true)) {
    state.SkipWithError("the bridge did not power up");
    bridge.Stop();
    return;
  }
  NoiseThread noise(bridge.board.master());
  std::vector<PtyPeer*> peers = {&bridge.player, &bridge.board};
  PumpUntil(*bridge.vantor, peers, [] { return false; }, 1s);  // the flood fills the pseudo-terminal
  double cpu_before = CpuNanos(bridge.vantor->pid()), wall_before = NowMicros();
  std::vector<double> samples;
  for (auto _ : state) {
    double sent = NowMicros();
    bridge.player.Send("1\r");
    std::string reply;
    double got = ReadFirstByte(bridge.board.master(), &reply);
    // The rest of "A1" and the two extra carriage returns.
    while (got >= 0 && reply.size() < 5 && ReadFirstByte(bridge.board.master(), &reply) >= 0) {
    }
    if (got < 0 || reply != "A1\r\r\r") {
      state.SkipWithError("no \"A1\" reached the board");
      break;
    }
    state.SetIterationTime((got - sent) / 1e6);
    samples.push_back(got - sent);
  }
  Report(state, "bridge_", samples);
  ReportCpu(state, bridge, cpu_before, wall_before);
  bridge.Stop();
}
BENCHMARK(FloodOnBoard)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// LatencyMetricsFile: the same latency through two bridges in one loop,
// alternating, one keeping its metrics file (VANTOR_METRICS_FILE, under
// /tmp) and one not; goal: medians within 5 %. The variable is set in this
// process only while the first bridge starts, which inherits it.
void LatencyMetricsFile(benchmark::State& state) {
  PioneerBridge metered, plain;
  std::string metrics = "/tmp/vantor-bench-metrics-" + std::to_string(getpid()) + ".prom";
  setenv("VANTOR_METRICS_FILE", metrics.c_str(), 1);
  bool started = metered.Start();
  unsetenv("VANTOR_METRICS_FILE");
  if (!started || !plain.Start()) {
    state.SkipWithError("a bridge did not power up");
    metered.Stop();
    plain.Stop();
    return;
  }
  CompareLatency(state, metered, plain, "metrics");
  state.counters["peak_rss_kib"] = static_cast<double>(PeakRssKib(metered.vantor->pid()));
  metered.Stop();
  plain.Stop();
  // Written a last time at exit: every message counted.
  std::ifstream file(metrics);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string sample = "\nvantor_board_messages_total ";
  size_t at = text.find(sample);
  state.counters["board_messages_counted"] =
      at == std::string::npos ? -1 : std::stod(text.substr(at + sample.size()));
  unlink(metrics.c_str());
}
BENCHMARK(LatencyMetricsFile)->Iterations(kCommands)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
