// The test and simulator harness of the emulated PC: owns a Machine, makes
// it the machine that the emu platform's operations act on, and runs a
// program on it until it returns or calls ExitProgram.
#ifndef VANTOR_PLATFORM_EMU_EMULATED_PC_H
#define VANTOR_PLATFORM_EMU_EMULATED_PC_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

namespace vantor::emu {

class EmulatedPC {
 public:
  explicit EmulatedPC(const machine::MachineConfig& config = {});
  ~EmulatedPC();  // the platform has no machine afterwards
  EmulatedPC(const EmulatedPC&) = delete;
  EmulatedPC& operator=(const EmulatedPC&) = delete;

  machine::Machine& machine() { return machine_; }
  machine::Cable& cable(int com) { return machine_.cable(com); }

  // Runs `program`; returns the status it passed to ExitProgram, or nullopt
  // when it returned. Only one EmulatedPC may exist at a time.
  std::optional<int> Run(const std::function<void()>& program);
  // Runs an entry point of the form main(argc, argv); argv[0] is "VANTOR".
  std::optional<int> RunMain(void (*entry)(int, char**), const std::vector<std::string>& args);

  // The harness's own view of time: runs the machine's events (and the
  // interrupts they raise) for `duration` of virtual time, as an idle
  // program would.
  void RunFor(machine::Nanos duration);

 private:
  machine::Machine machine_;
};

// The machine the emu platform acts on, or nullptr.
machine::Machine* CurrentMachine();

}  // namespace vantor::emu

#endif  // VANTOR_PLATFORM_EMU_EMULATED_PC_H
