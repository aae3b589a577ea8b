// One libFuzzer target: VANTOR_FUZZ_HARNESS names the harness it runs. A
// broken invariant aborts, so libFuzzer keeps the input as a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness/harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = vantor::fuzz::VANTOR_FUZZ_HARNESS(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
