// Private to the emu platform: how ExitProgram unwinds to EmulatedPC::Run.
#ifndef VANTOR_PLATFORM_EMU_EXIT_SIGNAL_H
#define VANTOR_PLATFORM_EMU_EXIT_SIGNAL_H

namespace vantor::emu::internal {

// Thrown by ExitProgram, caught only by EmulatedPC::Run. Not derived from
// std::exception, so no catch of the program's own can take it by mistake.
struct ExitSignal {
  int status;
};

// Whether a Run is in progress (ExitProgram outside one ends the process).
bool Running();

}  // namespace vantor::emu::internal

#endif  // VANTOR_PLATFORM_EMU_EXIT_SIGNAL_H
