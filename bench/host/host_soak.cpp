// Soak of the `vantor` executable on pseudo-terminals: for each player kind
// in turn, a well-behaved player and a board that sends valid frame
// commands back to back (search with play, then search only, the frame
// moving on each time), each as soon as the last was answered. Counts the
// commands sent, translated (the player received the search for that
// frame), answered (the board received "A1" or "A0") and lost (not
// answered within 5 s; the goal is 0), the bridge's resident size after
// power-up and at the end (the goal: flat), and its CPU use. Prints a line
// of figures every --report seconds as it goes, and a summary per kind.
//
//   build/bench/host/host_soak [--seconds N] [--report N] [PIONEER SONY PHILIPS PHILIPS_OLD]
//
// The default is 600 seconds for each of the four kinds.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/vantor_process.h"

namespace {

using namespace std::chrono_literals;
using vantor::hosttest::Clock;
using vantor::hosttest::PtyPeer;
using vantor::hosttest::PumpUntil;
using vantor::hosttest::VantorProcess;

struct Kind {
  const char* keyword;
  void (*play)(PtyPeer&);
  const char* last_of_power_up;  // the last command the player gets at power-up
  // What the player receives for a search to `frame` (five digits).
  std::string (*search)(const std::string& frame, bool play);
};

const Kind kKinds[] = {
    {"PIONEER", vantor::hosttest::PlayPioneer, "PL\r",
     [](const std::string& frame, bool) { return frame + "SE\r"; }},
    {"SONY", vantor::hosttest::PlaySony, "u",
     [](const std::string& frame, bool) { return "C" + std::to_string(std::stoi(frame)) + "@"; }},
    {"PHILIPS", vantor::hosttest::PlayPhilips, ",1\r",
     [](const std::string& frame, bool play) { return "F" + frame + (play ? "N\r" : "R\r"); }},
    {"PHILIPS_OLD", vantor::hosttest::PlayPhilips, "I0\r",
     [](const std::string& frame, bool play) { return "F" + frame + (play ? "N\r" : "R\r"); }},
};

long RssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Figures {
  long sent = 0, translated = 0, answered = 0;
  long lost() const { return sent - answered; }
};

void Print(const char* keyword, double elapsed, const Figures& f, long rss, double cpu_percent) {
  std::printf("%-11s %6.0f s  sent %8ld  translated %8ld  answered %8ld  lost %4ld  rss %6ld KiB  cpu %5.1f%%\n",
              keyword, elapsed, f.sent, f.translated, f.answered, f.lost(), rss, cpu_percent);
  std::fflush(stdout);
}

// One soak of `seconds` for one kind; returns whether nothing was lost.
bool Soak(const Kind& kind, double seconds, double report_every) {
  char pattern[] = "/tmp/vantor-soak-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  std::string dir = pattern;
  PtyPeer player, board;
  kind.play(player);
  VantorProcess vantor(VANTOR_EXECUTABLE, {kind.keyword},
                       {{"VANTOR_COM1", player.device()},
                        {"VANTOR_COM2", board.device()},
                        {"VANTOR_COM3", dir + "/none"},
                        {"VANTOR_COM4", dir + "/none"},
                        {"VANTOR_LOCK_DIR", dir}});
  std::vector<PtyPeer*> peers = {&player, &board};
  auto pump = [&](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return PumpUntil(vantor, peers, done, timeout);
  };
  // The older Philips model's power-up starts with a 20 s pause.
  bool powered = pump([&] { return player.received.find(kind.last_of_power_up) != std::string::npos; }, 40s);
  pump([] { return false; }, 1500ms);  // the three beeps, then the buffers are cleared
  if (!powered || vantor.Poll()) {
    std::printf("%-11s did not power up: %s\n", kind.keyword, vantor.err.c_str());
    rmdir(dir.c_str());
    return false;
  }

  const long rss_start = RssKib(vantor.pid());
  const double cpu_start = vantor.CpuSeconds();
  const Clock::time_point start = Clock::now();
  Clock::time_point last_report = start;
  double cpu_at_report = cpu_start;
  Figures figures;
  for (int i = 0; Seconds(Clock::now() - start) < seconds; ++i) {
    char frame[8];
    std::snprintf(frame, sizeof frame, "%05d", 1000 + i % 20000);
    const bool play = i % 2 == 0;
    const std::string reply = play ? "A1\r" : "A0\r";
    player.received.clear();
    board.received.clear();
    board.Send(std::string("F") + frame + (play ? "N\r" : "R\r"));
    ++figures.sent;
    const std::string search = kind.search(frame, play);
    if (pump([&] { return board.received.find(reply) != std::string::npos; }, 5s)) ++figures.answered;
    if (player.received.find(search) != std::string::npos) ++figures.translated;
    vantor.out.clear();
    if (vantor.Poll()) break;

    Clock::time_point now = Clock::now();
    if (Seconds(now - last_report) >= report_every) {
      double cpu = vantor.CpuSeconds();
      Print(kind.keyword, Seconds(now - start), figures, RssKib(vantor.pid()),
            100.0 * (cpu - cpu_at_report) / Seconds(now - last_report));
      last_report = now;
      cpu_at_report = cpu;
    }
  }
  const double elapsed = Seconds(Clock::now() - start);
  const long rss_end = RssKib(vantor.pid());
  const double cpu_percent = 100.0 * (vantor.CpuSeconds() - cpu_start) / elapsed;
  vantor.Signal(SIGTERM);
  pump([&] { return vantor.Poll().has_value(); }, 10s);
  std::printf("%-11s summary: %.0f s, sent %ld, translated %ld, answered %ld, lost %ld, %.0f commands/s, "
              "rss %ld -> %ld KiB, cpu %.1f%%, exit status %d\n",
              kind.keyword, elapsed, figures.sent, figures.translated, figures.answered, figures.lost(),
              static_cast<double>(figures.sent) / elapsed, rss_start, rss_end, cpu_percent,
              vantor.Poll().value_or(-1000));
  std::fflush(stdout);
  std::remove((dir + "/none").c_str());
  rmdir(dir.c_str());
  return figures.lost() == 0 && figures.translated == figures.sent && vantor.Poll() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600, report = 10;
  std::vector<const Kind*> kinds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--seconds" || arg == "--report") && i + 1 < argc) {
      (arg == "--seconds" ? seconds : report) = std::atof(argv[++i]);
      continue;
    }
    const Kind* found = nullptr;
    for (const Kind& kind : kKinds) {
      if (arg == kind.keyword) found = &kind;
    }
    if (!found) {
      std::fprintf(stderr, "usage: %s [--seconds N] [--report N] [PIONEER SONY PHILIPS PHILIPS_OLD]\n", argv[0]);
      return 2;
    }
    kinds.push_back(found);
  }
  if (kinds.empty()) {
    for (const Kind& kind : kKinds) kinds.push_back(&kind);
  }
  bool all_well = true;
  for (const Kind* kind : kinds) all_well &= Soak(*kind, seconds, report);
  return all_well ? 0 : 1;
}
