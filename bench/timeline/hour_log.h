// The wire log of one simulated hour of a player kind (the default
// session, then the attract loop until the hour is up), as vantor-sim
// writes it, for the timeline's benchmarks.
#ifndef VANTOR_BENCH_TIMELINE_HOUR_LOG_H
#define VANTOR_BENCH_TIMELINE_HOUR_LOG_H

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/sim_main.h"

namespace vantor::bench {

inline std::string HourLog(const char* kind) {
  std::string path = "/tmp/vantor_timeline_bench_" + std::to_string(getpid()) + ".log";
  std::string args[] = {"vantor-sim", "--quiet", "--seconds", "3600", "--wire-log", path, kind, "DEBUG"};
  char* argv[9];
  for (int i = 0; i < 8; ++i) argv[i] = args[i].data();
  argv[8] = nullptr;
  std::FILE* sink = std::fopen("/dev/null", "w");
  sim::SimMain(8, argv, sink, sink);
  std::fclose(sink);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  std::remove(path.c_str());
  return all.str();
}

}  // namespace vantor::bench

#endif  // VANTOR_BENCH_TIMELINE_HOUR_LOG_H
