// Replays fuzz inputs through their harness, with whatever compiler built
// it: fuzz_replay TARGET PATH..., each PATH a file or a folder of inputs.
// A folder's pending.txt names inputs ("FILE reason" a line) that still
// find a fault whose fix has not landed; they are listed, not run. Exit
// status 1 when any input breaks an invariant.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness/harnesses.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The inputs of a folder, sorted; the pending ones into *pending.
std::vector<std::string> Inputs(const std::string& dir, std::map<std::string, std::string>* pending) {
  std::istringstream list(ReadAll(dir + "/pending.txt"));
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    (*pending)[dir + "/" + line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name[0] == '.' || name == "pending.txt" || name == "README") continue;
      files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const vantor::fuzz::Harness* harness = argc >= 2 ? vantor::fuzz::FindHarness(argv[1]) : nullptr;
  if (!harness) {
    std::fprintf(stderr, "usage: fuzz_replay bridge|player|scenario|sim_command_line PATH...\n");
    return 2;
  }
  int run = 0, failed = 0;
  for (int i = 2; i < argc; ++i) {
    std::map<std::string, std::string> pending;
    std::vector<std::string> files = IsDirectory(argv[i]) ? Inputs(argv[i], &pending) : std::vector<std::string>{argv[i]};
    for (const std::string& file : files) {
      auto skip = pending.find(file);
      if (skip != pending.end()) {
        std::printf("pending  %s: %s\n", file.c_str(), skip->second.c_str());
        continue;
      }
      std::string data = ReadAll(file);
      std::string problem = harness->run(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      ++run;
      if (!problem.empty()) {
        ++failed;
        std::printf("FAILED   %s: %s\n", file.c_str(), problem.c_str());
      }
    }
  }
  std::printf("%s: %d inputs, %d failed\n", harness->name, run, failed);
  return failed ? 1 : 0;
}
