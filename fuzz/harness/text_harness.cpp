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
#include "tests/support/captured_run.h"

namespace vantor::fuzz {

namespace {

const char* const kPlayers[4] = {"PHILIPS", "PHILIPS_OLD", "PIONEER", "SONY"};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool IsBuiltIn(const std::string& name) {
  for (const sim::BuiltIn& b : sim::BuiltInScenarios()) {
    if (name == b.name) return true;
  }
  return false;
}

// The options the harness lets through. Any other option could be one that
// reads or writes a file named by the input, now or in a later version, so
// a command line with one is not run.
const char* const kSafeOptions[] = {"--game",  "--scenario", "--seconds", "--uart", "--absent", "--player-rate",
                                    "--seed",  "--quiet",    "--help",    "--version"};

// Whether the command line is one the harness may run: an option is a
// known safe one or an abbreviation of one (an abbreviation that a newer
// option shares is ambiguous and refused), a scenario is a built-in one (a
// path may name a FIFO or /dev/zero), and the key comes within an hour of
// virtual time. Wall-clock pacing, the wire log and the replay are left out.
bool SafeToRun(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") continue;
    if (arg[1] != '-') {
      if (arg != "-h") return false;
      continue;
    }
    size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    std::string value = eq != std::string::npos ? arg.substr(eq + 1) : (i + 1 < args.size() ? args[i + 1] : "");
    bool known = false;
    for (const char* option : kSafeOptions) known = known || StartsWith(option, name);
    if (!known) return false;
    if (name.size() >= 4 && StartsWith("--scenario", name) && !IsBuiltIn(value)) return false;
    if (name.size() >= 5 && StartsWith("--seconds", name) && std::strtod(value.c_str(), nullptr) > 3600) return false;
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
  testing::CapturedRun run = testing::RunCaptured(sim::SimMain, args);
  std::string problem;
  if (run.status < 0 || run.status > 2) problem = "exit status " + std::to_string(run.status);
  if (run.status == 2 && run.err.empty()) problem = "exit status 2 without a message";
  if (run.status != 2 && run.out.empty()) problem = "exit status " + std::to_string(run.status) + " without output";
  return problem;
}

const Harness* FindHarness(const std::string& name) {
  static const Harness kHarnesses[] = {
      {"bridge", RunBridge},
      {"player", RunPlayer},
      {"scenario", RunScenario},
      {"sim_command_line", RunSimCommandLine},
      {"wire_log", RunWireLog},
      {"web_site", RunWebSite},
  };
  for (const Harness& h : kHarnesses) {
    if (name == h.name) return &h;
  }
  return nullptr;
}

}  // namespace vantor::fuzz
