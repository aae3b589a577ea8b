// The peak resident size (VmHWM) of a running process, for the benchmarks
// that start one.
#ifndef VANTOR_BENCH_PEAK_RSS_H
#define VANTOR_BENCH_PEAK_RSS_H

#include <sys/types.h>

#include <fstream>
#include <string>

namespace vantor::bench {

// KiB; -1 when the process is gone.
inline long PeakRssKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace vantor::bench

#endif  // VANTOR_BENCH_PEAK_RSS_H
