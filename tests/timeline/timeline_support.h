// Shared by the timeline tests: a log built through the writer, the texts of
// a picture, and the tools that look at a picture from outside (xmllint,
// Chromium): a test says which is missing and is skipped, except in CI (CI
// set in the environment), where it fails.
#ifndef VANTOR_TESTS_TIMELINE_TIMELINE_SUPPORT_H
#define VANTOR_TESTS_TIMELINE_TIMELINE_SUPPORT_H

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "record/wire_log.h"
#include "tests/sim/sim_run.h"
#include "tests/support/child_process.h"
#include "tests/timeline/find_program.h"

namespace vantor::timelinetest {

inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

// A log as a session writes it, built step by step through the writer.
class LogBuilder {
 public:
  explicit LogBuilder(const std::vector<std::string>& keywords)
      : writer_([this](const std::string& line) { text_ += line; }) {
    record::Header h;
    h.program = "vantor-sim";
    h.version = "0.10.0";
    h.keywords = keywords;
    h.com1 = "emulated player";
    h.com2 = "emulated board";
    h.start = "2026-12-23T23:30:00+00:00";
    writer_.WriteHeader(h);
  }
  // Bytes one way from `seconds` on, one frame time (9600 8N1) apart.
  LogBuilder& Send(double seconds, record::Direction d, const std::string& bytes) {
    record::Nanos t = At(seconds);
    for (char c : bytes) {
      writer_.Byte(t, d, static_cast<uint8_t>(c), kFrame * 3 / 2);
      t += kFrame;
    }
    return *this;
  }
  LogBuilder& Line(double seconds, record::Direction d, const char* name, bool on) {
    writer_.LineChange(At(seconds), d, name, on);
    return *this;
  }
  LogBuilder& Error(double seconds, record::Direction d, const char* kind) {
    writer_.Error(At(seconds), d, kind);
    return *this;
  }
  LogBuilder& Device(double seconds, record::Direction d, const char* what) {
    writer_.Device(At(seconds), d, what);
    return *this;
  }
  LogBuilder& Settings(double seconds, int com) {
    writer_.Settings(At(seconds), com, record::LineSettings());
    return *this;
  }
  LogBuilder& Key(double seconds) {
    writer_.Key(At(seconds));
    return *this;
  }
  LogBuilder& Exit(double seconds, int status) {
    writer_.Exit(At(seconds), status);
    return *this;
  }
  std::string Text() {
    writer_.Finish();
    return text_;
  }
  record::WireLog Log() {
    record::WireLog log;
    std::string error;
    EXPECT_TRUE(record::ReadWireLog(Text(), "fixture", &log, &error)) << error;
    return log;
  }

  static constexpr record::Nanos kFrame = 1041667;  // 10 bits at 9600 bit/s

 private:
  static record::Nanos At(double seconds) { return static_cast<record::Nanos>(seconds * 1e9 + 0.5); }
  std::string text_;
  record::WireLogWriter writer_;
};

// The wire log of a vantor-sim run with `args` (its --wire-log added);
// what the run printed in *out when given.
inline record::WireLog SimLog(const std::vector<std::string>& args, std::string* out = nullptr) {
  static int runs = 0;
  std::string path = testing::TempPath("simlog_" + std::to_string(++runs) + ".log");
  std::vector<std::string> all = {"--quiet", "--wire-log", path};
  all.insert(all.end(), args.begin(), args.end());
  testing::SimRun run = testing::RunSim(all);
  EXPECT_EQ(run.status, 0) << args.back() << ": " << run.err;
  if (out) *out = run.out;
  record::WireLog log;
  std::string error;
  EXPECT_TRUE(record::ReadWireLogFile(path, &log, &error)) << error;
  std::remove(path.c_str());
  return log;
}

// One <text> element of a picture: its class and what it says.
struct Text {
  std::string cls;
  std::string text;
};

// The text an element holds: its tooltip left out, tspans' text kept,
// entities as they stand.
inline std::vector<Text> Texts(const std::string& svg) {
  static const std::regex text_element("<text(?: class=\"([^\"]*)\")?[^>]*>(.*?)</text>");
  static const std::regex title("<title>[^<]*</title>");
  static const std::regex tag("<[^>]*>");
  std::vector<Text> texts;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text_element); it != std::sregex_iterator(); ++it) {
    std::string inner = std::regex_replace((*it)[2].str(), title, "");
    texts.push_back({(*it)[1].str(), std::regex_replace(inner, tag, "")});
  }
  return texts;
}

// The texts of the picture that say exactly `text`, with their classes.
inline std::vector<std::string> ClassesOf(const std::vector<Text>& texts, const std::string& text) {
  std::vector<std::string> classes;
  for (const Text& t : texts) {
    if (t.text == text) classes.push_back(t.cls);
  }
  return classes;
}

// Runs a program (looked up in PATH) to its end with its output and errors
// in `output`; its exit status (127: it could not be started), or -1 when
// it could not start at all or did not end normally.
inline int RunProgram(const std::vector<std::string>& args, std::string* output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t test = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    vantor::testing::EndWithTheTest(test);
    if (dup2(pipe_fds[1], 1) == 1 && dup2(pipe_fds[1], 2) == 2) execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buffer[4096];
  ssize_t n;
  while (pid > 0 && ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
    if (n > 0) output->append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vantor::timelinetest

// Skips (or in CI fails) the test when a program it needs is not installed.
#define VANTOR_REQUIRE_PROGRAM(path, name)                                                       \
  do {                                                                                           \
    if ((path).empty()) {                                                                        \
      if (::vantor::timelinetest::InCI())                                                        \
        FAIL() << "not installed in CI: " << (name) << " (tests/timeline/install-deps.sh)";      \
      GTEST_SKIP() << "not installed: " << (name) << " (tests/timeline/install-deps.sh installs it)"; \
    }                                                                                            \
  } while (0)

#endif  // VANTOR_TESTS_TIMELINE_TIMELINE_SUPPORT_H
