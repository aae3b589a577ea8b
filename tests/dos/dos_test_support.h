// Shared by the DOSBox tests: where the .COM files are, and the rule for a
// machine without the emulator: the test says what is missing and is
// skipped, except in CI (CI set in the environment), where it fails.
#ifndef VANTOR_TESTS_DOS_DOS_TEST_SUPPORT_H
#define VANTOR_TESTS_DOS_DOS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/dos/dosbox_runner.h"

namespace vantor::dostest {

inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

}  // namespace vantor::dostest

// Skips (or in CI fails) the test when DOSBox, or for keys Xvfb and
// xdotool, are not installed.
#define VANTOR_REQUIRE_DOSBOX(keys)                                                        \
  do {                                                                                     \
    std::string missing_ = ::vantor::dostest::MissingTools(keys);                          \
    if (!missing_.empty()) {                                                               \
      if (::vantor::dostest::InCI())                                                       \
        FAIL() << "not installed in CI: " << missing_ << " (tests/dos/install-deps.sh)";   \
      GTEST_SKIP() << "not installed: " << missing_                                        \
                   << " (tests/dos/install-deps.sh installs them)";                        \
    }                                                                                      \
  } while (0)

#endif  // VANTOR_TESTS_DOS_DOS_TEST_SUPPORT_H
