// vantor-sim: the bridge on the emulated PC against the emulated board and
// player, from the command line.
#ifndef VANTOR_SIM_SIM_MAIN_H
#define VANTOR_SIM_SIM_MAIN_H

#include <cstdio>

namespace vantor::sim {

// Runs vantor-sim with its command line. Returns 0 when every expectation
// of the scenario held, 1 when one failed, 2 for a bad command line or
// scenario. The bridge's console goes to `out` as it prints (unless
// --quiet), then the summary; messages about the command line to `err`.
int SimMain(int argc, char** argv, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_SIM_MAIN_H
