// Shared by the timeline tests: a log built through the writer, the texts of
// a picture, and the tools that look at a picture from outside (xmllint,
// Chromium): a test says which is missing and is skipped, except in CI (CI
// set in the environment), where it fails.
#ifndef VANTOR_TESTS_TIMELINE_TIMELINE_SUPPORT_H
#define VANTOR_TESTS_TIMELINE_TIMELINE_SUPPORT_H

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

// Runs a program to its end with its output in `output`; its exit status,
// or -1 when it could not start.
inline int RunProgram(const std::vector<std::string>& args, std::string* output) {
  std::string command;
  for (const std::string& a : args) command += "'" + a + "' ";
  command += "2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  int status = pclose(pipe);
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
