// How a test starts a program of the build's architecture: directly, or in a
// cross build through the emulator (VANTOR_LAUNCHER, the words before the
// program), since the test runs under user-mode emulation itself and an
// exec into another program is not emulated by itself.
#ifndef VANTOR_TESTS_SUPPORT_LAUNCHER_H
#define VANTOR_TESTS_SUPPORT_LAUNCHER_H

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#ifndef VANTOR_LAUNCHER
#define VANTOR_LAUNCHER
#endif

namespace vantor::testing {

inline const char* const kLauncher[] = {VANTOR_LAUNCHER nullptr};

// The command line's first words for `program`: a path, or a name looked up
// on PATH here when there is an emulator (it takes a file, not a name).
inline std::vector<std::string> LaunchWords(const std::string& program) {
  std::vector<std::string> words;
  for (const char* word : kLauncher) {
    if (word) words.push_back(word);
  }
  std::string file = program;
  if (!words.empty() && program.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
      if (access((folder + "/" + program).c_str(), X_OK) == 0) {
        file = folder + "/" + program;
        break;
      }
    }
  }
  words.push_back(file);
  return words;
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_LAUNCHER_H
