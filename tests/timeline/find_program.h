// Finding the programs the timeline's tests and benchmarks look through
// (Chromium, xmllint), without GoogleTest.
#ifndef VANTOR_TESTS_TIMELINE_FIND_PROGRAM_H
#define VANTOR_TESTS_TIMELINE_FIND_PROGRAM_H

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vantor::timelinetest {

// The full path of a program on PATH, or "".
inline std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Chromium by either of its names, or "".
inline std::string FindChromium() {
  std::string chromium = FindOnPath("chromium");
  return chromium.empty() ? FindOnPath("chromium-browser") : chromium;
}

}  // namespace vantor::timelinetest

#endif  // VANTOR_TESTS_TIMELINE_FIND_PROGRAM_H
