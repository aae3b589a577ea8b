/*
 * Binds the platform's free functions to one machine at a time. The constructor publishes its
 * machine through a global that CurrentMachine reads, and Run counts its depth so that ExitProgram
 * knows whether to throw an ExitSignal or end the process.
 */
#include "platform/emu/emulated_pc.h"

#include <cstdio>
#include <cstdlib>

#include "platform/emu/exit_signal.h"

namespace vantor::emu {

namespace {
EmulatedPC* g_current = nullptr;
machine::Machine* g_machine = nullptr;
int g_run_depth = 0;
}  // namespace

machine::Machine* CurrentMachine() { return g_machine; }

bool internal::Running() { return g_run_depth > 0; }

EmulatedPC::EmulatedPC(const machine::MachineConfig& config) : machine_(config) {
  if (g_current) {
    std::fprintf(stderr, "EmulatedPC: only one may exist at a time\n");
    std::abort();
  }
  g_current = this;
  g_machine = &machine_;
}

EmulatedPC::~EmulatedPC() {
  g_current = nullptr;
  g_machine = nullptr;
}

std::optional<int> EmulatedPC::Run(const std::function<void()>& program) {
  // The destructor lowers the depth on every way out, including an exception that Run does not
  // catch.
  struct Depth {
    Depth() { ++g_run_depth; }
    ~Depth() { --g_run_depth; }
  } depth;
  try {
    program();
  } catch (const internal::ExitSignal& exit) {
    return exit.status;
  }
  return std::nullopt;
}

std::optional<int> EmulatedPC::RunMain(void (*entry)(int, char**), const std::vector<std::string>& args) {
  // Owns the strings that argv points into, so it must stay unchanged until the entry returns. The
  // closing null is not counted in argc.
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back("VANTOR");
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return Run([&] { entry(static_cast<int>(storage.size()), argv.data()); });
}

void EmulatedPC::RunFor(machine::Nanos duration) {
  machine_.Delay(duration);
  machine_.Settle();
}

}  // namespace vantor::emu
