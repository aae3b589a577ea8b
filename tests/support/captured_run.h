// Runs a program's main in-process, as a user would from the command line,
// and captures what it prints: for the programs whose main takes its output
// streams (vantor-sim's SimMain, vantor-timeline's TimelineMain).
#ifndef VANTOR_TESTS_SUPPORT_CAPTURED_RUN_H
#define VANTOR_TESTS_SUPPORT_CAPTURED_RUN_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantor::testing {

struct CapturedRun {
  int status;
  std::string out;
  std::string err;
};

// `args` is the whole command line, the program's name first.
template <typename Main>
CapturedRun RunCaptured(Main main, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_buf, &out_size);
  std::FILE* err = open_memstream(&err_buf, &err_size);
  int status = main(static_cast<int>(args.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  CapturedRun run{status, std::string(out_buf, out_size), std::string(err_buf, err_size)};
  std::free(out_buf);
  std::free(err_buf);
  return run;
}

}  // namespace vantor::testing

#endif  // VANTOR_TESTS_SUPPORT_CAPTURED_RUN_H
