// Runs vantor-sim in-process, as a user would from the command line, and
// captures what it prints.
#ifndef VANTOR_TESTS_SIM_SIM_RUN_H
#define VANTOR_TESTS_SIM_SIM_RUN_H

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_main.h"
#include "tests/support/captured_run.h"

namespace vantor::testing {

using SimRun = CapturedRun;

// vantor-sim with `args` after its name.
inline SimRun RunSim(const std::vector<std::string>& args) {
  std::vector<std::string> line = {"vantor-sim"};
  line.insert(line.end(), args.begin(), args.end());
  return RunCaptured(sim::SimMain, line);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A wire log without its header's wall-clock start time, which differs
// from run to run.
inline std::string WithoutStartTime(const std::string& log) {
  std::istringstream all(log);
  std::string text, line;
  while (std::getline(all, line)) {
    if (line.rfind("# start: ", 0) != 0) text += line + "\n";
  }
  return text;
}

// A file name under the test's temporary directory.
inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vantor_sim_test_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SIM_SIM_RUN_H
