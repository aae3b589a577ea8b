// The simulator's text inputs: scenario files and the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness/harnesses.h"
#include "sim/scenario.h"
#include "sim/session.h"
#include "sim/sim_main.h"
#include "sim/summary.h"

namespace vantor::fuzz {

namespace {

const char* const kPlayers[4] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Whether `name` (up to any '=') is an abbreviation of `option` that
// getopt_long takes for it: at least `unique` characters long.
bool Abbreviates(const std::string& name, const char* option, size_t unique) {
  return name.size() >= unique && StartsWith(option, name);
}

bool IsBuiltIn(const std::string& name) {
  for (const sim::BuiltIn& b : sim::BuiltInScenarios()) {
    if (name == b.name) return true;
  }
  return false;
}

// Whether the command line is one the harness may run: it writes no file,
// reads no file but the built-in scenarios (a path may name a FIFO or
// /dev/zero), is not paced to the wall clock and presses its key within an
// hour of virtual time.
bool SafeToRun(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!StartsWith(arg, "--") || arg.size() == 2) continue;
    size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    std::string value = eq != std::string::npos ? arg.substr(eq + 1) : (i + 1 < args.size() ? args[i + 1] : "");
    if (Abbreviates(name, "--wire-log", 3) || Abbreviates(name, "--realtime", 3)) return false;
    if (Abbreviates(name, "--scenario", 4) && !IsBuiltIn(value)) return false;
    if (Abbreviates(name, "--seconds", 5) && std::strtod(value.c_str(), nullptr) > 3600) return false;
  }
  return true;
}

}  // namespace

std::string RunScenario(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  sim::SessionConfig config;
  std::string error;
  if (!sim::ParseScenario(text, "fuzz.scn", &config.scenario, &error)) {
    if (!StartsWith(error, "fuzz.scn:")) return "a refused scenario's message does not name the file: " + error;
    return "";
  }
  for (const sim::Step& step : config.scenario.steps) {
    if (step.line < 1) return "a step without its line number: " + step.source;
  }
  config.keywords = {kPlayers[size % 4], "DEBUG"};
  config.seconds = 20;
  sim::Session session(config);
  session.Run();
  if (!session.bridge_status()) return "the bridge did not end through ExitProgram";
  if (sim::FormatSummary(session, "fuzz.scn").empty()) return "an empty summary";
  return "";
}

std::string RunSimCommandLine(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"vantor-sim"};
  std::string arg;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0 || data[i] == '\n') {
      if (i < size || !arg.empty()) args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  if (args.size() > 64 || !SafeToRun(args)) return "";
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* out_text = nullptr;
  char* err_text = nullptr;
  size_t out_size = 0, err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  int status = sim::SimMain(static_cast<int>(args.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  std::string problem;
  if (status < 0 || status > 2) problem = "exit status " + std::to_string(status);
  if (status == 2 && err_size == 0) problem = "exit status 2 without a message";
  if (status != 2 && out_size == 0) problem = "exit status " + std::to_string(status) + " without output";
  std::free(out_text);
  std::free(err_text);
  return problem;
}

const Harness* FindHarness(const std::string& name) {
  static const Harness kHarnesses[] = {
      {"bridge", RunBridge},
      {"player", RunPlayer},
      {"scenario", RunScenario},
      {"sim_command_line", RunSimCommandLine},
#ifdef VANTOR_FUZZ_WIRE_LOG
      {"wire_log", RunWireLog},
#endif
  };
  for (const Harness& h : kHarnesses) {
    if (name == h.name) return &h;
  }
  return nullptr;
}

}  // namespace vantor::fuzz
